// The three-key operations: NIST known answers, the textbook TDEA, the relations between the key
// forms, screening of three keys, and every storage layout of all eight block operations.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>

#include "api_support.h"
#include "reference_des.h"
#include "talvern.h"
#include "vectors.h"

namespace {

using vectors::Block;
using vectors::Bytes;

// Joins the keys in the order k1, k2, k3 and returns the screening result of des3init. If the
// library still read the buffer afterwards, it would work with the 0x5a filler and the comparisons
// would fail.
std::int32_t set_keys(const Block& k1, const Block& k2, const Block& k3) {
    unsigned char keys[24];
    std::memcpy(keys, k1.data(), 8);
    std::memcpy(keys + 8, k2.data(), 8);
    std::memcpy(keys + 16, k3.data(), 8);
    const std::int32_t result = des3init(keys);
    std::memset(keys, 0x5a, sizeof keys);  // the library must not keep the caller's buffer
    return result;
}

// Takes the low byte of eight successive draws. Parity is not adjusted, so keys made this way may
// have bytes of either parity.
Block random_block(std::mt19937_64& rng) {
    Block b;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(rng());
    return b;
}

class CavpThreeKey : public testing::TestWithParam<const char*> {};

// Runs once for each file name in the list below. Keys are loaded afresh for each record, and the
// screening result is dropped because a record states only the cipher output.
TEST_P(CavpThreeKey, EveryRecord) {
    SKIP_WITHOUT_VECTORS();
    const std::string name = GetParam();
    const auto records = vectors::read_rsp(name);
    // An unreadable or empty file would otherwise leave the loop with nothing to check.
    ASSERT_FALSE(records.empty());
    int passed = 0;
    for (const auto& r : records) {
        SCOPED_TRACE(name + (r.encrypt ? " ENCRYPT" : " DECRYPT") + " COUNT " + std::to_string(r.count));
        set_keys(r.key1, r.key2, r.key3);
        const Bytes out = api::message(api::kTriple, r.encrypt, r.iv, r.input);
        // Comparing hex strings makes a mismatch readable in the log. EXPECT lets the remaining
        // records run, and the next line counts the same comparison for the printed summary.
        EXPECT_EQ(vectors::hex(out.data(), out.size()), vectors::hex(r.output.data(), r.output.size()));
        passed += out == r.output;
    }
    std::printf("%s: %d of %zu records passed\n", name.c_str(), passed, records.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, CavpThreeKey,
    testing::Values("TECBvartext.rsp", "TECBinvperm.rsp", "TECBvarkey.rsp", "TECBpermop.rsp", "TECBsubtab.rsp",
                    "TCBCvartext.rsp", "TCBCinvperm.rsp", "TCBCvarkey.rsp", "TCBCpermop.rsp", "TCBCsubtab.rsp",
                    "TECBMMT1.rsp", "TECBMMT2.rsp", "TECBMMT3.rsp", "TCBCMMT1.rsp", "TCBCMMT2.rsp", "TCBCMMT3.rsp"),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the extension is cut off at
        // the dot: TECBvartext.rsp becomes TECBvartext.
        std::string n = info.param;
        return n.substr(0, n.find('.'));
    });

// NIST's TDES ECB and CBC examples, three keys and two keys (K3 = K1), both directions.
TEST(KnownAnswers, NistTdesExamples) {
    SKIP_WITHOUT_VECTORS();
    int cases = 0;
    for (const char* file : {"TDES_ECB.txt", "TDES_CBC.txt"}) {
        for (const auto& e : vectors::read_example(file)) {
            SCOPED_TRACE(std::string(file) + ": " + e.title + " key3 " + vectors::hex(e.key3));
            // The reader appends a value line by line, so a missed line shows up here as a wrong
            // length. The examples are four blocks long.
            ASSERT_EQ(e.plaintext.size(), 32u);
            ASSERT_EQ(e.ciphertext.size(), 32u);
            // The call below passes the IV but no separate mode, so an ECB case must have no IV
            // and a CBC case must have one.
            ASSERT_EQ(e.iv.empty(), !e.cbc);
            set_keys(e.key1, e.key2, e.key3);
            const Bytes& in = e.encrypt ? e.plaintext : e.ciphertext;
            const Bytes& expected = e.encrypt ? e.ciphertext : e.plaintext;
            EXPECT_EQ(api::message(api::kTriple, e.encrypt, e.iv, in), expected);
            ++cases;
        }
    }
    // Two files, two key sets and two directions make 8. The count also catches a reader that
    // finds no headings, which would leave the loops empty.
    EXPECT_EQ(cases, 8);
}

// NIST SP 800-67 Rev. 1 example: "The qufck brown fox jump" under three keys.
TEST(KnownAnswers, Sp800_67Example) {
    set_keys(vectors::block("0123456789abcdef"), vectors::block("23456789abcdef01"), vectors::block("456789abcdef0123"));
    const Bytes plain = vectors::bytes("5468652071756663 6b2062726f776e20 666f78206a756d70");
    const Bytes cipher = vectors::bytes("a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900");
    EXPECT_EQ(api::message(api::kTriple, true, {}, plain), cipher);
    EXPECT_EQ(api::message(api::kTriple, false, {}, cipher), plain);
}

// Keying options 1 (three keys), 2 (K3 = K1) and 3 (all equal) against the textbook TDEA.
TEST(Differential, KeyingOptionsMatchTextbook) {
    // A fixed seed makes a failing iteration repeatable. It is printed in decimal, as 15845.
    constexpr std::uint64_t seed = 0x3de5;
    std::cout << "seed " << seed << "\n";
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 600; ++i) {
        // All three keys are drawn even when the next lines replace some of them, so each
        // iteration uses up the same number of random values whichever keying option it tests.
        Block k1 = random_block(rng), k2 = random_block(rng), k3 = random_block(rng);
        // The remainder of i picks the option: 0 keeps three independent keys, 1 makes the third
        // equal to the first, 2 makes all three equal. Each gets 200 of the 600 iterations.
        if (i % 3 == 1) k3 = k1;
        if (i % 3 == 2) k2 = k3 = k1;
        const Block in = random_block(rng), chain = random_block(rng);
        set_keys(k1, k2, k3);
        SCOPED_TRACE("keys " + vectors::hex(k1) + " " + vectors::hex(k2) + " " + vectors::hex(k3));
        // The textbook has no CBC of its own, so the chaining is done here: encryption takes in ^
        // chain as its input, while decryption XORs the chain into its result.
        Block x = in;
        for (int j = 0; j < 8; ++j) x[j] ^= chain[j];
        Block y = reference::decrypt3(k1, k2, k3, in);
        for (int j = 0; j < 8; ++j) y[j] ^= chain[j];
        ASSERT_EQ(api::block_call(ecb3encode, in), reference::encrypt3(k1, k2, k3, in));
        ASSERT_EQ(api::block_call(ecb3decode, in), reference::decrypt3(k1, k2, k3, in));
        ASSERT_EQ(api::block_call(cbc3encode, chain, in), reference::encrypt3(k1, k2, k3, x));
        ASSERT_EQ(api::block_call(cbc3decode, chain, in), y);
    }
}

