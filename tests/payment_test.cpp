// The payment recipes built on the ten operations (tool/recipes: card.h, emv.h, kek.h, tr31.h,
// translate.h): every published value in payment/vectors.json, with its sources there, and the arguments
// each recipe must refuse (status, argument named, nothing written).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vectors.h"

extern "C" {
#include "card.h"
#include "dukpt.h"
#include "emv.h"
#include "hex.h"
#include "kek.h"
#include "keys.h"
#include "linked.h"
#include "mac.h"
#include "pin.h"
#include "tr31.h"
#include "translate.h"
}

namespace {

using nlohmann::json;
using vectors::Bytes;
using vectors::bytes;

// Recipes that take a key get the address of this one object, while recipe_pin_block_make and
// recipe_pin_block_read, which take none, go without it. It is initialised before main, so it is
// ready before any test body runs.
const struct talvern T = talvern_linked();

// The records of one recipe; the test fails if the file cannot be read.
json records(const char* recipe) {
    const std::string path = TALVERN_PAYMENT_VECTORS;
    std::ifstream file(path);
    if (!file) {
        // ADD_FAILURE marks the test failed but lets it go on, and the empty array then makes the
        // caller's loop run zero times. Without the failure a missing file would look like a pass,
        // because a loop over no records checks nothing. A fatal ASSERT cannot be used here, since
        // those need a function that returns void.
        ADD_FAILURE() << "cannot read " << path;
        return json::array();
    }
    // The third argument turns exceptions off, so malformed JSON comes back as a discarded value,
    // which the next line tests for. With the default setting a broken file would throw out of the
    // test body instead of being reported with its path.
    json all = json::parse(file, nullptr, false);
    if (all.is_discarded() || !all.contains(recipe)) {
        ADD_FAILURE() << path << ": no records for " << recipe;
        return json::array();
    }
    // The array is copied out of the local document, so the result does not depend on it. A
    // range-for directly over records(...) is fine as well, because the loop keeps the returned
    // temporary alive until it ends.
    return all[recipe];
}

// Upper case, as the sources publish.
std::string hex(const unsigned char* data, std::size_t size) {
    // Two digits for each byte and one character more, which leaves room for a terminator and is
    // dropped again by pop_back: 8 bytes make a buffer of 17 and a result of 16 characters.
    std::string text(2 * size + 1, '\0');
    recipe_to_hex(data, size, text.data());
    text.pop_back();
    return text;
}
// Throws if the value is not a JSON string. The records are const, and indexing a const JSON
// object by a key it lacks is undefined, so fields that only some records have must be tested with
// contains() before they reach this helper.
std::string str(const json& value) { return value.get<std::string>(); }
// The first 2 bytes of the key check value, as the EMV sources publish derived keys.
std::string kcv2(const Bytes& key) {
    // The whole check value is written to 8 bytes and only two are turned into text, giving four
    // hex digits to compare with the file. EXPECT is used rather than ASSERT because this function
    // returns a value.
    unsigned char kcv[8];
    recipe_error error{};
    EXPECT_EQ(recipe_kcv(&T, key.data(), key.size(), kcv, &error), RECIPE_OK);
    return hex(kcv, 2);
}

// A macro and not a function, because SCOPED_TRACE declares an object that adds its text to
// failures until the enclosing scope ends. Inside a helper function it would be gone again on
// return, before the first check of the record.
#define TRACE_RECORD(r) SCOPED_TRACE(str((r)["id"]) + ": " + str((r)["description"]))

// A refusal: the status, the argument named, and the output left as it was.
struct Refusal {
    // Only labels the failure output; it is not compared with anything the recipe returns.
    const char* what;
    int status;
    // Compared as text with error.argument, so it must be the recipe's own spelling of the name,
    // such as "to-key" or "service-code", not the C++ parameter name.
    const char* argument;
};
// The caller must fill the output with 0xA5 before it calls the recipe, and pass as size the
// number of bytes to check. Any byte that differs afterwards is reported with its index, so a
// recipe that writes part of a result and then refuses is caught too.
void expect_refused(const Refusal& want, int status, const recipe_error& error, const unsigned char* out,
                    std::size_t size) {
    SCOPED_TRACE(want.what);
    EXPECT_EQ(status, want.status);
    // The callers start from a zeroed error, so a null here means that the recipe refused without
    // naming an argument. The ASSERT then leaves this helper before the name and the reason are
    // read; the caller's loop still goes on to its next case.
    ASSERT_NE(error.argument, nullptr);
    EXPECT_STREQ(error.argument, want.argument) << error.reason;
    EXPECT_NE(error.reason[0], '\0');
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(out[i], 0xA5) << "output byte " << i << " written";
}

// -- CVV, PVV, IBM 3624 ---------------------------------------------------------------------------------

TEST(Cvv, PublishedValues) {
    for (const auto& r : records("cvv")) {
        TRACE_RECORD(r);
        const Bytes key = bytes(str(r["key"]));
        // Three digits and the terminator.
        char cvv[4];
        recipe_error error{};
        ASSERT_EQ(recipe_cvv(&T, key.data(), key.size(), str(r["pan"]).c_str(), str(r["expiry"]).c_str(),
                             str(r["service_code"]).c_str(), cvv, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        // An array against a std::string compares the characters. Two char arrays under EXPECT_EQ
        // would compare addresses, which is why checks against a literal use EXPECT_STREQ or
        // EXPECT_STRNE.
        EXPECT_EQ(cvv, str(r["cvv"]));
    }
}

TEST(Cvv, SwappedKeyHalvesOrExpiryChangeTheValue) {
    // The scheme table's first row with CVK-B || CVK-A, and with the expiry as MMYY: neither may give 561.
    const Bytes swapped = bytes("FEDCBA9876543210 0123456789ABCDEF");
    char cvv[4];
    recipe_error error{};
    // Both mistakes are well formed: the swapped key still has 16 bytes and 0187 still has four
    // digits. The recipe therefore has to accept them with RECIPE_OK, and nothing but a different
    // value shows the mix-up, so a caller cannot rely on the status to find it.
    ASSERT_EQ(recipe_cvv(&T, swapped.data(), 16, "4123456789012345", "8701", "101", cvv, &error), RECIPE_OK);
    EXPECT_STRNE(cvv, "561");
    const Bytes key = bytes("0123456789ABCDEF FEDCBA9876543210");
    ASSERT_EQ(recipe_cvv(&T, key.data(), 16, "4123456789012345", "0187", "101", cvv, &error), RECIPE_OK);
    EXPECT_STRNE(cvv, "561");
}

TEST(Cvv, BadInput) {
    const Bytes key = bytes("0123456789ABCDEF FEDCBA9876543210");
    struct Case {
        // Each row spoils one argument and keeps the others valid, so the argument named in the
        // error can only be the spoiled one. Keep to this when adding rows: with two bad arguments
        // the result would depend on the order in which the recipe checks them.
        Refusal want;
        std::size_t key_length;
        const char *pan, *expiry, *service_code;
    } cases[] = {
        {{"key of 8 bytes", RECIPE_BAD_INPUT, "key"}, 8, "4123456789012345", "8701", "101"},
        {{"key of 24 bytes", RECIPE_BAD_INPUT, "key"}, 24, "4123456789012345", "8701", "101"},
        {{"PAN of 12 digits", RECIPE_BAD_INPUT, "pan"}, 16, "412345678901", "8701", "101"},
        {{"PAN of 20 digits", RECIPE_BAD_INPUT, "pan"}, 16, "41234567890123456789", "8701", "101"},
        {{"PAN with a letter", RECIPE_BAD_INPUT, "pan"}, 16, "412345678901234A", "8701", "101"},
        {{"PAN missing", RECIPE_BAD_INPUT, "pan"}, 16, nullptr, "8701", "101"},
        {{"expiry of 3 digits", RECIPE_BAD_INPUT, "expiry"}, 16, "4123456789012345", "871", "101"},
        {{"expiry with a slash", RECIPE_BAD_INPUT, "expiry"}, 16, "4123456789012345", "87/01", "101"},
        {{"service code of 2 digits", RECIPE_BAD_INPUT, "service-code"}, 16, "4123456789012345", "8701", "10"},
        {{"service code of 4 digits", RECIPE_BAD_INPUT, "service-code"}, 16, "4123456789012345", "8701", "1010"},
    };
    // The row with a key length of 24 needs 24 readable bytes behind the pointer. The 16-byte key
    // is therefore extended with eight bytes of 0x01, and the shorter lengths use a prefix of the
    // same buffer.
    Bytes long_key = key;
    long_key.resize(24, 0x01);
    for (const auto& c : cases) {
        // Declared as unsigned char although the recipe writes text, because the check compares
        // with 0xA5, which is 165. Where plain char is signed the same byte reads as -91 and would
        // never compare equal.
        unsigned char cvv[4];
        std::memset(cvv, 0xA5, sizeof cvv);
        recipe_error error{};
        const int status = recipe_cvv(&T, long_key.data(), c.key_length, c.pan, c.expiry, c.service_code,
                                      reinterpret_cast<char*>(cvv), &error);
        expect_refused(c.want, status, error, cvv, sizeof cvv);
    }
}

TEST(Pvv, PublishedValues) {
    for (const auto& r : records("pvv")) {
        TRACE_RECORD(r);
        const Bytes key = bytes(str(r["key"]));
        // Four digits and the terminator.
        char pvv[5];
        recipe_error error{};
        ASSERT_EQ(recipe_pvv(&T, key.data(), key.size(), str(r["pan"]).c_str(), r["pvki"].get<int>(),
                             str(r["pin"]).c_str(), pvv, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        EXPECT_EQ(pvv, str(r["pvv"]));
    }
}

TEST(Pvv, BadInput) {
    const Bytes key = bytes("0123456789ABCDEF FEDCBA9876543210");
    struct Case {
        Refusal want;
        std::size_t key_length;
        const char* pan;
        // The two bad values, -1 and 10, are the neighbours of the range of a single decimal
        // digit, so an off-by-one in the range check at either end shows up here.
        int pvki;
        const char* pin;
    } cases[] = {
        {{"key of 12 bytes", RECIPE_BAD_INPUT, "key"}, 12, "1122334455667788", 1, "4524"},
        {{"PVKI -1", RECIPE_BAD_INPUT, "pvki"}, 16, "1122334455667788", -1, "4524"},
        {{"PVKI 10", RECIPE_BAD_INPUT, "pvki"}, 16, "1122334455667788", 10, "4524"},
        {{"PIN of 3 digits", RECIPE_BAD_INPUT, "pin"}, 16, "1122334455667788", 1, "452"},
        {{"PIN with a letter", RECIPE_BAD_INPUT, "pin"}, 16, "1122334455667788", 1, "45A4"},
        {{"PAN of 12 digits", RECIPE_BAD_INPUT, "pan"}, 16, "112233445566", 1, "4524"},
    };
    for (const auto& c : cases) {
        unsigned char pvv[5];
        std::memset(pvv, 0xA5, sizeof pvv);
        recipe_error error{};
        const int status = recipe_pvv(&T, key.data(), c.key_length, c.pan, c.pvki, c.pin,
                                      reinterpret_cast<char*>(pvv), &error);
        expect_refused(c.want, status, error, pvv, sizeof pvv);
    }
}

TEST(Ibm3624, PublishedValuesBothWays) {
    for (const auto& r : records("ibm3624")) {
        TRACE_RECORD(r);
        const Bytes key = bytes(str(r["key"]));
        const std::string data = str(r["validation_data"]), table = str(r["decimalization"]);
        // Copied out as a single character, so it does not depend on the temporary string that
        // str() returns.
        const char pad = str(r["pad"])[0];
        // Room for 12 digits and the terminator, the length that the round-trip test below uses in
        // full.
        char pin[13], offset[13];
        recipe_error error{};
        ASSERT_EQ(recipe_ibm3624_pin(&T, key.data(), key.size(), data.c_str(), pad, table.c_str(),
                                     str(r["offset"]).c_str(), pin, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        EXPECT_EQ(pin, str(r["pin"]));
        // The reverse of the call above, fed with the published PIN and not with the one just
        // computed, so each direction is held to the source on its own. In this scheme an offset
        // digit is the PIN digit minus the natural digit, modulo 10: natural 7 and PIN 3 give
        // offset 6, since 7 + 6 = 13 leaves 3.
        ASSERT_EQ(recipe_ibm3624_offset(&T, key.data(), key.size(), data.c_str(), pad, table.c_str(),
                                        str(r["pin"]).c_str(), offset, &error),
                  RECIPE_OK);
        EXPECT_EQ(offset, str(r["offset"]));
    }
}

TEST(Ibm3624, DefaultTableAndLongPinsRoundTrip) {
    // Computed only: a 12-digit PIN through its offset and back, with the default table (NULL).
    const Bytes key = bytes("0123456789ABCDEF FEDCBA9876543210");
    char offset[13], pin[13];
    recipe_error error{};
    ASSERT_EQ(recipe_ibm3624_offset(&T, key.data(), 16, "4123456789012345", 'F', nullptr, "987654321098", offset, &error),
              RECIPE_OK);
    // The offset was made with a null table and is read back with the named default, so the PIN
    // returns only if both forms lead to the same digits. The 12 digits and the terminator fill
    // the 13-byte buffers exactly.
    ASSERT_EQ(recipe_ibm3624_pin(&T, key.data(), 16, "4123456789012345", 'F', RECIPE_DECIMALIZATION_DEFAULT, offset, pin,
                                 &error),
              RECIPE_OK);
    EXPECT_STREQ(pin, "987654321098");
}

TEST(Ibm3624, BadInput) {
    const Bytes key = bytes("0123456789ABCDEF FEDCBA9876543210");
    struct Case {
        Refusal want;
        std::size_t key_length;
        const char* data;
        // The row with the bad pad character has 14 digits of validation data where the other good
        // rows have 16. That leaves two of the 16 hex digits of a DES block to be filled, so the
        // pad character is really needed in that case.
        char pad;
        // The table has to hold 16 decimal digits, one for each value of a hex digit. The rows try
        // one too few, one too many, and the right length with a letter as the last character.
        const char *table, *offset;
    } cases[] = {
        {{"table of 15 digits", RECIPE_BAD_INPUT, "decimalization"}, 16, "1122334455667788", 'F', "123456789012345", "1111"},
        {{"table of 17 digits", RECIPE_BAD_INPUT, "decimalization"}, 16, "1122334455667788", 'F', "12345678901234567", "1111"},
        {{"table with a letter", RECIPE_BAD_INPUT, "decimalization"}, 16, "1122334455667788", 'F', "123456789012345A", "1111"},
        {{"pad not hex", RECIPE_BAD_INPUT, "pad"}, 16, "11223344556677", 'G', "1234567890123456", "1111"},
        {{"validation data of 17 digits", RECIPE_BAD_INPUT, "validation-data"}, 16, "11223344556677889", 'F', "1234567890123456", "1111"},
        {{"validation data empty", RECIPE_BAD_INPUT, "validation-data"}, 16, "", 'F', "1234567890123456", "1111"},
        {{"validation data not hex", RECIPE_BAD_INPUT, "validation-data"}, 16, "11223344556677GG", 'F', "1234567890123456", "1111"},
        {{"offset of 3 digits", RECIPE_BAD_INPUT, "offset"}, 16, "1122334455667788", 'F', "1234567890123456", "111"},
        {{"offset of 13 digits", RECIPE_BAD_INPUT, "offset"}, 16, "1122334455667788", 'F', "1234567890123456", "1111111111111"},
        {{"key of 7 bytes", RECIPE_BAD_INPUT, "key"}, 7, "1122334455667788", 'F', "1234567890123456", "1111"},
    };
    for (const auto& c : cases) {
        unsigned char pin[13];
        std::memset(pin, 0xA5, sizeof pin);
        recipe_error error{};
        const int status = recipe_ibm3624_pin(&T, key.data(), c.key_length, c.data, c.pad, c.table, c.offset,
                                              reinterpret_cast<char*>(pin), &error);
        expect_refused(c.want, status, error, pin, sizeof pin);
    }
}

// -- EMV -----------------------------------------------------------------------------------------------

TEST(Emv, PublishedChains) {
    // Each record gives what its source publishes: the card key or its KCV, the session key or its KCV,
    // the ARQC, ARPC method 1 (under the session key or the card key) and method 2.
    for (const auto& r : records("emv")) {
        TRACE_RECORD(r);
        recipe_error error{};
        // Both start empty and are filled only when the record has the fields for that step. A
        // later step uses whatever the earlier ones left, so a record must carry either the input
        // of a step or its result.
        Bytes icc_mk, sk;
        if (r.contains("imk")) {
            const Bytes imk = bytes(str(r["imk"]));
            // The recipe writes through a raw pointer, so the vector needs its 16 bytes before the
            // call; reserving capacity would not be enough.
            icc_mk.resize(16);
            ASSERT_EQ(recipe_emv_card_key(&T, imk.data(), imk.size(), str(r["pan"]).c_str(), str(r["psn"]).c_str(),
                                          str(r["option"])[0], icc_mk.data(), &error),
                      RECIPE_OK)
                << error.argument << " " << error.reason;
            if (r.contains("icc_mk")) EXPECT_EQ(hex(icc_mk.data(), 16), str(r["icc_mk"]));
            if (r.contains("kcv_icc_mk")) EXPECT_EQ(kcv2(icc_mk), str(r["kcv_icc_mk"]));
        }
        // A card key given by the record wins over the derived one. A record with only an imk goes
        // on with the key derived from it just above, so the derivation and the session key are
        // then tested as one chain.
        const Bytes mk = r.contains("mk") ? bytes(str(r["mk"])) : icc_mk;
        if (r.contains("r")) {
            const Bytes rr = bytes(str(r["r"]));
            sk.resize(16);
            ASSERT_EQ(recipe_emv_session_key(&T, mk.data(), mk.size(), rr.data(), rr.size(), sk.data(), &error),
                      RECIPE_OK)
                << error.argument << " " << error.reason;
            if (r.contains("sk")) EXPECT_EQ(hex(sk.data(), 16), str(r["sk"]));
            if (r.contains("kcv_sk")) EXPECT_EQ(kcv2(sk), str(r["kcv_sk"]));
        } else if (r.contains("sk")) {
            sk = bytes(str(r["sk"]));
        }
        // Taken from the file and not from the computation below, so a wrong ARQC fails only its
        // own comparison, and the ARPC steps still start from the published input. A record with
        // ac_data must have arqc as well, because the computed value is compared with it.
        Bytes arqc = r.contains("arqc") ? bytes(str(r["arqc"])) : Bytes{};
        if (r.contains("ac_data")) {
            const Bytes data = bytes(str(r["ac_data"]));
            unsigned char computed[8];
            ASSERT_EQ(recipe_emv_arqc(&T, sk.data(), sk.size(), r["padding"].get<int>(), data.data(), data.size(),
                                      computed, &error),
                      RECIPE_OK);
            EXPECT_EQ(hex(computed, 8), str(r["arqc"]));
        }
        for (const char* field : {"arpc1", "arpc1_icc_mk"}) {
            if (!r.contains(field)) continue;
            const json& a = r[field];
            // The text "sk" selects the session key and any other text selects icc_mk. That one is
            // filled only from an imk, so a record that brings its card key as mk cannot use it
            // here.
            const Bytes& key = str(a["key"]) == "sk" ? sk : icc_mk;
            const Bytes arc = bytes(str(a["arc"]));
            unsigned char arpc[8];
            ASSERT_EQ(recipe_emv_arpc1(&T, key.data(), key.size(), arqc.data(), arqc.size(), arc.data(), arc.size(),
                                       arpc, &error),
                      RECIPE_OK);
            EXPECT_EQ(hex(arpc, 8), str(a["arpc"])) << field;
        }
        if (r.contains("arpc2")) {
            const json& a = r["arpc2"];
            const Bytes csu = bytes(str(a["csu"])), proprietary = bytes(str(a["proprietary"]));
            // Method 2 gives four bytes, half of what method 1 writes, so the two buffers are not
            // interchangeable.
            unsigned char arpc[4];
            ASSERT_EQ(recipe_emv_arpc2(&T, sk.data(), sk.size(), arqc.data(), arqc.size(), csu.data(), csu.size(),
                                       proprietary.data(), proprietary.size(), arpc, &error),
                      RECIPE_OK);
            EXPECT_EQ(hex(arpc, 4), str(a["arpc"]));
        }
    }
}

TEST(Emv, OptionBIsOptionAUpTo16Digits) {
    const Bytes imk = bytes("0123456789ABCDEF FEDCBA9876543210");
    for (const char* pan : {"1234567890123456", "4012345678909", "12345678901234567"}) {
        SCOPED_TRACE(pan);
        unsigned char a[16], b[16];
        recipe_error error{};
        ASSERT_EQ(recipe_emv_card_key(&T, imk.data(), 16, pan, "01", 'A', a, &error), RECIPE_OK);
        ASSERT_EQ(recipe_emv_card_key(&T, imk.data(), 16, pan, "01", 'b', b, &error), RECIPE_OK);
        // Two truth values are compared, so the line demands equality for short PANs and a
        // difference for long ones. The PANs of 16 and 13 digits must give equal keys; for the one
        // of 17 digits 17 <= 16 is false, so the keys must differ. The lower-case b shows that the
        // option is accepted in either case.
        EXPECT_EQ(std::memcmp(a, b, 16) == 0, std::strlen(pan) <= 16);
    }
}

TEST(Emv, BadInput) {
    // 24 bytes, so the lengths 8, 16 and 24 used below are all prefixes of memory that exists.
    const Bytes key = bytes("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567");
    // In spite of its name, eight holds nine bytes, eight and a final 00. The cases can thus pass
    // a length of 7 or of 9 without reading beyond the vector.
    const Bytes eight = bytes("1234567890123456 00"), data = bytes("0123456789ABCDEF");
    recipe_error error{};
    unsigned char out[16];
    // The recipe call stands in the argument list of check, so it has finished before this body
    // runs, and error and out are seen through references as the call left them.
    const auto check = [&](const Refusal& want, int status) { expect_refused(want, status, error, out, sizeof out); };
    // Must run before each case. It restores the fill pattern, and it clears the error so that the
    // name left by the previous refusal cannot pass for the one expected now.
    const auto reset = [&] {
        std::memset(out, 0xA5, sizeof out);
        error = recipe_error{};
    };
    struct CardKey {
        Refusal want;
        std::size_t key_length;
        const char *pan, *psn;
        int option;
    } card[] = {
        {{"IMK of 24 bytes", RECIPE_BAD_INPUT, "key"}, 24, "4012345678909", "00", 'A'},
        {{"IMK of 8 bytes", RECIPE_BAD_INPUT, "key"}, 8, "4012345678909", "00", 'A'},
        {{"PAN of 20 digits", RECIPE_BAD_INPUT, "pan"}, 16, "40123456789012345678", "00", 'A'},
        {{"PAN of 11 digits", RECIPE_BAD_INPUT, "pan"}, 16, "40123456789", "00", 'A'},
        {{"PSN of 1 digit", RECIPE_BAD_INPUT, "psn"}, 16, "4012345678909", "0", 'A'},
        {{"PSN of 3 digits", RECIPE_BAD_INPUT, "psn"}, 16, "4012345678909", "001", 'A'},
        {{"PSN in hex", RECIPE_BAD_INPUT, "psn"}, 16, "4012345678909", "0A", 'A'},
        {{"option C", RECIPE_BAD_INPUT, "option"}, 16, "4012345678909", "00", 'C'},
    };
    for (const auto& c : card) {
        reset();
        check(c.want, recipe_emv_card_key(&T, key.data(), c.key_length, c.pan, c.psn, c.option, out, &error));
    }
    reset();
    check({"R of 7 bytes", RECIPE_BAD_INPUT, "r"}, recipe_emv_session_key(&T, key.data(), 16, eight.data(), 7, out, &error));
    reset();
    check({"R of 9 bytes", RECIPE_BAD_INPUT, "r"}, recipe_emv_session_key(&T, key.data(), 16, eight.data(), 9, out, &error));
    reset();
    check({"padding 3", RECIPE_BAD_INPUT, "padding"}, recipe_emv_arqc(&T, key.data(), 16, 3, data.data(), 8, out, &error));
    reset();
    check({"no data", RECIPE_BAD_INPUT, "data"}, recipe_emv_arqc(&T, key.data(), 16, 2, data.data(), 0, out, &error));
    reset();
    check({"ARQC of 7 bytes", RECIPE_BAD_INPUT, "arqc"},
          recipe_emv_arpc1(&T, key.data(), 16, data.data(), 7, data.data(), 2, out, &error));
    reset();
    check({"ARC of 3 bytes", RECIPE_BAD_INPUT, "arc"},
          recipe_emv_arpc1(&T, key.data(), 16, data.data(), 8, data.data(), 3, out, &error));
    reset();
    // The proprietary data is null with length 0, and the error must still name the CSU: leaving
    // out the optional data is not what is refused here.
    check({"CSU of 3 bytes", RECIPE_BAD_INPUT, "csu"},
          recipe_emv_arpc2(&T, key.data(), 16, data.data(), 8, data.data(), 3, nullptr, 0, out, &error));
    reset();
    check({"proprietary data of 9 bytes", RECIPE_BAD_INPUT, "proprietary"},
          recipe_emv_arpc2(&T, key.data(), 16, data.data(), 8, data.data(), 4, eight.data(), 9, out, &error));
}

// -- Keys under a KEK, TR-31 key blocks ----------------------------------------------------------------

TEST(Kek, PublishedWrapAndCheckValues) {
    for (const auto& r : records("kek")) {
        TRACE_RECORD(r);
        const Bytes kek = bytes(str(r["kek"])), key = bytes(str(r["key"]));
        // 24 bytes hold the longest key, three parts of 8 bytes; a shorter key uses the front, and
        // key.size() limits what is compared.
        unsigned char wrapped[24], clear[24], kcv[8], kcv_back[8];
        recipe_error error{};
        ASSERT_EQ(recipe_kek_wrap(&T, kek.data(), kek.size(), key.data(), key.size(), wrapped, kcv, &error), RECIPE_OK);
        EXPECT_EQ(hex(wrapped, key.size()), str(r["wrapped"]));
        // Unwraps what the wrap has just produced. The clear key must return, and the check value
        // reported with it must be the one the wrap reported, so both sides take it over the same
        // key.
        ASSERT_EQ(recipe_kek_unwrap(&T, kek.data(), kek.size(), wrapped, key.size(), clear, kcv_back, &error), RECIPE_OK);
        EXPECT_EQ(hex(clear, key.size()), str(r["key"]));
        EXPECT_EQ(hex(kcv, 8), hex(kcv_back, 8));
    }
    // The published check values of keys whose halves differ, through a wrap under a 3-key KEK and back.
    const Bytes kek = bytes("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    for (const auto& r : records("kcv")) {
        TRACE_RECORD(r);
        const Bytes key = bytes(str(r["key"]));
        const std::string want = str(r["kcv"]);
        unsigned char wrapped[24], clear[24], kcv[8];
        recipe_error error{};
        ASSERT_EQ(recipe_kek_wrap(&T, kek.data(), kek.size(), key.data(), key.size(), wrapped, kcv, &error), RECIPE_OK);
        // Sources print check values of different lengths, so only as many bytes are compared as
        // the file gives: six hex digits mean three bytes of the eight.
        EXPECT_EQ(hex(kcv, want.size() / 2), want);
        ASSERT_EQ(recipe_kek_unwrap(&T, kek.data(), kek.size(), wrapped, key.size(), clear, kcv, &error), RECIPE_OK);
        EXPECT_EQ(hex(clear, key.size()), str(r["key"]));
        EXPECT_EQ(hex(kcv, want.size() / 2), want);
        // Each 8-byte part on its own (ECB): the parts of a key with equal halves wrap alike.
        if (key.size() == 16 && std::memcmp(key.data(), key.data() + 8, 8) == 0)
            EXPECT_EQ(std::memcmp(wrapped, wrapped + 8, 8), 0);
    }
}

TEST(Kek, BadInput) {
    const Bytes k = bytes("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567");
    unsigned char out[24], kcv[8];
    recipe_error error{};
    const Refusal cases[] = {{"KEK of 15 bytes", RECIPE_BAD_INPUT, "kek"}, {"key of 12 bytes", RECIPE_BAD_INPUT, "key"},
                             {"wrapped key of 20 bytes", RECIPE_BAD_INPUT, "wrapped"}};
    // Filled once for all three calls. That is enough because each refusal has to leave the buffer
    // untouched, so a write by an earlier call would show up in the later checks too.
    std::memset(out, 0xA5, sizeof out);
    // error and out go to the helper by reference and by pointer, so it sees what the nested call
    // left, whichever argument is evaluated first. The bad lengths 15, 12 and 20 all lie within
    // the 24 bytes of k.
    expect_refused(cases[0], recipe_kek_wrap(&T, k.data(), 15, k.data(), 16, out, kcv, &error), error, out, sizeof out);
    expect_refused(cases[1], recipe_kek_wrap(&T, k.data(), 16, k.data(), 12, out, kcv, &error), error, out, sizeof out);
    expect_refused(cases[2], recipe_kek_unwrap(&T, k.data(), 16, k.data(), 20, out, kcv, &error), error, out, sizeof out);
}

TEST(Tr31, PublishedBlocksUnwrapAndWrapAgain) {
    // Unwrapped, then wrapped again with the padding found inside: the same block, character for character,
    // which checks the wrap's encryption and MAC as well as the unwrap's.
    for (const auto& r : records("tr31")) {
        TRACE_RECORD(r);
        const Bytes kbpk = bytes(str(r["kbpk"]));
        const std::string block = str(r["block"]);
        // Sized for the largest possible result, because the key and padding lengths are known
        // only once the block has been decrypted.
        unsigned char key[RECIPE_TR31_KEY_MAX], padding[RECIPE_TR31_FIELD_MAX];
        std::size_t key_length = 0, padding_length = 0;
        recipe_error error{};
        ASSERT_EQ(recipe_tr31_unwrap(&T, kbpk.data(), kbpk.size(), block.c_str(), key, &key_length, padding,
                                     &padding_length, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        EXPECT_EQ(hex(key, key_length), str(r["key"]));
        std::string header = block.substr(0, 16);
        // Characters 13 and 14 of the header count the optional blocks. With 00 the header is just
        // its first 16 characters, and the calculation below is not needed.
        if (block.compare(12, 2, "00") != 0) {
            // The optional blocks: what precedes the key field, whose length the key's gives.
            const std::size_t mac = block[0] == 'B' ? 16 : 8;
            // Works back from the end of the block. The key field is a 2-byte length, the key and
            // the padding, at two characters a byte. For example, a version B block of 104
            // characters with a 16-byte key and 6 bytes of padding gives 104 - 16 - 2 * (2 + 16 +
            // 6) = 40, so the header is 40 characters long.
            header = block.substr(0, block.size() - mac - 2 * (2 + key_length + padding_length));
        }
        // Blanks the four length digits, so the wrap has to work out the length by itself. The
        // comparison of the whole block below then checks that number as well.
        header.replace(1, 4, "0000");
        char again[512];
        ASSERT_EQ(recipe_tr31_wrap(&T, kbpk.data(), kbpk.size(), header.c_str(), key, key_length, padding,
                                   padding_length, again, sizeof again, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        EXPECT_EQ(std::string(again), block);
    }
}

TEST(Tr31, PublishedDerivedKeys) {
    for (const auto& r : records("tr31_derive")) {
        TRACE_RECORD(r);
        const Bytes kbpk = bytes(str(r["kbpk"]));
        unsigned char out[24];
        recipe_error error{};
        ASSERT_EQ(recipe_tr31_derive(&T, kbpk.data(), kbpk.size(), str(r["version"])[0], r["mac"].get<int>(), out, &error),
                  RECIPE_OK);
        // The derived key is as long as the KBPK, so 16 or 24 of the 24 bytes are compared.
        EXPECT_EQ(hex(out, kbpk.size()), str(r["key"]));
    }
}

TEST(Tr31, VersionCAndThreeKeyWrapRoundTrip) {
    // Computed only: no published version C block with a TDEA KBPK was found. C binds as A does.
    const Bytes kbpk = bytes("89E88CF7931444F334BD7547FC3F380C 0123456789ABCDEF"),
                key = bytes("F039121BEC83D26B169BDCD5B22AAF8F"), pad = bytes("112233445566");
    for (std::size_t length : {16u, 24u}) {
        for (const char* header : {"C0000P0TE00E0000", "A0000P0TE00E0000", "B0000P0TE00E0000"}) {
            SCOPED_TRACE(std::string(header) + " KBPK of " + std::to_string(length));
            char block[256];
            unsigned char out[RECIPE_TR31_KEY_MAX];
            std::size_t out_length = 0;
            recipe_error error{};
            ASSERT_EQ(recipe_tr31_wrap(&T, kbpk.data(), length, header, key.data(), 16, pad.data(), 6, block,
                                       sizeof block, &error),
                      RECIPE_OK);
            // Characters 2 to 5 give the length of the whole block in decimal. With this key and
            // padding, versions A and C come to 16 + 48 + 8 = 72 characters and version B, with
            // its longer MAC, to 16 + 48 + 16 = 80.
            EXPECT_EQ(std::strlen(block), std::size_t(std::stoi(std::string(block + 1, 4))));
            // The null pointers show that a caller who does not want the padding can leave it out.
            ASSERT_EQ(recipe_tr31_unwrap(&T, kbpk.data(), length, block, out, &out_length, nullptr, nullptr, &error),
                      RECIPE_OK);
            EXPECT_EQ(hex(out, out_length), hex(key.data(), 16));
        }
    }
    // Versions A and C with one KBPK give one block but for the version letter, which the IV and MAC cover.
    char a[256], c[256];
    recipe_error error{};
    ASSERT_EQ(recipe_tr31_wrap(&T, kbpk.data(), 16, "A0000P0TE00E0000", key.data(), 16, pad.data(), 6, a, sizeof a, &error), 0);
    ASSERT_EQ(recipe_tr31_wrap(&T, kbpk.data(), 16, "C0000P0TE00E0000", key.data(), 16, pad.data(), 6, c, sizeof c, &error), 0);
    // Starts after the 16 header characters, since the version letter alone would make the full
    // blocks differ. The std::string copies are needed: two bare pointers into different arrays
    // are unequal whatever the text says.
    EXPECT_NE(std::string(a + 16), std::string(c + 16));
}

TEST(Tr31, AlteredBlocksFailTheirMac) {
    const auto all = records("tr31");
    // records() reports a missing list but not one that is present and empty, and with an empty
    // list the loop below would pass without testing anything.
    ASSERT_FALSE(all.empty());
    for (const auto& r : all) {
        TRACE_RECORD(r);
        const Bytes kbpk = bytes(str(r["kbpk"]));
        const std::string block = str(r["block"]);
        std::vector<std::pair<std::string, std::string>> altered;
        // One position in each part of the block. Index 7 lies in the header, past the length
        // digits; the last character belongs to the MAC; and the twentieth from the end falls in
        // the key field for either MAC length. In a block of 80 characters with a 16-character MAC
        // that is index 60, and the key field ends at 63.
        for (std::size_t at : {std::size_t(7), block.size() - 1, block.size() - 20}) {
            std::string b = block;
            // The replacement is always a different character and always a hex digit. The block
            // therefore stays well formed and has to get as far as the MAC check, which gives
            // RECIPE_CHECK_FAILED and not RECIPE_BAD_INPUT.
            b[at] = b[at] == '0' ? '1' : '0';
            altered.emplace_back("character " + std::to_string(at + 1) + " changed", b);
        }
        Bytes other = kbpk;
        // Flips a bit that takes part in the key. The lowest bit of each DES key byte is parity
        // and is ignored by the cipher, so changing that one would leave an equivalent key.
        other[3] ^= 0x10;
        // The bound is inclusive on purpose: the extra round, with i equal to altered.size(), uses
        // the unchanged block with the other KBPK. In that round altered[i] does not exist, so
        // each use of it has to stay behind the wrong_key choice.
        for (std::size_t i = 0; i <= altered.size(); ++i) {
            const bool wrong_key = i == altered.size();
            SCOPED_TRACE(wrong_key ? "another KBPK" : altered[i].first);
            unsigned char key[RECIPE_TR31_KEY_MAX];
            std::memset(key, 0xA5, sizeof key);
            // A marker like the fill of the key buffer: the length output must be left alone too
            // when the check fails.
            std::size_t key_length = 0xA5;
            recipe_error error{};
            const int status = recipe_tr31_unwrap(&T, (wrong_key ? other : kbpk).data(), kbpk.size(),
                                                  (wrong_key ? block : altered[i].second).c_str(), key, &key_length,
                                                  nullptr, nullptr, &error);
            expect_refused({"altered", RECIPE_CHECK_FAILED, "block"}, status, error, key, sizeof key);
            EXPECT_EQ(key_length, 0xA5u);
        }
    }
}

TEST(Tr31, BadInput) {
    const Bytes kbpk = bytes("DD7515F2BFC17F85CE48F3CA25CB21F6 0123456789ABCDEF");
    // 80 characters: 16 of header, 48 of key field and 16 of MAC. The cut and patched blocks below
    // rely on these positions.
    const std::string good = "B0080P0TE00E000094B420079CC80BA3461F86FE26EFC4A3B8E4FA4C5F5341176EED7B727B8A248E";
    struct Case {
        Refusal want;
        std::size_t kbpk_length;
        // Where a row is meant to fail for something other than its length, the length digits must
        // fit the text. B0072 with 67 more characters is 72 long, as it says, and leaves 72 - 16 -
        // 16 = 40 characters, or 20 bytes, for the key field, which is no multiple of 8.
        std::string block;
    } cases[] = {
        {{"KBPK of 8 bytes", RECIPE_BAD_INPUT, "kbpk"}, 8, good},
        {{"length field 0081", RECIPE_BAD_INPUT, "block"}, 16, "B0081" + good.substr(5)},
        {{"one character short", RECIPE_BAD_INPUT, "block"}, 16, good.substr(0, good.size() - 1)},
        {{"length field not digits", RECIPE_BAD_INPUT, "block"}, 16, "B00X0" + good.substr(5)},
        {{"version D (AES)", RECIPE_BAD_INPUT, "block"}, 16, "D" + good.substr(1)},
        {{"header only", RECIPE_BAD_INPUT, "block"}, 16, "B0016P0TE00E0000"},
        {{"shorter than a header", RECIPE_BAD_INPUT, "block"}, 16, "B0010P0TE0"},
        {{"key field not hex", RECIPE_BAD_INPUT, "block"}, 16, good.substr(0, 20) + "G" + good.substr(21)},
        {{"an optional block announced, none there", RECIPE_BAD_INPUT, "block"}, 16, good.substr(0, 12) + "01" + good.substr(14)},
        {{"key field of 7 bytes and a half", RECIPE_BAD_INPUT, "block"}, 16, "B0072" + good.substr(5, 67)},
        {{"a control character", RECIPE_BAD_INPUT, "block"}, 16, good.substr(0, 8) + "\x01" + good.substr(9)},
    };
    for (const auto& c : cases) {
        unsigned char key[RECIPE_TR31_KEY_MAX];
        std::memset(key, 0xA5, sizeof key);
        std::size_t length = 0;
        recipe_error error{};
        const int status = recipe_tr31_unwrap(&T, kbpk.data(), c.kbpk_length, c.block.c_str(), key, &length, nullptr,
                                              nullptr, &error);
        expect_refused(c.want, status, error, key, sizeof key);
    }
    {  // a character that is no hex digit is placed in the block, not in the key field or MAC
        recipe_error error{};
        unsigned char key[RECIPE_TR31_KEY_MAX];
        std::size_t length = 0;
        // Index 20 is in the key field and index 77, three from the end, in the MAC. The first is
        // written as a size_t because the elements of a braced list must share one type.
        for (const std::size_t at : {std::size_t{20}, good.size() - 3}) {
            const std::string block = good.substr(0, at) + "G" + good.substr(at + 1);
            ASSERT_EQ(recipe_tr31_unwrap(&T, kbpk.data(), 16, block.c_str(), key, &length, nullptr, nullptr, &error),
                      RECIPE_BAD_INPUT);
            // The message counts characters from 1, so index 20 must appear as "character 21 ".
            // The space at the end keeps a longer number, such as 211, from matching.
            EXPECT_NE(std::strstr(error.reason, ("character " + std::to_string(at + 1) + " ").c_str()), nullptr)
                << error.reason;
        }
    }
    struct Wrap {
        Refusal want;
        const char* header;
        // The numbers isolate one fault each. 2 + 16 + 5 = 23 bytes is 7 over two blocks, so the
        // padding is refused; with no key, 2 + 0 + 6 = 8 is a whole block, so the padding is not
        // to blame. The full block has 80 characters, and a capacity of 80 is one short once the
        // terminator is counted.
        std::size_t key_length, padding_length, capacity;
    } wraps[] = {
        {{"padding leaving 7 bytes over", RECIPE_BAD_INPUT, "padding"}, "B0000P0TE00E0000", 16, 5, 256},
        {{"header of 15 characters", RECIPE_BAD_INPUT, "header"}, "B0000P0TE00E000", 16, 6, 256},
        {{"header longer than its optional blocks", RECIPE_BAD_INPUT, "header"}, "B0000P0TE00E0000PB080000", 16, 6, 256},
        {{"header of version D", RECIPE_BAD_INPUT, "header"}, "D0000P0TE00E0000", 16, 6, 256},
        {{"optional block count not digits", RECIPE_BAD_INPUT, "header"}, "B0000P0TE00EX100", 16, 6, 256},
        {{"no key", RECIPE_BAD_INPUT, "key"}, "B0000P0TE00E0000", 0, 6, 256},
        {{"no room", RECIPE_BAD_INPUT, "block"}, "B0000P0TE00E0000", 16, 6, 80},
    };
    const unsigned char fill[32] = {0};
    for (const auto& w : wraps) {
        char out[256];
        std::memset(out, 0xA5, sizeof out);
        recipe_error error{};
        // The KBPK doubles as the key to be wrapped, because in these cases only the lengths and
        // the header matter.
        const int status = recipe_tr31_wrap(&T, kbpk.data(), 16, w.header, kbpk.data(), w.key_length, fill,
                                            w.padding_length, out, w.capacity, &error);
        // Checks as many bytes as the recipe was told it may use; out itself is never smaller than
        // that.
        expect_refused(w.want, status, error, reinterpret_cast<unsigned char*>(out), w.capacity);
    }
}

// -- PIN translation, MAC padding method 3 -------------------------------------------------------------

TEST(PinTranslate, PublishedDukptBlocks) {
    // Both blocks are rows of ANSI X9.24-1:2009 Annex A: the one PIN block under the PIN keys of two KSNs.
    for (const auto& r : records("translate")) {
        TRACE_RECORD(r);
        const Bytes bdk = bytes(str(r["bdk"])), ksn = bytes(str(r["ksn"])), to_ksn = bytes(str(r["to_ksn"])),
                    block = bytes(str(r["block"]));
        unsigned char key[16], to_key[16], out[8], back[8];
        recipe_error error{};
        // Neither the BDK nor the KSN is passed with a length, so the strings in the file must
        // decode to the full sizes the recipe reads.
        ASSERT_EQ(recipe_dukpt(&T, bdk.data(), ksn.data(), RECIPE_DUKPT_PIN, key, &error), RECIPE_OK);
        ASSERT_EQ(recipe_dukpt(&T, bdk.data(), to_ksn.data(), RECIPE_DUKPT_PIN, to_key, &error), RECIPE_OK);
        const std::string pan = str(r["pan"]);
        ASSERT_EQ(recipe_pin_translate(&T, key, 16, r["format"].get<int>(), to_key, 16, r["to_format"].get<int>(),
                                       pan.c_str(), nullptr, block.data(), out, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        EXPECT_EQ(hex(out, 8), str(r["out"]));
        // The way back names format 0 on both sides instead of reading the formats from the
        // record, so it holds only for records that translate from format 0 to format 0.
        ASSERT_EQ(recipe_pin_translate(&T, to_key, 16, 0, key, 16, 0, pan.c_str(), nullptr, out, back, &error), RECIPE_OK);
        EXPECT_EQ(hex(back, 8), str(r["block"]));
    }
}

TEST(PinTranslate, FormatsThereAndBack) {
    // Computed only: format 0 under a 2-key TDEA key to each format under a 3-key one and back again.
    const Bytes from = bytes("0123456789ABCDEF FEDCBA9876543210"),
                to = bytes("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const char* pan = "4012345678909";
    unsigned char clear[8], block[8];
    recipe_error error{};
    ASSERT_EQ(recipe_pin_block_make(0, "123456", pan, nullptr, clear, &error), RECIPE_OK);
    ASSERT_EQ(recipe_pin_block_encrypt(&T, from.data(), 16, clear, block, &error), RECIPE_OK);
    for (int format : {0, 1, 2, 3}) {
        SCOPED_TRACE("format " + std::to_string(format));
        // Ten fill digits are enough for any PIN: a block has 16 digits, of which two hold the
        // format and the length and at least four the PIN, leaving 16 - 2 - 4 = 10. Format 3 takes
        // only the digits A to F as fill, while formats 0 and 2 pad with a fixed value and get
        // null.
        const char* fill = format == 1 ? "0123456789" : format == 3 ? "ABCDEFABCD" : nullptr;
        unsigned char there[8], back[8];
        char pin[13];
        ASSERT_EQ(recipe_pin_translate(&T, from.data(), 16, 0, to.data(), 24, format, pan, fill, block, there, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        ASSERT_EQ(recipe_pin_block_decrypt(&T, to.data(), 24, there, clear, &error), RECIPE_OK);
        // Formats 0 and 3 combine the PIN with the PAN, so reading them needs the same PAN again;
        // for formats 1 and 2 it is left out.
        ASSERT_EQ(recipe_pin_block_read(format, clear, format == 0 || format == 3 ? pan : nullptr, pin, &error), RECIPE_OK);
        EXPECT_STREQ(pin, "123456");
        ASSERT_EQ(recipe_pin_translate(&T, to.data(), 24, format, from.data(), 16, 0, pan, nullptr, there, back, &error),
                  RECIPE_OK);
        // The encrypted blocks can be compared directly because format 0 has no random part: the
        // same PIN, PAN and key give the same 8 bytes. With format 1 or 3 the result would depend
        // on the fill.
        EXPECT_EQ(hex(back, 8), hex(block, 8));
    }
}

TEST(PinTranslate, RefusedAndFailed) {
    const Bytes key = bytes("0123456789ABCDEF FEDCBA9876543210");
    const char* pan = "4012345678909";
    unsigned char clear[8], block[8];
    recipe_error error{};
    ASSERT_EQ(recipe_pin_block_make(0, "1234", pan, nullptr, clear, &error), RECIPE_OK);
    ASSERT_EQ(recipe_pin_block_encrypt(&T, key.data(), 16, clear, block, &error), RECIPE_OK);
    Bytes other = key;
    // Bit 1 and not bit 0, which is the parity bit and would leave the key the same for the
    // cipher.
    other[0] ^= 0x02;
    struct Case {
        Refusal want;
        // A pointer, so that one row can use the altered key for decryption; the target key in the
        // call below is the right one in each row.
        const Bytes* key;
        std::size_t key_length, to_key_length;
        int format, to_format;
        // In the row without a PAN the block, made as format 0, is declared as format 2, and yet
        // the error expected is the bad argument. The arguments must thus be checked before the
        // contents of the block are judged.
        const char *pan, *fill;
    } cases[] = {
        {{"key of 10 bytes", RECIPE_BAD_INPUT, "key"}, &key, 10, 16, 0, 0, pan, nullptr},
        {{"to-key of 9 bytes", RECIPE_BAD_INPUT, "to-key"}, &key, 16, 9, 0, 0, pan, nullptr},
        {{"format 4", RECIPE_BAD_INPUT, "format"}, &key, 16, 16, 4, 0, pan, nullptr},
        {{"to-format -1", RECIPE_BAD_INPUT, "to-format"}, &key, 16, 16, 0, -1, pan, nullptr},
        {{"PAN of 12 digits", RECIPE_BAD_INPUT, "pan"}, &key, 16, 16, 0, 0, "401234567890", nullptr},
        {{"no PAN for format 3", RECIPE_BAD_INPUT, "pan"}, &key, 16, 16, 2, 3, nullptr, "ABCDEFABCD"},
        {{"no fill for format 1", RECIPE_BAD_INPUT, "fill"}, &key, 16, 16, 0, 1, pan, nullptr},
        {{"fill of 9 digits", RECIPE_BAD_INPUT, "fill"}, &key, 16, 16, 0, 1, pan, "012345678"},
        {{"fill with 9 for format 3", RECIPE_BAD_INPUT, "fill"}, &key, 16, 16, 0, 3, pan, "ABCDEFABC9"},
        {{"another key", RECIPE_CHECK_FAILED, "block"}, &other, 16, 16, 0, 0, pan, nullptr},
        {{"read as format 3", RECIPE_CHECK_FAILED, "block"}, &key, 16, 16, 3, 0, pan, nullptr},
    };
    for (const auto& c : cases) {
        unsigned char out[8];
        std::memset(out, 0xA5, sizeof out);
        // Cleared for each case, since the same variable was used for making the block and by the
        // case before.
        error = recipe_error{};
        const int status = recipe_pin_translate(&T, c.key->data(), c.key_length, c.format, key.data(), c.to_key_length,
                                                c.to_format, c.pan, c.fill, block, out, &error);
        EXPECT_EQ(status, c.want.status) << c.want.what;
        if (status == RECIPE_CHECK_FAILED) {
            // A failed check names what did not hold; out is untouched either way.
            for (unsigned char b : out) EXPECT_EQ(b, 0xA5) << c.want.what;
        } else {
            expect_refused(c.want, status, error, out, sizeof out);
        }
    }
}

TEST(Mac, PublishedValuesWithPaddingMethod3) {
    // ISO/IEC 9797-1 Annex B's examples (algorithm 1, paddings 1 and 3; algorithm 3, padding 2) and the
    // others of payment/vectors.json: the first bytes the source gives.
    for (const auto& r : records("mac")) {
        TRACE_RECORD(r);
        const Bytes key = bytes(str(r["key"])), data = bytes(str(r["data"]));
        const std::string want = str(r["mac"]);
        unsigned char mac[8];
        recipe_error error{};
        ASSERT_EQ(recipe_mac(&T, r["algorithm"].get<int>(), r["padding"].get<int>(), key.data(), key.size(), data.data(),
                             data.size(), mac, &error),
                  RECIPE_OK)
            << error.argument << " " << error.reason;
        // Only the bytes that the source prints are compared, so a published MAC of 8 hex digits
        // checks the first 4 of the 8 bytes computed.
        EXPECT_EQ(hex(mac, want.size() / 2), want);
    }
}

TEST(PinBlock, PublishedFormat2) {
    for (const auto& r : records("pin_block")) {
        TRACE_RECORD(r);
        unsigned char block[8];
        char pin[13];
        recipe_error error{};
        // Format 2 uses neither a PAN nor fill digits, so both are null. The block is the digit 2,
        // the PIN length, the PIN and F up to 16 digits: PIN 1234 gives 241234FFFFFFFFFF.
        ASSERT_EQ(recipe_pin_block_make(r["format"].get<int>(), str(r["pin"]).c_str(), nullptr, nullptr, block, &error),
                  RECIPE_OK);
        EXPECT_EQ(hex(block, 8), str(r["block"]));
        // Read back with the format fixed at 2, so records of another format cannot be added to
        // this list without changing this call.
        ASSERT_EQ(recipe_pin_block_read(2, block, nullptr, pin, &error), RECIPE_OK);
        EXPECT_EQ(pin, str(r["pin"]));
    }
}

}  // namespace
