/* What a caller of the library cannot see in the answers, checked around every call of the ten
 * operations on x86 Linux (System V ABI, x86-64 and i386):
 *   - the callee-saved registers (x86-64: rbx, rbp, r12-r15; i386: ebx, esi, edi, ebp), the stack
 *     pointer, the x87 control word and MXCSR come back as they were, and the direction flag clear;
 *   - the upper vector state (YMM_Hi128, ZMM_Hi256, Hi16_ZMM) is back in its initial state, as XGETBV
 *     with ECX=1 (XINUSE) reports it where the processor has it;
 *   - the deepest stack each operation uses, on a stack of the test's own painted with a pattern,
 *     stays within a bound.
 * Each call goes through abi_call, a trampoline that sets known values in every register the callee
 * must keep (and a non-default x87 control word and MXCSR), initialises the upper vector state with
 * XRSTOR, switches to the painted stack, calls, and records what came back. Before the library, small
 * fake operations that break one rule each go through the same checks, which must report exactly
 * that rule: the checks can see what they look for.
 *   abi_check LIBRARY [STACK_BOUND_BYTES]
 * Exit status 0 when every check holds, 1 otherwise. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "talvern.h"

#if !defined(__x86_64__) && !defined(__i386__)
#error "x86-64 or i386 only"
#endif

#if defined(__x86_64__)
#define NREGS 6
static const char* const reg_names[NREGS] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
#define SP_NAME "rsp"
#else
#define NREGS 4
static const char* const reg_names[NREGS] = {"ebx", "esi", "edi", "ebp"};
#define SP_NAME "esp"
#endif

/* The trampoline's inputs and outputs (globals, which its assembly reaches by name). */
uintptr_t abi_canary[NREGS], abi_after[NREGS];
uintptr_t abi_fn, abi_host_sp, abi_stack_top, abi_before_sp, abi_after_sp, abi_flags, abi_result;
uint16_t abi_fcw_host, abi_fcw_canary = 0x0f7f, abi_fcw_after; /* canary: round toward zero */
uint32_t abi_mxcsr_host, abi_mxcsr_canary = 0x7f80, abi_mxcsr_after;
uint32_t abi_has_sse, abi_xinuse_on, abi_clean_mask;
uint32_t abi_xinuse_before[2], abi_xinuse_after[2];
unsigned char abi_xsave_area[4096] __attribute__((aligned(64)));

/* The stack the operations run on: painted before each call; what is no longer paint was used. */
#define STACK_WORDS 8192
static uint64_t stack_area[STACK_WORDS] __attribute__((aligned(64)));
static const uint64_t paint = 0x5ee5a11ed5ee5a11ull;

uint32_t abi_call(uintptr_t fn, uintptr_t a0, uintptr_t a1, uintptr_t a2, uint32_t nargs);

