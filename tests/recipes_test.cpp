// The payment recipes (tool/recipes) on the library linked in: bad input refused with the argument named
// and nothing written, then the published values (ANSI X9.24-1 Annex A, ISO/IEC 9797-1 Annex B, NIST
// CAVP), and what a PIN block's checks prove of the PAN.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vectors.h"

extern "C" {
#include "cipher.h"
#include "dukpt.h"
#include "hex.h"
#include "keys.h"
#include "linked.h"
#include "mac.h"
#include "pin.h"
}

namespace {

using vectors::Bytes;

// One table serves the whole test program: each recipe that ciphers gets its address, and
// PiecesGiveTheSameMac also calls through it directly. It is filled during static initialisation,
// before main runs a test, so the cases in bad_inputs can hold lambdas that name it.
const struct talvern kT = talvern_linked();
// Output buffers are filled with this byte before a call that must refuse. A byte that still holds
// it afterwards counts as not written, so a recipe that wrote exactly A5 would not be noticed.
constexpr unsigned char kCanary = 0xA5;

// The string is made one character longer than the digits because recipe_to_hex ends its text with
// a NUL: 8 bytes need 17 characters. The NUL is then popped, since a std::string that kept it
// would be one character longer than the literal it is compared with, and no comparison would
// hold.
std::string hex(const unsigned char* data, std::size_t n) {
    std::string text(2 * n + 1, '\0');
    recipe_to_hex(data, n, &text[0]);
    text.pop_back();
    return text;
}

// The X9.24-1 Annex A test data.
const Bytes kBdk = vectors::bytes("0123456789ABCDEF FEDCBA9876543210");
// This is the key that AnnexAValues derives from kBdk at counter 1. Having it as a constant lets
// the PIN block tests run without deriving it, so a fault in DUKPT does not fail them too.
const Bytes kPinKey = vectors::bytes("042666B49184CF5C 68DE9628D0397B36");  // KSN FFFF9876543210E00001
constexpr const char* kPin = "1234";
constexpr const char* kPan = "4012345678909";

// Puts a 21-bit counter into the Annex's 10-byte KSN: its top 5 bits go in the low bits of byte 7,
// the rest in bytes 8 and 9. The mask E0 keeps the three bits of byte 7 that are not counter.
// Counter 1FFC00 gives FF FC 00 as the last three bytes, counter 1 gives E0 00 01. Bits above the
// 21st are dropped.
Bytes ksn_of(unsigned long counter) {
    Bytes k = vectors::bytes("FFFF9876543210E00000");
    k[7] = static_cast<unsigned char>((k[7] & 0xE0) | (counter >> 16 & 0x1F));
    k[8] = static_cast<unsigned char>(counter >> 8);
    k[9] = static_cast<unsigned char>(counter);
    return k;
}

// --- bad input: RECIPE_BAD_INPUT, the argument named, a reason given, the output untouched ---------------

struct BadInput {
    // Printed by SCOPED_TRACE when the case fails, which is how a failing row is found in a table
    // run by one loop.
    const char* what;
    // The parameter name that error.argument must hold, compared as text. It must match the name
    // the recipe itself reports, or for hex text the name the caller passed in, such as "data" or
    // "key".
    const char* argument;
    std::function<int(unsigned char* out, recipe_error* error)> call;  // out: 64 bytes of canary
};

const unsigned char kKey8[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// Used where a length or another argument is wrong, and also as components laid end to end. A
// 32-byte KCV key and four 8-byte components both claim more than these 24 bytes, so the recipe
// has to refuse the size before it reads the key.
const unsigned char kKey24[24] = {0};
// The format 0 block of kPin and kPan, so the read cases that use it have a wrong format or a
// wrong PAN but a well-formed block.
const unsigned char kBlock[8] = {0x04, 0x12, 0x74, 0xED, 0xCB, 0xA9, 0x87, 0x6F};
// Fifteen characters and the terminating NUL make 16 bytes. The crypt cases can therefore pass it
// as two whole blocks, while the MAC cases pass 15 and leave the NUL out.
const unsigned char kMessage[16] = "Now is the time";

int make(int format, const char* pin, const char* pan, const char* fill, unsigned char* out, recipe_error* e) {
    return recipe_pin_block_make(format, pin, pan, fill, out, e);
}

// The KSN is held in a local for the length of the call, because the recipe is handed a bare
// pointer into it. The BDK and the key kind are good, so a refusal can come from the counter
// alone.
int dukpt_pin(unsigned long counter, unsigned char* out, recipe_error* e) {
    const Bytes ksn = ksn_of(counter);
    return recipe_dukpt(&kT, kBdk.data(), ksn.data(), RECIPE_DUKPT_PIN, out, e);
}

// Reads text as a DES or TDEA key. The list of permitted lengths is passed without a count, so the
// 0 at its end is what stops the search; a new size must go in before it. The name "key" is what
// the error reports, and the length read is dropped because these callers look at the refusal.
int hex_sized(const char* text, unsigned char* out, recipe_error* e) {
    static const std::size_t lengths[] = {8, 16, 24, 0};
    std::size_t length = 0;
    return recipe_from_hex_sized(text, "key", out, lengths, &length, e);
}

// Each row spoils one argument and keeps the others good, so the name reported can be put down to
// that argument. Take care with lengths: SIZE_MAX - 7 is a multiple of 8, so it passes the
// whole-block rule and reaches the overlap check, where o + 8 plus that length wraps round to o
// itself. The table is built on the first call and kept for later ones.
const std::vector<BadInput>& bad_inputs() {
    static const std::vector<BadInput> cases = {
        // hex text
        {"odd number of digits", "data", [](unsigned char* o, recipe_error* e) { return recipe_from_hex("012", "data", o, 64, nullptr, e); }},
        {"a letter past F", "data", [](unsigned char* o, recipe_error* e) { return recipe_from_hex("01G2", "data", o, 64, nullptr, e); }},
        {"a dash between digits", "data", [](unsigned char* o, recipe_error* e) { return recipe_from_hex("01-23", "data", o, 64, nullptr, e); }},
        {"more than capacity", "data", [](unsigned char* o, recipe_error* e) { return recipe_from_hex("0123456789", "data", o, 4, nullptr, e); }},
        {"a space inside a byte", "data", [](unsigned char* o, recipe_error* e) { return recipe_from_hex("0 123", "data", o, 64, nullptr, e); }},
        {"key groups split inside a byte", "key", [](unsigned char* o, recipe_error* e) { return hex_sized("0123456 789ABCDEF0", o, e); }},
        {"0x prefix", "data", [](unsigned char* o, recipe_error* e) { return recipe_from_hex("0x0123", "data", o, 64, nullptr, e); }},
        {"a line's end", "key", [](unsigned char* o, recipe_error* e) { return hex_sized("0123456789ABCDEF\r\n", o, e); }},
        {"no text", "data", [](unsigned char* o, recipe_error* e) { return recipe_from_hex(nullptr, "data", o, 64, nullptr, e); }},
        {"key of 7 bytes", "key", [](unsigned char* o, recipe_error* e) { return hex_sized("01234567890ABC", o, e); }},
        {"key of 32 bytes", "key", [](unsigned char* o, recipe_error* e) { return hex_sized(std::string(64, 'A').c_str(), o, e); }},
        {"key odd and of no size", "key", [](unsigned char* o, recipe_error* e) { return hex_sized("0123456789ABCDEF0", o, e); }},
        {"sized with no lengths", "lengths", [](unsigned char* o, recipe_error* e) { return recipe_from_hex_sized("0123", "key", o, nullptr, nullptr, e); }},
        // keys
        {"KCV of a 7-byte key", "key", [](unsigned char* o, recipe_error* e) { return recipe_kcv(&kT, kKey24, 7, o, e); }},
        {"KCV of a 32-byte key", "key", [](unsigned char* o, recipe_error* e) { return recipe_kcv(&kT, kKey24, 32, o, e); }},
        {"KCV of no key", "key", [](unsigned char* o, recipe_error* e) { return recipe_kcv(&kT, nullptr, 8, o, e); }},
        {"KCV with an empty table", "t", [](unsigned char* o, recipe_error* e) { struct talvern none = {}; return recipe_kcv(&none, kKey8, 8, o, e); }},
        {"one component", "components", [](unsigned char* o, recipe_error* e) { return recipe_combine(kKey24, 1, 8, o, nullptr, e); }},
        {"four components", "components", [](unsigned char* o, recipe_error* e) { return recipe_combine(kKey24, 4, 8, o, nullptr, e); }},
        {"components of 12 bytes", "components", [](unsigned char* o, recipe_error* e) { return recipe_combine(kKey24, 2, 12, o, nullptr, e); }},
        // whole-block ECB and CBC
        {"crypt with a 12-byte key", "key", [](unsigned char* o, recipe_error* e) { return recipe_crypt(&kT, kKey24, 12, nullptr, 1, kMessage, 16, o, e); }},
        {"crypt of no blocks", "data", [](unsigned char* o, recipe_error* e) { return recipe_crypt(&kT, kKey8, 8, nullptr, 1, kMessage, 0, o, e); }},
        {"crypt of 12 bytes", "data", [](unsigned char* o, recipe_error* e) { return recipe_crypt(&kT, kKey8, 8, kKey8, 0, kMessage, 12, o, e); }},
        {"crypt into an overlapping output", "out", [](unsigned char* o, recipe_error* e) { return recipe_crypt(&kT, kKey8, 8, nullptr, 1, o + 8, 16, o + 4, e); }},
        {"crypt into an output just before the input", "out", [](unsigned char* o, recipe_error* e) { return recipe_crypt(&kT, kKey8, 8, nullptr, 1, o + 8, 16, o, e); }},
        // a length past the end of memory: in + length wraps, which must not make the output seem apart
        {"crypt of SIZE_MAX - 7 bytes over its output", "out", [](unsigned char* o, recipe_error* e) { return recipe_crypt(&kT, kKey8, 8, nullptr, 1, o + 8, SIZE_MAX - 7, o, e); }},
        // PIN blocks: the PIN
        {"PIN of 3 digits", "pin", [](unsigned char* o, recipe_error* e) { return make(0, "123", kPan, nullptr, o, e); }},
        {"PIN of 13 digits", "pin", [](unsigned char* o, recipe_error* e) { return make(0, "1234567890123", kPan, nullptr, o, e); }},
        {"PIN of 16 digits", "pin", [](unsigned char* o, recipe_error* e) { return make(0, "1234567890123456", kPan, nullptr, o, e); }},
        {"PIN of 16 digits, format 3", "pin", [](unsigned char* o, recipe_error* e) { return make(3, "1234567890123456", kPan, "", o, e); }},
        {"PIN 12AB", "pin", [](unsigned char* o, recipe_error* e) { return make(0, "12AB", kPan, nullptr, o, e); }},
        {"PIN with a space", "pin", [](unsigned char* o, recipe_error* e) { return make(1, "12 34", nullptr, "1A2B3C4D5E", o, e); }},
        {"empty PIN", "pin", [](unsigned char* o, recipe_error* e) { return make(2, "", nullptr, nullptr, o, e); }},
        {"no PIN", "pin", [](unsigned char* o, recipe_error* e) { return make(2, nullptr, nullptr, nullptr, o, e); }},
        // the PAN
        {"PAN of 12 digits", "pan", [](unsigned char* o, recipe_error* e) { return make(0, kPin, "401234567890", nullptr, o, e); }},
        {"PAN of 20 digits", "pan", [](unsigned char* o, recipe_error* e) { return make(3, kPin, "40123456789012345678", "ABCDEFEDCB", o, e); }},
        {"PAN with a letter", "pan", [](unsigned char* o, recipe_error* e) { return make(0, kPin, "40123456789O9", nullptr, o, e); }},
        {"no PAN for format 0", "pan", [](unsigned char* o, recipe_error* e) { return make(0, kPin, nullptr, nullptr, o, e); }},
        {"a PAN for format 1", "pan", [](unsigned char* o, recipe_error* e) { return make(1, kPin, kPan, "1A2B3C4D5E", o, e); }},
        {"a PAN for format 2", "pan", [](unsigned char* o, recipe_error* e) { return make(2, kPin, kPan, nullptr, o, e); }},
        // the format
        {"format -1", "format", [](unsigned char* o, recipe_error* e) { return make(-1, kPin, kPan, nullptr, o, e); }},
        {"format 4", "format", [](unsigned char* o, recipe_error* e) { return make(4, kPin, kPan, nullptr, o, e); }},
        {"read format 5", "format", [](unsigned char* o, recipe_error* e) { return recipe_pin_block_read(5, kBlock, kPan, reinterpret_cast<char*>(o), e); }},
        {"read with a PAN of 12 digits", "pan", [](unsigned char* o, recipe_error* e) { return recipe_pin_block_read(0, kBlock, "401234567890", reinterpret_cast<char*>(o), e); }},
        // the fill
        {"format 1 fill of 9 digits", "fill", [](unsigned char* o, recipe_error* e) { return make(1, kPin, nullptr, "1A2B3C4D5", o, e); }},
        {"format 1 fill of 11 digits", "fill", [](unsigned char* o, recipe_error* e) { return make(1, kPin, nullptr, "1A2B3C4D5E6", o, e); }},
        {"format 1 fill not hex", "fill", [](unsigned char* o, recipe_error* e) { return make(1, kPin, nullptr, "1A2B3C4D5G", o, e); }},
        {"format 1 no fill", "fill", [](unsigned char* o, recipe_error* e) { return make(1, kPin, nullptr, nullptr, o, e); }},
        {"format 3 fill with a 9", "fill", [](unsigned char* o, recipe_error* e) { return make(3, kPin, kPan, "ABCDE9EDCB", o, e); }},
        {"format 3 fill of 7 digits for a PIN of 6", "fill", [](unsigned char* o, recipe_error* e) { return make(3, "123456", kPan, "ABCDEFE", o, e); }},
        {"format 0 with a fill", "fill", [](unsigned char* o, recipe_error* e) { return make(0, kPin, kPan, "FFFFFFFFFF", o, e); }},
        // PIN block encryption
        {"PIN key of 7 bytes", "key", [](unsigned char* o, recipe_error* e) { return recipe_pin_block_encrypt(&kT, kKey24, 7, kBlock, o, e); }},
        {"PIN key of 0 bytes", "key", [](unsigned char* o, recipe_error* e) { return recipe_pin_block_decrypt(&kT, kKey24, 0, kBlock, o, e); }},
        // MACs
        {"MAC algorithm 2", "algorithm", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 2, 1, kKey8, 8, kMessage, 15, o, e); }},
        {"MAC algorithm 0", "algorithm", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 0, 1, kKey8, 8, kMessage, 15, o, e); }},
        {"MAC padding 0", "padding", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 1, 0, kKey8, 8, kMessage, 15, o, e); }},
        {"MAC padding 4", "padding", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 3, 4, kKey24, 16, kMessage, 15, o, e); }},
        {"MAC algorithm 3, 8-byte key", "key", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 3, 1, kKey8, 8, kMessage, 15, o, e); }},
        {"MAC algorithm 3, 24-byte key", "key", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 3, 1, kKey24, 24, kMessage, 15, o, e); }},
        {"MAC algorithm 1, 12-byte key", "key", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 1, 2, kKey24, 12, kMessage, 15, o, e); }},
        {"MAC of no data", "data", [](unsigned char* o, recipe_error* e) { return recipe_mac(&kT, 1, 1, kKey8, 8, nullptr, 15, o, e); }},
        {"MAC begun with padding 3 and no length", "padding", [](unsigned char* o, recipe_error* e) {
             // The word struct is required: recipe_mac is also a function, and in C++ the
             // function's name hides the type's. Padding method 3 puts the message length in the
             // first block, so a begin that is given no length cannot start it;
             // recipe_mac_begin_sized is the call that can.
             struct recipe_mac mac;
             return recipe_mac_begin(&mac, &kT, 1, 3, kKey8, 8, e);
         }},
        // DUKPT counters no PIN pad sends
        {"KSN counter 0", "ksn", [](unsigned char* o, recipe_error* e) { return dukpt_pin(0, o, e); }},
        {"KSN counter 7FF, 11 bits set", "ksn", [](unsigned char* o, recipe_error* e) { return dukpt_pin(0x7FF, o, e); }},
        {"KSN counter 1FFC00, 11 bits set", "ksn", [](unsigned char* o, recipe_error* e) { return dukpt_pin(0x1FFC00, o, e); }},
        {"KSN counter 1FFFFF, 21 bits set", "ksn", [](unsigned char* o, recipe_error* e) { return dukpt_pin(0x1FFFFF, o, e); }},
        {"KSN counter 0, MAC key", "ksn", [](unsigned char* o, recipe_error* e) {
             // The counter rule holds for the MAC key as well as the PIN key. The IPEK is
             // different: CounterRules shows it derived at counter 0.
             const Bytes ksn = ksn_of(0);
             return recipe_dukpt(&kT, kBdk.data(), ksn.data(), RECIPE_DUKPT_MAC_REQUEST, o, e);
         }},
        {"DUKPT key kind 6", "which", [](unsigned char* o, recipe_error* e) {
             // Counter 1 is one a PIN pad sends, so the KSN passes and the refusal must come from
             // the key kind. The cast is needed to get a number that names no kind past the
             // compiler.
             const Bytes ksn = ksn_of(1);
             return recipe_dukpt(&kT, kBdk.data(), ksn.data(), static_cast<recipe_dukpt_key>(6), o, e);
         }},
        {"DUKPT of no BDK", "bdk", [](unsigned char* o, recipe_error* e) {
             // The KSN is a good one here, which leaves the null BDK as the one thing to refuse.
             const Bytes ksn = ksn_of(1);
             return recipe_dukpt(&kT, nullptr, ksn.data(), RECIPE_DUKPT_PIN, o, e);
         }},
    };
    return cases;
}

