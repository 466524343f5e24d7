// What a caller's dirty upper vector state costs each build of the library: nanoseconds a call of
// ecbencode and ecb3encode with the upper halves of the ymm registers clean (vzeroupper before every
// call) and dirty (a 256-bit instruction before every call, as in a program whose AVX code leaves out
// vzeroupper), for x86-64 processors with AVX.
//
//     talvern_upper_state LIBRARY... [SAMPLES]
//
// Legacy-SSE code run with the upper state dirty pays for it: a state transition on Sandy Bridge-class
// Intel processors, a dependency on each register's upper half on later ones; VEX-encoded code does not.
// The constant-time core's SSSE3 path is legacy SSE, its AVX, AVX2 and AVX-512 paths VEX; the benchmark's
// pinned builds (bench/libtalvern_ct_PATH.so) show the difference on this host. Each sample runs a
// clean and a dirty chain of calls in turn; the least time of SAMPLES samples (default 301) is kept for
// each, since noise on a shared machine only ever adds time.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dl_symbol.h"
#include "talvern.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds a call of f with the upper state as `dirty` says, the least of the samples seen so far.
template <bool Dirty, class F>
void sample(F f, double& best) {
    constexpr int kCalls = 2'000;
    alignas(8) unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
    const auto t0 = Clock::now();
    for (int i = 0; i < kCalls; i += 2) {
        if constexpr (Dirty)
            __asm__ volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15" : : : "xmm15");
        else
            __asm__ volatile("vzeroupper" : : : "xmm15");
        f(b, a);
        if constexpr (Dirty)
            __asm__ volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15" : : : "xmm15");
        else
            __asm__ volatile("vzeroupper" : : : "xmm15");
        f(a, b);
    }
    const double ns = std::chrono::duration<double>(Clock::now() - t0).count() * 1e9 / kCalls;
    __asm__ volatile("vzeroupper" : : : "memory");
    if (ns < best) best = ns;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 301, libraries = argc - 1;
    if (libraries > 1 && std::strchr(argv[argc - 1], '/') == nullptr && std::atoi(argv[argc - 1]) > 0) {
        samples = std::atoi(argv[argc - 1]);
        --libraries;
    }
    if (libraries < 1) {
        std::fprintf(stderr, "usage: %s LIBRARY... [SAMPLES]\n", argv[0]);
        return 2;
    }
    if (!__builtin_cpu_supports("avx")) {
        std::fprintf(stderr, "this processor has no AVX: nothing to measure\n");
        return 0;
    }
    const unsigned char keys[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x23, 0x45, 0x67, 0x89,
                                    0xab, 0xcd, 0xef, 0x01, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
    std::printf("%-28s %26s %26s\n", "ns a call, clean / dirty", "ecbencode", "ecb3encode");
    for (int l = 1; l <= libraries; ++l) {
        void* h = dlopen(argv[l], RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        symbol<talvern_des3init_fn>(h, "des3init")(keys);
        const auto ecb = symbol<talvern_ecbencode_fn>(h, "ecbencode");
        const auto ecb3 = symbol<talvern_ecb3encode_fn>(h, "ecb3encode");
        double clean1 = 1e9, dirty1 = 1e9, clean3 = 1e9, dirty3 = 1e9;
        for (int s = 0; s < samples; ++s) {
            sample<false>(ecb, clean1);
            sample<true>(ecb, dirty1);
            sample<false>(ecb3, clean3);
            sample<true>(ecb3, dirty3);
        }
        const char* name = std::strrchr(argv[l], '/');
        std::printf("%-28s %7.1f / %7.1f (%+6.1f) %7.1f / %7.1f (%+6.1f)\n", name ? name + 1 : argv[l], clean1,
                    dirty1, dirty1 - clean1, clean3, dirty3, dirty3 - clean3);
    }
    return 0;
}