#if defined(__x86_64__)
__asm__(".pushsection .text\n"
        ".globl abi_call\n.type abi_call, @function\n"
        "abi_call:\n"
        "  pushq %rbx\n  pushq %rbp\n  pushq %r12\n  pushq %r13\n  pushq %r14\n  pushq %r15\n"
        "  movq %rsp, abi_host_sp(%rip)\n"
        "  movq %rdi, abi_fn(%rip)\n"
        "  movq %rsi, %r12\n  movq %rdx, %r13\n  movq %rcx, %r14\n"
        "  fnstcw abi_fcw_host(%rip)\n  stmxcsr abi_mxcsr_host(%rip)\n"
        "  movl abi_clean_mask(%rip), %eax\n  testl %eax, %eax\n  jz 1f\n"
        "  xorl %edx, %edx\n  xrstor abi_xsave_area(%rip)\n"
        "1:\n"
        "  fldcw abi_fcw_canary(%rip)\n  ldmxcsr abi_mxcsr_canary(%rip)\n"
        "  cmpl $0, abi_xinuse_on(%rip)\n  je 2f\n"
        "  movl $1, %ecx\n  xgetbv\n  movl %eax, abi_xinuse_before(%rip)\n  movl %edx, abi_xinuse_before+4(%rip)\n"
        "2:\n"
        "  movq %r12, %rdi\n  movq %r13, %rsi\n  movq %r14, %rdx\n"
        "  movq abi_canary(%rip), %rbx\n  movq abi_canary+8(%rip), %rbp\n  movq abi_canary+16(%rip), %r12\n"
        "  movq abi_canary+24(%rip), %r13\n  movq abi_canary+32(%rip), %r14\n  movq abi_canary+40(%rip), %r15\n"
        "  movq abi_stack_top(%rip), %rsp\n"
        "  movq %rsp, abi_before_sp(%rip)\n"
        "  cld\n"
        "  call *abi_fn(%rip)\n"
        "  movq %rax, abi_result(%rip)\n  movq %rsp, abi_after_sp(%rip)\n"
        "  movq %rbx, abi_after(%rip)\n  movq %rbp, abi_after+8(%rip)\n  movq %r12, abi_after+16(%rip)\n"
        "  movq %r13, abi_after+24(%rip)\n  movq %r14, abi_after+32(%rip)\n  movq %r15, abi_after+40(%rip)\n"
        "  cmpl $0, abi_xinuse_on(%rip)\n  je 3f\n"
        "  movl $1, %ecx\n  xgetbv\n  movl %eax, abi_xinuse_after(%rip)\n  movl %edx, abi_xinuse_after+4(%rip)\n"
        "3:\n"
        "  movq abi_host_sp(%rip), %rsp\n"
        "  pushfq\n  popq %rax\n  movq %rax, abi_flags(%rip)\n  cld\n"
        "  fnstcw abi_fcw_after(%rip)\n  stmxcsr abi_mxcsr_after(%rip)\n"
        "  fldcw abi_fcw_host(%rip)\n  ldmxcsr abi_mxcsr_host(%rip)\n"
        "  movl abi_result(%rip), %eax\n"
        "  popq %r15\n  popq %r14\n  popq %r13\n  popq %r12\n  popq %rbp\n  popq %rbx\n"
        "  ret\n"
        ".size abi_call, .-abi_call\n"
        /* The fakes: each breaks one rule and returns 0. */
        "fake_ok:\n  xorl %eax, %eax\n  ret\n"
        "fake_reg0:\n  movl $0x1234, %ebx\n  xorl %eax, %eax\n  ret\n"
        "fake_reg1:\n  movl $0x1234, %ebp\n  xorl %eax, %eax\n  ret\n"
        "fake_reg2:\n  movl $0x1234, %r12d\n  xorl %eax, %eax\n  ret\n"
        "fake_reg3:\n  movl $0x1234, %r13d\n  xorl %eax, %eax\n  ret\n"
        "fake_reg4:\n  movl $0x1234, %r14d\n  xorl %eax, %eax\n  ret\n"
        "fake_reg5:\n  movl $0x1234, %r15d\n  xorl %eax, %eax\n  ret\n"
        "fake_sp:\n  popq %rcx\n  pushq %rcx\n  pushq %rcx\n  xorl %eax, %eax\n  ret\n"
        "fake_fcw:\n  pushq $0x037f\n  fldcw (%rsp)\n  popq %rax\n  xorl %eax, %eax\n  ret\n"
        "fake_mxcsr:\n  pushq $0x1f80\n  ldmxcsr (%rsp)\n  popq %rax\n  xorl %eax, %eax\n  ret\n"
        "fake_df:\n  std\n  xorl %eax, %eax\n  ret\n"
        "fake_ymm:\n  vxorps %ymm1, %ymm1, %ymm1\n  vcmpps $15, %ymm1, %ymm1, %ymm1\n  xorl %eax, %eax\n  ret\n"
        "fake_zmm:\n  vpternlogd $0xff, %zmm1, %zmm1, %zmm1\n  xorl %eax, %eax\n  ret\n"
        "fake_zmm16:\n  vpternlogd $0xff, %zmm17, %zmm17, %zmm17\n  vzeroupper\n  xorl %eax, %eax\n  ret\n"
        "fake_deep:\n  subq $4096, %rsp\n  movq $1, (%rsp)\n  addq $4096, %rsp\n  xorl %eax, %eax\n  ret\n"
        ".popsection\n");
