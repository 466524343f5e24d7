/* talvern.dll run inside a Linux program through pe_loader: the i386 DLLs in an i386 program (under
 * qemu-i386 where the host cannot execute 32-bit x86 code), the x86-64 DLLs in an x86-64 program
 * calling them with the Microsoft x64 convention, the ARM64 DLLs in an aarch64 program (under
 * qemu-aarch64 elsewhere). Checks the export table (exactly the ten operations,
 * by name and by ordinal), the sections, that the loader refuses a DLL with an entry point, imports, TLS
 * and the like, the calling convention around every call (x86: the stack bytes each call removes, ebx,
 * esi, edi, ebp; x64: rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15, rsp, and the upper vector state left as
 * XINUSE reads it initial; ARM64: the registers the Windows convention has a callee keep; x86 and x64:
 * the direction flag clear), each check first shown to catch a fake operation that breaks its rule,
 * the key state of a fresh image and of two images side by side, known answers of FIPS 81, NIST SP 800-67
 * and NIST's examples, key screening, and with VECTORS_DIR every record of the CAVP files.
 *   pe_test DLL [VECTORS_DIR]
 * Build with -DPE_STDCALL for a __stdcall DLL (32-bit only). */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pe_loader.h"
#include "talvern.h"

#if defined(__x86_64__)
#define PE_CALL __attribute__((ms_abi))
#define CONVENTION "Microsoft x64"
#elif defined(__i386__) && defined(PE_STDCALL)
#define PE_CALL __attribute__((stdcall))
#define CONVENTION "__stdcall"
#elif defined(__i386__)
#define PE_CALL __attribute__((cdecl))
#define CONVENTION "__cdecl"
#elif defined(__aarch64__)
/* Windows on ARM64 passes arguments and results as AAPCS64 does, so a plain call serves; it differs in
 * x18, which holds the thread's TEB there and which no Windows code may change. */
#define PE_CALL
#define CONVENTION "ARM64"
#else
#error "build for i386, x86-64 or aarch64"
#endif

typedef int32_t(PE_CALL* init_fn)(const unsigned char* key);
typedef int32_t(PE_CALL* ecb_fn)(unsigned char* out, const unsigned char* in);
typedef int32_t(PE_CALL* cbc_fn)(const unsigned char* chain, unsigned char* out, const unsigned char* in);

static int passed, failed;

static int check(int ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
static int check(int ok, const char* format, ...) {
    if (ok) {
        ++passed;
        return 1;
    }
    ++failed;
    va_list args;
    va_start(args, format);
    printf("FAIL: ");
    vprintf(format, args);
    printf("\n");
    va_end(args);
    return 0;
}

/* The ten exports: ordinal, name, number of (pointer) arguments. */
static const struct {
    unsigned ordinal;
    const char* name;
    unsigned nargs;
} exports[10] = {
    {TALVERN_ORDINAL_DESINIT, "desinit", 1},      {TALVERN_ORDINAL_DES3INIT, "des3init", 1},
    {TALVERN_ORDINAL_ECBENCODE, "ecbencode", 2},  {TALVERN_ORDINAL_CBCENCODE, "cbcencode", 3},
    {TALVERN_ORDINAL_ECB3ENCODE, "ecb3encode", 2}, {TALVERN_ORDINAL_CBC3ENCODE, "cbc3encode", 3},
    {TALVERN_ORDINAL_ECBDECODE, "ecbdecode", 2},  {TALVERN_ORDINAL_CBCDECODE, "cbcdecode", 3},
    {TALVERN_ORDINAL_ECB3DECODE, "ecb3decode", 2}, {TALVERN_ORDINAL_CBC3DECODE, "cbc3decode", 3},
};

/* The operations of one loaded image, by ordinal. ecb[] and cbc[]: encode, decode, 3encode, 3decode. */
struct dll {
    pe_image img;
    init_fn desinit, des3init;
    ecb_fn ecb[4];
    cbc_fn cbc[4];
};

static void* op(const struct dll* d, unsigned ordinal) { return pe_export_by_ordinal(&d->img, ordinal); }

static int load(struct dll* d, const char* path) {
    if (!check(pe_load_file(&d->img, path) == 0, "loading %s: %s", path, d->img.error)) return 0;
    d->desinit = (init_fn)op(d, TALVERN_ORDINAL_DESINIT);
    d->des3init = (init_fn)op(d, TALVERN_ORDINAL_DES3INIT);
    d->ecb[0] = (ecb_fn)op(d, TALVERN_ORDINAL_ECBENCODE);
    d->ecb[1] = (ecb_fn)op(d, TALVERN_ORDINAL_ECBDECODE);
    d->ecb[2] = (ecb_fn)op(d, TALVERN_ORDINAL_ECB3ENCODE);
    d->ecb[3] = (ecb_fn)op(d, TALVERN_ORDINAL_ECB3DECODE);
    d->cbc[0] = (cbc_fn)op(d, TALVERN_ORDINAL_CBCENCODE);
    d->cbc[1] = (cbc_fn)op(d, TALVERN_ORDINAL_CBCDECODE);
    d->cbc[2] = (cbc_fn)op(d, TALVERN_ORDINAL_CBC3ENCODE);
    d->cbc[3] = (cbc_fn)op(d, TALVERN_ORDINAL_CBC3DECODE);
    int all = d->desinit && d->des3init;
    for (int i = 0; i < 4; ++i) all = all && d->ecb[i] && d->cbc[i];
    return check(all, "all ten operations resolve by ordinal");
}

static size_t hex(const char* s, unsigned char* out, size_t max) {
    size_t n = 0;
    for (; s[0] && s[1] && n < max; s += 2) {
        unsigned v;
        if (sscanf(s, "%2x", &v) != 1) break;
        out[n++] = (unsigned char)v;
    }
    return n;
}

static const char* to_hex(const unsigned char* p, size_t n) {
    static char text[2 * 256 + 1];
    if (n > 256) n = 256;
    for (size_t i = 0; i < n; ++i) sprintf(text + 2 * i, "%02x", p[i]);
    text[2 * n] = 0;
    return text;
}

/* The image: never at its preferred base; no section both writable and executable. */
#if !defined(__i386__)
/* The key states the calling-convention checks call each operation in: all zero as loaded, keyed for DES
 * (FIPS 81's key) and keyed for TDEA (SP 800-67's keys), so that the set-up calls run the key schedule and
 * the block calls the rounds of either core. */
static const struct {
    const char* what;
    const char* keys;
} key_states[] = {{"the key state as loaded", NULL},
                  {"a DES key", "0123456789abcdef"},
                  {"three TDEA keys", "0123456789abcdef" "23456789abcdef01" "456789abcdef0123"}};

/* Whether export e is called in key state k, with keys set to what its set-up call takes there: each block
 * operation in every state, a set-up call only in the state it makes (desinit the DES one, des3init TDEA). */
static int called_in(size_t k, int e, unsigned char keys[24]) {
    memset(keys, 0, 24);
    if (exports[e].nargs != 1) return 1;
    if (!key_states[k].keys) return 0;
    const int triple = hex(key_states[k].keys, keys, 24) == 24;
    return (exports[e].ordinal == TALVERN_ORDINAL_DES3INIT) == triple;
}
#endif

static void check_image(const pe_image* img, const char* path, const pe_image* second) {
    printf("%s: machine 0x%04x, preferred base 0x%llx, loaded at %p (second image at %p), %u relocations applied\n",
           path, img->machine, (unsigned long long)img->preferred_base, (void*)img->base, (void*)second->base,
           img->relocations);
    check((unsigned long long)(uintptr_t)img->base != img->preferred_base, "the image is at its preferred base");
    for (unsigned i = 0; i < img->nsections; ++i) {
        const pe_section* s = &img->sections[i];
        const uint32_t c = s->characteristics;
        printf("  section %-8s RVA 0x%06x size 0x%06x %c%c%c\n", s->name, s->rva, s->size,
               c & PE_SCN_MEM_READ ? 'r' : '-', c & PE_SCN_MEM_WRITE ? 'w' : '-', c & PE_SCN_MEM_EXECUTE ? 'x' : '-');
        check(!((c & PE_SCN_MEM_WRITE) && (c & PE_SCN_MEM_EXECUTE)), "section %s is writable and executable", s->name);
    }
}

/* Exactly the ten names, each at its ordinal; by name and by ordinal the same executable address; no other
 * address slot in use. Any ordinal base is fine (lookup is base + index). */
static void check_exports(const pe_image* img) {
    uint32_t base, nfunctions, nnames;
    if (!check(pe_export_counts(img, &base, &nfunctions, &nnames) == 0, "the DLL has an export table")) return;
    printf("exports: ordinal base %u, %u address slots, %u names\n", base, nfunctions, nnames);
    check(nnames == 10, "%u exported names, expected 10", nnames);
    int seen[10] = {0};
    for (uint32_t i = 0; i < nnames; ++i) {
        uint32_t ordinal = 0;
        const char* name = pe_export_name(img, i, &ordinal);
        int known = 0;
        for (int e = 0; name && e < 10; ++e)
            if (strcmp(name, exports[e].name) == 0) {
                known = 1;
                ++seen[e];
                check(ordinal == exports[e].ordinal, "%s is at ordinal %u, expected %u", name, ordinal,
                      exports[e].ordinal);
            }
        check(known, "unexpected export name %s (ordinal %u)", name ? name : "(outside the image)", ordinal);
    }
    for (int e = 0; e < 10; ++e) {
        check(seen[e] == 1, "%s is exported %d times by name", exports[e].name, seen[e]);
        void* named = pe_export_by_name(img, exports[e].name);
        void* numbered = pe_export_by_ordinal(img, exports[e].ordinal);
        const pe_section* s = pe_section_at(img, named);
        check(named && named == numbered, "%s: by name %p, by ordinal %u %p", exports[e].name, named,
              exports[e].ordinal, numbered);
        check(s && (s->characteristics & PE_SCN_MEM_EXECUTE), "%s is not in an executable section", exports[e].name);
    }
    for (uint32_t index = 0; index < nfunctions; ++index) {
        const uint32_t ordinal = base + index;
        if (pe_export_by_ordinal(img, ordinal))
            check(ordinal >= 1 && ordinal <= 10, "ordinal %u (slot %u) is in use", ordinal, index);
    }
    check(!pe_export_by_ordinal(img, base + nfunctions) && !pe_export_by_name(img, "keysched"),
          "look-ups beyond the table resolve to nothing");
}

static uint32_t get32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> 8 * i);
}

