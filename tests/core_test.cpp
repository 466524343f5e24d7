// The cipher core against the textbook DES: every round key of keysched, both directions of the
// transform, and the properties of the transform that hold for any 32 schedule words.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>

#include "core.h"
#include "reference_des.h"
#include "talvern.h"
#include "vectors.h"

namespace {

using talvern::KeySchedule;
using vectors::Block;

// Builds key schedules and runs the block transforms directly on the core, with the reference DES
// as the judge. Real keys go through schedule_of, and the resulting words are either compared with
// the reference schedules or passed on to blockencode and blockdecode. Other tests skip the key
// step and fill the schedule with random or zero words, to show what the rounds do on their own.
// Each test that needs random data makes its own generator from this constant plus its own offset,
// so a failure repeats and no test depends on another having run.
constexpr std::uint64_t kSeed = 0x7a1e5d3c;

KeySchedule schedule_of(const Block& key) {
    KeySchedule ks;
    std::memset(&ks, 0xa5, sizeof ks);  // stale content must not survive
    talvern::keysched(key.data(), ks);
    return ks;
}

// Unpacks a RoundKey into the 48-bit K_r, group 1 in the top six bits.
std::uint64_t round_key_bits(const talvern::RoundKey& k) {
    // Each pass pushes six bits in from the right, so after eight passes group 1 has moved up to
    // bits 42 to 47.
    std::uint64_t bits = 0;
    for (int g = 0; g < 8; ++g) {
        // Groups count from 1 but g counts from 0, so an even g means an odd-numbered group:
        // groups 1, 3, 5, 7 come from odd and 2, 4, 6, 8 from even.
        const std::uint32_t word = g % 2 == 0 ? k.odd : k.even;
        // Each group fills the top six bits of a byte. The shift is 26, 18, 10, 2 as g / 2 goes
        // from 0 to 3; for g = 5 (group 6) it is 10, which reads bits 10 to 15 of even.
        bits = bits << 6 | ((word >> (26 - 8 * (g / 2))) & 0x3f);
    }
    return bits;
}

// Takes one draw per byte and keeps its low eight bits. The generator is passed by reference so
// that successive calls give different blocks.
Block random_block(std::mt19937_64& rng) {
    Block b;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(rng());
    return b;
}

void expect_schedule_matches_reference(const Block& key) {
    SCOPED_TRACE("key " + vectors::hex(key));
    const KeySchedule ks = schedule_of(key);
    const auto expected = reference::round_keys(key);
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(round_key_bits(ks.round[r]), expected[r]) << "K" << r + 1;
        // round_key_bits drops the two low bits of every byte, so the comparison above cannot see
        // them; they must be zero as well.
        EXPECT_EQ((ks.round[r].odd | ks.round[r].even) & 0x03030303u, 0u) << "K" << r + 1;
    }
}

TEST(KeySchedule, EverySingleBitKeyMatchesTextbook) {
    for (int bit = 0; bit < 64; ++bit) {
        Block key{};
        // Bit 0 is the top bit of the first byte: bit = 10 sets 0x20 in byte 1. With a single bit
        // set, a misplaced entry in the key permutations shows up in the rounds that use it.
        key[bit / 8] = static_cast<std::uint8_t>(0x80 >> bit % 8);
        expect_schedule_matches_reference(key);
    }
}

TEST(KeySchedule, RandomKeysMatchTextbook) {
    std::cout << "seed " << kSeed << "\n";
    std::mt19937_64 rng(kSeed);
    for (int i = 0; i < 2000; ++i) expect_schedule_matches_reference(random_block(rng));
}

// The table-driven keysched against the bit-by-bit definition, word for word.
void expect_schedule_matches_bitwise(const Block& key) {
    const KeySchedule ks = schedule_of(key);
    const auto expected = reference::packed_schedule(key);
    for (int r = 0; r < 16; ++r) {
        // Compares the packed words directly, without round_key_bits in between. ASSERT_EQ leaves
        // only this helper, so the calling loop still goes on to the next key.
        ASSERT_EQ(ks.round[r].odd, expected[r].odd) << "key " << vectors::hex(key) << " K" << r + 1;
        ASSERT_EQ(ks.round[r].even, expected[r].even) << "key " << vectors::hex(key) << " K" << r + 1;
    }
}

TEST(KeySchedule, MatchesBitwiseDefinition) {
    for (int bit = 0; bit < 64; ++bit) {
        Block key{};
        key[bit / 8] = static_cast<std::uint8_t>(0x80 >> bit % 8);
        expect_schedule_matches_bitwise(key);
        for (auto& byte : key) byte = static_cast<std::uint8_t>(~byte);  // every bit but one
        expect_schedule_matches_bitwise(key);
    }
    std::cout << "seed " << kSeed + 5 << "\n";
    std::mt19937_64 rng(kSeed + 5);
    for (int i = 0; i < 100000; ++i) expect_schedule_matches_bitwise(random_block(rng));
}

