// Differential address trace of the ten operations, on the processor itself (the method of DATA, USENIX
// Security 2018, and Microwalk): a child process loads the library and runs every operation once per
// secret (key and data); this process single-steps it with ptrace over the library's code, from each
// export's entry (a breakpoint) to its return, and records the address of every instruction executed and
// the effective address of every memory operand, implicit ones included (push, pop, call, ret, string
// instructions, xlat; each lane of a gather or scatter, and the mask of a masked access). Instructions are
// decoded with Zydis. Calls that leave the library's code run at full speed to their return. Each
// operation's trace is hashed; every secret must give the first secret's hash, else the first differing
// instruction of the two traces is printed with its disassembly and the check fails. An instruction whose
// memory operands cannot be computed fails the check too, and so does a division or square root (whose
// time depends on its operands: the library has none).
//   trace_check LIBRARY [--secrets N] [--expect-differences | --expect-differing OP,OP...]
// --expect-differences (the table core, whose look-ups are indexed by key and data bits): pass only if
// every operation was traced, and some operation's trace differs between secrets. --expect-differing:
// pass only if the operations whose traces differ are exactly those named (the check's own fixture).
// Exit 77 (skipped) where this process cannot trace at all (ptrace unimplemented: qemu-user's guests).
#include <dlfcn.h>
#include <sched.h>
#include <elf.h>
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <Zydis/Zydis.h>
#include <cpuid.h>

#include <array>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kSkip = 77;
constexpr int kOps = 10;
const char* const kNames[kOps] = {"desinit",   "ecbencode", "cbcencode", "ecbdecode", "cbcdecode",
                                  "des3init",  "ecb3encode", "cbc3encode", "ecb3decode", "cbc3decode"};

// One secret: a DES key, three TDEA keys, a block and a chaining value.
struct Secret {
    unsigned char key[8];
    unsigned char keys[24];
    unsigned char in[8];
    unsigned char chain[8];
};

// The weak and semi-weak keys of SP 800-67 (3.3.2), parity bits as published; all zero and all one bits
// besides (weak keys with every parity bit flipped).
const uint64_t kSpecialKeys[] = {
    0x0101010101010101, 0xfefefefefefefefe, 0xe0e0e0e0f1f1f1f1, 0x1f1f1f1f0e0e0e0e,
    0x01fe01fe01fe01fe, 0xfe01fe01fe01fe01, 0x1fe01fe00ef10ef1, 0xe01fe01ff10ef10e,
    0x01e001e001f101f1, 0xe001e001f101f101, 0x1ffe1ffe0efe0efe, 0xfe1ffe1ffe0efe0e,
    0x011f011f010e010e, 0x1f011f010e010e01, 0xe0fee0fef1fef1fe, 0xfee0fee0fef1fef1,
    0x0000000000000000, 0xffffffffffffffff,
};
constexpr int kSpecials = sizeof kSpecialKeys / sizeof kSpecialKeys[0];