/* The loader refuses what it could not run faithfully: each case changes one field of the DLL's headers
 * (PE/COFF offsets) and expects pe_load to fail, giving that reason. */
static void check_refusals(const char* path, uint32_t export_rva) {
    size_t size;
    unsigned char* file = pe_read_file(path, &size);
    if (!check(file && size > 0x40, "reading %s", path)) {
        free(file);
        return;
    }
    const uint32_t coff = get32(file + 0x3c) + 4, opt = coff + 20;
    const uint32_t dirs = opt + (file[opt + 1] == 2 ? 112 : 96); /* PE32+ (0x20b) or PE32 (0x10b) */
    static const char* const reasons[] = {"machine", "not an executable DLL", "relocations stripped", "entry point",
                                          "imports", "TLS"};
    for (int c = 0; c < 6; ++c) {
        unsigned char* copy = malloc(size);
        if (!check(copy != NULL, "out of memory")) break;
        memcpy(copy, file, size);
        switch (c) {
        case 0: copy[coff] ^= 0x01; copy[coff + 1] ^= 0x01; break;  /* another machine */
        case 1: copy[coff + 19] &= (unsigned char)~0x20; break;      /* IMAGE_FILE_DLL cleared */
        case 2: copy[coff + 18] |= 0x01; break;                      /* IMAGE_FILE_RELOCS_STRIPPED */
        case 3: put32(copy + opt + 16, 0x1000); break;               /* an entry point */
        case 4: /* an import list whose first descriptor is not empty: the export directory's bytes */
            put32(copy + dirs + 8 * 1, export_rva);
            put32(copy + dirs + 8 * 1 + 4, 20);
            break;
        case 5: put32(copy + dirs + 8 * 9, export_rva); put32(copy + dirs + 8 * 9 + 4, 24); break; /* TLS */
        }
        pe_image img;
        const int result = pe_load(&img, copy, size);
        check(result != 0 && strstr(img.error, reasons[c]), "a DLL with %s changed: %s", reasons[c],
              result == 0 ? "loaded" : img.error);
        if (result == 0) pe_unload(&img);
        free(copy);
    }
    free(file);
}

#if defined(__i386__)
/* What an x86 function must keep, __cdecl and __stdcall alike: ebx, esi, edi, ebp (and esp, checked
 * through the bytes each call removes), and the direction flag clear on return. */
static const char* const register_names[4] = {"ebx", "esi", "edi", "ebp"};
uint32_t pe_test_canary[4] = {0x5ca1ab1eu, 0x0ddba11u, 0xfee1900du, 0xca11ab1eu}, pe_test_after[4];
uint32_t pe_test_fn, pe_test_host_ebp, pe_test_result, pe_test_sp_before, pe_test_sp_after, pe_test_flags;

/* uint32_t stack_effect(fn, args, nargs, &result): pushes nargs 32-bit arguments (the last first), loads
 * the four registers above with known values, calls fn, records the registers and flags it returned with
 * in pe_test_after and pe_test_flags, stores eax, and returns how many bytes of arguments fn removed from
 * the stack: none for __cdecl, all of them for __stdcall. The caller's registers and stack pointer are
 * restored from its frame whatever fn did. (Position-dependent: the program is linked -static.) */