TEST(KeySchedule, OnlyParityBitsAreIgnored) {
    std::mt19937_64 rng(kSeed + 1);
    const Block key = random_block(rng);
    const KeySchedule base = schedule_of(key);
    for (int bit = 0; bit < 64; ++bit) {
        Block flipped = key;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> bit % 8);
        const KeySchedule ks = schedule_of(flipped);
        const bool same = std::memcmp(&ks, &base, sizeof ks) == 0;
        // The last bit of each byte is the parity bit, so exactly eight of the 64 flips may leave
        // the schedule unchanged. bit = 7 flips 0x01 in byte 0 and is reported as bit 8, the
        // standard's numbering.
        EXPECT_EQ(same, bit % 8 == 7) << "bit " << bit + 1;
    }
}

TEST(KeySchedule, ExtremeKeys) {
    const KeySchedule zero = schedule_of(Block{});
    const KeySchedule ones = schedule_of(vectors::block("ffffffffffffffff"));
    for (const auto& k : zero.round) EXPECT_EQ(k.odd | k.even, 0u);
    for (const auto& k : ones.round) {
        // Every six-bit group is 0x3f, which shifted up by two is 0xfc in each byte.
        EXPECT_EQ(k.odd, 0xfcfcfcfcu);
        EXPECT_EQ(k.even, 0xfcfcfcfcu);
    }
}

// Weak keys give sixteen equal round keys; the keys of a semi-weak pair give reversed schedules.
TEST(KeySchedule, WeakAndSemiWeakStructure) {
    for (const char* weak : {"0101010101010101", "fefefefefefefefe", "1f1f1f1f0e0e0e0e", "e0e0e0e0f1f1f1f1"}) {
        SCOPED_TRACE(weak);
        const KeySchedule ks = schedule_of(vectors::block(weak));
        for (const auto& k : ks.round) {
            EXPECT_EQ(k.odd, ks.round[0].odd);
            EXPECT_EQ(k.even, ks.round[0].even);
        }
    }
    const char* pairs[][2] = {{"01fe01fe01fe01fe", "fe01fe01fe01fe01"}, {"1fe01fe00ef10ef1", "e01fe01ff10ef10e"},
                              {"01e001e001f101f1", "e001e001f101f101"}, {"1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e"},
                              {"011f011f010e010e", "1f011f010e010e01"}, {"e0fee0fef1fef1fe", "fee0fee0fef1fef1"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair[0]) + " / " + pair[1]);
        const KeySchedule a = schedule_of(vectors::block(pair[0]));
        const KeySchedule b = schedule_of(vectors::block(pair[1]));
        for (int r = 0; r < 16; ++r) {
            // Decryption uses the round keys in reverse order, so this equality means that
            // encrypting under one key of the pair decrypts under the other.
            EXPECT_EQ(a.round[r].odd, b.round[15 - r].odd);
            EXPECT_EQ(a.round[r].even, b.round[15 - r].even);
        }
    }
}

// One key in hex with the result keycheck must return; why is only printed when a check fails.
struct ScreeningCase {
    const char* key;
    std::int32_t expected;
    const char* why;
};