void put_be(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

// Secret 0 is random; then every weak and semi-weak key (as the DES key, and in turn as each TDEA key,
// the others random, one set with all three equal), then random ones.
std::vector<Secret> make_secrets(int n) {
    std::mt19937_64 rng(0x7a1e5eedu);
    std::vector<Secret> s(n);
    for (int i = 0; i < n; ++i) {
        for (auto* p : {s[i].key, s[i].keys, s[i].keys + 8, s[i].keys + 16, s[i].in, s[i].chain}) put_be(p, rng());
        if (i >= 1 && i <= kSpecials) {
            const uint64_t k = kSpecialKeys[i - 1];
            put_be(s[i].key, k);
            put_be(s[i].keys + 8 * (i % 3), k);
            if (i == kSpecials) put_be(s[i].keys, k), put_be(s[i].keys + 8, k), put_be(s[i].keys + 16, k);
        }
    }
    return s;
}

// --- the child: runs the operations, one round of all ten per secret in `order` ---

using Init = int32_t (*)(const unsigned char*);
using Ecb = int32_t (*)(unsigned char*, const unsigned char*);
using Cbc = int32_t (*)(const unsigned char*, unsigned char*, const unsigned char*);
struct Exports {
    void* fn[kOps];
};
Exports g_exports;  // filled in by the child; read by the parent at the same address (fork keeps it)

[[noreturn]] void child(const char* library, const std::vector<Secret>& secrets, const std::vector<int>& order) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(errno == ENOSYS ? 100 : 101);
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        _exit(102);
    }
    for (int i = 0; i < kOps; ++i)
        if (!(g_exports.fn[i] = dlsym(lib, kNames[i]))) _exit(103);
    // The first set-up call asks the processor which path to take (cpuid, once per process): that runs
    // before the traced calls, whose first secret would otherwise be the only one to see it.
    static const unsigned char warm[24] = {0};
    reinterpret_cast<Init>(g_exports.fn[5])(warm);
    raise(SIGSTOP);
    // Fixed buffers: only their contents differ between secrets.
    static unsigned char key[8], keys[24], in[8], chain[8], out[8];
    for (int i : order) {
        const Secret& s = secrets[i];
        memcpy(key, s.key, 8), memcpy(keys, s.keys, 24), memcpy(in, s.in, 8), memcpy(chain, s.chain, 8);
        reinterpret_cast<Init>(g_exports.fn[0])(key);
        reinterpret_cast<Ecb>(g_exports.fn[1])(out, in);
        reinterpret_cast<Cbc>(g_exports.fn[2])(chain, out, in);
        reinterpret_cast<Ecb>(g_exports.fn[3])(out, in);
        reinterpret_cast<Cbc>(g_exports.fn[4])(chain, out, in);
        reinterpret_cast<Init>(g_exports.fn[5])(keys);
        reinterpret_cast<Ecb>(g_exports.fn[6])(out, in);
        reinterpret_cast<Cbc>(g_exports.fn[7])(chain, out, in);
        reinterpret_cast<Ecb>(g_exports.fn[8])(out, in);
        reinterpret_cast<Cbc>(g_exports.fn[9])(chain, out, in);
    }
    _exit(0);
}

// --- the parent ---

#if defined(__x86_64__)
constexpr ZydisMachineMode kMode = ZYDIS_MACHINE_MODE_LONG_64;
constexpr ZydisStackWidth kStack = ZYDIS_STACK_WIDTH_64;
uint64_t sp_of(const user_regs_struct& r) { return r.rsp; }
#elif defined(__i386__)
constexpr ZydisMachineMode kMode = ZYDIS_MACHINE_MODE_LEGACY_32;
constexpr ZydisStackWidth kStack = ZYDIS_STACK_WIDTH_32;
uint64_t sp_of(const user_regs_struct& r) { return static_cast<uint32_t>(r.esp); }
#else
#error "trace_check: x86 only"
#endif

uint64_t pc(const user_regs_struct& r) {
#if defined(__x86_64__)
    return r.rip;
#else
    return static_cast<uint32_t>(r.eip);
#endif
}
void set_pc(user_regs_struct& r, uint64_t v) {
#if defined(__x86_64__)
    r.rip = v;
#else
    r.eip = static_cast<long>(v);
#endif
}

// The value of a general-purpose register (any width) from the registers at this step.
bool gpr_value(const user_regs_struct& r, ZydisRegister reg, uint64_t& v) {
    const ZydisRegister wide = ZydisRegisterGetLargestEnclosing(kMode, reg);
    uint64_t w;
    switch (wide) {
#if defined(__x86_64__)
        case ZYDIS_REGISTER_RAX: w = r.rax; break;
        case ZYDIS_REGISTER_RBX: w = r.rbx; break;
        case ZYDIS_REGISTER_RCX: w = r.rcx; break;
        case ZYDIS_REGISTER_RDX: w = r.rdx; break;
        case ZYDIS_REGISTER_RSI: w = r.rsi; break;
        case ZYDIS_REGISTER_RDI: w = r.rdi; break;
        case ZYDIS_REGISTER_RBP: w = r.rbp; break;
        case ZYDIS_REGISTER_RSP: w = r.rsp; break;
        case ZYDIS_REGISTER_R8: w = r.r8; break;
        case ZYDIS_REGISTER_R9: w = r.r9; break;
        case ZYDIS_REGISTER_R10: w = r.r10; break;
        case ZYDIS_REGISTER_R11: w = r.r11; break;
        case ZYDIS_REGISTER_R12: w = r.r12; break;
        case ZYDIS_REGISTER_R13: w = r.r13; break;
        case ZYDIS_REGISTER_R14: w = r.r14; break;
        case ZYDIS_REGISTER_R15: w = r.r15; break;
#else
        case ZYDIS_REGISTER_EAX: w = static_cast<uint32_t>(r.eax); break;
        case ZYDIS_REGISTER_EBX: w = static_cast<uint32_t>(r.ebx); break;
        case ZYDIS_REGISTER_ECX: w = static_cast<uint32_t>(r.ecx); break;
        case ZYDIS_REGISTER_EDX: w = static_cast<uint32_t>(r.edx); break;
        case ZYDIS_REGISTER_ESI: w = static_cast<uint32_t>(r.esi); break;
        case ZYDIS_REGISTER_EDI: w = static_cast<uint32_t>(r.edi); break;
        case ZYDIS_REGISTER_EBP: w = static_cast<uint32_t>(r.ebp); break;
        case ZYDIS_REGISTER_ESP: w = static_cast<uint32_t>(r.esp); break;
#endif
        default: return false;
    }
    if (reg == ZYDIS_REGISTER_AH || reg == ZYDIS_REGISTER_BH || reg == ZYDIS_REGISTER_CH || reg == ZYDIS_REGISTER_DH)
        w >>= 8;
    const unsigned width = ZydisRegisterGetWidth(kMode, reg);
    v = width >= 64 ? w : w & ((uint64_t{1} << width) - 1);
    return true;
}