__asm__(".pushsection .text\n"
        ".globl pe_test_stack_effect\n"
        ".type pe_test_stack_effect, @function\n"
        "pe_test_stack_effect:\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl 12(%ebp), %esi\n"
        "  movl 16(%ebp), %ecx\n"
        "1:\n"
        "  testl %ecx, %ecx\n"
        "  jz 2f\n"
        "  decl %ecx\n"
        "  pushl (%esi,%ecx,4)\n"
        "  jmp 1b\n"
        "2:\n"
        "  movl 8(%ebp), %eax\n"
        "  movl %eax, pe_test_fn\n"
        "  movl %ebp, pe_test_host_ebp\n"
        "  movl %esp, pe_test_sp_before\n"
        "  movl pe_test_canary, %ebx\n"
        "  movl pe_test_canary+4, %esi\n"
        "  movl pe_test_canary+8, %edi\n"
        "  movl pe_test_canary+12, %ebp\n"
        "  cld\n"
        "  call *pe_test_fn\n"
        "  movl %eax, pe_test_result\n"
        "  movl %esp, pe_test_sp_after\n"
        "  movl %ebx, pe_test_after\n"
        "  movl %esi, pe_test_after+4\n"
        "  movl %edi, pe_test_after+8\n"
        "  movl %ebp, pe_test_after+12\n"
        "  pushfl\n"
        "  popl pe_test_flags\n"
        "  cld\n"
        "  movl pe_test_host_ebp, %ebp\n"
        "  movl 20(%ebp), %ecx\n"
        "  movl pe_test_result, %eax\n"
        "  movl %eax, (%ecx)\n"
        "  movl pe_test_sp_after, %eax\n"
        "  subl pe_test_sp_before, %eax\n"
        "  leal -12(%ebp), %esp\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n"
        ".size pe_test_stack_effect, .-pe_test_stack_effect\n"
        /* Fake operations, each breaking one rule, that the checks below must catch. */
        "pe_fake_ebx:\n  movl $1, %ebx\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_esi:\n  movl $1, %esi\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_edi:\n  movl $1, %edi\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_ebp:\n  movl $1, %ebp\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_df:\n  std\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_ret4:\n  xorl %eax, %eax\n  ret $4\n"
        ".popsection\n");
__attribute__((cdecl)) uint32_t pe_test_stack_effect(void* fn, const uint32_t* args, uint32_t nargs, int32_t* result);
void pe_fake_ebx(void), pe_fake_esi(void), pe_fake_edi(void), pe_fake_ebp(void), pe_fake_df(void), pe_fake_ret4(void);

#if defined(PE_STDCALL)
#define REMOVED(nargs) (4u * (nargs))
#else
#define REMOVED(nargs) 0u
#endif

/* What one call broke: bit r for register r, bit 4 the direction flag, bit 5 the stack (bytes removed
 * other than the convention's, in *removed). */
static uint32_t checked_call(void* fn, const uint32_t* args, uint32_t nargs, int32_t* result, uint32_t* removed) {
    *removed = pe_test_stack_effect(fn, args, nargs, result);
    uint32_t bad = 0;
    for (int r = 0; r < 4; ++r)
        if (pe_test_after[r] != pe_test_canary[r]) bad |= 1u << r;
    if (pe_test_flags & 0x400) bad |= 1u << 4;
    if (*removed != REMOVED(nargs)) bad |= 1u << 5;
    return bad;
}

static void describe(uint32_t bad, char* text, size_t size) {
    static const char* const names[6] = {"ebx", "esi", "edi", "ebp", "direction-flag", "esp"};
    text[0] = 0;
    for (int b = 0; b < 6; ++b)
        if (bad >> b & 1) snprintf(text + strlen(text), size - strlen(text), " %s", names[b]);
}

/* Each export removes the argument bytes of the convention this program was built for, keeps ebx, esi,
 * edi and ebp, and returns with the direction flag clear. Runs with all-zero keys, which leave the key
 * state as it was at load. A mismatch stops the test: the typed calls that follow would unbalance the
 * stack. Fake operations that break one rule each are caught first. */
static int check_convention(const struct dll* d) {
    static const struct {
        void (*fn)(void);
        uint32_t nargs, expect;
    } fakes[] = {{pe_fake_ebx, 0, 1u << 0}, {pe_fake_esi, 0, 1u << 1}, {pe_fake_edi, 0, 1u << 2},
                 {pe_fake_ebp, 0, 1u << 3}, {pe_fake_df, 0, 1u << 4},
#if defined(PE_STDCALL)
                 {pe_fake_ret4, 2, 1u << 5}, /* removes 4 bytes of its 8 */
#else
                 {pe_fake_ret4, 0, 1u << 5}, /* removes 4 bytes where __cdecl removes none */
#endif
    };
    static unsigned char keys[24], a[8], b[8], c[8];
    const uint32_t args[3] = {(uint32_t)(uintptr_t)a, (uint32_t)(uintptr_t)b, (uint32_t)(uintptr_t)c};
    int ok = 1, caught = 0;
    for (size_t f = 0; f < sizeof fakes / sizeof fakes[0]; ++f) {
        int32_t result;
        uint32_t removed;
        const uint32_t bad = checked_call((void*)fakes[f].fn, args, fakes[f].nargs, &result, &removed);
        char saw[128], expected[128];
        describe(bad, saw, sizeof saw);
        describe(fakes[f].expect, expected, sizeof expected);
        caught += check(bad == fakes[f].expect, "fake operation %zu: reported%s, expected%s", f, saw, expected);
        printf("fake operation breaking%s: reported%s\n", expected, saw);
    }
    printf("fakes: %d of %zu caught\n", caught, sizeof fakes / sizeof fakes[0]);
    for (int e = 0; e < 10; ++e) {
        const uint32_t key_arg = (uint32_t)(uintptr_t)keys;
        int32_t result = -1;
        uint32_t removed;
        const uint32_t* arguments = exports[e].nargs == 1 ? &key_arg : args;
        const uint32_t bad = checked_call(op(d, exports[e].ordinal), arguments, exports[e].nargs, &result, &removed);
        ok &= check(removed == REMOVED(exports[e].nargs),
                    "calling convention: %s removed %u bytes of arguments from the stack, a " CONVENTION
                    " function removes %u",
                    exports[e].name, removed, REMOVED(exports[e].nargs));
        for (int r = 0; r < 4; ++r)
            if (bad >> r & 1) ok &= check(0, "calling convention: %s changed %s", exports[e].name, register_names[r]);
        if (bad >> 4 & 1) ok &= check(0, "calling convention: %s returned with the direction flag set", exports[e].name);
        ok &= check(result == 0, "%s returned %d", exports[e].name, result);
    }
    if (ok)
        printf("calling convention: all ten operations behave as " CONVENTION
               ", each kept ebx, esi, edi, ebp and returned with the direction flag clear\n");
    return ok;
}
#elif defined(__aarch64__)
/* What a Windows ARM64 function must leave as it found it: x19-x28, the frame pointer x29, the low
 * halves d8-d15 of v8-v15, and x18, the platform register (the TEB pointer on Windows). The order is
 * that of pe_test_register_values, which the trampoline below loads them from. */
static const char* const register_names[20] = {"x18", "x19", "x20", "x21", "x22", "x23", "x24",
                                               "x25", "x26", "x27", "x28", "x29", "d8",  "d9",
                                               "d10", "d11", "d12", "d13", "d14", "d15"};
#define REGISTER_VALUE(i) (0x5ca1ab1e00000000ull + 0x0101010101ull * (i) + 0x1234567u)
const uint64_t pe_test_register_values[20] = {
    REGISTER_VALUE(0),  REGISTER_VALUE(1),  REGISTER_VALUE(2),  REGISTER_VALUE(3),  REGISTER_VALUE(4),
    REGISTER_VALUE(5),  REGISTER_VALUE(6),  REGISTER_VALUE(7),  REGISTER_VALUE(8),  REGISTER_VALUE(9),
    REGISTER_VALUE(10), REGISTER_VALUE(11), REGISTER_VALUE(12), REGISTER_VALUE(13), REGISTER_VALUE(14),
    REGISTER_VALUE(15), REGISTER_VALUE(16), REGISTER_VALUE(17), REGISTER_VALUE(18), REGISTER_VALUE(19)};