// Each three-key operation against the single-key one under `single`, for all four operations.
void expect_triple_equals_single(const Block& single, const char* why) {
    SCOPED_TRACE(why);
    const Block in = vectors::block("6bc1bee22e409f96"), chain = vectors::block("f69f2445df4f9b17");
    Block expected[4], triple[4];
    triple[0] = api::block_call(ecb3encode, in);
    triple[1] = api::block_call(ecb3decode, in);
    triple[2] = api::block_call(cbc3encode, chain, in);
    triple[3] = api::block_call(cbc3decode, chain, in);
    desinit(single.data());  // replaces k1 only; the triple results were taken first
    expected[0] = api::block_call(ecbencode, in);
    expected[1] = api::block_call(ecbdecode, in);
    expected[2] = api::block_call(cbcencode, chain, in);
    expected[3] = api::block_call(cbcdecode, chain, in);
    // Indexes run ECB encode, ECB decode, CBC encode, CBC decode in both arrays, so the number in
    // a failure message names the operation.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vectors::hex(triple[i]), vectors::hex(expected[i])) << "operation " << i;
}

TEST(Relations, EqualKeysReduceToSingleDes) {
    const Block a = vectors::block("0123456789abcdef"), b = vectors::block("fedcba9876543210"),
                c = vectors::block("89abcdef01234567");
    // Adjacent stages under the same key cancel, since one encrypts and the other decrypts. With
    // key 1 = key 2 only the stage under key 3 is left, and with key 2 = key 3 only the one under
    // key 1.
    const struct {
        Block k1, k2, k3, single;
        const char* why;
    } cases[] = {
        {a, a, a, a, "all keys equal: single DES under that key"},
        {a, b, b, a, "key 2 = key 3: single DES under key 1"},
        {b, b, c, c, "key 1 = key 2: single DES under key 3"},
    };
    // This c is the table row and hides the Block c declared above.
    for (const auto& c : cases) {
        EXPECT_EQ(set_keys(c.k1, c.k2, c.k3), KEY_OK);
        expect_triple_equals_single(c.single, c.why);
    }
}

