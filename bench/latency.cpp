// Latency of the steps of a table-driven round on this x86-64 host, in core cycles: dependent chains of
// byte extraction and indexed load, timed against a chain of one-cycle adds.
//
//     talvern_latency
//
// Each figure is the least of 200 samples (noise on a shared machine only ever adds time).
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

alignas(64) uint64_t table[8][256];

template <class F>
double best_seconds(F f) {
    double best = 1e9;
    for (int s = 0; s < 200; ++s) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main() {
    constexpr long kIterations = 20000;  // of 16 steps each (64 for the adds)
    uint64_t x = 0;
    uint64_t* base = &table[0][0];
    const double cycle = best_seconds([&] {
        for (long i = 0; i < kIterations; ++i) __asm__ volatile(".rept 64\n\tadd $1, %0\n\t.endr" : "+r"(x));
    }) / (kIterations * 64.0);
    auto report = [&](const char* name, auto f) {
        std::printf("%-44s %5.2f cycles\n", name, best_seconds(f) / (kIterations * 16.0) / cycle);
    };
    // The table is all zero, so every chain indexes entry 0 (the self-pointer chain aside, last).
    report("movzbl low byte + load (base + index*8)", [&] {
        for (long i = 0; i < kIterations; ++i)
            __asm__ volatile(".rept 16\n\tmovzbl %b0, %%ecx\n\tmov (%1,%%rcx,8), %0\n\t.endr" : "+a"(x) : "r"(base) : "rcx");
    });
    report("movzbl second byte (ah) + load", [&] {
        for (long i = 0; i < kIterations; ++i)
            __asm__ volatile(".rept 16\n\tmovzbl %h0, %%ecx\n\tmov (%1,%%rcx,8), %0\n\t.endr" : "+a"(x) : "r"(base) : "rcx");
    });
    report("shr 56 + load", [&] {
        for (long i = 0; i < kIterations; ++i)
            __asm__ volatile(".rept 16\n\tmov %0, %%rcx\n\tshr $56, %%rcx\n\tmov (%1,%%rcx,8), %0\n\t.endr"
                             : "+a"(x) : "r"(base) : "rcx");
    });
    report("shr 16 + movzbl + load", [&] {
        for (long i = 0; i < kIterations; ++i)
            __asm__ volatile(".rept 16\n\tmov %0, %%rcx\n\tshr $16, %%rcx\n\tmovzbl %%cl, %%ecx\n\tmov (%1,%%rcx,8), %0\n\t.endr"
                             : "+a"(x) : "r"(base) : "rcx");
    });
    report("movzbl + load-and-XOR", [&] {
        for (long i = 0; i < kIterations; ++i)
            __asm__ volatile(".rept 16\n\tmovzbl %b0, %%ecx\n\txor (%1,%%rcx,8), %0\n\t.endr" : "+a"(x) : "r"(base) : "rcx");
    });
    table[0][0] = reinterpret_cast<uint64_t>(base);
    report("load (base register only)", [&] {
        uint64_t p = reinterpret_cast<uint64_t>(base);
        for (long i = 0; i < kIterations; ++i) __asm__ volatile(".rept 16\n\tmov (%0), %0\n\t.endr" : "+r"(p));
    });
    return 0;
}
