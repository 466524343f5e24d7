// The exported single-key operations: published known answers and the properties callers rely on.
// Each test runs in a process of its own (gtest_discover_tests), so the one key state starts at zero.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "reference_des.h"
#include "talvern.h"
#include "vectors.h"

namespace {

using vectors::Block;
using vectors::Bytes;

Block ecb_encode(const Block& in) {
    Block out;
    EXPECT_EQ(ecbencode(out.data(), in.data()), 0);
    return out;
}

Block ecb_decode(const Block& in) {
    Block out;
    EXPECT_EQ(ecbdecode(out.data(), in.data()), 0);
    return out;
}

Block cbc_encode(const Block& chain, const Block& in) {
    Block out;
    EXPECT_EQ(cbcencode(chain.data(), out.data(), in.data()), 0);
    return out;
}

Block cbc_decode(const Block& chain, const Block& in) {
    Block out;
    EXPECT_EQ(cbcdecode(chain.data(), out.data(), in.data()), 0);
    return out;
}

// A message of whole blocks in CBC, carrying the chaining block as a caller must: the output when
// encrypting, the input when decrypting.
Bytes cbc_message(bool encrypt, const Bytes& iv, const Bytes& in) {
    Bytes out(in.size());
    Bytes chain = iv;
    for (std::size_t i = 0; i + 8 <= in.size(); i += 8) {
        if (encrypt) {
            cbcencode(chain.data(), &out[i], &in[i]);
            chain.assign(&out[i], &out[i] + 8);
        } else {
            cbcdecode(chain.data(), &out[i], &in[i]);
            chain.assign(&in[i], &in[i] + 8);
        }
    }
    return out;
}

Bytes ecb_message(bool encrypt, const Bytes& in) {
    Bytes out(in.size());
    for (std::size_t i = 0; i + 8 <= in.size(); i += 8)
        encrypt ? ecbencode(&out[i], &in[i]) : ecbdecode(&out[i], &in[i]);
    return out;
}

// FIPS 81, Appendix B: "Now is the time for all " under 0123456789abcdef.
TEST(KnownAnswers, Fips81Examples) {
    const Block key = vectors::block("0123456789abcdef");
    const Bytes plain = vectors::bytes("4e6f772069732074 68652074696d6520 666f7220616c6c20");
    const Bytes iv = vectors::bytes("1234567890abcdef");
    const Bytes ecb = vectors::bytes("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53");
    const Bytes cbc = vectors::bytes("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6");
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
    const bool cbc = name.rfind("TCBC", 0) == 0;
    const auto records = vectors::read_rsp(name);
    ASSERT_FALSE(records.empty());
    int passed = 0;
    for (const auto& r : records) {
        SCOPED_TRACE(name + (r.encrypt ? " ENCRYPT" : " DECRYPT") + " COUNT " + std::to_string(r.count));
        ASSERT_EQ(r.key1, r.key2);
        ASSERT_EQ(r.key1, r.key3);
        desinit(r.key1.data());
        const Bytes out = cbc ? cbc_message(r.encrypt, r.iv, r.input) : ecb_message(r.encrypt, r.input);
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
        EXPECT_EQ(ecb_encode(plain), reference::encrypt(key, plain));
    }
}

// A second desinit leaves no trace of the first, and the caller's key buffer is not kept.
TEST(SetUp, LaterKeyReplacesEarlierAndKeyBufferIsNotKept) {
    const Block plain = vectors::block("0011223344556677");
    Block key = vectors::block("133457799bbcdff1");
    desinit(key.data());
    const Block second = vectors::block("0e329232ea6d0d73");
    key = second;
    desinit(key.data());
    key.fill(0x55);
    EXPECT_EQ(ecb_encode(plain), reference::encrypt(second, plain));
    EXPECT_EQ(ecb_decode(plain), reference::decrypt(second, plain));
}

TEST(SetUp, ParityBitsNeverMatter) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 50; ++i) {
        Block key, plain;
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        desinit(key.data());
        const Block expected = ecb_encode(plain);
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
        nkey[i] = static_cast<std::uint8_t>(~key[i]);
        nplain[i] = static_cast<std::uint8_t>(~plain[i]);
    }
    desinit(key.data());
    const Block c = ecb_encode(plain);
    desinit(nkey.data());
    const Block nc = ecb_encode(nplain);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(nc[i], static_cast<std::uint8_t>(~c[i]));
}