TEST(Relations, SingleKeyOperationsUseKeyOne) {
    const Block k1 = vectors::block("133457799bbcdff1"), plain = vectors::block("0123456789abcdef");
    // The three keys differ, so a single-key operation that picked up key 2 or key 3 would give
    // another result.
    set_keys(k1, vectors::block("0e329232ea6d0d73"), vectors::block("4a1e2d3c5b6a7988"));
    EXPECT_EQ(api::block_call(ecbencode, plain), reference::encrypt(k1, plain));
    EXPECT_EQ(api::block_call(ecbdecode, plain), reference::decrypt(k1, plain));
}

// desinit after des3init replaces k1 alone: the three-key operations see the new key 1 with the old 2 and 3.
TEST(Relations, DesinitAfterDes3initReplacesKeyOneOnly) {
    const Block k2 = vectors::block("0e329232ea6d0d73"), k3 = vectors::block("4a1e2d3c5b6a7988");
    const Block new_k1 = vectors::block("8001010101010101"), plain = vectors::block("0123456789abcdef");
    set_keys(vectors::block("133457799bbcdff1"), k2, k3);
    desinit(new_k1.data());
    // Keys 2 and 3 are expected from the earlier des3init. A desinit that cleared or replaced them
    // would fail both comparisons.
    EXPECT_EQ(api::block_call(ecb3encode, plain), reference::encrypt3(new_k1, k2, k3, plain));
    EXPECT_EQ(api::block_call(ecb3decode, plain), reference::decrypt3(new_k1, k2, k3, plain));
}

TEST(SetUp, ScreeningOfThreeKeysInEveryPosition) {
    const Block ok = vectors::block("0123456789abcdef"), ok2 = vectors::block("23456789abcdef01");
    // Seven ones in each byte of the first key make both schedule halves constant. The second key
    // has an alternating half, which makes it semi-weak.
    const Block weak = vectors::block("fefefefefefefefe"), semi = vectors::block("e001e001f101f101");
    const Block plain = vectors::block("4e6f772069732074");
    const struct {
        Block k1, k2, k3;
        // The expected value combines what was found and does not count it: 1 for weak, 2 for
        // semi-weak, 3 when both kinds occur. Three weak keys still give 1.
        std::int32_t expected;
    } cases[] = {
        {ok, ok2, ok, 0},        {weak, ok, ok2, 1},   {ok, weak, ok2, 1},   {ok, ok2, weak, 1},
        {weak, weak, weak, 1},   {semi, ok, ok2, 2},   {ok, semi, ok2, 2},   {ok, ok2, semi, 2},
        {weak, semi, ok, 3},     {ok, weak, semi, 3},  {semi, ok, weak, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vectors::hex(c.k1) + " " + vectors::hex(c.k2) + " " + vectors::hex(c.k3));
        EXPECT_EQ(set_keys(c.k1, c.k2, c.k3), c.expected);
        // installed whatever the screening said
        EXPECT_EQ(api::block_call(ecb3encode, plain), reference::encrypt3(c.k1, c.k2, c.k3, plain));
    }
}