#else
/* Position-dependent: the test program is linked with -no-pie on i386. */
__asm__(".pushsection .text\n"
        ".globl abi_call\n.type abi_call, @function\n"
        "abi_call:\n"
        "  pushl %ebp\n  movl %esp, %ebp\n  pushl %ebx\n  pushl %esi\n  pushl %edi\n"
        "  movl %esp, abi_host_sp\n"
        "  movl 8(%ebp), %eax\n  movl %eax, abi_fn\n"
        "  fnstcw abi_fcw_host\n"
        "  cmpl $0, abi_has_sse\n  je 0f\n  stmxcsr abi_mxcsr_host\n0:\n"
        "  movl abi_clean_mask, %eax\n  testl %eax, %eax\n  jz 1f\n"
        "  xorl %edx, %edx\n  xrstor abi_xsave_area\n"
        "1:\n"
        "  fldcw abi_fcw_canary\n"
        "  cmpl $0, abi_has_sse\n  je 0f\n  ldmxcsr abi_mxcsr_canary\n0:\n"
        "  cmpl $0, abi_xinuse_on\n  je 2f\n"
        "  movl $1, %ecx\n  xgetbv\n  movl %eax, abi_xinuse_before\n  movl %edx, abi_xinuse_before+4\n"
        "2:\n"
        "  movl abi_stack_top, %esp\n"
        "  movl 24(%ebp), %ecx\n"
        "4:\n  testl %ecx, %ecx\n  jz 5f\n  decl %ecx\n  pushl 12(%ebp,%ecx,4)\n  jmp 4b\n"
        "5:\n"
        "  movl %esp, abi_before_sp\n"
        "  movl abi_canary, %ebx\n  movl abi_canary+4, %esi\n  movl abi_canary+8, %edi\n  movl abi_canary+12, %ebp\n"
        "  cld\n"
        "  call *abi_fn\n"
        "  movl %eax, abi_result\n  movl %esp, abi_after_sp\n"
        "  movl %ebx, abi_after\n  movl %esi, abi_after+4\n  movl %edi, abi_after+8\n  movl %ebp, abi_after+12\n"
        "  cmpl $0, abi_xinuse_on\n  je 3f\n"
        "  movl $1, %ecx\n  xgetbv\n  movl %eax, abi_xinuse_after\n  movl %edx, abi_xinuse_after+4\n"
        "3:\n"
        "  movl abi_host_sp, %esp\n"
        "  pushfl\n  popl %eax\n  movl %eax, abi_flags\n  cld\n"
        "  fnstcw abi_fcw_after\n  fldcw abi_fcw_host\n"
        "  cmpl $0, abi_has_sse\n  je 0f\n  stmxcsr abi_mxcsr_after\n  ldmxcsr abi_mxcsr_host\n0:\n"
        "  movl abi_result, %eax\n"
        "  popl %edi\n  popl %esi\n  popl %ebx\n  popl %ebp\n"
        "  ret\n"
        ".size abi_call, .-abi_call\n"
        "fake_ok:\n  xorl %eax, %eax\n  ret\n"
        "fake_reg0:\n  movl $0x1234, %ebx\n  xorl %eax, %eax\n  ret\n"
        "fake_reg1:\n  movl $0x1234, %esi\n  xorl %eax, %eax\n  ret\n"
        "fake_reg2:\n  movl $0x1234, %edi\n  xorl %eax, %eax\n  ret\n"
        "fake_reg3:\n  movl $0x1234, %ebp\n  xorl %eax, %eax\n  ret\n"
        "fake_sp:\n  xorl %eax, %eax\n  ret $4\n" /* a __stdcall return where __cdecl is expected */
        "fake_fcw:\n  pushl $0x037f\n  fldcw (%esp)\n  popl %eax\n  xorl %eax, %eax\n  ret\n"
        "fake_mxcsr:\n  pushl $0x1f80\n  ldmxcsr (%esp)\n  popl %eax\n  xorl %eax, %eax\n  ret\n"
        "fake_df:\n  std\n  xorl %eax, %eax\n  ret\n"
        "fake_ymm:\n  vxorps %ymm1, %ymm1, %ymm1\n  vcmpps $15, %ymm1, %ymm1, %ymm1\n  xorl %eax, %eax\n  ret\n"
        "fake_deep:\n  subl $4096, %esp\n  movl $1, (%esp)\n  addl $4096, %esp\n  xorl %eax, %eax\n  ret\n"
        ".popsection\n");
