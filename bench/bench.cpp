// Benchmark driver: registers TALVERN and every peer found at build time, checks each against the
// published answers, then either runs Google Benchmark or (--count OP LIBRARY N) runs one operation
// N times, for instruction counts under callgrind.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench.h"
#include "talvern.h"

namespace bench {

const char* name(Op op) {
    static const char* const names[] = {"ecbencode",  "ecbdecode",  "cbcencode",  "cbcdecode", "ecb3encode",
                                        "ecb3decode", "cbc3encode", "cbc3decode", "desinit",   "des3init"};
    return names[static_cast<int>(op)];
}

namespace {

struct Answer {
    const char* in;
    const char* out;
};

// FIPS 81 (DES ECB and CBC), NIST SP 800-67 (TDEA ECB) and NIST's TDES CBC example.
Answer answer(Op op) {
    switch (op) {
        case Op::ecbencode: return {"4e6f772069732074", "3fa40e8a984d4815"};
        case Op::ecbdecode: return {"3fa40e8a984d4815", "4e6f772069732074"};
        case Op::cbcencode: return {"4e6f772069732074", "e5c7cdde872bf27c"};
        case Op::cbcdecode: return {"e5c7cdde872bf27c", "4e6f772069732074"};
        case Op::ecb3encode: return {"5468652071756663", "a826fd8ce53b855f"};
        case Op::ecb3decode: return {"a826fd8ce53b855f", "5468652071756663"};
        case Op::cbc3encode: return {"6bc1bee22e409f96", "2079c3d53aa763e1"};
        case Op::cbc3decode: return {"2079c3d53aa763e1", "6bc1bee22e409f96"};
        default: return {"", ""};
    }
}

void parse(const char* hex, std::uint8_t out[8]) {
    for (int i = 0; i < 8; ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        out[i] = static_cast<std::uint8_t>(v);
    }
}

void register_talvern(Registry& r) {
    desinit(kKey);
    des3init(kKeys3);  // key 1 of kKeys3 is kKey, so the single-key operations keep kKey
    r.block(Op::ecbencode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { ecbencode(o, i); });
    r.block(Op::ecbdecode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { ecbdecode(o, i); });
    r.block(Op::cbcencode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { cbcencode(kChain, o, i); });
    r.block(Op::cbcdecode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { cbcdecode(kChain, o, i); });
    r.block(Op::ecb3encode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { ecb3encode(o, i); });
    r.block(Op::ecb3decode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { ecb3decode(o, i); });
    r.block(Op::cbc3encode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { cbc3encode(kChain3, o, i); });
    r.block(Op::cbc3decode, "talvern", [](std::uint8_t* o, const std::uint8_t* i) { cbc3decode(kChain3, o, i); });
    r.setup(Op::desinit, "talvern", [] { benchmark::DoNotOptimize(desinit(kKey)); });
    r.setup(Op::des3init, "talvern", [] { benchmark::DoNotOptimize(des3init(kKeys3)); });
}

}  // namespace

bool Registry::check(Op op, const std::string& library,
                     const std::function<void(std::uint8_t*, const std::uint8_t*)>& f) {
    const Answer a = answer(op);
    std::uint8_t in[8], expected[8], out[8] = {};
    parse(a.in, in);
    parse(a.out, expected);
    f(out, in);
    if (std::memcmp(out, expected, 8) == 0) return true;
    std::fprintf(stderr, "left out: %s %s gives a wrong answer\n", library.c_str(), name(op));
    return false;
}

}  // namespace bench

int main(int argc, char** argv) {
    bench::Registry registry;
    bench::register_talvern(registry);
    bench::register_peers(registry);

    if (argc == 5 && std::strcmp(argv[1], "--count") == 0) {
        for (const auto& e : registry.entries()) {
            if (e.library == argv[3] && std::strcmp(bench::name(e.op), argv[2]) == 0) {
                e.run(std::atoll(argv[4]));
                return 0;
            }
        }
        std::fprintf(stderr, "no entry %s/%s\n", argv[2], argv[3]);
        return 1;
    }

    for (const auto& e : registry.entries()) {
        benchmark::RegisterBenchmark((std::string(bench::name(e.op)) + "/" + e.library).c_str(),
                                     [run = e.run](benchmark::State& state) {
                                         while (state.KeepRunningBatch(512)) run(512);
                                     });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