// The vector and mask registers, read from the XSAVE area in its standard form (offsets from cpuid leaf
// 0xd) when an instruction needs them.
struct Xstate {
    std::vector<unsigned char> area = std::vector<unsigned char>(16384);
    unsigned off_ymm = 0, off_k = 0, off_zmm_hi = 0, off_zmm16 = 0;
    bool loaded = false;

    Xstate() {
        unsigned a, b, c, d;
        if (__get_cpuid_count(0xd, 2, &a, &b, &c, &d)) off_ymm = b;
        if (__get_cpuid_count(0xd, 5, &a, &b, &c, &d)) off_k = b;
        if (__get_cpuid_count(0xd, 6, &a, &b, &c, &d)) off_zmm_hi = b;
        if (__get_cpuid_count(0xd, 7, &a, &b, &c, &d)) off_zmm16 = b;
    }
    bool load(pid_t pid) {
        iovec io{area.data(), area.size()};
        loaded = ptrace(PTRACE_GETREGSET, pid, reinterpret_cast<void*>(NT_X86_XSTATE), &io) == 0;
        return loaded;
    }
    // The bytes of a vector register (xmm, ymm or zmm n), little-endian.
    bool vector(ZydisRegister reg, std::vector<unsigned char>& out) const {
        unsigned n, bytes;
        if (reg >= ZYDIS_REGISTER_XMM0 && reg <= ZYDIS_REGISTER_XMM31) n = reg - ZYDIS_REGISTER_XMM0, bytes = 16;
        else if (reg >= ZYDIS_REGISTER_YMM0 && reg <= ZYDIS_REGISTER_YMM31) n = reg - ZYDIS_REGISTER_YMM0, bytes = 32;
        else if (reg >= ZYDIS_REGISTER_ZMM0 && reg <= ZYDIS_REGISTER_ZMM31) n = reg - ZYDIS_REGISTER_ZMM0, bytes = 64;
        else return false;
        out.assign(bytes, 0);
        if (n < 16) {
            memcpy(out.data(), &area[160 + 16 * n], 16);
            if (bytes > 16 && off_ymm) memcpy(out.data() + 16, &area[off_ymm + 16 * n], 16);
            if (bytes > 32 && off_zmm_hi) memcpy(out.data() + 32, &area[off_zmm_hi + 32 * n], 32);
        } else {
            if (!off_zmm16) return false;
            memcpy(out.data(), &area[off_zmm16 + 64 * (n - 16)], bytes);
        }
        return true;
    }
    bool mask(ZydisRegister reg, uint64_t& v) const {
        if (reg < ZYDIS_REGISTER_K0 || reg > ZYDIS_REGISTER_K7 || !off_k) return false;
        memcpy(&v, &area[off_k + 8 * (reg - ZYDIS_REGISTER_K0)], 8);
        return true;
    }
};

struct Decoded {
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    bool needs_xstate;
};

// One step as recorded for a report: the instruction's address and its memory addresses.
struct Step {
    uint64_t pc;
    std::vector<uint64_t> addresses;
    bool operator==(const Step&) const = default;
};