#endif
void fake_ok(void), fake_reg0(void), fake_reg1(void), fake_reg2(void), fake_reg3(void), fake_sp(void),
    fake_fcw(void), fake_mxcsr(void), fake_df(void), fake_ymm(void), fake_deep(void);
#if defined(__x86_64__)
void fake_reg4(void), fake_reg5(void), fake_zmm(void), fake_zmm16(void);
#endif

/* The upper vector state components of XCR0/XINUSE: the one every check requires in its initial state
 * after a call, and the AVX-512 mask registers, which are reported only (using them costs a caller nothing). */
#define XS_YMM_HI128 0x04u
#define XS_OPMASK 0x20u
#define XS_ZMM_HI256 0x40u
#define XS_HI16_ZMM 0x80u
#define XS_REQUIRED (XS_YMM_HI128 | XS_ZMM_HI256 | XS_HI16_ZMM)

/* What a call broke: bit r for callee-saved register r, then these. */
enum {
    BAD_SP = 1u << 8,
    BAD_FCW = 1u << 9,
    BAD_MXCSR = 1u << 10,
    BAD_DF = 1u << 11,
    BAD_UPPER = 1u << 12,
    BAD_STACK = 1u << 13,
};

static int failed, passed;
static unsigned stack_bound = 1024;
static uint32_t xcr0;
static int upper_checked;
static uint32_t upper_seen;
static int32_t last_result;

static void cpuid(uint32_t leaf, uint32_t sub, uint32_t r[4]) {
    __asm__ volatile("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(leaf), "c"(sub));
}

/* Which of these the processor and the operating system give: XGETBV with ECX=1, XRSTOR of the upper
 * state (to start every call from the initial state), AVX and AVX-512 for the fakes. */
static int has_avx, has_avx512;
static void probe(void) {
    uint32_t r[4];
    cpuid(0, 0, r);
    const uint32_t max = r[0];
    cpuid(1, 0, r);
    abi_has_sse = (r[3] >> 25) & 1;
    const int xsave = (r[2] >> 26) & 1, osxsave = (r[2] >> 27) & 1, avx = (r[2] >> 28) & 1;
    if (!xsave || !osxsave || max < 0xd) {
        printf("upper state: no XSAVE enabled by the operating system: not checked\n");
        return;
    }
    uint32_t hi;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(hi) : "c"(0));
    has_avx = avx && (xcr0 & 6) == 6;
    if (max >= 7) {
        cpuid(7, 0, r);
        has_avx512 = has_avx && ((r[1] >> 16) & 1) && (xcr0 & 0xe0) == 0xe0;
    }
    cpuid(0xd, 1, r);
    if (!((r[0] >> 2) & 1)) {
        printf("upper state: CPUID.(EAX=0Dh,ECX=1):EAX[2] = 0, no XGETBV with ECX=1 (XINUSE) here: not checked\n");
        return;
    }
    abi_clean_mask = xcr0 & (XS_YMM_HI128 | XS_OPMASK | XS_ZMM_HI256 | XS_HI16_ZMM);
    if (!(xcr0 & XS_REQUIRED)) {
        printf("upper state: XCR0 = 0x%x enables no upper vector state: not checked\n", xcr0);
        return;
    }
    abi_xinuse_on = 1;
    upper_checked = 1;
    uint32_t* mxcsr = (uint32_t*)(abi_xsave_area + 24); /* what XRSTOR loads alongside the YMM state */
    *mxcsr = 0x1f80;
    printf("upper state: XCR0 = 0x%x; XINUSE read after every call, requiring 0 in 0x%x of it "
           "(YMM_Hi128, ZMM_Hi256, Hi16_ZMM as XCR0 enables them)\n", xcr0, XS_REQUIRED & xcr0);
}