// All eight block operations, at every start offset 0..7 with separate blocks, with out == in and
// (CBC) out == chain: the same result every time, and the inputs untouched.
struct Operation {
    const char* name;
    // Exactly one of the two pointers is set in each table row, and the lambda below uses ecb
    // being null as the sign that the row is a CBC operation.
    api::Ecb ecb;
    api::Cbc cbc;
};

TEST(Layouts, EveryOperationOffsetAndAliasing) {
    const Block k1 = vectors::block("3b3898371520f75e"), k2 = vectors::block("922fb510c71f436e"),
                k3 = vectors::block("3b3898371520f75e");
    set_keys(k1, k2, k3);
    const Block chain = vectors::block("f69f2445df4f9b17"), in = vectors::block("6bc1bee22e409f96");
    const Operation ops[] = {{"ecbencode", ecbencode, nullptr},  {"ecbdecode", ecbdecode, nullptr},
                             {"cbcencode", nullptr, cbcencode},  {"cbcdecode", nullptr, cbcdecode},
                             {"ecb3encode", ecb3encode, nullptr}, {"ecb3decode", ecb3decode, nullptr},
                             {"cbc3encode", nullptr, cbc3encode}, {"cbc3decode", nullptr, cbc3decode}};
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        // Gives both signatures one argument order: chain, output, input. The ECB operations
        // ignore the chain.
        auto run = [&](const unsigned char* c, unsigned char* o, const unsigned char* i) {
            return op.ecb ? op.ecb(o, i) : op.cbc(c, o, i);
        };
        Block expected;
        // The expected block comes from the library itself, on separate blocks. This test
        // therefore shows that results do not depend on the layout; correctness against the
        // textbook is checked elsewhere in the suite.
        ASSERT_EQ(run(chain.data(), expected.data(), in.data()), 0);
        for (int offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            // Sized for the largest offset. At 7 the chain takes bytes 7 to 14, the output 15 to
            // 22 and the input 31 to 38, so the three blocks stay apart and inside the buffer.
            unsigned char buffer[40];
            unsigned char *c = buffer + offset, *o = buffer + 8 + offset, *i = buffer + 24 + offset;
            std::memcpy(c, chain.data(), 8);
            std::memcpy(i, in.data(), 8);
            EXPECT_EQ(run(c, o, i), 0);
            EXPECT_EQ(vectors::hex(o, 8), vectors::hex(expected));
            EXPECT_EQ(vectors::hex(i, 8), vectors::hex(in)) << "input changed";
            EXPECT_EQ(vectors::hex(c, 8), vectors::hex(chain)) << "chain changed";
            // Overwrites the input, so it has to come after the check that the input was left
            // unchanged.
            EXPECT_EQ(run(c, i, i), 0);
            EXPECT_EQ(vectors::hex(i, 8), vectors::hex(expected)) << "out == in";
            if (op.cbc) {
                // The in-place call replaced the input, so it is restored first. Writing over the
                // chain comes last because it destroys c, which is copied in again for the next
                // offset.
                std::memcpy(i, in.data(), 8);
                EXPECT_EQ(run(c, c, i), 0);
                EXPECT_EQ(vectors::hex(c, 8), vectors::hex(expected)) << "out == chain";
            }
        }
    }
}

TEST(Properties, TripleCbcRoundTrip) {
    std::mt19937_64 rng(5);
    // Which key receives which draw does not matter, since the round trip must hold for any three
    // keys.
    set_keys(random_block(rng), random_block(rng), random_block(rng));
    const Bytes iv = vectors::bytes("0102030405060708");
    // 29 blocks, or 232 bytes, so the chain passes through many blocks in each direction.
    Bytes message(8 * 29);
    for (auto& b : message) b = static_cast<std::uint8_t>(rng());
    const Bytes cipher = api::message(api::kTriple, true, iv, message);
    EXPECT_EQ(api::message(api::kTriple, false, iv, cipher), message);
    // XOR with a zero chain changes nothing, so one CBC block must equal the ECB result in both
    // directions.
    const Block zero{}, first = random_block(rng);
    EXPECT_EQ(api::block_call(cbc3encode, zero, first), api::block_call(ecb3encode, first));
    EXPECT_EQ(api::block_call(cbc3decode, zero, first), api::block_call(ecb3decode, first));
}

}  // namespace