struct Tracer {
    pid_t pid;
    uint64_t lo = 0, hi = 0;              // the library's executable mapping
    std::vector<unsigned char> code;      // its bytes, read before any breakpoint is set
    std::unordered_map<uint64_t, Decoded> decoded;
    ZydisDecoder decoder;
    ZydisFormatter formatter;
    Xstate xstate;
    std::string error;  // an instruction this tracer cannot account for

    // Per operation being traced: a hash of its steps, their number, and (for a report) the steps.
    uint64_t hash = 0;
    uint64_t steps = 0;
    std::vector<Step>* record = nullptr;

    explicit Tracer(pid_t p) : pid(p) {
        ZydisDecoderInit(&decoder, kMode, kStack);
        ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_ATT);
    }

    bool in_library(uint64_t a) const { return a >= lo && a < hi; }

    void mix(uint64_t v) {  // 64-bit FNV-1a over the words of the trace, then a final avalanche
        hash ^= v;
        hash *= 0x100000001b3ull;
        hash ^= hash >> 29;
    }

    std::string disassemble(uint64_t at) {
        auto it = decoded.find(at);
        if (it == decoded.end()) return "(outside the library)";
        char text[256];
        ZydisFormatterFormatInstruction(&formatter, &it->second.insn, it->second.ops,
                                        it->second.insn.operand_count_visible, text, sizeof text, at, nullptr);
        return text;
    }

    const Decoded* decode(uint64_t at) {
        auto it = decoded.find(at);
        if (it != decoded.end()) return &it->second;
        Decoded d;
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, &code[at - lo], hi - at, &d.insn, d.ops))) return nullptr;
        d.needs_xstate = false;
        for (unsigned i = 0; i < d.insn.operand_count; ++i)
            if (d.ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY && d.ops[i].mem.type == ZYDIS_MEMOP_TYPE_VSIB)
                d.needs_xstate = true;
        if (d.insn.avx.mask.reg != ZYDIS_REGISTER_NONE && d.insn.avx.mask.reg != ZYDIS_REGISTER_K0)
            for (unsigned i = 0; i < d.insn.operand_count; ++i)
                if (d.ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY) d.needs_xstate = true;
        if (masked_move(d.insn)) d.needs_xstate = true;
        return &decoded.emplace(at, d).first->second;
    }

    // Divisions and square roots take a time that depends on their operands' values on x86 processors
    // (the divider stops early): the same addresses, a different time. The library has none, so the
    // check admits none on the paths it traces rather than tell secret operands from public ones.
    static bool variable_latency(ZydisMnemonic m) {
        switch (m) {
            case ZYDIS_MNEMONIC_DIV: case ZYDIS_MNEMONIC_IDIV:
            case ZYDIS_MNEMONIC_DIVSS: case ZYDIS_MNEMONIC_DIVSD: case ZYDIS_MNEMONIC_DIVPS: case ZYDIS_MNEMONIC_DIVPD:
            case ZYDIS_MNEMONIC_VDIVSS: case ZYDIS_MNEMONIC_VDIVSD: case ZYDIS_MNEMONIC_VDIVPS: case ZYDIS_MNEMONIC_VDIVPD:
            case ZYDIS_MNEMONIC_SQRTSS: case ZYDIS_MNEMONIC_SQRTSD: case ZYDIS_MNEMONIC_SQRTPS: case ZYDIS_MNEMONIC_SQRTPD:
            case ZYDIS_MNEMONIC_VSQRTSS: case ZYDIS_MNEMONIC_VSQRTSD: case ZYDIS_MNEMONIC_VSQRTPS: case ZYDIS_MNEMONIC_VSQRTPD:
            case ZYDIS_MNEMONIC_FDIV: case ZYDIS_MNEMONIC_FDIVP: case ZYDIS_MNEMONIC_FDIVR: case ZYDIS_MNEMONIC_FDIVRP:
            case ZYDIS_MNEMONIC_FIDIV: case ZYDIS_MNEMONIC_FIDIVR: case ZYDIS_MNEMONIC_FSQRT: return true;
            default: return false;
        }
    }

    static bool masked_move(const ZydisDecodedInstruction& insn) {
        switch (insn.mnemonic) {
            case ZYDIS_MNEMONIC_VPMASKMOVD: case ZYDIS_MNEMONIC_VPMASKMOVQ: case ZYDIS_MNEMONIC_VMASKMOVPS:
            case ZYDIS_MNEMONIC_VMASKMOVPD: case ZYDIS_MNEMONIC_MASKMOVDQU: case ZYDIS_MNEMONIC_VMASKMOVDQU:
            case ZYDIS_MNEMONIC_MASKMOVQ: return true;
            default: return false;
        }
    }

    bool fail(uint64_t at, const char* why) {
        if (error.empty()) {
            char buf[64];
            snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(at));
            error = std::string(why) + " at " + buf + ": " + disassemble(at);
        }
        return false;
    }

    // Records one instruction about to execute: its address and every memory address it touches.
    bool account(const user_regs_struct& r) {
        const uint64_t at = pc(r);
        const Decoded* d = decode(at);
        if (!d) return fail(at, "cannot decode");
        Step step{at, {}};
        mix(at);
        ++steps;
        if (d->needs_xstate && !xstate.load(pid)) return fail(at, "cannot read the vector registers");
        const ZydisDecodedInstruction& insn = d->insn;
        if (variable_latency(insn.mnemonic))
            return fail(at, "executes an instruction whose time depends on its operands, secret ones among them");
        for (unsigned i = 0; i < insn.operand_count; ++i) {
            const ZydisDecodedOperand& op = d->ops[i];
            if (op.type != ZYDIS_OPERAND_TYPE_MEMORY) continue;
            // lea and the multi-byte nop compute an address and touch no memory.
            if (op.mem.type == ZYDIS_MEMOP_TYPE_AGEN || insn.mnemonic == ZYDIS_MNEMONIC_NOP) continue;
            if (op.mem.type != ZYDIS_MEMOP_TYPE_MEM && op.mem.type != ZYDIS_MEMOP_TYPE_VSIB)
                return fail(at, "memory operand of a kind not modelled");
            uint64_t base = 0, index = 0;
            if (op.mem.base == ZYDIS_REGISTER_RIP || op.mem.base == ZYDIS_REGISTER_EIP)
                base = at + insn.length;
            else if (op.mem.base != ZYDIS_REGISTER_NONE && !gpr_value(r, op.mem.base, base))
                return fail(at, "base register not modelled");
            uint64_t segment = 0;
            switch (op.mem.segment) {
#if defined(__x86_64__)
                case ZYDIS_REGISTER_FS: segment = r.fs_base; break;
                case ZYDIS_REGISTER_GS: segment = r.gs_base; break;
#else
                // The TLS segment's base is the same for every secret: its selector stands for it.
                case ZYDIS_REGISTER_FS: segment = static_cast<uint16_t>(r.xfs) << 1; break;
                case ZYDIS_REGISTER_GS: segment = static_cast<uint16_t>(r.xgs) << 1; break;
#endif
                default: break;
            }
            const uint64_t width_mask = insn.address_width >= 64 ? ~0ull : (1ull << insn.address_width) - 1;
            const uint64_t disp = static_cast<uint64_t>(op.mem.disp.value);
            if (op.mem.type == ZYDIS_MEMOP_TYPE_VSIB) {
                // Each lane's index from the vector register; the index size is the mnemonic's D or Q.
                std::vector<unsigned char> lanes;
                if (!xstate.vector(op.mem.index, lanes)) return fail(at, "gather index register not modelled");
                const char* name = ZydisMnemonicGetString(insn.mnemonic);
                const char* g = strstr(name, "gather");
                if (!g) g = strstr(name, "scatter");
                if (!g) return fail(at, "vector-indexed access not modelled");
                g += g[0] == 'g' ? 6 : 7;
                if (!strncmp(g, "pf0", 3) || !strncmp(g, "pf1", 3)) g += 3;
                const unsigned size = *g == 'd' ? 4 : *g == 'q' ? 8 : 0;
                if (!size) return fail(at, "gather index size not known");
                for (unsigned lane = 0; lane + size <= lanes.size(); lane += size) {
                    int64_t idx;
                    if (size == 4) { int32_t v; memcpy(&v, &lanes[lane], 4); idx = v; }
                    else memcpy(&idx, &lanes[lane], 8);
                    const uint64_t a = (segment + base + static_cast<uint64_t>(idx) * op.mem.scale + disp) & width_mask;
                    mix(a);
                    if (record) step.addresses.push_back(a);
                }
            } else {
                if (op.mem.index != ZYDIS_REGISTER_NONE && !gpr_value(r, op.mem.index, index))
                    return fail(at, "index register not modelled");
                index *= op.mem.scale;
                // Zydis gives xlat's operand as [rbx]; the byte read is at rbx + al.
                if (insn.mnemonic == ZYDIS_MNEMONIC_XLAT && !gpr_value(r, ZYDIS_REGISTER_AL, index))
                    return fail(at, "xlat's al not modelled");
                const uint64_t a = (segment + base + index + disp) & width_mask;
                mix(a);
                if (record) step.addresses.push_back(a);
            }
            // Which elements a masked access touches is chosen by its mask.
            uint64_t m = 0;
            if (insn.avx.mask.reg != ZYDIS_REGISTER_NONE && insn.avx.mask.reg != ZYDIS_REGISTER_K0) {
                if (!xstate.mask(insn.avx.mask.reg, m)) return fail(at, "mask register not modelled");
                mix(m);
                if (record) step.addresses.push_back(m);
            } else if (masked_move(insn) || op.mem.type == ZYDIS_MEMOP_TYPE_VSIB) {
                // The mask of an AVX2 gather is its third operand, of a masked move its second.
                const ZydisDecodedOperand& mask_op = d->ops[op.mem.type == ZYDIS_MEMOP_TYPE_VSIB ? 2 : 1];
                std::vector<unsigned char> bytes;
                if (mask_op.type != ZYDIS_OPERAND_TYPE_REGISTER || !xstate.vector(mask_op.reg.value, bytes))
                    return fail(at, "vector mask not modelled");
                for (size_t b = 0; b < bytes.size(); b += 8) {
                    uint64_t w = 0;
                    memcpy(&w, &bytes[b], bytes.size() - b < 8 ? bytes.size() - b : 8);
                    mix(w);
                    if (record) step.addresses.push_back(w);
                }
            }
        }
        if (record) record->push_back(std::move(step));
        return true;
    }

    bool wait_trap(user_regs_struct& r) {
        int status;
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) return false;
        return ptrace(PTRACE_GETREGS, pid, nullptr, &r) == 0;
    }

    long peek(uint64_t a) {
        errno = 0;
        return ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(a), nullptr);
    }
    bool poke_byte(uint64_t a, unsigned char b) {
        long w = peek(a);
        if (errno) return false;
        memcpy(&w, &b, 1);
        return ptrace(PTRACE_POKEDATA, pid, reinterpret_cast<void*>(a), reinterpret_cast<void*>(w)) == 0;
    }

    // Single-steps one operation from its entry (the child stopped there, breakpoint removed) to its
    // return. A call that leaves the library runs at full speed to a breakpoint at its return address.
    bool trace_operation(user_regs_struct& r) {
        const uint64_t entry_sp = sp_of(r);
        for (;;) {
            if (!in_library(pc(r))) {
                if (sp_of(r) > entry_sp) return true;  // returned to the caller
                const uint64_t back = static_cast<uint64_t>(peek(sp_of(r))) & (sizeof(long) == 8 ? ~0ull : 0xffffffffull);
                if (!in_library(back)) return fail(pc(r), "left the library other than by a call or return");
                mix(0xca11);  // the call left the library here
                if (!poke_byte(back, 0xcc) || ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0 || !wait_trap(r))
                    return fail(back, "lost the child in a call out of the library");
                if (!poke_byte(back, code[back - lo])) return false;
                set_pc(r, back);
                if (ptrace(PTRACE_SETREGS, pid, nullptr, &r) != 0) return false;
                continue;
            }
            if (!account(r)) return false;
            if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0 || !wait_trap(r))
                return fail(pc(r), "lost the child while stepping");
        }
    }
};