/* One call through the trampoline: returns what it broke; *depth is the stack it used, in bytes below
 * the stack pointer at the call (the return address included). */
static uint32_t checked_call(void* fn, uintptr_t a0, uintptr_t a1, uintptr_t a2, unsigned nargs, unsigned* depth) {
    for (int i = 0; i < NREGS; ++i)
        abi_canary[i] = (uintptr_t)(0x5ca1ab1e9e9e9e9eull + 0x0101010101010101ull * (unsigned)(i + 1));
    for (size_t i = 0; i < STACK_WORDS; ++i) stack_area[i] = paint;
    abi_stack_top = (uintptr_t)&stack_area[STACK_WORDS - 8];
#if defined(__i386__)
    abi_stack_top -= (16 - 4 * nargs) & 15; /* 16-byte aligned at the call, after the arguments */
#endif
    abi_call((uintptr_t)fn, a0, a1, a2, nargs);
    last_result = (int32_t)abi_result;
    uint32_t bad = 0;
    for (int i = 0; i < NREGS; ++i)
        if (abi_after[i] != abi_canary[i]) bad |= 1u << i;
    if (abi_after_sp != abi_before_sp) bad |= BAD_SP;
    if ((abi_fcw_after & 0x1f3f) != (abi_fcw_canary & 0x1f3f)) bad |= BAD_FCW;
    if (abi_has_sse && abi_mxcsr_after != abi_mxcsr_canary) bad |= BAD_MXCSR;
    if (abi_flags & 0x400) bad |= BAD_DF;
    if (upper_checked) {
        upper_seen |= abi_xinuse_after[0];
        if (abi_xinuse_after[0] & XS_REQUIRED) bad |= BAD_UPPER;
    }
    size_t low = 0;
    while (low < STACK_WORDS && stack_area[low] == paint) ++low;
    *depth = (unsigned)(abi_before_sp - (uintptr_t)&stack_area[low]);
    if (low == 0 || *depth > stack_bound) bad |= BAD_STACK;
    return bad;
}

static void describe(uint32_t bad, char* text, size_t size) {
    text[0] = 0;
    for (int i = 0; i < NREGS; ++i)
        if (bad >> i & 1) snprintf(text + strlen(text), size - strlen(text), " %s", reg_names[i]);
    static const char* const names[] = {SP_NAME, "x87-control-word", "MXCSR", "direction-flag", "upper-vector-state",
                                        "stack-depth"};
    for (int b = 0; b < 6; ++b)
        if (bad >> (8 + b) & 1) snprintf(text + strlen(text), size - strlen(text), " %s", names[b]);
}

