// The constant-time core's implementations of the rounds against each other and the choice between them.
// Every shuffle path the processor can run must give the general-register rounds' results for any
// schedule words (not only those keysched makes); the whole suite then runs through the exports on the
// path a build picks or pins.
#include <gtest/gtest.h>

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

// Set-up asks the processor once: a cached answer is returned as it is (so cpuid does not run again),
// and the first answer is one of the paths this processor can run. A pinned build returns its pin.
TEST(PathChoice, AskedOnceAndRunnable) {
#if defined(TALVERN_CT_PIN)
    std::uint32_t known = 0;
    EXPECT_EQ(talvern::ct::choose_path(known), std::uint32_t{TALVERN_CT_PIN});
#elif defined(TALVERN_CT_SHUFFLE)
    std::uint32_t known = 0;
    const std::uint32_t first = talvern::ct::choose_path(known);
    EXPECT_EQ(known, first + 1);
#if defined(TALVERN_CT_AVX512)
    const bool avx512 = avx512_available();
#else
    const bool avx512 = false;
#endif
    const std::uint32_t expected = avx512                             ? talvern::ct::kAvx512
                                   : __builtin_cpu_supports("avx2")  ? talvern::ct::kAvx2
                                   : __builtin_cpu_supports("ssse3") ? talvern::ct::kSsse3
                                                                     : talvern::ct::kGeneric;
    EXPECT_EQ(first, expected);
    known = talvern::ct::kSsse3 + 1;
    EXPECT_EQ(talvern::ct::choose_path(known), talvern::ct::kSsse3);
    EXPECT_EQ(known, talvern::ct::kSsse3 + 1u);
#else
    std::uint32_t known = 0;
    EXPECT_EQ(talvern::ct::choose_path(known), talvern::ct::kGeneric);
#endif
}

}  // namespace
