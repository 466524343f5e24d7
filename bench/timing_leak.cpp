// A statistical timing-leak check in the style of dudect (Reparaz, Balasch, Verbauwhede, "Dude, is my
// code constant time?", 2017): one operation is timed many times with its secret drawn from one of two
// classes, a fixed value or a fresh random one, the class chosen at random for each sample; Welch's t
// compares the two timing distributions. |t| beyond about 4.5 says the time depends on the secret; a
// small |t| says no difference was found in this many samples, which is evidence, not proof. The fixed
// class of the key set-up calls holds weak and semi-weak keys (FIPS 46-3 / SP 800-67), so that screening
// which stops at its first match differs from the random class, whose keys are almost never weak.
//
//   talvern_timing_leak LIBRARY [SAMPLES]
//
// The library is loaded by file name, so the same program checks either build.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "talvern.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

namespace {

// Cycle counter where there is one, nanoseconds elsewhere; only differences between classes matter.
inline std::uint64_t now() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_lfence();
    const std::uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
#else
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
#endif
}

// Welford's running mean and variance, one per class.
struct Moments {
    double n = 0, mean = 0, m2 = 0;
    void add(double x) {
        n += 1;
        const double d = x - mean;
        mean += d / n;
        m2 += d * (x - mean);
    }
};

double welch_t(const Moments& a, const Moments& b) {
    if (a.n < 2 || b.n < 2) return 0;
    const double va = a.m2 / (a.n - 1), vb = b.m2 / (b.n - 1);
    const double se = std::sqrt(va / a.n + vb / b.n);
    return se > 0 ? (a.mean - b.mean) / se : 0;
}

struct Api {
    talvern_desinit_fn desinit;
    talvern_des3init_fn des3init;
    talvern_ecbencode_fn ecbencode;
    talvern_ecbdecode_fn ecbdecode;
    talvern_cbc3encode_fn cbc3encode;
};

// One target: the size of its secret, the fixed class's value (hex, the secret's size) and the timed call.
struct Target {
    const char* name;
    std::size_t secret_size;
    const char* fixed;
    void (*run)(const Api&, const std::uint8_t* secret);
};

const std::uint8_t kKeys3[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x23, 0x45, 0x67, 0x89,
                                 0xab, 0xcd, 0xef, 0x01, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
std::uint8_t g_out[8];

const Target kTargets[] = {
    // The block is the secret; the key is fixed.
    {"ecbencode (block)", 8, "5a5a5a5a5a5a5a5a", [](const Api& a, const std::uint8_t* s) { a.ecbencode(g_out, s); }},
    {"ecbdecode (block)", 8, "5a5a5a5a5a5a5a5a", [](const Api& a, const std::uint8_t* s) { a.ecbdecode(g_out, s); }},
    // Block and chaining block secret, three keys fixed.
    {"cbc3encode (block, chain)", 16, "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
     [](const Api& a, const std::uint8_t* s) { a.cbc3encode(s + 8, g_out, s); }},
    // The key is the secret: screening and expansion. Fixed: the first weak key, the last semi-weak
    // one, and for TDEA a weak, a semi-weak and an ordinary key.
    {"desinit (weak key)", 8, "0101010101010101", [](const Api& a, const std::uint8_t* s) { a.desinit(s); }},
    {"desinit (semi-weak key)", 8, "fee0fee0fef1fef1", [](const Api& a, const std::uint8_t* s) { a.desinit(s); }},
    {"des3init (weak, semi-weak)", 24, "1f1f1f1f0e0e0e0e01fe01fe01fe01fe0123456789abcdef",
     [](const Api& a, const std::uint8_t* s) { a.des3init(s); }},
};

// Runs one target; returns the largest |t| over the uncropped samples and the samples cropped at
// several percentiles of a pilot run (long samples are mostly interrupts and noise).
double measure(const Api& api, const Target& target, std::size_t samples, std::mt19937_64& rng) {
    constexpr std::size_t kPilot = 20000;
    constexpr double kCrops[] = {0.5, 0.75, 0.9, 0.99};
    std::vector<std::uint8_t> fixed(target.secret_size);
    for (std::size_t j = 0; j < target.secret_size; ++j) {
        unsigned v = 0;
        std::sscanf(target.fixed + 2 * j, "%2x", &v);
        fixed[j] = std::uint8_t(v);
    }
    std::vector<std::uint8_t> secrets(samples * target.secret_size);
    std::vector<std::uint8_t> klass(samples);
    std::vector<std::uint64_t> times(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        klass[i] = rng() & 1;
        std::uint8_t* s = &secrets[i * target.secret_size];
        for (std::size_t j = 0; j < target.secret_size; ++j) s[j] = klass[i] ? std::uint8_t(rng()) : fixed[j];
    }
    api.des3init(kKeys3);
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint8_t* s = &secrets[i * target.secret_size];
        const std::uint64_t t0 = now();
        target.run(api, s);
        times[i] = now() - t0;
    }
    std::vector<std::uint64_t> pilot(times.begin(), times.begin() + std::min(kPilot, samples));
    std::sort(pilot.begin(), pilot.end());
    double worst = 0;
    for (int c = -1; c < int(std::size(kCrops)); ++c) {
        const std::uint64_t limit = c < 0 ? UINT64_MAX : pilot[std::size_t(kCrops[c] * double(pilot.size() - 1))];
        Moments m[2];
        for (std::size_t i = kPilot; i < samples; ++i)
            if (times[i] <= limit) m[klass[i]].add(double(times[i]));
        worst = std::max(worst, std::fabs(welch_t(m[0], m[1])));
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY [SAMPLES]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const std::size_t samples = argc > 2 ? std::strtoull(argv[2], &end, 10) : 2000000;
    if (argc > 2 && (*end != '\0' || samples < 40000)) {
        std::fprintf(stderr, "SAMPLES: expected a whole number of at least 40000 (the first 20000 are a pilot run)\n");
        return 2;
    }
    void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    Api api{reinterpret_cast<talvern_desinit_fn>(dlsym(h, "desinit")),
            reinterpret_cast<talvern_des3init_fn>(dlsym(h, "des3init")),
            reinterpret_cast<talvern_ecbencode_fn>(dlsym(h, "ecbencode")),
            reinterpret_cast<talvern_ecbdecode_fn>(dlsym(h, "ecbdecode")),
            reinterpret_cast<talvern_cbc3encode_fn>(dlsym(h, "cbc3encode"))};
    if (!api.desinit || !api.des3init || !api.ecbencode || !api.ecbdecode || !api.cbc3encode) {
        std::fprintf(stderr, "%s lacks the operations\n", argv[1]);
        return 1;
    }
    std::mt19937_64 rng(20261216);
    std::printf("%-28s %s   (fixed vs random secrets, %zu samples each)\n", "operation (fixed class)", "max |t|",
                samples);
    for (const Target& t : kTargets) {
        const double worst = measure(api, t, samples, rng);
        std::printf("%-28s %7.2f%s\n", t.name, worst, worst > 4.5 ? "   timing depends on the secret" : "");
    }
    return 0;
}