TEST(KeyCheck, ScreensExactlyTheWeakAndSemiWeakKeys) {
    const ScreeningCase cases[] = {
        {"0101010101010101", KEY_WEAK, "weak"},
        {"fefefefefefefefe", KEY_WEAK, "weak"},
        {"1f1f1f1f0e0e0e0e", KEY_WEAK, "weak: C all zeros, D all ones"},
        {"e0e0e0e0f1f1f1f1", KEY_WEAK, "weak: C all ones, D all zeros"},
        {"1f1f1f1f1f1f1f1f", KEY_OK, "not weak: C and D are not constant"},
        {"e0e0e0e0e0e0e0e0", KEY_OK, "not weak: C and D are not constant"},
        {"01fe01fe01fe01fe", KEY_SEMIWEAK, "semi-weak"},
        {"fe01fe01fe01fe01", KEY_SEMIWEAK, "semi-weak"},
        {"1fe01fe00ef10ef1", KEY_SEMIWEAK, "semi-weak"},
        {"e01fe01ff10ef10e", KEY_SEMIWEAK, "semi-weak"},
        {"01e001e001f101f1", KEY_SEMIWEAK, "semi-weak"},
        {"e001e001f101f101", KEY_SEMIWEAK, "semi-weak"},
        {"1ffe1ffe0efe0efe", KEY_SEMIWEAK, "semi-weak"},
        {"fe1ffe1ffe0efe0e", KEY_SEMIWEAK, "semi-weak"},
        {"011f011f010e010e", KEY_SEMIWEAK, "semi-weak"},
        {"1f011f010e010e01", KEY_SEMIWEAK, "semi-weak"},
        {"e0fee0fef1fef1fe", KEY_SEMIWEAK, "semi-weak"},
        {"fee0fee0fef1fef1", KEY_SEMIWEAK, "semi-weak"},
        {"0000000000000000", KEY_OK, "same schedule as a weak key, but parity bits differ"},
        {"ffffffffffffffff", KEY_OK, "same schedule as a weak key, but parity bits differ"},
        {"00fe00fe00fe00fe", KEY_OK, "semi-weak entry with its parity bits cleared"},
        {"0101010101010100", KEY_OK, "weak key with one parity bit changed"},
        {"0123456789abcdef", KEY_OK, "ordinary"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(talvern::keycheck(vectors::block(c.key).data()), c.expected) << c.key << ": " << c.why;
        // and the table agrees with the structural definition of weak and semi-weak keys
        EXPECT_EQ(reference::screen(vectors::block(c.key)), c.expected) << c.key << ": " << c.why;
    }
}

// The transform against the textbook, both directions, in place and at every alignment.
TEST(BlockTransform, RandomKeysAndBlocksMatchTextbook) {
    std::cout << "seed " << kSeed + 2 << "\n";
    std::mt19937_64 rng(kSeed + 2);
    for (int i = 0; i < 3000; ++i) {
        const Block key = random_block(rng), in = random_block(rng);
        const KeySchedule ks = schedule_of(key);
        const int offset = i % 8;
        // The largest offset is 7, so the block ends at byte 15 at most. The buffer itself is
        // aligned to 8, which makes offset the true misalignment.
        alignas(8) std::uint8_t buffer[16];
        std::memcpy(buffer + offset, in.data(), 8);
        talvern::blockencode(buffer + offset, buffer + offset, ks);
        ASSERT_EQ(vectors::hex(buffer + offset, 8), vectors::hex(reference::encrypt(key, in)))
            << "key " << vectors::hex(key) << " in " << vectors::hex(in);
        // The buffer now holds the ciphertext, so the input is loaded again. Decoding the random
        // input rather than that ciphertext checks decryption against the reference by itself; a
        // round trip would let matching errors cancel out.
        std::memcpy(buffer + offset, in.data(), 8);
        talvern::blockdecode(buffer + offset, buffer + offset, ks);
        ASSERT_EQ(vectors::hex(buffer + offset, 8), vectors::hex(reference::decrypt(key, in)))
            << "key " << vectors::hex(key) << " in " << vectors::hex(in);
    }
}

// Also sets the two low bits of each byte, which keysched leaves zero.
KeySchedule random_words(std::mt19937_64& rng) {
    KeySchedule ks;
    for (auto& k : ks.round) {
        k.odd = static_cast<std::uint32_t>(rng());
        k.even = static_cast<std::uint32_t>(rng());
    }
    return ks;
}

Block encode(const Block& in, const KeySchedule& ks) {
    Block out;
    talvern::blockencode(in.data(), out.data(), ks);
    return out;
}

Block decode(const Block& in, const KeySchedule& ks) {
    Block out;
    talvern::blockdecode(in.data(), out.data(), ks);
    return out;
}

Block complement(Block b) {
    for (auto& byte : b) byte = static_cast<std::uint8_t>(~byte);
    return b;
}

// Words no key produces: the transforms still invert each other, the two low bits of every key byte
// have no effect, and complementing input and every six-bit key group complements the output.
TEST(BlockTransform, ArbitraryScheduleWords) {
    std::mt19937_64 rng(kSeed + 3);
    for (int i = 0; i < 500; ++i) {
        const KeySchedule ks = random_words(rng);
        const Block in = random_block(rng);
        // A Feistel network undoes itself when the same round keys are applied in reverse,
        // whatever their values.
        EXPECT_EQ(decode(encode(in, ks), ks), in);
        EXPECT_EQ(encode(decode(in, ks), ks), in);

        KeySchedule low = ks, inverted = ks;
        for (auto& k : low.round) {
            k.odd ^= 0x03030303u;
            // From the top byte down this flips bit 0, bit 1, both and neither, so the low bits
            // are also tried separately.
            k.even ^= 0x01020300u;
        }
        for (auto& k : inverted.round) {
            // 0xfc covers the six key bits of each byte and leaves the two unused ones alone.
            k.odd ^= 0xfcfcfcfcu;
            k.even ^= 0xfcfcfcfcu;
        }
        EXPECT_EQ(encode(in, low), encode(in, ks));
        EXPECT_EQ(decode(in, low), decode(in, ks));
        // Complementing both the expanded half block and the round key cancels in their XOR, so
        // the S-boxes see the same input and the round function's output is unchanged; only the
        // halves carry the complement through.
        EXPECT_EQ(encode(complement(in), inverted), complement(encode(in, ks)));
        EXPECT_EQ(decode(complement(in), inverted), complement(decode(in, ks)));
    }
}

// The key state before any set-up: DES under a key whose 56 key bits are zero, self-inverse.
TEST(BlockTransform, AllZeroSchedule) {
    const KeySchedule zero{};
    EXPECT_EQ(encode(Block{}, zero), vectors::block("8ca64de9c1b123a7"));
    std::mt19937_64 rng(kSeed + 4);
    const Block in = random_block(rng);
    // With all round keys equal, reversing their order changes nothing, so encoding and decoding
    // are the same function and applying it twice gives the input back.
    EXPECT_EQ(encode(in, zero), decode(in, zero));
    EXPECT_EQ(encode(encode(in, zero), zero), in);
}

}  // namespace
