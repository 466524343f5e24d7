// Benchmark driver: registers TALVERN and every peer found at build time, checks each against the
// published answers, then either runs Google Benchmark or (--count OP LIBRARY N) runs one operation
// N times, for instruction counts under callgrind. On i386, --dll=NAME=PATH (repeated) adds a 32-bit
// Windows build of the library as the contestant NAME, mapped by the project's PE loader (pe_dll.h).
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "bench.h"
#include "talvern.h"
#ifdef BENCH_PE_LOADER
#include "pe_dll.h"
#endif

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

// The ten operations of one copy of the library: the one this program links, or the copy built with the
// other cipher core, loaded with dlmopen into a namespace of its own (both export the same names).
struct Api {
    talvern_desinit_fn desinit;
    talvern_des3init_fn des3init;
    talvern_ecbencode_fn ecbencode;
    talvern_ecbdecode_fn ecbdecode;
    talvern_cbcencode_fn cbcencode;
    talvern_cbcdecode_fn cbcdecode;
    talvern_ecb3encode_fn ecb3encode;
    talvern_ecb3decode_fn ecb3decode;
    talvern_cbc3encode_fn cbc3encode;
    talvern_cbc3decode_fn cbc3decode;
};

constexpr Api kLinked = {desinit,   des3init,   ecbencode,  ecbdecode,  cbcencode,
                         cbcdecode, ecb3encode, ecb3decode, cbc3encode, cbc3decode};

#ifdef BENCH_OTHER_CORE
bool load_other(Api& api, const char* file = BENCH_OTHER_CORE) {
    void* h = dlmopen(LM_ID_NEWLM, file, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "left out: %s (%s)\n", file, dlerror());
        return false;
    }
    auto get = [h](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
        return fn != nullptr;
    };
    return get(api.desinit, "desinit") && get(api.des3init, "des3init") && get(api.ecbencode, "ecbencode") &&
           get(api.ecbdecode, "ecbdecode") && get(api.cbcencode, "cbcencode") && get(api.cbcdecode, "cbcdecode") &&
           get(api.ecb3encode, "ecb3encode") && get(api.ecb3decode, "ecb3decode") &&
           get(api.cbc3encode, "cbc3encode") && get(api.cbc3decode, "cbc3decode");
}
#endif

// a: the ten operations of one copy, as Api or as a DLL's exports typed for its calling convention.
template <class A>
void register_talvern(Registry& r, const std::string& lib, const A& a) {
    a.desinit(kKey);
    a.des3init(kKeys3);  // key 1 of kKeys3 is kKey, so the single-key operations keep kKey
    r.block(Op::ecbencode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.ecbencode(o, i); });
    r.block(Op::ecbdecode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.ecbdecode(o, i); });
    r.block(Op::cbcencode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.cbcencode(kChain, o, i); });
    r.block(Op::cbcdecode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.cbcdecode(kChain, o, i); });
    r.block(Op::ecb3encode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.ecb3encode(o, i); });
    r.block(Op::ecb3decode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.ecb3decode(o, i); });
    r.block(Op::cbc3encode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.cbc3encode(kChain3, o, i); });
    r.block(Op::cbc3decode, lib, [=](std::uint8_t* o, const std::uint8_t* i) { a.cbc3decode(kChain3, o, i); });
    r.setup(Op::desinit, lib, [=] { benchmark::DoNotOptimize(a.desinit(kKey)); });
    r.setup(Op::des3init, lib, [=] { benchmark::DoNotOptimize(a.des3init(kKeys3)); });
}

#ifdef BENCH_PE_LOADER
// The 32-bit Windows DLLs, each mapped once for the life of the process: --dll=NAME=PATH, taken out of
// argv before Google Benchmark reads it. A missing or refused DLL is left out with a message. Returns the
// arguments left, or -1 for a malformed option.
int register_dlls(Registry& r, int argc, char** argv) {
    static std::vector<std::unique_ptr<pe_dll::Dll>> dlls;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--dll=", 6) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const char* eq = std::strchr(arg + 6, '=');
        if (!eq) {
            std::fprintf(stderr, "%s: expected --dll=NAME=PATH\n", arg);
            return -1;
        }
        auto dll = std::make_unique<pe_dll::Dll>();
        if (!pe_dll::load(*dll, eq + 1, kKey)) continue;
        const std::string label(arg + 6, eq);
        std::fprintf(stderr, "%s: %s, __%s, mapped at %p\n", label.c_str(), eq + 1, dll->stdcall ? "stdcall" : "cdecl",
                     static_cast<void*>(dll->image.base));
        pe_dll::with_exports(*dll, [&](const auto& e) { register_talvern(r, label, e); });
        dlls.push_back(std::move(dll));
    }
    argv[kept] = nullptr;
    // Where this process has its stack and the shared object (both move with every process): for matching
    // a process's times to the offset within a page of its blocks, which the runners keep at a fixed depth
    // below this frame, and to the placement of the code and tables.
    int here = 0;
    Dl_info so{};
    dladdr(reinterpret_cast<void*>(&ecbencode), &so);
    std::fprintf(stderr, "stack: a frame at %p, %s at %p\n", static_cast<void*>(&here),
                 so.dli_fname ? so.dli_fname : "?", so.dli_fbase);
    return kept;
}
#endif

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
    // "talvern" is the table-driven core, "talvern-ct" the constant-time one, whichever this build links.
    bench::register_talvern(registry, BENCH_LINKED_NAME, bench::kLinked);
#ifdef BENCH_OTHER_CORE
    if (bench::Api other{}; bench::load_other(other)) bench::register_talvern(registry, BENCH_OTHER_NAME, other);
#endif
    // The constant-time core pinned to each path of its rounds that this processor runs.
#if defined(BENCH_CT_GENERIC) && defined(BENCH_OTHER_CORE)
    const struct {
        const char* name;
        const char* file;
        bool runs;
    } paths[] = {{"talvern-ct-generic", BENCH_CT_GENERIC, true},
                 {"talvern-ct-ssse3", BENCH_CT_SSSE3, __builtin_cpu_supports("ssse3") != 0},
                 {"talvern-ct-avx", BENCH_CT_AVX, __builtin_cpu_supports("avx") && __builtin_cpu_supports("ssse3")},
                 {"talvern-ct-avx2", BENCH_CT_AVX2, __builtin_cpu_supports("avx2") != 0},
#if defined(BENCH_CT_AVX512)
                 {"talvern-ct-avx512", BENCH_CT_AVX512,
                  __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512bitalg")},
#endif
    };
    for (const auto& p : paths)
        if (bench::Api pinned{}; p.runs && bench::load_other(pinned, p.file))
            bench::register_talvern(registry, p.name, pinned);
#endif
#ifdef BENCH_PE_LOADER
    if ((argc = bench::register_dlls(registry, argc, argv)) < 0) return 2;
#endif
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
