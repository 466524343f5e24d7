// The constant-time core's implementations of the rounds against each other and the choice between them.
// Every shuffle path the processor can run must give the general-register rounds' results for any
// schedule words (not only those keysched makes); the whole suite then runs through the exports on the
// path a build picks or pins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "core.h"
#include "paths.h"
#include "vectors.h"
#include "words.h"

namespace {

using talvern::KeySchedule;
using talvern::Words;

#if defined(TALVERN_CT_SHUFFLE)

// What the AVX-512 path needs, as the compiler's run-time library sees it (it checks the OS state too).
bool avx512_available() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512bitalg");
}

struct Path {
    const char* name;
    bool (*available)();
    Words (*des_encrypt)(Words, const KeySchedule&);
    Words (*des_decrypt)(Words, const KeySchedule&);
    Words (*tdea_encrypt)(Words, const KeySchedule&, const KeySchedule&, const KeySchedule&);
    Words (*tdea_decrypt)(Words, const KeySchedule&, const KeySchedule&, const KeySchedule&);
};

const Path kPaths[] = {
    {"ssse3", [] { return __builtin_cpu_supports("ssse3") != 0; }, talvern::ct::des_encrypt_ssse3,
     talvern::ct::des_decrypt_ssse3, talvern::ct::tdea_encrypt_ssse3, talvern::ct::tdea_decrypt_ssse3},
    {"avx", [] { return __builtin_cpu_supports("avx") && __builtin_cpu_supports("ssse3"); },
     talvern::ct::des_encrypt_avx, talvern::ct::des_decrypt_avx, talvern::ct::tdea_encrypt_avx,
     talvern::ct::tdea_decrypt_avx},
    {"avx2", [] { return __builtin_cpu_supports("avx2") != 0; }, talvern::ct::des_encrypt_avx2,
     talvern::ct::des_decrypt_avx2, talvern::ct::tdea_encrypt_avx2, talvern::ct::tdea_decrypt_avx2},
#if defined(TALVERN_CT_AVX512)
    {"avx512", [] { return avx512_available(); }, talvern::ct::des_encrypt_avx512, talvern::ct::des_decrypt_avx512,
     talvern::ct::tdea_encrypt_avx512, talvern::ct::tdea_decrypt_avx512},
#endif
};

Words generic(bool decrypt, Words in, const KeySchedule& ks) {
    unsigned char block[8];
    talvern::store(block, in);
    (decrypt ? talvern::blockdecode : talvern::blockencode)(block, block, ks);
    return talvern::load(block);
}

bool operator==(Words a, Words b) { return a.left == b.left && a.right == b.right; }

// Random words in every schedule position: every S-box input of every round takes all 64 values many
// times over, and TDEA's three passes and their order are checked against three single passes.
TEST(ShufflePaths, MatchGeneralRegisterRounds) {
    std::mt19937_64 rng(0x5bd1e995);
    for (const Path& p : kPaths) {
        if (!__builtin_cpu_supports("sse2") || !p.available()) {
            std::cout << p.name << ": not run, the processor lacks it\n";
            continue;
        }
        SCOPED_TRACE(p.name);
        for (int i = 0; i < 2000; ++i) {
            KeySchedule ks[3];
            for (auto& s : ks)
                for (auto& k : s.round) {
                    k.odd = static_cast<std::uint32_t>(rng());
                    k.even = static_cast<std::uint32_t>(rng());
                }
            const Words in{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())};
            ASSERT_TRUE(p.des_encrypt(in, ks[0]) == generic(false, in, ks[0])) << i;
            ASSERT_TRUE(p.des_decrypt(in, ks[0]) == generic(true, in, ks[0])) << i;
            const Words e3 = generic(false, generic(true, generic(false, in, ks[0]), ks[1]), ks[2]);
            const Words d3 = generic(true, generic(false, generic(true, in, ks[2]), ks[1]), ks[0]);
            ASSERT_TRUE(p.tdea_encrypt(in, ks[0], ks[1], ks[2]) == e3) << i;
            ASSERT_TRUE(p.tdea_decrypt(in, ks[0], ks[1], ks[2]) == d3) << i;
        }
    }
}

#endif

const char* path_name(std::uint32_t path) {
    switch (path) {
        case talvern::ct::kGeneric: return "generic";
        case talvern::ct::kSsse3: return "ssse3";
        case talvern::ct::kAvx: return "avx";
        case talvern::ct::kAvx2: return "avx2";
        case talvern::ct::kAvx512: return "avx512";
    }
    return "unknown";
}

// Set-up asks the processor once: a cached answer is returned as it is (so cpuid does not run again),
// and the first answer is the best path this processor can run, as the compiler's run-time library
// reads the processor. A pinned build returns its pin. TALVERN_CT_EXPECT_PATH, where set (CI sets it
// for each emulated processor), names the path set-up must pick, so that an emulator that hides a
// feature from both readings cannot pass for one that has it.
TEST(PathChoice, AskedOnceAndRunnable) {
    std::uint32_t known = 0;
    const std::uint32_t first = talvern::ct::choose_path(known);
#if defined(TALVERN_CT_PIN)
    EXPECT_EQ(first, std::uint32_t{TALVERN_CT_PIN});
#elif defined(TALVERN_CT_SHUFFLE)
    EXPECT_EQ(known, first + 1);
#if defined(TALVERN_CT_AVX512)
    const bool avx512 = avx512_available();
#else
    const bool avx512 = false;
#endif
    const bool ssse3 = __builtin_cpu_supports("ssse3");
    const std::uint32_t expected = avx512                                    ? talvern::ct::kAvx512
                                   : __builtin_cpu_supports("avx2")         ? talvern::ct::kAvx2
                                   : ssse3 && __builtin_cpu_supports("avx") ? talvern::ct::kAvx
                                   : ssse3                                  ? talvern::ct::kSsse3
                                                                            : talvern::ct::kGeneric;
    EXPECT_STREQ(path_name(first), path_name(expected));
    known = talvern::ct::kSsse3 + 1;
    EXPECT_EQ(talvern::ct::choose_path(known), talvern::ct::kSsse3);
    EXPECT_EQ(known, talvern::ct::kSsse3 + 1u);
#else
    EXPECT_EQ(first, talvern::ct::kGeneric);
#endif
    std::cout << "set-up picks the " << path_name(first) << " path\n";
    if (const char* named = std::getenv("TALVERN_CT_EXPECT_PATH")) EXPECT_STREQ(path_name(first), named);
}

}  // namespace