// Runs the whole table through one set of checks. The status, name and reason use EXPECT so that
// one bad answer still shows the others, while a missing name or a written byte uses ASSERT, which
// ends the test at that row.
TEST(RecipeBadInput, RefusedWithTheArgumentNamedAndNothingWritten) {
    for (const auto& c : bad_inputs()) {
        SCOPED_TRACE(c.what);
        unsigned char out[64];
        // All 64 bytes are refilled for every case, more than the recipes here would write on
        // success. In the overlap cases the input lies in this buffer as well, so the same bytes
        // show that the input was left alone.
        std::memset(out, kCanary, sizeof out);
        // A fresh error for each case, with no name and an empty reason. Were it shared, a recipe
        // that refused without filling it in would pass on what the case before had left there.
        recipe_error error{nullptr, ""};
        EXPECT_EQ(c.call(out, &error), RECIPE_BAD_INPUT);
        ASSERT_NE(error.argument, nullptr);
        EXPECT_STREQ(error.argument, c.argument) << error.reason;
        EXPECT_NE(error.reason[0], '\0');
        // ASSERT stops at the first changed byte, so an output that was written in full gives one
        // message with its offset and not one for each byte.
        for (std::size_t i = 0; i < sizeof out; ++i) ASSERT_EQ(out[i], kCanary) << "byte " << i << " written";
    }
}

