// The exported single-key operations: published known answers and the properties callers rely on.
// Each test runs in a process of its own (gtest_discover_tests), so the one key state starts at zero.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "api_support.h"
#include "reference_des.h"
#include "talvern.h"
#include "vectors.h"

namespace {

using vectors::Block;
using vectors::Bytes;

// The ecb_ helpers run one block and the _message helpers run whole messages, all under whatever
// key the last desinit left in the library's state, so a test must call desinit first.
Block ecb_encode(const Block& in) { return api::block_call(ecbencode, in); }
Block ecb_decode(const Block& in) { return api::block_call(ecbdecode, in); }
// An empty iv makes api::message run ECB without a word, so iv must hold a full block here.
Bytes cbc_message(bool encrypt, const Bytes& iv, const Bytes& in) { return api::message(api::kSingle, encrypt, iv, in); }
Bytes ecb_message(bool encrypt, const Bytes& in) { return api::message(api::kSingle, encrypt, {}, in); }

// FIPS 81, Appendix B: "Now is the time for all " under 0123456789abcdef.
TEST(KnownAnswers, Fips81Examples) {
    const Block key = vectors::block("0123456789abcdef");
    const Bytes plain = vectors::bytes("4e6f772069732074 68652074696d6520 666f7220616c6c20");
    const Bytes iv = vectors::bytes("1234567890abcdef");
    const Bytes ecb = vectors::bytes("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53");
    const Bytes cbc = vectors::bytes("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6");
    // One desinit serves all four messages: both directions read the same key state, and the CBC
    // chain is carried by api::message.
    EXPECT_EQ(desinit(key.data()), KEY_OK);
    EXPECT_EQ(ecb_message(true, plain), ecb);
    EXPECT_EQ(ecb_message(false, ecb), plain);
    EXPECT_EQ(cbc_message(true, iv, plain), cbc);
    EXPECT_EQ(cbc_message(false, iv, cbc), plain);
}

// Every record of the NIST CAVP files whose three keys are equal, i.e. single DES.
class CavpSingleKey : public testing::TestWithParam<const char*> {};

TEST_P(CavpSingleKey, EveryRecord) {
    SKIP_WITHOUT_VECTORS();
    const std::string name = GetParam();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "TCBCMMT1.rsp" gives 0, "TECBMMT1.rsp" gives npos.
    const bool cbc = name.rfind("TCBC", 0) == 0;
    const auto records = vectors::read_rsp(name);
    // Without this, a file that yields no records would pass with nothing checked.
    ASSERT_FALSE(records.empty());
    int passed = 0;
    for (const auto& r : records) {
        SCOPED_TRACE(name + (r.encrypt ? " ENCRYPT" : " DECRYPT") + " COUNT " + std::to_string(r.count));
        // Encrypt-decrypt-encrypt under one key thrice collapses to a single encryption, which is
        // why desinit can answer these triple-DES records. A record with differing keys ends the
        // test at once.
        ASSERT_EQ(r.key1, r.key2);
        ASSERT_EQ(r.key1, r.key3);
        // The screening result is ignored: a weak key is installed like any other, as the SetUp
        // tests check.
        desinit(r.key1.data());
        const Bytes out = cbc ? cbc_message(r.encrypt, r.iv, r.input) : ecb_message(r.encrypt, r.input);
        // A mismatch prints as hex and the loop goes on to the next record, so one run shows every
        // failing COUNT.
        EXPECT_EQ(vectors::hex(out.data(), out.size()), vectors::hex(r.output.data(), r.output.size()));
        passed += out == r.output;
    }
    RecordProperty("records_passed", passed);
    std::printf("%s: %d of %zu records passed\n", name.c_str(), passed, records.size());
}

INSTANTIATE_TEST_SUITE_P(Files, CavpSingleKey,
                         testing::Values("TECBvartext.rsp", "TECBinvperm.rsp", "TECBvarkey.rsp",
                                         "TECBpermop.rsp", "TECBsubtab.rsp", "TCBCvartext.rsp",
                                         "TCBCinvperm.rsp", "TCBCvarkey.rsp", "TCBCpermop.rsp",
                                         "TCBCsubtab.rsp", "TECBMMT1.rsp", "TCBCMMT1.rsp"),
                         [](const auto& info) {
                             // gtest parameter names may not contain a dot: "TECBvartext.rsp"
                             // becomes "TECBvartext".
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

TEST(SetUp, ReturnsScreeningAndInstallsEveryKey) {
    const struct {
        const char* key;
        std::int32_t expected;
    } cases[] = {{"0123456789abcdef", KEY_OK}, {"e0e0e0e0f1f1f1f1", KEY_WEAK}, {"1fe01fe00ef10ef1", KEY_SEMIWEAK}};
    const Block plain = vectors::block("4e6f772069732074");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Block key = vectors::block(c.key);
        EXPECT_EQ(desinit(key.data()), c.expected);
        EXPECT_EQ(desinit(key.data()), c.expected);  // the same whatever the state held
        // KEY_WEAK and KEY_SEMIWEAK are warnings, not refusals: the block must still match the
        // reference under that very key.
        EXPECT_EQ(ecb_encode(plain), reference::encrypt(key, plain));
    }
}

// A second desinit leaves no trace of the first, and the caller's key buffer is not kept.
TEST(SetUp, LaterKeyReplacesEarlierAndKeyBufferIsNotKept) {
    const Block plain = vectors::block("0011223344556677");
    Block key = vectors::block("133457799bbcdff1");
    desinit(key.data());
    const Block second = vectors::block("0e329232ea6d0d73");
    // Reusing the same buffer means the second desinit sees a known address with new contents, so
    // a schedule cached by pointer would show.
    key = second;
    desinit(key.data());
    // Overwritten before any block call: had the library kept the pointer, the results below would
    // come from the 0x55 key.
    key.fill(0x55);
    EXPECT_EQ(ecb_encode(plain), reference::encrypt(second, plain));
    EXPECT_EQ(ecb_decode(plain), reference::decrypt(second, plain));
}

TEST(SetUp, ParityBitsNeverMatter) {
    // The fixed seed gives the same 50 cases on every run.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 50; ++i) {
        Block key, plain;
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        desinit(key.data());
        const Block expected = ecb_encode(plain);
        // DES ignores bit 0 of each key byte. Each is flipped or left at random: 0x13 stays or
        // becomes 0x12.
        for (auto& b : key) b ^= static_cast<std::uint8_t>(rng() & 1);
        desinit(key.data());
        EXPECT_EQ(ecb_encode(plain), expected);
    }
}

// E_~k(~p) = ~E_k(p), through the exported calls.
TEST(Properties, Complementation) {
    const Block key = vectors::block("0123456789abcdef"), plain = vectors::block("4e6f772069732074");
    Block nkey, nplain;
    for (int i = 0; i < 8; ++i) {
        // ~ works on a promoted int, so ~0x01 is -2; the cast brings it back to 0xfe. The
        // comparison below needs the same cast.
        nkey[i] = static_cast<std::uint8_t>(~key[i]);
        nplain[i] = static_cast<std::uint8_t>(~plain[i]);
    }
    desinit(key.data());
    // Taken before the next desinit, which replaces the only key state.
    const Block c = ecb_encode(plain);
    desinit(nkey.data());
    const Block nc = ecb_encode(nplain);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(nc[i], static_cast<std::uint8_t>(~c[i]));
}

TEST(Properties, CbcRoundTripAndRelationToEcb) {
    const Block key = vectors::block("8001010101010101");
    const Bytes iv = vectors::bytes("0102030405060708");
    desinit(key.data());
    Bytes message(8 * 37);
    // The bytes wrap modulo 256 (i = 36 gives 255, i = 37 gives 6) and repeat after 32 blocks, so
    // the last five blocks equal the first five.
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Bytes cipher = cbc_message(true, iv, message);
    EXPECT_EQ(cbc_message(false, iv, cipher), message);
    // XOR with a zero chaining block changes nothing, so CBC must equal ECB. This catches an error
    // that both directions share and that the round trip would cancel out.
    const Block zero{}, first = vectors::block("0f1e2d3c4b5a6978");
    EXPECT_EQ(api::block_call(cbcencode, zero, first), ecb_encode(first));
    EXPECT_EQ(api::block_call(cbcdecode, zero, first), ecb_decode(first));
}

}  // namespace