/* The fakes: each must be reported for exactly its rule; fake_ok for none. */
static void check_fakes(void) {
    static const struct {
        void (*fn)(void);
        const char* what;
        uint32_t expect;
        int needs; /* 0: always, 1: AVX and XINUSE, 2: AVX-512 and XINUSE */
    } fakes[] = {
        {fake_ok, "keeps everything", 0, 0},
        {fake_reg0, "changes register 0", 1u << 0, 0},
        {fake_reg1, "changes register 1", 1u << 1, 0},
        {fake_reg2, "changes register 2", 1u << 2, 0},
        {fake_reg3, "changes register 3", 1u << 3, 0},
#if defined(__x86_64__)
        {fake_reg4, "changes register 4", 1u << 4, 0},
        {fake_reg5, "changes register 5", 1u << 5, 0},
        {fake_sp, "returns with the stack pointer 8 bytes low", BAD_SP, 0},
#else
        {fake_sp, "returns with ret $4 (removes an argument, as __stdcall would)", BAD_SP, 0},
#endif
        {fake_fcw, "resets the x87 control word", BAD_FCW, 0},
        {fake_mxcsr, "resets MXCSR", BAD_MXCSR, 0},
        {fake_df, "returns with the direction flag set", BAD_DF, 0},
        {fake_deep, "uses 4 KiB of stack", BAD_STACK, 0},
        {fake_ymm, "leaves a ymm register's upper half in use (no vzeroupper)", BAD_UPPER, 1},
#if defined(__x86_64__)
        {fake_zmm, "leaves zmm1's upper 384 bits in use", BAD_UPPER, 2},
        {fake_zmm16, "leaves zmm17 in use (vzeroupper does not clear zmm16-31)", BAD_UPPER, 2},
#endif
    };
    int caught = 0, run = 0;
    for (size_t f = 0; f < sizeof fakes / sizeof fakes[0]; ++f) {
        if (!abi_has_sse && fakes[f].expect == BAD_MXCSR) continue;
        if (fakes[f].needs && (!upper_checked || !has_avx || (fakes[f].needs == 2 && !has_avx512))) continue;
        unsigned depth;
        const uint32_t saw = checked_call((void*)fakes[f].fn, 0, 0, 0, 0, &depth);
        char text[256];
        describe(saw, text, sizeof text);
        ++run;
        if (saw == fakes[f].expect) {
            ++caught;
            ++passed;
            if (fakes[f].expect) printf("fake operation that %s: reported:%s\n", fakes[f].what, text);
        } else {
            ++failed;
            char expected[256];
            describe(fakes[f].expect, expected, sizeof expected);
            printf("FAIL: fake operation that %s: reported:%s; expected:%s\n", fakes[f].what, text[0] ? text : " nothing",
                   expected[0] ? expected : " nothing");
        }
    }
    printf("fakes: %d of %d reported as expected\n", caught, run);
}

/* The ten operations in the order of their ordinals, with their number of arguments. */
static const struct {
    const char* name;
    unsigned nargs;
} ops[10] = {{"desinit", 1},   {"des3init", 1},   {"ecbencode", 2},  {"cbcencode", 3},  {"ecb3encode", 2},
             {"cbc3encode", 3}, {"ecbdecode", 2}, {"cbcdecode", 3}, {"ecb3decode", 2}, {"cbc3decode", 3}};