// The reasons say what the argument must be and what it was.
TEST(RecipeBadInput, ReasonsNameTheRuleAndTheValue) {
    // Eight bytes are enough because each call below is refused and writes nothing. A call that
    // succeeded in deriving a DUKPT key would write 16, so a case that is accepted needs a larger
    // buffer.
    unsigned char block[8];
    recipe_error error{};
    // The statuses are not looked at in this test: the same four inputs are rows of bad_inputs,
    // where the status and the argument are checked. Here the wording is what counts, so a change
    // to a message must be made in both places.
    recipe_pin_block_make(0, "123", kPan, nullptr, block, &error);
    EXPECT_STREQ(error.reason, "must be 4 to 12 decimal digits, not 3");
    recipe_pin_block_make(0, "12AB", kPan, nullptr, block, &error);
    // Characters are counted from 1 in the message: in "12AB" the A is the third, though its index
    // is 2.
    EXPECT_STREQ(error.reason, "must be decimal digits: 'A' at character 3 is not one");
    hex_sized("01234567890ABC", block, &error);
    EXPECT_STREQ(error.reason, "must be 8, 16 or 24 bytes (twice as many hex digits), not 7");
    // The counter 1FFFFF has all its 21 bits set. Looking for the count alone leaves the rest of
    // the sentence free to change.
    dukpt_pin(0x1FFFFF, block, &error);
    EXPECT_NE(std::strstr(error.reason, "21 bits set"), nullptr) << error.reason;
}