uint64_t pe_test_saved_sp;

/* uint32_t pe_test_checked_call(fn, a0, a1, a2, &result): loads the twenty registers above with their
 * known values, calls fn(a0, a1, a2), stores its w0 in result, and returns a mask with bit i set where
 * register i came back changed, and bit 20 where sp did (sp is then put back from pe_test_saved_sp). The
 * caller's own registers are kept in its frame, so the C code around it may rely on them. */
#define PE_COMPARE_X(reg, offset, bit)                                                                     \
    "  ldr x10, [x17, #" #offset "]\n  cmp " #reg ", x10\n  cset x11, ne\n  orr x9, x9, x11, lsl #" #bit "\n"
#define PE_COMPARE_D(reg, offset, bit)                                                                     \
    "  ldr x10, [x17, #" #offset "]\n  fmov x12, " #reg "\n  cmp x12, x10\n  cset x11, ne\n"                 \
    "  orr x9, x9, x11, lsl #" #bit "\n"
__asm__(".pushsection .text\n"
        ".globl pe_test_checked_call\n"
        ".type pe_test_checked_call, %function\n"
        "pe_test_checked_call:\n"
        "  stp x29, x30, [sp, #-176]!\n"
        "  mov x29, sp\n"
        "  stp x19, x20, [sp, #16]\n"
        "  stp x21, x22, [sp, #32]\n"
        "  stp x23, x24, [sp, #48]\n"
        "  stp x25, x26, [sp, #64]\n"
        "  stp x27, x28, [sp, #80]\n"
        "  stp d8, d9, [sp, #96]\n"
        "  stp d10, d11, [sp, #112]\n"
        "  stp d12, d13, [sp, #128]\n"
        "  stp d14, d15, [sp, #144]\n"
        "  stp x4, x18, [sp, #160]\n"
        "  adrp x9, pe_test_saved_sp\n"
        "  mov x10, sp\n"
        "  str x10, [x9, :lo12:pe_test_saved_sp]\n"
        "  mov x16, x0\n"
        "  mov x0, x1\n"
        "  mov x1, x2\n"
        "  mov x2, x3\n"
        "  adrp x17, pe_test_register_values\n"
        "  add x17, x17, :lo12:pe_test_register_values\n"
        "  ldp x18, x19, [x17, #0]\n"
        "  ldp x20, x21, [x17, #16]\n"
        "  ldp x22, x23, [x17, #32]\n"
        "  ldp x24, x25, [x17, #48]\n"
        "  ldp x26, x27, [x17, #64]\n"
        "  ldp x28, x29, [x17, #80]\n"
        "  ldp d8, d9, [x17, #96]\n"
        "  ldp d10, d11, [x17, #112]\n"
        "  ldp d12, d13, [x17, #128]\n"
        "  ldp d14, d15, [x17, #144]\n"
        "  blr x16\n"
        "  adrp x17, pe_test_register_values\n"
        "  add x17, x17, :lo12:pe_test_register_values\n"
        "  mov x9, #0\n"
        PE_COMPARE_X(x18, 0, 0) PE_COMPARE_X(x19, 8, 1) PE_COMPARE_X(x20, 16, 2) PE_COMPARE_X(x21, 24, 3)
        PE_COMPARE_X(x22, 32, 4) PE_COMPARE_X(x23, 40, 5) PE_COMPARE_X(x24, 48, 6) PE_COMPARE_X(x25, 56, 7)
        PE_COMPARE_X(x26, 64, 8) PE_COMPARE_X(x27, 72, 9) PE_COMPARE_X(x28, 80, 10) PE_COMPARE_X(x29, 88, 11)
        PE_COMPARE_D(d8, 96, 12) PE_COMPARE_D(d9, 104, 13) PE_COMPARE_D(d10, 112, 14) PE_COMPARE_D(d11, 120, 15)
        PE_COMPARE_D(d12, 128, 16) PE_COMPARE_D(d13, 136, 17) PE_COMPARE_D(d14, 144, 18) PE_COMPARE_D(d15, 152, 19)
        "  adrp x10, pe_test_saved_sp\n"
        "  ldr x10, [x10, :lo12:pe_test_saved_sp]\n"
        "  mov x12, sp\n"
        "  cmp x12, x10\n"
        "  cset x11, ne\n"
        "  orr x9, x9, x11, lsl #20\n"
        "  mov sp, x10\n"
        "  ldp x4, x18, [sp, #160]\n"
        "  str w0, [x4]\n"
        "  mov x0, x9\n"
        "  ldp d14, d15, [sp, #144]\n"
        "  ldp d12, d13, [sp, #128]\n"
        "  ldp d10, d11, [sp, #112]\n"
        "  ldp d8, d9, [sp, #96]\n"
        "  ldp x27, x28, [sp, #80]\n"
        "  ldp x25, x26, [sp, #64]\n"
        "  ldp x23, x24, [sp, #48]\n"
        "  ldp x21, x22, [sp, #32]\n"
        "  ldp x19, x20, [sp, #16]\n"
        "  ldp x29, x30, [sp], #176\n"
        "  ret\n"
        ".size pe_test_checked_call, .-pe_test_checked_call\n"
        ".popsection\n");
uint32_t pe_test_checked_call(void* fn, uintptr_t a0, uintptr_t a1, uintptr_t a2, int32_t* result);

/* Each of the ten operations keeps every register the convention has it keep, with the key state all
 * zero as loaded, keyed for DES (FIPS 81's key) and keyed for TDEA (SP 800-67's keys): the set-up calls
 * run the key schedule, the block calls the rounds of either core. */
static int check_convention(const struct dll* d) {
    static unsigned char keys[24], a[8], b[8], c[8];
    int ok = 1, calls = 0;
    for (size_t k = 0; k < sizeof key_states / sizeof key_states[0]; ++k) {
        for (int e = 0; e < 10; ++e) {
            if (!called_in(k, e, keys)) continue;
            const unsigned ordinal = exports[e].ordinal;
            const int setup = exports[e].nargs == 1;
            int32_t result = -1;
            const uint32_t changed =
                setup ? pe_test_checked_call(op(d, ordinal), (uintptr_t)keys, 0, 0, &result)
                      : pe_test_checked_call(op(d, ordinal), (uintptr_t)a, (uintptr_t)b, (uintptr_t)c, &result);
            ++calls;
            for (int r = 0; r < 21; ++r)
                if (changed >> r & 1)
                    ok &= check(0, "calling convention: %s with %s changed %s", exports[e].name, key_states[k].what,
                                r < 20 ? register_names[r] : "sp");
            ok &= check(result == (setup ? KEY_OK : 0), "%s with %s returned %d", exports[e].name, key_states[k].what,
                        result);
        }
    }
    if (ok)
        printf("calling convention: %d calls of the ten operations, each kept x18-x29, d8-d15 and sp (" CONVENTION
               ")\n", calls);
    /* Leave the key state as loaded: the checks of a fresh image that follow expect DES under key 0. */
    memset(keys, 0, sizeof keys);
    d->des3init(keys);
    return ok;
}
#else
/* What a Microsoft x64 function must keep: rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15 and rsp, with the
 * direction flag clear on return; and, for the caller's SSE code to run at full speed after it, the upper
 * vector state (YMM_Hi128, ZMM_Hi256, Hi16_ZMM) back in its initial state, read with XGETBV ECX=1 (XINUSE)
 * where the processor has it. The order is that of the trampoline below. */
