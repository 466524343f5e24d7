// Latency of the steps of a table-driven round on this x86-64 host, in core cycles: dependent chains of
// byte extraction and indexed load, timed against a chain of one-cycle adds. Then the steps of the
// constant-time core's shuffle rounds: vector operations, the moves between general and vector
// registers, and how many shuffles, vector operations and vector loads issue a cycle (those with AVX2 or
// AVX-512 only where the processor has them).
//
//     talvern_latency
//
// Each figure is the least of 200 samples (noise on a shared machine only ever adds time).
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

alignas(64) uint64_t table[8][256];

constexpr long kIterations = 20000;  // of 16 steps each (64 for the adds)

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

// The AVX-512 crossing of the constant-time rounds as a chain: its own function, so that the compiler
// knows the mask register it clobbers.
__attribute__((target("avx512f,avx512bitalg"))) void avx512_chain() {
    for (long i = 0; i < kIterations; ++i)
        __asm__ volatile(".rept 16\n\tvpbroadcastq %%rax, %%zmm0\n\tvpshufbitqmb %%zmm0, %%zmm1, %%k1\n\t"
                         "kmovq %%k1, %%rax\n\t.endr" : : : "rax", "xmm0", "xmm1", "k1");
}

}  // namespace

int main() {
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

    // Vector steps: each chain is 16 copies of the step, every copy depending on the one before.
    std::printf("\nconstant-time rounds (cycles a step, or steps a cycle):\n");
#define TALVERN_CHAIN(name, step)                                                                      \
    report(name, [&] {                                                                                 \
        for (long i = 0; i < kIterations; ++i)                                                         \
            __asm__ volatile(".rept 16\n\t" step "\n\t.endr" : : "r"(base) : "rax", "xmm0", "xmm1", "memory"); \
    })
    TALVERN_CHAIN("pxor", "pxor %%xmm1, %%xmm0");
    TALVERN_CHAIN("pshufb", "pshufb %%xmm1, %%xmm0");
    TALVERN_CHAIN("movq to xmm, pmovmskb back", "movq %%rax, %%xmm0\n\tpmovmskb %%xmm0, %%eax");
    // Independent steps over eight registers: how many issue a cycle.
    auto throughput = [&](const char* name, auto f) {
        std::printf("%-44s %5.2f a cycle\n", name, kIterations * 64.0 / (best_seconds(f) / cycle));
    };
#define TALVERN_EIGHT(op) \
    op " %%xmm8, %%xmm0\n\t" op " %%xmm8, %%xmm1\n\t" op " %%xmm8, %%xmm2\n\t" op " %%xmm8, %%xmm3\n\t" \
    op " %%xmm8, %%xmm4\n\t" op " %%xmm8, %%xmm5\n\t" op " %%xmm8, %%xmm6\n\t" op " %%xmm8, %%xmm7"
#define TALVERN_THROUGHPUT(name, steps)                                                                   \
    throughput(name, [&] {                                                                                \
        for (long i = 0; i < kIterations; ++i)                                                            \
            __asm__ volatile(".rept 8\n\t" steps "\n\t.endr" : : "r"(base)                                   \
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "memory"); \
    })
    TALVERN_THROUGHPUT("pxor, independent", TALVERN_EIGHT("pxor"));
    TALVERN_THROUGHPUT("pshufb, independent", TALVERN_EIGHT("pshufb"));
    TALVERN_THROUGHPUT("movdqa from memory (vector loads)",
                       "movdqa (%0), %%xmm0\n\tmovdqa 16(%0), %%xmm1\n\tmovdqa 32(%0), %%xmm2\n\t"
                       "movdqa 48(%0), %%xmm3\n\tmovdqa 64(%0), %%xmm4\n\tmovdqa 80(%0), %%xmm5\n\t"
                       "movdqa 96(%0), %%xmm6\n\tmovdqa 112(%0), %%xmm7");
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        TALVERN_CHAIN("vmovq, vpbroadcastq ymm, vpmovmskb back",
                      "vmovq %%rax, %%xmm0\n\tvpbroadcastq %%xmm0, %%ymm0\n\tvpmovmskb %%ymm0, %%eax");
        TALVERN_CHAIN("vpshufb ymm", "vpshufb %%ymm1, %%ymm0, %%ymm0");
    }
    if (__builtin_cpu_supports("avx512bitalg")) report("vpbroadcastq zmm, vpshufbitqmb, kmovq back", avx512_chain);
    return 0;
}