// The library's executable mapping in the child, from /proc/PID/maps.
bool find_code(Tracer& t, const char* library) {
    char real[4096];
    if (!realpath(library, real)) return false;
    std::ifstream maps("/proc/" + std::to_string(t.pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream f(line);
        std::string range, perms, offset, dev, inode, path;
        f >> range >> perms >> offset >> dev >> inode >> path;
        if (path != real || perms.find('x') == std::string::npos) continue;
        if (t.lo) return false;  // one executable mapping expected
        t.lo = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        t.hi = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    }
    if (!t.lo) return false;
    t.code.resize(t.hi - t.lo);
    std::ifstream mem("/proc/" + std::to_string(t.pid) + "/mem", std::ios::binary);
    mem.seekg(static_cast<std::streamoff>(t.lo));
    return static_cast<bool>(mem.read(reinterpret_cast<char*>(t.code.data()), static_cast<std::streamsize>(t.code.size())));
}

struct Run {
    int status = 0;                       // 0 ran to the end; kSkip cannot trace; 1 failed (message printed)
    std::vector<std::array<uint64_t, kOps>> hash, steps;  // per secret in order
    std::vector<Step> steps_of[2];        // with `record_op`: the steps of that operation, first two secrets
    std::string difference;               // and where they first differ
};

std::string describe(Tracer& t, const std::vector<Step>& s, size_t k) {
    if (k >= s.size()) return "ended after " + std::to_string(s.size()) + " steps";
    char buf[64];
    snprintf(buf, sizeof buf, "+%#llx: ", static_cast<unsigned long long>(s[k].pc - t.lo));
    std::string text = buf + t.disassemble(s[k].pc);
    for (uint64_t x : s[k].addresses) {
        snprintf(buf, sizeof buf, " [%#llx]", static_cast<unsigned long long>(x));
        text += buf;
    }
    return text;
}

// Runs the secrets of `order` in a child under the tracer. With record_op >= 0, records the steps of
// that operation for the (two) secrets.
Run run(const char* library, const std::vector<Secret>& secrets, const std::vector<int>& order, int record_op) {
    Run out;
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) { perror("fork"); out.status = 1; return out; }
    if (pid == 0) child(library, secrets, order);
    int status;
    if (waitpid(pid, &status, 0) != pid) { perror("waitpid"); out.status = 1; return out; }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 100 || code == 101) {
            printf("SKIPPED: ptrace is not available here (PTRACE_TRACEME: %s); the trace check needs it\n",
                   code == 100 ? "not implemented" : "refused");
            out.status = code == 100 ? kSkip : 1;
        } else {
            printf("FAIL: the child could not load %s or find its exports (%d)\n", library, code);
            out.status = 1;
        }
        return out;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL));
    Tracer t(pid);
    auto die = [&](const std::string& why) {
        printf("FAIL: %s\n", why.c_str());
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        out.status = 1;
        return out;
    };
    if (!find_code(t, library)) return die("cannot find the library's code in the child's memory");
    std::map<uint64_t, int> entries;
    for (int i = 0; i < kOps; ++i) {
        long v = t.peek(reinterpret_cast<uint64_t>(&g_exports.fn[i]));
        const uint64_t a = static_cast<uint64_t>(v) & (sizeof(long) == 8 ? ~0ull : 0xffffffffull);
        if (!t.in_library(a)) return die(std::string(kNames[i]) + " is not in the library's code");
        entries[a] = i;
        if (!t.poke_byte(a, 0xcc)) return die("cannot set a breakpoint");
    }
    size_t call = 0;
    std::array<uint64_t, kOps> hash{}, steps{};
    user_regs_struct r;
    for (;;) {
        if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return die("PTRACE_CONT");
        if (waitpid(pid, &status, 0) != pid) return die("waitpid");
        if (WIFEXITED(status)) {
            if (WEXITSTATUS(status) != 0 || call != order.size() * kOps) return die("the child ended early");
            break;
        }
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) return die("the child stopped on a signal");
        ptrace(PTRACE_GETREGS, pid, nullptr, &r);
        const uint64_t at = pc(r) - 1;
        auto e = entries.find(at);
        if (e == entries.end()) return die("a trap at no breakpoint");
        const int op = e->second;
        if (op != static_cast<int>(call % kOps)) return die("the operations ran out of order");
        set_pc(r, at);
        ptrace(PTRACE_SETREGS, pid, nullptr, &r);
        if (!t.poke_byte(at, t.code[at - t.lo])) return die("cannot remove a breakpoint");
        const size_t nth = call / kOps;
        t.hash = 0xcbf29ce484222325ull;
        t.steps = 0;
        t.record = record_op == op && nth < 2 ? &out.steps_of[nth] : nullptr;
        if (!t.trace_operation(r)) return die(std::string(kNames[op]) + ": " + t.error);
        if (!t.poke_byte(at, 0xcc)) return die("cannot set a breakpoint");
        hash[op] = t.hash;
        steps[op] = t.steps;
        if (op == kOps - 1) out.hash.push_back(hash), out.steps.push_back(steps);
        ++call;
    }
    if (record_op >= 0) {
        const auto& a = out.steps_of[0];
        const auto& b = out.steps_of[1];
        size_t k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
        out.difference = "step " + std::to_string(k) + " of " + kNames[record_op] + " (library offset: instruction [addresses])\n" +
                         "    secret " + std::to_string(order[0]) + ": " + describe(t, a, k) + "\n    secret " +
                         std::to_string(order[1]) + ": " + describe(t, b, k) + "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY [--secrets N] [--expect-differences | --expect-differing OP,OP...]\n", argv[0]);
        return 2;
    }
    const char* library = argv[1];
    int n = 40;
    bool expect_differences = false;
    std::string expect_differing;  // ",desinit,ecbencode," with --expect-differing
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--expect-differences")) expect_differences = true;
        else if (!strcmp(argv[i], "--expect-differing") && i + 1 < argc) expect_differing = std::string(",") + argv[++i] + ",";
        else if (!strcmp(argv[i], "--secrets") && i + 1 < argc) {
            char* end;
            n = static_cast<int>(strtol(argv[++i], &end, 10));
            if (*end || n < 2 || n > 100000) { fprintf(stderr, "--secrets: a number from 2 to 100000\n"); return 2; }
        } else {
            fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (!expect_differing.empty()) {
        std::string rest = expect_differing.substr(1);  // each name followed by its comma
        for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1)) {
            const std::string name = rest.substr(0, comma);
            bool known = false;
            for (const char* k : kNames) known = known || name == k;
            if (!known) {
                fprintf(stderr, "--expect-differing: %s is not one of the ten operations\n", name.c_str());
                return 2;
            }
        }
    }
    if (n <= kSpecials) fprintf(stderr, "note: %d secrets leave out some of the weak and semi-weak keys\n", n);
    // Tracer and child on one processor: a step's trap, and the wake-up of each by the other, then cost
    // no interprocessor interrupt (a third of the time per step, in a virtual machine).
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    if (cpu >= 0) CPU_SET(cpu, &one), sched_setaffinity(0, sizeof one, &one);
    const std::vector<Secret> secrets = make_secrets(n);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    Run all = run(library, secrets, order, -1);
    if (all.status) return all.status;

    int differing = 0;
    std::string differ_set = ",";
    uint64_t total = 0;
    for (int op = 0; op < kOps; ++op) {
        int first = -1;
        uint64_t lo = ~0ull, hi = 0;
        for (int i = 0; i < n; ++i) {
            total += all.steps[i][op];
            lo = std::min(lo, all.steps[i][op]), hi = std::max(hi, all.steps[i][op]);
            if (first < 0 && all.hash[i][op] != all.hash[0][op]) first = i;
        }
        if (hi == 0) {
            printf("FAIL: %s: no instruction traced\n", kNames[op]);
            return 1;
        }
        if (first < 0) {
            printf("%-10s %llu steps, the same trace for all %d secrets\n", kNames[op],
                   static_cast<unsigned long long>(lo), n);
            continue;
        }
        ++differing;
        differ_set += std::string(kNames[op]) + ",";
        printf("%-10s %llu to %llu steps: secret %d's trace differs from secret 0's\n", kNames[op],
               static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi), first);
        // Both again, recording the steps of this operation, for the first difference.
        Run two = run(library, secrets, {0, first}, op);
        if (two.status) return two.status;
        printf("  first difference at %s", two.difference.c_str());
    }
    printf("%d secrets (%d weak, semi-weak or all-zero/all-one keys among them) x %d operations: %llu steps traced\n",
           n, std::min(n - 1, kSpecials), kOps, static_cast<unsigned long long>(total));
    if (!expect_differing.empty()) {
        // The same set, whatever the order named.
        bool same = true;
        for (int op = 0; op < kOps; ++op) {
            const std::string name = std::string(",") + kNames[op] + ",";
            same = same && (expect_differing.find(name) != std::string::npos) == (differ_set.find(name) != std::string::npos);
        }
        if (same) {
            printf("the traces differ in exactly the operations expected: 1 passed, 0 failed\n");
            return 0;
        }
        printf("FAIL: expected differences in %s, found them in %s\n", expect_differing.c_str(), differ_set.c_str());
        return 1;
    }
    if (expect_differences) {
        if (differing) {
            printf("expected differences found in %d operations (the table core): 1 passed, 0 failed\n", differing);
            return 0;
        }
        printf("FAIL: --expect-differences, and every operation's trace is the same for every secret\n");
        return 1;
    }
    if (differing) {
        printf("FAIL: %d operations' traces depend on the secrets\n", differing);
        return 1;
    }
    printf("1 passed, 0 failed\n");
    return 0;
}