static const char* const register_names[18] = {"rbx",  "rbp",  "rdi",  "rsi",  "r12",   "r13",
                                               "r14",  "r15",  "xmm6", "xmm7", "xmm8",  "xmm9",
                                               "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"};
uint64_t pe_test_canary[8], pe_test_after[8], pe_test_xmm_canary[20], pe_test_xmm_after[20];
uint64_t pe_test_fn, pe_test_host_sp, pe_test_stack_top, pe_test_sp_after, pe_test_flags, pe_test_result;
uint32_t pe_test_xinuse_on, pe_test_clean_mask, pe_test_xinuse_before[2], pe_test_xinuse_after[2];
unsigned char pe_test_xsave_area[4096] __attribute__((aligned(64)));
static uint64_t pe_test_stack[2048] __attribute__((aligned(64)));

/* void pe_test_ms_call(fn, a0, a1, a2): puts the upper vector state in its initial state (XRSTOR, where
 * pe_test_clean_mask says), loads the registers above with known values, calls fn(a0, a1, a2) with the
 * Microsoft x64 convention on a stack of its own (32 bytes of home space above the return address), and
 * records what came back. */
__asm__(".pushsection .text\n"
        ".globl pe_test_ms_call\n"
        ".type pe_test_ms_call, @function\n"
        "pe_test_ms_call:\n"
        "  pushq %rbx\n  pushq %rbp\n  pushq %r12\n  pushq %r13\n  pushq %r14\n  pushq %r15\n"
        "  movq %rsp, pe_test_host_sp(%rip)\n"
        "  movq %rdi, pe_test_fn(%rip)\n"
        "  movq %rsi, %r12\n  movq %rdx, %r13\n  movq %rcx, %r14\n"
        "  movl pe_test_clean_mask(%rip), %eax\n  testl %eax, %eax\n  jz 1f\n"
        "  xorl %edx, %edx\n  xrstor pe_test_xsave_area(%rip)\n"
        "1:\n"
        "  cmpl $0, pe_test_xinuse_on(%rip)\n  je 2f\n"
        "  movl $1, %ecx\n  xgetbv\n  movl %eax, pe_test_xinuse_before(%rip)\n  movl %edx, pe_test_xinuse_before+4(%rip)\n"
        "2:\n"
        "  movq %r12, %rcx\n  movq %r13, %rdx\n  movq %r14, %r8\n"
        "  movq pe_test_canary(%rip), %rbx\n  movq pe_test_canary+8(%rip), %rbp\n"
        "  movq pe_test_canary+16(%rip), %rdi\n  movq pe_test_canary+24(%rip), %rsi\n"
        "  movq pe_test_canary+32(%rip), %r12\n  movq pe_test_canary+40(%rip), %r13\n"
        "  movq pe_test_canary+48(%rip), %r14\n  movq pe_test_canary+56(%rip), %r15\n"
        "  movdqu pe_test_xmm_canary(%rip), %xmm6\n  movdqu pe_test_xmm_canary+16(%rip), %xmm7\n"
        "  movdqu pe_test_xmm_canary+32(%rip), %xmm8\n  movdqu pe_test_xmm_canary+48(%rip), %xmm9\n"
        "  movdqu pe_test_xmm_canary+64(%rip), %xmm10\n  movdqu pe_test_xmm_canary+80(%rip), %xmm11\n"
        "  movdqu pe_test_xmm_canary+96(%rip), %xmm12\n  movdqu pe_test_xmm_canary+112(%rip), %xmm13\n"
        "  movdqu pe_test_xmm_canary+128(%rip), %xmm14\n  movdqu pe_test_xmm_canary+144(%rip), %xmm15\n"
        "  movq pe_test_stack_top(%rip), %rsp\n"
        "  subq $32, %rsp\n"
        "  cld\n"
        "  call *pe_test_fn(%rip)\n"
        "  movq %rax, pe_test_result(%rip)\n  movq %rsp, pe_test_sp_after(%rip)\n"
        "  movq %rbx, pe_test_after(%rip)\n  movq %rbp, pe_test_after+8(%rip)\n"
        "  movq %rdi, pe_test_after+16(%rip)\n  movq %rsi, pe_test_after+24(%rip)\n"
        "  movq %r12, pe_test_after+32(%rip)\n  movq %r13, pe_test_after+40(%rip)\n"
        "  movq %r14, pe_test_after+48(%rip)\n  movq %r15, pe_test_after+56(%rip)\n"
        "  cmpl $0, pe_test_xinuse_on(%rip)\n  je 3f\n"
        "  movl $1, %ecx\n  xgetbv\n  movl %eax, pe_test_xinuse_after(%rip)\n  movl %edx, pe_test_xinuse_after+4(%rip)\n"
        "3:\n"
        "  movdqu %xmm6, pe_test_xmm_after(%rip)\n  movdqu %xmm7, pe_test_xmm_after+16(%rip)\n"
        "  movdqu %xmm8, pe_test_xmm_after+32(%rip)\n  movdqu %xmm9, pe_test_xmm_after+48(%rip)\n"
        "  movdqu %xmm10, pe_test_xmm_after+64(%rip)\n  movdqu %xmm11, pe_test_xmm_after+80(%rip)\n"
        "  movdqu %xmm12, pe_test_xmm_after+96(%rip)\n  movdqu %xmm13, pe_test_xmm_after+112(%rip)\n"
        "  movdqu %xmm14, pe_test_xmm_after+128(%rip)\n  movdqu %xmm15, pe_test_xmm_after+144(%rip)\n"
        "  movq pe_test_host_sp(%rip), %rsp\n"
        "  pushfq\n  popq %rax\n  movq %rax, pe_test_flags(%rip)\n  cld\n"
        "  popq %r15\n  popq %r14\n  popq %r13\n  popq %r12\n  popq %rbp\n  popq %rbx\n"
        "  ret\n"
        ".size pe_test_ms_call, .-pe_test_ms_call\n"
        /* Fake operations, each breaking one rule, that the checks below must catch. */
        "pe_fake_rdi:\n  movl $1, %edi\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_rsi:\n  movl $1, %esi\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_rbx:\n  movl $1, %ebx\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_r15:\n  movl $1, %r15d\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_xmm6:\n  pxor %xmm6, %xmm6\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_xmm15:\n  pcmpeqd %xmm15, %xmm15\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_df:\n  std\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_rsp:\n  popq %rcx\n  pushq %rcx\n  pushq %rcx\n  xorl %eax, %eax\n  ret\n"
        "pe_fake_ymm:\n  vcmpps $15, %ymm1, %ymm1, %ymm1\n  xorl %eax, %eax\n  ret\n"
        ".popsection\n");
void pe_test_ms_call(void* fn, uintptr_t a0, uintptr_t a1, uintptr_t a2);
void pe_fake_rdi(void), pe_fake_rsi(void), pe_fake_rbx(void), pe_fake_r15(void), pe_fake_xmm6(void),
    pe_fake_xmm15(void), pe_fake_df(void), pe_fake_rsp(void), pe_fake_ymm(void);