// --- hex and keys ---------------------------------------------------------------------------------------

TEST(RecipeHex, ReadsBothCasesAndSkipsSpacesAndTabs) {
    // The buffer is exactly as large as the 16 digits need, so this also shows that filling the
    // capacity to the last byte is allowed; the refusal begins one byte further on.
    unsigned char out[8];
    std::size_t length = 0;
    ASSERT_EQ(recipe_from_hex("01 23\t45 67 89ab cdEF", "data", out, sizeof out, &length, nullptr), RECIPE_OK);
    ASSERT_EQ(length, 8u);
    char text[17];
    EXPECT_STREQ(recipe_to_hex(out, 8, text), "0123456789ABCDEF");
    // Empty text is a valid value of no bytes, unlike a null pointer, which the table above
    // expects to be refused. The length still holds 8 from the call before, so finding 0 proves
    // that it was written.
    ASSERT_EQ(recipe_from_hex("", "data", out, sizeof out, &length, nullptr), RECIPE_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(recipe_to_hex(nullptr, 8, text), nullptr);
    EXPECT_EQ(recipe_to_hex(out, 8, nullptr), nullptr);
}

// KCVs: NIST CAVP TECBvarkey.rsp COUNT = 0 (single DES, and K1 = K2 = K3); the others computed, checked
// against OpenSSL (examples/keys.c).
TEST(RecipeKeys, CheckValues) {
    // The keys come in all three sizes. With K1 = K2 the first two steps of encrypt, decrypt,
    // encrypt cancel out and a single DES encryption is left, which is why that row expects the
    // same D5D44F as the 8-byte key.
    struct Case {
        const char* source;
        const char* key;
        const char* kcv;
    } cases[] = {
        {"NIST CAVP TECBvarkey.rsp, COUNT = 0", "8001010101010101", "95A8D7"},
        {"computed", "0123456789ABCDEF", "D5D44F"},
        {"computed", "0123456789ABCDEF FEDCBA9876543210", "08D7B4"},
        {"K1 = K2: single DES", "0123456789ABCDEF 0123456789ABCDEF", "D5D44F"},
        {"NIST CAVP TECBvarkey.rsp, COUNT = 0, K1 = K2 = K3", "8001010101010101 8001010101010101 8001010101010101", "95A8D7"},
        {"computed", "0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123", "4EBA73"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.key);
        const Bytes key = vectors::bytes(c.key);
        unsigned char kcv[8];
        ASSERT_EQ(recipe_kcv(&kT, key.data(), key.size(), kcv, nullptr), RECIPE_OK);
        // A KCV is the first 3 bytes of a zero block encrypted under the key, so 6 digits are
        // compared. The empty-message MACs in kMacs show the longer value: D5D44FF720683D0D begins
        // with the D5D44F expected here.
        EXPECT_EQ(hex(kcv, 3), c.kcv);
    }
}

// TDEA encrypts with K1, decrypts with K2 and encrypts with K3, so two equal neighbours cancel: K1
// = K2 leaves K3, and K2 = K3 leaves K1. DES ignores the low bit of each key byte, so 01 and 00,
// or 23 and 22, count as equal; a plain memcmp of the halves would miss them.
TEST(RecipeKeys, SingleDesInDisguiseIgnoresParityBits) {
    const Bytes same = vectors::bytes("0123456789ABCDEF 0022446688AACCEE");  // K2 = K1 but for parity
    const Bytes two = vectors::bytes("0123456789ABCDEF FEDCBA9876543210");
    const Bytes k2k3 = vectors::bytes("0123456789ABCDEF FEDCBA9876543210 FEDCBA9876543210");
    const Bytes k1k3 = vectors::bytes("0123456789ABCDEF FEDCBA9876543210 0123456789ABCDEF");
    EXPECT_TRUE(recipe_key_is_single_des(same.data(), 16));
    EXPECT_FALSE(recipe_key_is_single_des(two.data(), 16));
    EXPECT_TRUE(recipe_key_is_single_des(k2k3.data(), 24));
    EXPECT_FALSE(recipe_key_is_single_des(k1k3.data(), 24));  // that is two-key TDEA
    // At 8 bytes the answer is false though the key is of course single DES: the question is
    // whether a longer key gives no more than that.
    EXPECT_FALSE(recipe_key_is_single_des(same.data(), 8));
    EXPECT_FALSE(recipe_key_is_single_des(nullptr, 16));
    EXPECT_FALSE(recipe_parity_ok(nullptr, 8));  // no key: not one of odd parity, and no crash
    recipe_parity_fix(nullptr, 8, nullptr);
}

TEST(RecipeKeys, ComponentsReportEvenParityBeforeTheXor) {
    // Three 16-byte components laid end to end, so component n starts at byte 16 * (n - 1). They
    // are combined by XOR: the first bytes AE, AE and 01 give 01, the second 8F, AD and 01 give
    // 23, as in the expected key.
    Bytes c = vectors::bytes("AE8F250E9707BF46D04FAE2085FE8C4F AEAD4A7A9D4AB03DD9B68F1CEC0EB685 "
                             "01012A1383E6C294F7259BA41FA408DA");
    unsigned char key[16];
    // Starts at a value no mask of three components can have, so the 0 expected below must have
    // been written by the recipe.
    unsigned even = 99;
    ASSERT_EQ(recipe_combine(c.data(), 3, 16, key, &even, nullptr), RECIPE_OK);
    EXPECT_EQ(hex(key, 16), "0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(even, 0u);
    // Byte 5 of component 2 goes from 4A, with three bits set, to 5A, with four. The XOR for that
    // key byte becomes BB in place of AB, and forcing odd parity turns it into BA: a wrong key
    // that looks well formed.
    c[16 + 5] ^= 0x10;  // a digit of component 2 typed wrongly: the key's parity forcing would hide it
    // The first byte of component 3 goes from 01 to 00. The key byte would become 00, and parity
    // forcing brings back 01, so the finished key shows no trace of this change at all.
    c[32] ^= 0x01;      // component 3's parity bit dropped
    ASSERT_EQ(recipe_combine(c.data(), 3, 16, key, &even, nullptr), RECIPE_OK);
    // The mask has one bit for each component, the lowest for the first: components 2 and 3 give 2
    // + 4 = 6. Even parity is reported and not refused, so the status above is still RECIPE_OK and
    // a caller who cares has to look at the mask.
    EXPECT_EQ(even, 6u);
    EXPECT_TRUE(recipe_parity_ok(key, 16));
}

// --- ECB and CBC messages: every record of the CAVP multi-block files, out of place and in place ---------

TEST(RecipeCrypt, CavpMultiblockMessages) {
    SKIP_WITHOUT_VECTORS();
    int records = 0;
    for (const char* name : {"TECBMMT2.rsp", "TECBMMT3.rsp", "TCBCMMT2.rsp", "TCBCMMT3.rsp"}) {
        for (const auto& r : vectors::read_rsp(name)) {
            SCOPED_TRACE(std::string(name) + (r.encrypt ? " ENCRYPT" : " DECRYPT") + " COUNT " + std::to_string(r.count));
            // The recipe takes one key of 24 bytes, while a record holds K1, K2 and K3 apart, so
            // they are joined in that order for the two-key files as well as the three-key ones.
            Bytes key(r.key1.begin(), r.key1.end());
            key.insert(key.end(), r.key2.begin(), r.key2.end());
            key.insert(key.end(), r.key3.begin(), r.key3.end());
            // A null IV selects ECB and any other CBC. The records without an IV must therefore
            // pass null, not the data pointer of an empty vector, which need not be null.
            const unsigned char* iv = r.iv.empty() ? nullptr : r.iv.data();
            Bytes out(r.input.size());
            ASSERT_EQ(recipe_crypt(&kT, key.data(), 24, iv, r.encrypt, r.input.data(), r.input.size(), out.data(), nullptr),
                      RECIPE_OK);
            EXPECT_EQ(out, r.output);
            // Output exactly over the input is permitted, though a partial overlap is refused in
            // bad_inputs. In CBC decryption this is the harder case, as each ciphertext block is
            // needed again for the block after it and must be kept before it is overwritten.
            Bytes in_place = r.input;
            ASSERT_EQ(recipe_crypt(&kT, key.data(), 24, iv, r.encrypt, in_place.data(), in_place.size(), in_place.data(),
                                   nullptr),
                      RECIPE_OK);
            EXPECT_EQ(in_place, r.output);
            ++records;
        }
    }
    // Without this, files that were read as having no records would let the loops do nothing and
    // the test pass.
    EXPECT_GT(records, 0);
}

// The FIPS 81 CBC example with single DES.
TEST(RecipeCrypt, Fips81Cbc) {
    const Bytes key = vectors::bytes("0123456789ABCDEF"), iv = vectors::bytes("1234567890ABCDEF");
    // The text is 24 characters with its final space, three whole blocks. The recipe adds no
    // padding, so shortening the text would have it refused.
    const char* text = "Now is the time for all ";
    unsigned char out[24];
    ASSERT_EQ(recipe_crypt(&kT, key.data(), 8, iv.data(), 1, reinterpret_cast<const unsigned char*>(text), 24, out, nullptr),
              RECIPE_OK);
    EXPECT_EQ(hex(out, 24), "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
}

// --- PIN blocks ------------------------------------------------------------------------------------------

// PIN 1234, PAN 4012345678909 under the X9.24-1 Annex A PIN key of KSN FFFF9876543210E00001. Format 0 is
// the Annex's block; formats 1 and 3 (fills fixed here) computed, checked against OpenSSL; format 2 by
// hand from ISO 9564-1.
TEST(RecipePinBlock, FormatsMadeEncryptedAndReadBack) {
    // In format 0 the PIN field 041234FFFFFFFFFF is XORed with the PAN field 0000401234567890, the
    // 12 digits left of the check digit, which gives 041274EDCBA9876F. Format 3 does the same with
    // its own fill, while formats 1 and 2 use no PAN. The last two rows differ in the case of the
    // fill's letters and must give the same block.
    struct Case {
        int format;
        const char* pan;
        const char* fill;
        const char* clear;
        // Null where there is no value to compare with. Such a row is still encrypted, decrypted
        // and read back.
        const char* encrypted;
    } cases[] = {
        {0, kPan, nullptr, "041274EDCBA9876F", "1B9C1845EB993A7A"},
        {1, nullptr, "1A2B3C4D5E", "1412341A2B3C4D5E", "AA5039251713502F"},
        {2, nullptr, nullptr, "241234FFFFFFFFFF", nullptr},
        {3, kPan, "ABCDEFEDCB", "341274B9F9B9955B", "C938CD35F9949D03"},
        {3, kPan, "abcdefedcb", "341274B9F9B9955B", "C938CD35F9949D03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        unsigned char block[8], cipher[8], back[8];
        ASSERT_EQ(recipe_pin_block_make(c.format, kPin, c.pan, c.fill, block, nullptr), RECIPE_OK);
        EXPECT_EQ(hex(block, 8), c.clear);
        ASSERT_EQ(recipe_pin_block_encrypt(&kT, kPinKey.data(), 16, block, cipher, nullptr), RECIPE_OK);
        if (c.encrypted) EXPECT_EQ(hex(cipher, 8), c.encrypted);
        ASSERT_EQ(recipe_pin_block_decrypt(&kT, kPinKey.data(), 16, cipher, back, nullptr), RECIPE_OK);
        // Room for the longest PIN, 12 digits, and its NUL.
        char pin[13];
        ASSERT_EQ(recipe_pin_block_read(c.format, back, c.pan, pin, nullptr), RECIPE_OK);
        EXPECT_STREQ(pin, kPin);
    }
}

// A 12-digit PIN leaves two fill digits: 0C123456789012FF before the XOR. The PANs run from the
// shortest accepted, 13 digits, to the longest, 19. In the longer ones the field is still the 12
// digits before the check digit, so 401234567890123456 gives 456789012345.
TEST(RecipePinBlock, TwelveDigitsAndPansOfEveryLength) {
    for (const char* pan : {"4012345678909", "401234567890123456", "4012345678901234567"}) {
        SCOPED_TRACE(pan);
        unsigned char block[8];
        char pin[13];
        ASSERT_EQ(recipe_pin_block_make(0, "123456789012", pan, nullptr, block, nullptr), RECIPE_OK);
        ASSERT_EQ(recipe_pin_block_read(0, block, pan, pin, nullptr), RECIPE_OK);
        EXPECT_STREQ(pin, "123456789012");
    }
}

// Blocks that are not of the format: RECIPE_CHECK_FAILED naming the block, the PIN buffer untouched.
TEST(RecipePinBlock, MalformedBlocksFailTheCheck) {
    // The format 2 rows are the good block 241234FFFFFFFFFF with one thing spoiled. Format 2 suits
    // this because no PAN is XORed in, so the digit that breaks the rule can be seen in the row
    // itself.
    struct Case {
        int format;
        const char* block;
        const char* why;
    } cases[] = {
        {2, "141234FFFFFFFFFF", "control field"},
        {2, "231234FFFFFFFFFF", "PIN length 3"},
        {2, "2D1234FFFFFFFFFF", "PIN length 13"},
        {2, "24123AFFFFFFFFFF", "a PIN digit A"},
        {2, "241234FFFFFFFFFE", "fill E"},
        {1, "1412341A2B3C4D5E", nullptr},  // format 1: any fill
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const vectors::Block block = vectors::block(c.block);
        char pin[13];
        std::memset(pin, 'x', sizeof pin);
        recipe_error error{};
        const int status = recipe_pin_block_read(c.format, block.data(), nullptr, pin, &error);
        // A row with no reason is the one that must pass: format 1 allows any hex digit as fill,
        // so there is nothing after the PIN to check. The rest of the loop is for refused blocks
        // and is skipped.
        if (!c.why) {
            EXPECT_EQ(status, RECIPE_OK);
            continue;
        }
        EXPECT_EQ(status, RECIPE_CHECK_FAILED) << c.why;
        EXPECT_STREQ(error.argument, "block");
        for (char ch : pin) EXPECT_EQ(ch, 'x');
    }
}

// What the checks prove of the PAN: only a difference that lands on the fill shows. Over the PIN digits a
// wrong PAN gives a wrong PIN that passes; in format 3 a fill nibble may stay within A to F.
TEST(RecipePinBlock, AnotherPanIsCaughtOnlyOverTheFill) {
    // The block is made with kPan and read with the row's PAN. In row 1 the third byte is 74, and
    // 74 XOR 41 gives 35 where 40 would give 34, so the PIN reads 1235. In row 3 the last byte is
    // 6F, and 6F XOR 91 gives FE, whose E is no format 0 fill.
    struct Case {
        int format;
        const char* fill;
        const char* pan;
        int status;
        const char* pin;
    } cases[] = {
        {0, nullptr, "4112345678909", RECIPE_OK, "1235"},            // digit 2 of the field: over PIN digit 4
        {3, "ABCDEFEDCB", "4112345678909", RECIPE_OK, "1235"},
        {0, nullptr, "4012345678919", RECIPE_CHECK_FAILED, nullptr},  // last field digit: over the fill, F becomes E
        {3, "ABCDEFEDCB", "4012345678919", RECIPE_OK, "1234"},        // B becomes A: still a format 3 fill
        {3, "ABCDEFEDCB", "4012345678929", RECIPE_CHECK_FAILED, nullptr},  // B becomes 9: caught
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("format ") + std::to_string(c.format) + ", PAN " + c.pan);
        unsigned char block[8];
        ASSERT_EQ(recipe_pin_block_make(c.format, kPin, kPan, c.fill, block, nullptr), RECIPE_OK);
        char pin[13] = "";
        EXPECT_EQ(recipe_pin_block_read(c.format, block, c.pan, pin, nullptr), c.status);
        if (c.pin) EXPECT_STREQ(pin, c.pin);
    }
}

// A check that fails says which check, never the value found: with another PAN, the nibble over a PIN
// digit is that digit XOR the PANs' difference, so naming it would give the PIN digit away. PINs 1204 to
// 1234 read with PAN 8012345678909 (field digit 4 XOR 8 = C over PIN digit 3) fail with one reason.
TEST(RecipePinBlock, AFailedCheckGivesNoPinDigitAway) {
    std::string first;
    // The four PINs differ in digit 3 alone. Read with the other PAN, 0, 1, 2 and 3 come out as C,
    // D, E and F: four different values, none of them a decimal digit. A reason that quoted the
    // value would thus differ from PIN to PIN, and the comparison below would fail.
    for (const char* pin : {"1204", "1214", "1224", "1234"}) {
        SCOPED_TRACE(pin);
        unsigned char block[8];
        ASSERT_EQ(recipe_pin_block_make(0, pin, kPan, nullptr, block, nullptr), RECIPE_OK);
        char read[13];
        recipe_error error{};
        ASSERT_EQ(recipe_pin_block_read(0, block, "8012345678909", read, &error), RECIPE_CHECK_FAILED);
        if (first.empty()) first = error.reason;
        EXPECT_EQ(error.reason, first);
    }
}

// --- MACs ------------------------------------------------------------------------------------------------

struct MacCase {
    const char* source;
    // The two messages most used here are 24 and 22 bytes long to tell the paddings apart. Method
    // 1 adds nothing to the first and two zero bytes to the second; method 2 adds a whole block,
    // 80 and seven zeros, to the first and 80 00 to the second; method 3 pads as method 1 does but
    // puts a length block in front.
    int algorithm, padding;
    const char* key;
    const char* message;
    const char* mac;
};

// ISO/IEC 9797-1 Annex B (MAC algorithms 1 and 3, padding method 1); the rest computed, checked against
// OpenSSL (examples/cbc_mac.c, retail_mac.c).
const MacCase kMacs[] = {
    {"ISO/IEC 9797-1 Annex B", 1, 1, "0123456789ABCDEF", "Now is the time for all ", "70A30640CC76DD8B"},
    {"computed", 1, 1, "0123456789ABCDEF", "Now is the time for it", "E45B3AD2B7CC0856"},
    {"computed", 1, 2, "0123456789ABCDEF", "Now is the time for all ", "10E1F0F108341B6D"},
    {"computed", 1, 2, "0123456789ABCDEF", "Now is the time for it", "A924C72136149211"},
    {"computed", 1, 3, "0123456789ABCDEF", "Now is the time for all ", "2C58FB8FF12AAEAC"},
    {"computed", 1, 3, "0123456789ABCDEF", "Now is the time for it", "B1ECD6FC8B37C392"},
    {"computed", 1, 1, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for all ", "93462A6DB9B4A4D1"},
    {"computed", 1, 3, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for it", "9E54BA642F983F06"},
    {"ISO/IEC 9797-1 Annex B", 3, 1, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for all ", "A1C72E74EA3FA9B6"},
    {"ISO/IEC 9797-1 Annex B", 3, 1, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for it", "2E2B1428CC78254F"},
    {"computed", 3, 1, "0123456789ABCDEF FEDCBA9876543210", "Now i", "A7623759476389BA"},
    {"computed", 3, 2, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for all ", "E9086230CA3BE796"},
    {"computed", 3, 2, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for it", "5A692CE64F404145"},
    {"computed", 3, 3, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for all ", "AB059463D7A7D170"},
    {"computed", 3, 3, "0123456789ABCDEF FEDCBA9876543210", "Now is the time for it", "C59F7EED328DDD69"},
    {"computed", 3, 3, "0123456789ABCDEF FEDCBA9876543210", "Now i", "907598186A223076"},
    // The empty message: one zero block (method 1), 8000000000000000 (method 2), the length block alone,
    // which is zero (method 3): the KCV of the key in full for methods 1 and 3.
    {"computed", 1, 1, "0123456789ABCDEF", "", "D5D44FF720683D0D"},
    {"computed", 1, 2, "0123456789ABCDEF", "", "CAEE534C523E1E79"},
    {"computed", 3, 3, "0123456789ABCDEF FEDCBA9876543210", "", "08D7B4FB629D0885"},
};

TEST(RecipeMac, PublishedAndComputedValues) {
    for (const auto& c : kMacs) {
        SCOPED_TRACE(std::string(c.source) + ": algorithm " + std::to_string(c.algorithm) + ", padding " +
                     std::to_string(c.padding) + ", \"" + c.message + "\"");
        const Bytes key = vectors::bytes(c.key);
        unsigned char mac[8];
        // The message length comes from strlen, so the literal's NUL is not part of what is
        // authenticated, and a message with a zero byte inside could not be put in this table.
        ASSERT_EQ(recipe_mac(&kT, c.algorithm, c.padding, key.data(), key.size(),
                             reinterpret_cast<const unsigned char*>(c.message), std::strlen(c.message), mac, nullptr),
                  RECIPE_OK);
        EXPECT_EQ(hex(mac, 8), c.mac);
    }
}

// Fed in two pieces split at every point, with another recipe's key installed between them: the same MAC.
TEST(RecipeMac, PiecesGiveTheSameMac) {
    for (const auto& c : kMacs) {
        const Bytes key = vectors::bytes(c.key);
        const auto* message = reinterpret_cast<const unsigned char*>(c.message);
        const std::size_t length = std::strlen(c.message);
        // The split runs from 0 to the length inclusive, so an empty first piece and an empty last
        // piece are both tried. Splits inside a block make the state hold a partial block until
        // the second piece fills it.
        for (std::size_t split = 0; split <= length; ++split) {
            SCOPED_TRACE(std::string("\"") + c.message + "\" split at " + std::to_string(split) + ", padding " +
                         std::to_string(c.padding));
            struct recipe_mac mac;
            // The sized form is used for every row, as padding method 3 needs the length before
            // the first byte; for the other methods it adds the check that this many bytes arrive.
            ASSERT_EQ(recipe_mac_begin_sized(&mac, &kT, c.algorithm, c.padding, key.data(), key.size(), length, nullptr),
                      RECIPE_OK);
            recipe_mac_update(&mac, message, split);
            // This uses the same table as the MAC, in the middle of its computation. The second
            // piece must therefore work from the key kept in mac and not rely on whatever key was
            // installed last.
            kT.desinit(kKey8);
            recipe_mac_update(&mac, message + split, length - split);
            unsigned char out[8];
            ASSERT_EQ(recipe_mac_finish(&mac, out), RECIPE_OK);
            EXPECT_EQ(hex(out, 8), c.mac);
            const struct recipe_mac zero = {};
            // Compares the whole structure byte by byte, so a field added to the state later is
            // covered without a change here.
            EXPECT_EQ(std::memcmp(&mac, &zero, sizeof mac), 0) << "the state, key and all, is cleared";
        }
    }
}

// finish refuses a state never begun, one fed a piece that was not there, and a message other than the
// length given at the start; out is untouched and the state cleared.
TEST(RecipeMac, FinishRefusesAWrongLengthOrNoBegin) {
    unsigned char out[8];
    // Filled once and checked once, at the end: every finish in this test is refused, so none of
    // them may write to it.
    std::memset(out, kCanary, sizeof out);
    struct recipe_mac mac = {};
    EXPECT_EQ(recipe_mac_finish(&mac, out), RECIPE_BAD_INPUT);
    for (int padding : {1, 2, 3}) {  // begun sized, every method holds the message to its length
        // The length given is 16, so these are one byte too few and one too many. With padding
        // method 1 the short message matters most: the 16th byte of kMessage is zero, so 15 bytes
        // padded with a zero give the same block, and the same MAC, as all 16. The length check is
        // the one thing that tells them apart.
        for (std::size_t fed : {15, 17}) {
            SCOPED_TRACE("padding " + std::to_string(padding) + ", " + std::to_string(fed) + " bytes fed");
            ASSERT_EQ(recipe_mac_begin_sized(&mac, &kT, 1, padding, kKey8, 8, 16, nullptr), RECIPE_OK);
            // kMessage holds 16 bytes, so 17 cannot be fed from it in one piece. The extra byte is
            // taken from its start in a second call.
            recipe_mac_update(&mac, kMessage, fed < 16 ? fed : 16);
            if (fed > 16) recipe_mac_update(&mac, kMessage, 1);
            EXPECT_EQ(recipe_mac_finish(&mac, out), RECIPE_BAD_INPUT);
            EXPECT_EQ(mac.started, 0);
        }
    }
    // finish with nowhere to put the MAC still ends the computation: the key does not stay in the state.
    ASSERT_EQ(recipe_mac_begin(&mac, &kT, 3, 1, kKey24, 16, nullptr), RECIPE_OK);
    recipe_mac_update(&mac, kMessage, 8);
    EXPECT_EQ(recipe_mac_finish(&mac, nullptr), RECIPE_BAD_INPUT);
    EXPECT_EQ(mac.started, 0);
    // A piece given as no data with a length: the MAC would not cover it, so finish refuses it.
    ASSERT_EQ(recipe_mac_begin(&mac, &kT, 1, 1, kKey8, 8, nullptr), RECIPE_OK);
    recipe_mac_update(&mac, kMessage, 8);
    // The bad piece is only reported by finish, so the state has to remember it, and the good
    // piece that follows must not wipe the mark out. No length was given at the start here, so a
    // count of bytes would not reveal the gap.
    recipe_mac_update(&mac, nullptr, 8);
    recipe_mac_update(&mac, kMessage, 8);
    EXPECT_EQ(recipe_mac_finish(&mac, out), RECIPE_BAD_INPUT);
    const struct recipe_mac zero = {};
    EXPECT_EQ(std::memcmp(&mac, &zero, sizeof mac), 0) << "the state, key and all, is cleared";
    for (unsigned char byte : out) EXPECT_EQ(byte, kCanary);
}

// --- DUKPT -----------------------------------------------------------------------------------------------

// ANSI X9.24-1 Annex A: the IPEK, the PIN keys of counters 1 to 3 and the PIN blocks of PIN 1234 and PAN
// 4012345678909 under them; the MAC and data keys of counter 1 computed, checked against OpenSSL.
TEST(RecipeDukpt, AnnexAValues) {
    struct Case {
        // The MAC request key can be checked against the PIN key of the same counter: they differ
        // in the last two bytes of each half, where CF5C XOR FFFF is 30A3 and 7B36 XOR FFFF is
        // 84C9. Counter 3 has two bits set and so takes two derivation steps, where 1 and 2 take
        // one.
        unsigned long counter;
        recipe_dukpt_key which;
        const char* key;
        const char* pin_block;
    } cases[] = {
        {0, RECIPE_DUKPT_IPEK, "6AC292FAA1315B4D858AB3A3D7D5933A", nullptr},
        {1, RECIPE_DUKPT_IPEK, "6AC292FAA1315B4D858AB3A3D7D5933A", nullptr},  // the counter is cleared
        {1, RECIPE_DUKPT_PIN, "042666B49184CF5C68DE9628D0397B36", "1B9C1845EB993A7A"},
        {2, RECIPE_DUKPT_PIN, "C46551CEF9FD244FAA9AD834130D3B38", "10A01C8D02C69107"},
        {3, RECIPE_DUKPT_PIN, "0DF3D9422ACA561A47676D07AD6BAD05", "18DC07B94797B466"},
        {1, RECIPE_DUKPT_MAC_REQUEST, "042666B4918430A368DE9628D03984C9", nullptr},
        {1, RECIPE_DUKPT_MAC_RESPONSE, "042666B46E84CFA368DE96282F397BC9", nullptr},
        {1, RECIPE_DUKPT_DATA_REQUEST, "448D3F076D8304036A55A3D7E0055A78", nullptr},
        {1, RECIPE_DUKPT_DATA_RESPONSE, "AD7BFC8B06AD3A08A560B4105CF8D9E5", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("counter " + std::to_string(c.counter) + ", key " + std::to_string(c.which));
        const Bytes ksn = ksn_of(c.counter);
        unsigned char key[16];
        ASSERT_EQ(recipe_dukpt(&kT, kBdk.data(), ksn.data(), c.which, key, nullptr), RECIPE_OK);
        EXPECT_EQ(hex(key, 16), c.key);
        // Rows without a PIN block end here. The others go on to encrypt under the key just
        // derived, not under kPinKey, so they test the whole path from BDK and KSN to the
        // encrypted block.
        if (!c.pin_block) continue;
        unsigned char block[8], cipher[8];
        ASSERT_EQ(recipe_pin_block_make(0, kPin, kPan, nullptr, block, nullptr), RECIPE_OK);
        ASSERT_EQ(recipe_pin_block_encrypt(&kT, key, 16, block, cipher, nullptr), RECIPE_OK);
        EXPECT_EQ(hex(cipher, 8), c.pin_block);
    }
}

// The counters a PIN pad sends: 1 to 1FFFFF with at most 10 bits set.
TEST(RecipeDukpt, CounterRules) {
    // The counters come in pairs around the limit of 10 bits, at different places in the 21: 3FF
    // has 10 and 7FF has 11, FFC00 has 10 and FFE00 has 11, 1FF800 has 10 and 1FFC00 has 11. A
    // count that missed the bits in one of the three KSN bytes would get some of them wrong.
    struct Case {
        unsigned long counter;
        bool sent;
    } cases[] = {{0, false},      {1, true},         {0x3FF, true},     {0x7FF, false}, {0xFFC00, true},
                 {0x100000, true}, {0xFFE00, false}, {0x1FF800, true}, {0x1FFC00, false}, {0x1FFFFF, false}};
    for (const auto& c : cases) {
        // to_string prints in decimal, so a failure at 0x3FF is reported as counter 1023.
        SCOPED_TRACE("counter " + std::to_string(c.counter));
        const Bytes ksn = ksn_of(c.counter);
        recipe_error error{};
        EXPECT_EQ(recipe_dukpt_counter_check(ksn.data(), &error), c.sent ? RECIPE_OK : RECIPE_BAD_INPUT);
        unsigned char key[16];
        // Deriving a key must apply the same rule as the check on its own, so a caller who skips
        // the check is still refused.
        EXPECT_EQ(recipe_dukpt(&kT, kBdk.data(), ksn.data(), RECIPE_DUKPT_PIN, key, &error),
                  c.sent ? RECIPE_OK : RECIPE_BAD_INPUT);
        // The IPEK is accepted for every counter in the table, the refused ones included, because
        // the counter is cleared before it is derived and so plays no part in it.
        EXPECT_EQ(recipe_dukpt(&kT, kBdk.data(), ksn.data(), RECIPE_DUKPT_IPEK, key, &error), RECIPE_OK);
    }
}

}  // namespace
