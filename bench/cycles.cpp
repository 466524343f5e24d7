// Cycles per call and per round of one build of the library, in core clock cycles.
//
//     talvern_cycles LIBRARY [SAMPLES]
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

#include "talvern.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Nanoseconds of one core cycle: 64 dependent adds per iteration, each a cycle on every x86-64 and
// AArch64 core of the last decade.
double cycle_ns() {
    constexpr long kIterations = 10'000;
    double best = 1e9;
    for (int s = 0; s < 3; ++s) {
        uint64_t x = static_cast<uint64_t>(s);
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

template <class T>
T symbol(void* h, const char* name) {
    void* p = dlsym(h, name);
    if (!p) {
        std::fprintf(stderr, "%s: not found\n", name);
        std::exit(1);
    }
    return reinterpret_cast<T>(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY [SAMPLES]\n", argv[0]);
        return 2;
    }
    const int samples = argc > 2 ? std::atoi(argv[2]) : 301;
    void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const unsigned char keys[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x23, 0x45, 0x67, 0x89,
                                    0xab, 0xcd, 0xef, 0x01, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
    symbol<talvern_des3init_fn>(h, "des3init")(keys);
    const auto ecb = symbol<talvern_ecbencode_fn>(h, "ecbencode");
    const auto ecbd = symbol<talvern_ecbdecode_fn>(h, "ecbdecode");
    const auto ecb3 = symbol<talvern_ecb3encode_fn>(h, "ecb3encode");
    const auto ecb3d = symbol<talvern_ecb3decode_fn>(h, "ecb3decode");

    double clock = 0;
    double e1 = best_cycles(ecb, samples, clock), d1 = best_cycles(ecbd, samples, clock);
    double e3 = best_cycles(ecb3, samples, clock), d3 = best_cycles(ecb3d, samples, clock);
    e1 *= clock, d1 *= clock, e3 *= clock, d3 *= clock;  // nanoseconds to cycles
    std::printf("core clock     %.3f GHz (a dependent add: %.4f ns)\n", clock, 1.0 / clock);
    std::printf("ecbencode      %6.1f cycles a call\n", e1);
    std::printf("ecbdecode      %6.1f cycles a call\n", d1);
    std::printf("ecb3encode     %6.1f cycles a call\n", e3);
    std::printf("ecb3decode     %6.1f cycles a call\n", d3);
    std::printf("round          %6.2f cycles ((ecb3 - ecb) / 32, encode and decode averaged)\n",
                ((e3 - e1) + (d3 - d1)) / 64.0);
    std::printf("call + frame   %6.1f cycles (ecb - 16 rounds)\n", (e1 + d1) / 2 - 16 * ((e3 - e1) + (d3 - d1)) / 64.0);
    return 0;
}
