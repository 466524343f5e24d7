// Cycles per call and per round of one build of the library, in core clock cycles.
//
//     talvern_cycles LIBRARY [SAMPLES]
//
// LIBRARY is a shared object, or on i386 a 32-bit Windows build (a file named *.dll), mapped by the
// project's PE loader and called in its own convention (pe_dll.h).
//
// The core clock is measured, not assumed: a chain of dependent one-cycle adds runs for a fixed count
// and its time gives the nanoseconds of one cycle (the time-stamp counter ticks at a fixed rate that is
// not the core's under turbo or power saving). Each block operation runs as a dependent chain (each
// output is the next input), each sample right after a calibration sample; the least time of SAMPLES
// samples (default 301, each well under a millisecond) is kept for both, since noise on a shared machine only ever adds time. TDEA runs 48
// rounds and DES 16 with the same call, block I/O and frame, so (TDEA - DES) / 32 is one round's cost.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dl_symbol.h"
#include "talvern.h"
#ifdef BENCH_PE_LOADER
#include "pe_dll.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Nanoseconds of one core cycle: 64 dependent adds per iteration, each a cycle on every x86-64 and
// AArch64 core of the last decade (and on the same cores running i386 code). The counter is a register's
// width: unsigned long is 32 bits on i386, 64 on x86-64 and AArch64.
double cycle_ns() {
    constexpr long kIterations = 10'000;
    double best = 1e9;
    for (int s = 0; s < 3; ++s) {
        unsigned long x = static_cast<unsigned long>(s);
        const auto t0 = Clock::now();
        for (long i = 0; i < kIterations; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __asm__ volatile(
                ".rept 64\n\t"
                "add $1, %0\n\t"
                ".endr"
                : "+r"(x));
#elif defined(__aarch64__)
            __asm__ volatile(
                ".rept 64\n\t"
                "add %0, %0, #1\n\t"
                ".endr"
                : "+r"(x));
#else
#error "no dependent-add chain for this architecture"
#endif
        }
        const double t = seconds_since(t0);
        if (t < best) best = t;
    }
    return best * 1e9 / (kIterations * 64.0);
}

// Nanoseconds a call of f; `clock` is the core clock in GHz, the fastest seen so far.
template <class F>
double best_cycles(F f, int samples, double& clock) {
    constexpr int kCalls = 4'000;
    double best = 1e9;
    alignas(8) unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
    for (int s = 0; s < samples; ++s) {
        const double ghz = 1.0 / cycle_ns();
        if (ghz > clock) clock = ghz;
        const auto t0 = Clock::now();
        for (int i = 0; i < kCalls; i += 2) {
            f(b, a);
            f(a, b);
        }
        const double ns = seconds_since(t0) * 1e9 / kCalls;
        if (ns < best) best = ns;
    }
    __asm__ volatile("" : : "r"(a) : "memory");
    return best;
}

const unsigned char kKeys[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x23, 0x45, 0x67, 0x89,
                                 0xab, 0xcd, 0xef, 0x01, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};

// e: the operations of one build (des3init and the four ECB calls), whatever their calling convention.
template <class E>
void report(const E& e, int samples) {
    e.des3init(kKeys);
    double clock = 0;
    double e1 = best_cycles(e.ecbencode, samples, clock), d1 = best_cycles(e.ecbdecode, samples, clock);
    double e3 = best_cycles(e.ecb3encode, samples, clock), d3 = best_cycles(e.ecb3decode, samples, clock);
    e1 *= clock, d1 *= clock, e3 *= clock, d3 *= clock;  // nanoseconds to cycles
    std::printf("core clock     %.3f GHz (a dependent add: %.4f ns)\n", clock, 1.0 / clock);
    std::printf("ecbencode      %6.1f cycles a call\n", e1);
    std::printf("ecbdecode      %6.1f cycles a call\n", d1);
    std::printf("ecb3encode     %6.1f cycles a call\n", e3);
    std::printf("ecb3decode     %6.1f cycles a call\n", d3);
    std::printf("round          %6.2f cycles ((ecb3 - ecb) / 32, encode and decode averaged)\n",
                ((e3 - e1) + (d3 - d1)) / 64.0);
    std::printf("call + frame   %6.1f cycles (ecb - 16 rounds)\n", (e1 + d1) / 2 - 16 * ((e3 - e1) + (d3 - d1)) / 64.0);
}

struct Shared {
    talvern_des3init_fn des3init;
    talvern_ecbencode_fn ecbencode;
    talvern_ecbdecode_fn ecbdecode;
    talvern_ecb3encode_fn ecb3encode;
    talvern_ecb3decode_fn ecb3decode;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY [SAMPLES]\n", argv[0]);
        return 2;
    }
    const int samples = argc > 2 ? std::atoi(argv[2]) : 301;
    const std::string_view path = argv[1];
    if (path.size() > 4 && path.substr(path.size() - 4) == ".dll") {
#ifdef BENCH_PE_LOADER
        static pe_dll::Dll dll;
        if (!pe_dll::load(dll, argv[1], kKeys)) return 1;
        std::printf("%s: __%s, mapped by the PE loader at %p\n", argv[1], dll.stdcall ? "stdcall" : "cdecl",
                    static_cast<void*>(dll.image.base));
        pe_dll::with_exports(dll, [&](const auto& e) { report(e, samples); });
        return 0;
#else
        std::fprintf(stderr, "%s: Windows DLLs are timed by the i386 build of talvern_cycles only\n", argv[1]);
        return 1;
#endif
    }
    void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    report(Shared{symbol<talvern_des3init_fn>(h, "des3init"), symbol<talvern_ecbencode_fn>(h, "ecbencode"),
                  symbol<talvern_ecbdecode_fn>(h, "ecbdecode"), symbol<talvern_ecb3encode_fn>(h, "ecb3encode"),
                  symbol<talvern_ecb3decode_fn>(h, "ecb3decode")},
           samples);
    return 0;
}