#define UPPER_REQUIRED 0xc4u /* YMM_Hi128, ZMM_Hi256, Hi16_ZMM */
#define BAD_RSP (1u << 18)
#define BAD_DF (1u << 19)
#define BAD_UPPER (1u << 20)

static void cpuid(uint32_t leaf, uint32_t sub, uint32_t r[4]) {
    __asm__ volatile("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(leaf), "c"(sub));
}

static int has_avx;
static uint32_t upper_seen;
static unsigned last_depth; /* stack below rsp at the call (home space not counted), return address included */

/* XINUSE where CPUID.(EAX=0Dh,ECX=1):EAX[2] reports it and the upper state is enabled in XCR0. */
static void probe_upper_state(void) {
    uint32_t r[4], xcr0, hi;
    cpuid(0, 0, r);
    const uint32_t max = r[0];
    cpuid(1, 0, r);
    if (max < 0xd || !((r[2] >> 26) & 1) || !((r[2] >> 27) & 1)) {
        printf("upper state: no XSAVE enabled here: not checked\n");
        return;
    }
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(hi) : "c"(0));
    has_avx = ((r[2] >> 28) & 1) && (xcr0 & 6) == 6;
    cpuid(0xd, 1, r);
    if (!((r[0] >> 2) & 1) || !(xcr0 & UPPER_REQUIRED)) {
        printf("upper state: no XGETBV with ECX=1 (XINUSE) or no upper state enabled here: not checked\n");
        return;
    }
    *(uint32_t*)(pe_test_xsave_area + 24) = 0x1f80; /* MXCSR, which XRSTOR of the YMM state loads */
    pe_test_clean_mask = xcr0 & 0xe4u;
    pe_test_xinuse_on = 1;
}

/* What one call broke: bit r for register r (register_names), and the bits above. */
static uint32_t checked_call(void* fn, uintptr_t a0, uintptr_t a1, uintptr_t a2) {
    for (int r = 0; r < 8; ++r) pe_test_canary[r] = 0x5ca1ab1e00000000ull + 0x0101010101ull * (unsigned)(r + 1);
    for (int r = 0; r < 20; ++r) pe_test_xmm_canary[r] = 0xfee1900d00000000ull + 0x0202020202ull * (unsigned)(r + 1);
    for (int w = 0; w < 2048; ++w) pe_test_stack[w] = 0x5ee5a11ed5ee5a11ull;
    pe_test_stack_top = (uint64_t)(uintptr_t)&pe_test_stack[2048 - 8];
    pe_test_ms_call(fn, a0, a1, a2);
    int low = 0;
    while (low < 2048 && pe_test_stack[low] == 0x5ee5a11ed5ee5a11ull) ++low;
    last_depth = (unsigned)(pe_test_stack_top - 32 - (uint64_t)(uintptr_t)&pe_test_stack[low]);
    uint32_t bad = 0;
    for (int r = 0; r < 8; ++r)
        if (pe_test_after[r] != pe_test_canary[r]) bad |= 1u << r;
    for (int r = 0; r < 10; ++r)
        if (pe_test_xmm_after[2 * r] != pe_test_xmm_canary[2 * r] ||
            pe_test_xmm_after[2 * r + 1] != pe_test_xmm_canary[2 * r + 1])
            bad |= 1u << (8 + r);
    if (pe_test_sp_after != pe_test_stack_top - 32) bad |= BAD_RSP;
    if (pe_test_flags & 0x400) bad |= BAD_DF;
    if (pe_test_xinuse_on) {
        upper_seen |= pe_test_xinuse_after[0];
        if (pe_test_xinuse_after[0] & UPPER_REQUIRED) bad |= BAD_UPPER;
    }
    return bad;
}

static void describe(uint32_t bad, char* text, size_t size) {
    text[0] = 0;
    for (int b = 0; b < 21; ++b)
        if (bad >> b & 1)
            snprintf(text + strlen(text), size - strlen(text), " %s",
                     b < 18 ? register_names[b] : b == 18 ? "rsp" : b == 19 ? "direction-flag" : "upper-vector-state");
}

/* Fake operations breaking one rule each are caught; then each of the ten operations keeps every
 * register the convention has it keep, with the key state all zero as loaded, keyed for DES (FIPS 81's
 * key) and keyed for TDEA (SP 800-67's keys): the set-up calls run the key schedule, the block calls the
 * rounds of either core and, in the constant-time one, the path chosen at set-up. */
static int check_convention(const struct dll* d) {
    probe_upper_state();
    if (pe_test_xinuse_on) {
        checked_call((void*)pe_fake_rdi, 0, 0, 0);
        if (pe_test_xinuse_before[0] & UPPER_REQUIRED) {
            printf("upper state: XINUSE reads 0x%x right after XRSTOR initialised it (no tracking here): not "
                   "checked\n", pe_test_xinuse_before[0]);
            pe_test_xinuse_on = 0;
        }
    }
    static const struct {
        void (*fn)(void);
        uint32_t expect;
    } fakes[] = {{pe_fake_rdi, 1u << 2},   {pe_fake_rsi, 1u << 3},    {pe_fake_rbx, 1u << 0},
                 {pe_fake_r15, 1u << 7},   {pe_fake_xmm6, 1u << 8},   {pe_fake_xmm15, 1u << 17},
                 {pe_fake_df, BAD_DF},     {pe_fake_rsp, BAD_RSP},    {pe_fake_ymm, BAD_UPPER}};
    int caught = 0, run = 0;
    for (size_t f = 0; f < sizeof fakes / sizeof fakes[0]; ++f) {
        if (fakes[f].expect == BAD_UPPER && (!pe_test_xinuse_on || !has_avx)) continue;
        const uint32_t bad = checked_call((void*)fakes[f].fn, 0, 0, 0);
        char saw[256], expected[256];
        describe(bad, saw, sizeof saw);
        describe(fakes[f].expect, expected, sizeof expected);
        ++run;
        caught += check(bad == fakes[f].expect, "fake operation breaking%s: reported%s", expected, saw);
        printf("fake operation breaking%s: reported%s\n", expected, saw);
    }
    printf("fakes: %d of %d caught\n", caught, run);
    upper_seen = 0;

    static unsigned char keys[24], a[8], b[8], c[8];
    unsigned deepest[10] = {0};
    int ok = 1, calls = 0;
    for (size_t k = 0; k < sizeof key_states / sizeof key_states[0]; ++k) {
        for (int e = 0; e < 10; ++e) {
            if (!called_in(k, e, keys)) continue;
            const unsigned ordinal = exports[e].ordinal;
            const int setup = exports[e].nargs == 1;
            const uint32_t bad = setup ? checked_call(op(d, ordinal), (uintptr_t)keys, 0, 0)
                                       : checked_call(op(d, ordinal), (uintptr_t)a, (uintptr_t)b, (uintptr_t)c);
            if (last_depth > deepest[e]) deepest[e] = last_depth;
            ++calls;
            char text[256];
            describe(bad, text, sizeof text);
            ok &= check(bad == 0, "calling convention: %s with %s changed%s", exports[e].name, key_states[k].what, text);
            ok &= check((int32_t)pe_test_result == (setup ? KEY_OK : 0), "%s with %s returned %d", exports[e].name,
                        key_states[k].what, (int32_t)pe_test_result);
        }
    }
    if (ok)
        printf("calling convention: %d calls of the ten operations, each kept rbx, rbp, rdi, rsi, r12-r15, "
               "xmm6-xmm15 and rsp and returned with the direction flag clear (" CONVENTION ")\n", calls);
    /* The bound the Linux x86-64 library is held to (tests/abi), which the DLLs keep too. */
    printf("stack (bytes below rsp at the call, return address included, home space not; bound 512):");
    for (int e = 0; e < 10; ++e) printf(" %s %u", exports[e].name, deepest[e]);
    printf("\n");
    for (int e = 0; e < 10; ++e) ok &= check(deepest[e] <= 512, "%s uses %u bytes of stack", exports[e].name, deepest[e]);
    if (pe_test_xinuse_on)
        printf("upper state: XINUSE after the calls (OR of all): 0x%x; required 0 in 0x%x (YMM_Hi128, ZMM_Hi256, "
               "Hi16_ZMM)%s\n", upper_seen, UPPER_REQUIRED, upper_seen & UPPER_REQUIRED ? "" : ": clean");
    memset(keys, 0, sizeof keys);
    d->des3init(keys);
    return ok;
}
#endif