// Every block operation with every layout a caller may use: separate blocks at each start offset 0..7,
// out == in, and (CBC) out == chain. The results must agree and the inputs stay untouched.
enum class Op { EcbEncode, EcbDecode, CbcEncode, CbcDecode };

Block expected_of(Op op, const Block& key, const Block& chain, const Block& in) {
    switch (op) {
        case Op::EcbEncode: return reference::encrypt(key, in);
        case Op::EcbDecode: return reference::decrypt(key, in);
        case Op::CbcEncode: {
            Block x;
            for (int i = 0; i < 8; ++i) x[i] = in[i] ^ chain[i];
            return reference::encrypt(key, x);
        }
        case Op::CbcDecode: {
            Block x = reference::decrypt(key, in);
            for (int i = 0; i < 8; ++i) x[i] ^= chain[i];
            return x;
        }
    }
    return {};
}

std::int32_t call(Op op, const std::uint8_t* chain, std::uint8_t* out, const std::uint8_t* in) {
    switch (op) {
        case Op::EcbEncode: return ecbencode(out, in);
        case Op::EcbDecode: return ecbdecode(out, in);
        case Op::CbcEncode: return cbcencode(chain, out, in);
        case Op::CbcDecode: return cbcdecode(chain, out, in);
    }
    return -1;
}

TEST(Properties, EveryLayoutAndOffset) {
    const Block key = vectors::block("3b3898371520f75e");
    const Block chain = vectors::block("f69f2445df4f9b17"), in = vectors::block("6bc1bee22e409f96");
    desinit(key.data());
    for (Op op : {Op::EcbEncode, Op::EcbDecode, Op::CbcEncode, Op::CbcDecode}) {
        SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)));
        const Block expected = expected_of(op, key, chain, in);
        const bool cbc = op == Op::CbcEncode || op == Op::CbcDecode;
        for (int offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            std::uint8_t buffer[40];
            std::uint8_t* c = buffer + offset;
            std::uint8_t* o = buffer + 8 + offset;
            std::uint8_t* i = buffer + 24 + offset;
            std::memcpy(c, chain.data(), 8);
            std::memcpy(i, in.data(), 8);
            EXPECT_EQ(call(op, c, o, i), 0);
            EXPECT_EQ(vectors::hex(o, 8), vectors::hex(expected));
            EXPECT_EQ(vectors::hex(i, 8), vectors::hex(in)) << "input changed";
            EXPECT_EQ(vectors::hex(c, 8), vectors::hex(chain)) << "chain changed";

            EXPECT_EQ(call(op, c, i, i), 0);  // out == in
            EXPECT_EQ(vectors::hex(i, 8), vectors::hex(expected)) << "out == in";
            if (cbc) {  // out == chain
                std::memcpy(i, in.data(), 8);
                EXPECT_EQ(call(op, c, c, i), 0);
                EXPECT_EQ(vectors::hex(c, 8), vectors::hex(expected)) << "out == chain";
            }
        }
    }
}

TEST(Properties, CbcRoundTripAndRelationToEcb) {
    const Block key = vectors::block("8001010101010101");
    const Bytes iv = vectors::bytes("0102030405060708");
    desinit(key.data());
    Bytes message(8 * 37);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Bytes cipher = cbc_message(true, iv, message);
    EXPECT_EQ(cbc_message(false, iv, cipher), message);
    const Block zero{}, first = vectors::block("0f1e2d3c4b5a6978");
    EXPECT_EQ(cbc_encode(zero, first), ecb_encode(first));
    EXPECT_EQ(cbc_decode(zero, first), ecb_decode(first));
}

}  // namespace