static void hex(const char* s, unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned v;
        sscanf(s + 2 * i, "%2x", &v);
        out[i] = (unsigned char)v;
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s LIBRARY [STACK_BOUND_BYTES]\n", argv[0]);
        return 2;
    }
    if (argc == 3) stack_bound = (unsigned)strtoul(argv[2], NULL, 0);
    setvbuf(stdout, NULL, _IOLBF, 0);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        printf("FAIL: %s\n", dlerror());
        return 1;
    }
    void* fn[10];
    for (int e = 0; e < 10; ++e)
        if (!(fn[e] = dlsym(lib, ops[e].name))) {
            printf("FAIL: %s not exported\n", ops[e].name);
            return 1;
        }
    probe();
    if (upper_checked) {
        /* The initial state must read as such right after XRSTOR set it: an emulator that answers XINUSE
         * with a fixed value (qemu's does) cannot show what an operation leaves. */
        unsigned depth;
        checked_call((void*)fake_ok, 0, 0, 0, 0, &depth);
        if (abi_xinuse_before[0] & XS_REQUIRED) {
            printf("upper state: XINUSE reads 0x%x right after XRSTOR put the upper state in its initial state "
                   "(no tracking here, an emulator?): not checked\n", abi_xinuse_before[0]);
            upper_checked = 0;
            abi_xinuse_on = 0;
        }
    }
    check_fakes();
    upper_seen = 0;

    /* Every operation with the key state as loaded (all zero), keyed for DES (FIPS 81's key) and keyed
     * for TDEA (SP 800-67's keys): set-up runs the key schedule, the block calls the rounds of either
     * core and, in the constant-time one, the path chosen at set-up. */
    static const struct {
        const char* what;
        const char* keys;
    } states[] = {{"the key state as loaded", NULL},
                  {"a DES key", "0123456789abcdef"},
                  {"three TDEA keys", "0123456789abcdef" "23456789abcdef01" "456789abcdef0123"}};
    static unsigned char keys[24], a[8], b[8], c[8];
    unsigned deepest[10] = {0};
    int calls = 0;
    for (size_t k = 0; k < sizeof states / sizeof states[0]; ++k) {
        memset(keys, 0, sizeof keys);
        const int triple = states[k].keys && strlen(states[k].keys) == 48;
        if (states[k].keys) hex(states[k].keys, keys, strlen(states[k].keys) / 2);
        memcpy(b, "Now is t", 8);
        memset(a, 0x5a, 8);
        memset(c, 0xa5, 8);
        for (int e = 0; e < 10; ++e) {
            const int setup = ops[e].nargs == 1;
            if (setup && (!states[k].keys || (e == 1) != triple)) continue;
            unsigned depth;
            /* ECB: (out a, in b); CBC: (chain c, out a, in b). */
            const uint32_t bad = setup ? checked_call(fn[e], (uintptr_t)keys, 0, 0, 1, &depth)
                                 : ops[e].nargs == 2
                                     ? checked_call(fn[e], (uintptr_t)a, (uintptr_t)b, 0, 2, &depth)
                                     : checked_call(fn[e], (uintptr_t)c, (uintptr_t)a, (uintptr_t)b, 3, &depth);
            ++calls;
            if (depth > deepest[e]) deepest[e] = depth;
            char text[256];
            describe(bad, text, sizeof text);
            if (bad) {
                ++failed;
                printf("FAIL: %s with %s:%s (stack %u bytes, XINUSE before 0x%x after 0x%x)\n", ops[e].name,
                       states[k].what, text, depth, abi_xinuse_before[0], abi_xinuse_after[0]);
            } else {
                ++passed;
            }
            if (last_result != (setup ? KEY_OK : 0)) {
                ++failed;
                printf("FAIL: %s with %s returned %d\n", ops[e].name, states[k].what, last_result);
            }
            /* The arguments reached the operation: FIPS 81's first block under its key. */
            if (k == 1 && e == 2) {
                unsigned char expect[8];
                hex("3fa40e8a984d4815", expect, 8);
                if (memcmp(a, expect, 8) != 0) {
                    ++failed;
                    printf("FAIL: ecbencode through the trampoline gives a wrong answer\n");
                }
            }
        }
    }
    printf("registers: %d calls of the ten operations; each kept", calls);
    for (int i = 0; i < NREGS; ++i) printf(" %s", reg_names[i]);
    printf(", " SP_NAME ", the x87 control word and MXCSR, and returned with the direction flag clear%s\n",
           failed ? " (except as reported)" : "");
    if (upper_checked)
        printf("upper state: XINUSE after the calls (OR of all): 0x%x (YMM_Hi128 %u, opmask %u, ZMM_Hi256 %u, "
               "Hi16_ZMM %u)\n", upper_seen, !!(upper_seen & XS_YMM_HI128), !!(upper_seen & XS_OPMASK),
               !!(upper_seen & XS_ZMM_HI256), !!(upper_seen & XS_HI16_ZMM));
    printf("stack (bytes, return address included; bound %u):", stack_bound);
    for (int e = 0; e < 10; ++e) printf(" %s %u", ops[e].name, deepest[e]);
    printf("\n%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