/* Every block operation of an image whose key state is as loaded (all zero) computes DES under the
 * all-zero key: E(0000000000000000) = 8ca64de9c1b123a7. The CBC calls get a non-zero chaining block. */
static void check_zero_state(const struct dll* d, const char* when) {
    static const unsigned char e0[8] = {0x8c, 0xa6, 0x4d, 0xe9, 0xc1, 0xb1, 0x23, 0xa7};
    static const unsigned char zero[8], chain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 4; ++i) {
        const int encode = i % 2 == 0;
        unsigned char out[8];
        d->ecb[i](out, encode ? zero : e0);
        check(memcmp(out, encode ? e0 : zero, 8) == 0, "ECB operation %d %s: %s", i, when, to_hex(out, 8));
        d->cbc[i](chain, out, encode ? chain : e0);
        check(memcmp(out, encode ? e0 : chain, 8) == 0, "CBC operation %d %s: %s", i, when, to_hex(out, 8));
    }
}

/* A message of whole blocks through operation i (encode, decode, 3encode, 3decode), in ECB or CBC
 * chaining as a caller does. layout 0: separate blocks; 1: out is in; 2 (CBC): out is the chaining block. */
static void message(const struct dll* d, int i, const unsigned char* iv, int layout, const unsigned char* in,
                    size_t n, unsigned char* out) {
    unsigned char chain[8], next[8];
    if (iv) memcpy(chain, iv, 8);
    for (size_t at = 0; at < n; at += 8) {
        unsigned char* o = out + at;
        const unsigned char* src = in + at;
        memcpy(next, src, 8); /* decrypting, the next chaining block is this cipher block */
        if (layout == 1) {
            memcpy(o, src, 8);
            src = o;
        }
        if (!iv) {
            d->ecb[i](o, src);
        } else if (layout == 2) {
            d->cbc[i](chain, chain, src);
            memcpy(o, chain, 8);
        } else {
            d->cbc[i](chain, o, src);
        }
        if (iv) memcpy(chain, i % 2 == 0 ? o : next, 8);
    }
}

/* Known answers: one key (desinit and the single-DES operations) or three (des3init and TDEA). */
static const struct {
    const char* what;
    const char* keys;
    const char* iv; /* NULL: ECB */
    const char* plain;
    const char* cipher;
} known[] = {
    {"FIPS 81 ECB", "0123456789abcdef", NULL, "4e6f772069732074" "68652074696d6520" "666f7220616c6c20",
     "3fa40e8a984d4815" "6a271787ab8883f9" "893d51ec4b563b53"},
    {"FIPS 81 CBC", "0123456789abcdef", "1234567890abcdef", "4e6f772069732074" "68652074696d6520" "666f7220616c6c20",
     "e5c7cdde872bf27c" "43e934008c389c0f" "683788499a7c05f6"},
    {"FIPS 81 CBC as TDEA with three equal keys", "0123456789abcdef" "0123456789abcdef" "0123456789abcdef",
     "1234567890abcdef", "4e6f772069732074" "68652074696d6520" "666f7220616c6c20",
     "e5c7cdde872bf27c" "43e934008c389c0f" "683788499a7c05f6"},
    {"NIST SP 800-67 TDEA ECB", "0123456789abcdef" "23456789abcdef01" "456789abcdef0123", NULL,
     "5468652071756663" "6b2062726f776e20" "666f78206a756d70",
     "a826fd8ce53b855f" "cce21c8112256fe6" "68d5c05dd9b6b900"},
    {"NIST TDES ECB example, two keys", "0123456789abcdef" "23456789abcdef01" "0123456789abcdef", NULL,
     "6bc1bee22e409f96" "e93d7e117393172a" "ae2d8a571e03ac9c" "9eb76fac45af8e51",
     "06ede3d82884090a" "ff322c19f0518486" "730576972a666e58" "b6c88cf107340d3d"},
    {"NIST TDES CBC example, three keys", "0123456789abcdef" "23456789abcdef01" "456789abcdef0123",
     "f69f2445df4f9b17", "6bc1bee22e409f96" "e93d7e117393172a" "ae2d8a571e03ac9c" "9eb76fac45af8e51",
     "2079c3d53aa763e1" "93b79e2569ab5262" "516570481f25b50f" "73c0bda85c8e0da7"},
    {"CAVP TCBCMMT3 COUNT 0", "b5cb1504802326c7" "3df186e3e352a20d" "e643b0d63ee30e37", "43f791134c5647ba",
     "dcc153cef81d6f24", "92538bd8af18d3ba"},
};

static void check_known_answers(const struct dll* d) {
    for (size_t k = 0; k < sizeof known / sizeof known[0]; ++k) {
        unsigned char keys[24], iv[8], plain[64], cipher[64], out[64];
        const int triple = hex(known[k].keys, keys, 24) == 24;
        if (known[k].iv) hex(known[k].iv, iv, 8);
        const size_t n = hex(known[k].plain, plain, 64);
        hex(known[k].cipher, cipher, 64);
        check((triple ? d->des3init : d->desinit)(keys) == KEY_OK, "%s: key screening", known[k].what);
        const int enc = triple ? 2 : 0;
        for (int layout = 0; layout < (known[k].iv ? 3 : 2); ++layout) {
            static const char* const layouts[] = {"", ", in place", ", out = chain"};
            memset(out, 0, sizeof out);
            message(d, enc, known[k].iv ? iv : NULL, layout, plain, n, out);
            check(memcmp(out, cipher, n) == 0, "%s encrypt%s: %s", known[k].what, layouts[layout], to_hex(out, n));
            memset(out, 0, sizeof out);
            message(d, enc + 1, known[k].iv ? iv : NULL, layout, cipher, n, out);
            check(memcmp(out, plain, n) == 0, "%s decrypt%s: %s", known[k].what, layouts[layout], to_hex(out, n));
        }
    }
    /* des3init installs key 1 for single DES too: the TDES examples' K1 is the FIPS 81 key. */
    unsigned char keys[24], block[8];
    hex("0123456789abcdef" "23456789abcdef01" "456789abcdef0123", keys, 24);
    d->des3init(keys);
    d->ecb[0](block, (const unsigned char*)"Now is t");
    check(memcmp(block, "\x3f\xa4\x0e\x8a\x98\x4d\x48\x15", 8) == 0, "des3init key 1 under ecbencode: %s",
          to_hex(block, 8));

    /* Rivest, "Testing implementations of DES": X(i+1) = E(Xi) under key Xi for even i, D for odd i. */
    unsigned char x[8], y[8];
    hex("9474b8e8c73bca7d", x, 8);
    for (int i = 0; i < 16; ++i) {
        d->desinit(x);
        d->ecb[i % 2](y, x);
        memcpy(x, y, 8);
    }
    check(memcmp(x, "\x1b\x1a\x2d\xdb\x4c\x64\x24\x38", 8) == 0, "Rivest's chain: X16 = %s", to_hex(x, 8));
}

