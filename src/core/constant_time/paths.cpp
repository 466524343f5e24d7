// Which implementation of the rounds this processor runs, asked of the processor itself: cpuid for
// SSSE3, AVX, AVX2 and AVX-512 (F, BW, BITALG), xgetbv for whether the operating system saves the
// registers. Called by the set-up calls only, never at load; the answer is kept by the caller, so cpuid
// (which traps to the hypervisor in a virtual machine) runs once per process.
#include "paths.h"

#if defined(TALVERN_CT_PIN) && TALVERN_CT_PIN != 0 && !defined(TALVERN_CT_SHUFFLE)
#error "TALVERN_CT_PIN: this compiler or processor has only the general-register path"
#endif
#if defined(TALVERN_CT_PIN) && TALVERN_CT_PIN == 3 && !defined(TALVERN_CT_AVX512)
#error "TALVERN_CT_PIN: the AVX-512 path is built for x86-64 only"
#endif

namespace talvern::ct {

#if defined(TALVERN_CT_SHUFFLE) && !defined(TALVERN_CT_PIN)

namespace {

struct Cpuid {
    uint32_t a, b, c, d;
};

Cpuid cpuid(uint32_t leaf, uint32_t subleaf) {
    Cpuid r;
    __asm__ volatile("cpuid" : "=a"(r.a), "=b"(r.b), "=c"(r.c), "=d"(r.d) : "a"(leaf), "c"(subleaf));
    return r;
}

// Whether the processor has cpuid at all: 32-bit processors before the late 486 cannot set EFLAGS.ID.
bool has_cpuid() {
#if defined(__x86_64__) || defined(_M_X64)
    return true;
#else
    uint32_t before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "popfl"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000u) != 0;
#endif
}

uint32_t detect() {
    if (!has_cpuid()) return kGeneric;
    const uint32_t max_leaf = cpuid(0, 0).a;
    if (max_leaf < 1) return kGeneric;
    const Cpuid one = cpuid(1, 0);
    const bool ssse3 = (one.c >> 9) & 1, osxsave = (one.c >> 27) & 1, avx = (one.c >> 28) & 1;
    const uint32_t without_avx = ssse3 ? kSsse3 : kGeneric;
    // Every VEX instruction, 128-bit ones too, faults unless the operating system saves the SSE and AVX
    // state (XCR0 bits 1 and 2); xgetbv, which reads XCR0, exists only where OSXSAVE says it has enabled it.
    if (!osxsave || !avx) return without_avx;
    uint32_t xcr0, xcr0_high;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));  // xgetbv
    const bool ymm_saved = (xcr0 & 0x06u) == 0x06u;   // SSE and AVX state
    const bool zmm_saved = (xcr0 & 0xe6u) == 0xe6u;   // and the mask registers, all of zmm0-31
    if (!ymm_saved) return without_avx;
    const Cpuid seven = max_leaf >= 7 ? cpuid(7, 0) : Cpuid{0, 0, 0, 0};
    const bool avx2 = (seven.b >> 5) & 1;
#if defined(TALVERN_CT_AVX512)
    const bool avx512f = (seven.b >> 16) & 1, avx512bw = (seven.b >> 30) & 1, bitalg = (seven.c >> 12) & 1;
    if (avx2 && zmm_saved && avx512f && avx512bw && bitalg) return kAvx512;
#else
    (void)zmm_saved;
#endif
    if (avx2) return kAvx2;
    // AVX without AVX2 (Sandy Bridge, Ivy Bridge, AMD's Bulldozer family and Jaguar): the SSSE3 rounds in
    // VEX encoding, so that no call switches between the two encodings. The VEX forms need the AVX flag
    // alone; a processor that claims AVX and not SSSE3 (some hypervisor's odd mask) gets neither.
    return ssse3 ? kAvx : kGeneric;
}

}  // namespace

uint32_t choose_path(uint32_t& known) {
    if (known == 0) known = detect() + 1;  // the processor's answer, public
    return known - 1;
}

#elif defined(TALVERN_CT_PIN)

// A test build runs one path whatever the processor (CMake's TALVERN_CT_PATH).
uint32_t choose_path(uint32_t&) { return TALVERN_CT_PIN; }

#else

uint32_t choose_path(uint32_t&) { return kGeneric; }

#endif

}  // namespace talvern::ct