/* Screening compares all 64 bits, parity included; weak keys are reported and still installed. */
static void check_screening(const struct dll* d) {
    static const struct {
        const char* keys;
        int32_t result;
    } cases[] = {
        {"0123456789abcdef", KEY_OK},       {"0000000000000000", KEY_OK},       {"1f1f1f1f1f1f1f1f", KEY_OK},
        {"0101010101010101", KEY_WEAK},     {"e0e0e0e0f1f1f1f1", KEY_WEAK},     {"1f1f1f1f0e0e0e0e", KEY_WEAK},
        {"01fe01fe01fe01fe", KEY_SEMIWEAK}, {"1fe01fe00ef10ef1", KEY_SEMIWEAK},
        {"0101010101010101" "0123456789abcdef" "0123456789abcdef", KEY_WEAK},
        {"0123456789abcdef" "0123456789abcdef" "1fe01fe00ef10ef1", KEY_SEMIWEAK},
        {"0123456789abcdef" "1fe01fe00ef10ef1" "0101010101010101", KEY_WEAK | KEY_SEMIWEAK},
        {"0123456789abcdef" "0123456789abcdef" "0123456789abcdef", KEY_OK},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        unsigned char keys[24];
        const int triple = hex(cases[i].keys, keys, 24) == 24;
        const int32_t result = (triple ? d->des3init : d->desinit)(keys);
        check(result == cases[i].result, "%s(%s) = %d, expected %d", triple ? "des3init" : "desinit", cases[i].keys,
              result, cases[i].result);
    }
    /* A weak key is its own inverse: encrypting twice under it gives the block back. */
    unsigned char key[8], block[8];
    hex("fefefefefefefefe", key, 8);
    check(d->desinit(key) == KEY_WEAK, "fefefefefefefefe is weak");
    memcpy(block, "Now is t", 8);
    d->ecb[0](block, block);
    d->ecb[0](block, block);
    check(memcmp(block, "Now is t", 8) == 0, "the weak key was installed: E(E(x)) = %s", to_hex(block, 8));
}

/* Every record of the NIST CAVP files through des3init and, for three equal keys, desinit. */
static void check_cavp(const struct dll* d, const char* folder) {
    static const char* const files[] = {
        "TECBvartext.rsp", "TECBinvperm.rsp", "TECBvarkey.rsp", "TECBpermop.rsp", "TECBsubtab.rsp", "TECBMMT1.rsp",
        "TECBMMT2.rsp",    "TECBMMT3.rsp",    "TCBCvartext.rsp", "TCBCinvperm.rsp", "TCBCvarkey.rsp", "TCBCpermop.rsp",
        "TCBCsubtab.rsp",  "TCBCMMT1.rsp",    "TCBCMMT2.rsp",   "TCBCMMT3.rsp"};
    for (size_t f = 0; f < sizeof files / sizeof files[0]; ++f) {
        char path[4096], line[1024];
        snprintf(path, sizeof path, "%s/cavp/%s", folder, files[f]);
        FILE* file = fopen(path, "r");
        if (!check(file != NULL, "cannot read %s", path)) continue;
        int encrypt = 1, records = 0, good = 0;
        unsigned char keys[24], iv[8], in[256], expected[256], out[256];
        size_t n = 0;
        int has_iv = 0;
        while (fgets(line, sizeof line, file)) {
            line[strcspn(line, "\r\n")] = 0;
            if (strcmp(line, "[ENCRYPT]") == 0 || strcmp(line, "[DECRYPT]") == 0) encrypt = line[1] == 'E';
            char* eq = strstr(line, " = ");
            if (!eq) continue;
            *eq = 0;
            const char* field = line;
            const char* value = eq + 3;
            if (strcmp(field, "COUNT") == 0) has_iv = 0;
            if (strcmp(field, "KEYs") == 0) {
                for (int k = 0; k < 3; ++k) hex(value, keys + 8 * k, 8);
            }
            if (strcmp(field, "KEY1") == 0) hex(value, keys, 8);
            if (strcmp(field, "KEY2") == 0) hex(value, keys + 8, 8);
            if (strcmp(field, "KEY3") == 0) hex(value, keys + 16, 8);
            if (strcmp(field, "IV") == 0) has_iv = hex(value, iv, 8) == 8;
            if (strcmp(field, encrypt ? "PLAINTEXT" : "CIPHERTEXT") == 0) n = hex(value, in, sizeof in);
            if (strcmp(field, encrypt ? "CIPHERTEXT" : "PLAINTEXT") != 0) continue;
            /* The output closes a record. */
            hex(value, expected, sizeof expected);
            d->des3init(keys);
            message(d, encrypt ? 2 : 3, has_iv ? iv : NULL, 0, in, n, out);
            int ok = n > 0 && n % 8 == 0 && memcmp(out, expected, n) == 0;
            if (memcmp(keys, keys + 8, 8) == 0 && memcmp(keys, keys + 16, 8) == 0) {
                d->desinit(keys);
                message(d, encrypt ? 0 : 1, has_iv ? iv : NULL, 0, in, n, out);
                ok = ok && memcmp(out, expected, n) == 0;
            }
            ++records;
            good += ok;
        }
        fclose(file);
        check(records > 0 && good == records, "%s: %d of %d records", files[f], good, records);
        printf("%s: %d of %d records passed\n", files[f], good, records);
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        printf("usage: %s DLL [VECTORS_DIR]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct dll a, b;
    if (!load(&a, argv[1]) || !load(&b, argv[1])) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    check_image(&a.img, argv[1], &b.img);
    check(a.img.base != b.img.base, "two loads share one mapping");
    check_exports(&a.img);
    check_refusals(argv[1], a.img.export_rva);
    if (!check_convention(&a)) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    /* b is fresh: nothing has been called in it. Keying a leaves b's key state alone. */
    check_zero_state(&b, "in a fresh image");
    unsigned char key[8], block[8];
    hex("0123456789abcdef", key, 8);
    a.desinit(key);
    a.ecb[0](block, (const unsigned char*)"Now is t");
    check(memcmp(block, "\x3f\xa4\x0e\x8a\x98\x4d\x48\x15", 8) == 0, "FIPS 81 first block: %s", to_hex(block, 8));
    check_zero_state(&b, "in a second image after keying the first");
    pe_unload(&b.img);

    check_known_answers(&a);
    check_screening(&a);
    if (argc > 2 && argv[2][0]) check_cavp(&a, argv[2]);
    else printf("NIST vectors folder not given: CAVP files skipped\n");
    pe_unload(&a.img);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
