/* pin_block: ISO 9564-1 PIN block formats 0, 1 and 3, built, encrypted under a double-length TDEA PIN
 * key, decrypted and checked, as a PIN pad and a host do. Checks itself against the ANSI X9.24-1 Annex A
 * test data (PIN 1234, PAN 4012345678909, the PIN key of KSN FFFF9876543210E00001), which encrypts a
 * format 0 block; the format 1 and 3 blocks were computed and checked against OpenSSL's libcrypto.
 *
 *   pin_block LIBRARY
 *
 * The fill of formats 1 and 3 comes from the caller's random source, a new one for every block (so that
 * the same PIN does not give the same encrypted block); this program uses a fixed fill so that its
 * results are checkable.
 * Legacy: TDEA PIN encryption; ISO 9564-1 format 4 is its AES successor.
 * Key state: des3init installs the PIN key for encryption and decryption alike; a threaded program holds
 * one lock of its own from des3init to the last block under that key.
 */
#include <stdio.h>
#include <string.h>

#include "load_talvern.h"
#include "recipe_check.h"

static unsigned nibble(const unsigned char block[8], int i) { return i % 2 ? block[i / 2] & 0x0Fu : block[i / 2] >> 4; }

static void set_nibble(unsigned char block[8], int i, unsigned v) {
    block[i / 2] = (unsigned char)(i % 2 ? (block[i / 2] & 0xF0) | v : (block[i / 2] & 0x0F) | v << 4);
}

static unsigned hex_digit(char c) { return (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); }

/* The account number field of formats 0 and 3: 0000, then the 12 rightmost digits of the PAN without its
 * check digit (the last one), zeros on the left for a shorter PAN. */
static void pan_field(const char* pan, unsigned char field[8]) {
    int n = (int)strlen(pan);
    memset(field, 0, 8);
    for (int i = 0; i < 12; ++i) {
        int at = n - 13 + i;
        if (at >= 0) set_nibble(field, 4 + i, hex_digit(pan[at]));
    }
}

/* The clear PIN block: control field (the format), PIN length, the 4 to 12 PIN digits, then the fill to
 * 16 nibbles: F in format 0; in format 1 any hex digits, in format 3 digits A to F, both from the caller's
 * random source (fill: 14 - PIN length hex digits). Formats 0 and 3 are XORed with the account number
 * field; format 1 has no PAN in it. */
static void build_pin_block(int format, const char* pin, const char* pan, const char* fill, unsigned char block[8]) {
    int n = (int)strlen(pin);
    set_nibble(block, 0, (unsigned)format);
    set_nibble(block, 1, (unsigned)n);
    for (int i = 0; i < n; ++i) set_nibble(block, 2 + i, hex_digit(pin[i]));
    for (int i = 2 + n; i < 16; ++i) set_nibble(block, i, format == 0 ? 0xF : hex_digit(fill[i - 2 - n]));
    if (format != 1) {
        unsigned char field[8];
        pan_field(pan, field);
        for (int i = 0; i < 8; ++i) block[i] ^= field[i];
    }
}

/* The PIN from a clear block of the format expected, or 0 if the block is not one: the control field,
 * a length of 4 to 12, decimal PIN digits and a fill of the format's digits. A wrong PAN shows in formats
 * 0 and 3 as a fill digit out of range (in format 3 only when it leaves A to F). pin has room for 13. */
static int parse_pin_block(int format, const unsigned char block[8], const char* pan, char* pin) {
    unsigned char clear[8], field[8];
    memcpy(clear, block, 8);
    if (format != 1) {
        pan_field(pan, field);
        for (int i = 0; i < 8; ++i) clear[i] ^= field[i];
    }
    unsigned n = nibble(clear, 1);
    if (nibble(clear, 0) != (unsigned)format || n < 4 || n > 12) return 0;
    for (unsigned i = 0; i < 14; ++i) {
        unsigned d = nibble(clear, (int)i + 2);
        int valid = i < n ? d <= 9 : format == 0 ? d == 0xF : format == 3 ? d >= 0xA : 1;
        if (!valid) return 0;
        if (i < n) pin[i] = (char)('0' + d);
    }
    pin[n] = '\0';
    return 1;
}

static const char PIN[] = "1234";
static const char PAN[] = "4012345678909";
/* ANSI X9.24-1 Annex A: the PIN encryption key of KSN FFFF9876543210E00001 (see dukpt.c). */
static const char PIN_KEY[] = "042666B49184CF5C68DE9628D0397B36";

static const struct {
    int format;
    const char* fill;
    const char* clear;
    const char* encrypted;
    const char* source;
} cases[] = {
    {0, "", "041274EDCBA9876F", "1B9C1845EB993A7A", "ANSI X9.24-1 Annex A"},
    {1, "1A2B3C4D5E", "1412341A2B3C4D5E", "AA5039251713502F", "computed, checked against OpenSSL"},
    {3, "ABCDEFEDCB", "341274B9F9B9955B", "C938CD35F9949D03", "computed, checked against OpenSSL"},
};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    /* The double-length PIN key as two-key TDEA: K1 K2 K1. */
    unsigned char keys[24];
    from_hex(PIN_KEY, keys, 16);
    memcpy(keys + 16, keys, 8);
    t.des3init(keys);

    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        int format = cases[c].format;
        unsigned char block[8], encrypted[8];
        char pin[13] = "";
        printf("-- format %d, PIN %s, PAN %s\n", format, PIN, PAN);
        build_pin_block(format, PIN, PAN, cases[c].fill, block);
        check("clear block", block, 8, cases[c].clear, format == 0 ? "ISO 9564-1 format 0" : "fill fixed here, random in use");
        t.ecb3encode(encrypted, block);
        check("encrypted", encrypted, 8, cases[c].encrypted, cases[c].source);
        t.ecb3decode(block, encrypted);
        check_text("PIN back", parse_pin_block(format, block, PAN, pin) ? pin : "(rejected)", PIN, "decrypted and parsed");
    }
    /* The host decrypting with another account number: the fill no longer reads F. */
    unsigned char block[8];
    char pin[13];
    printf("-- format 0 against PAN 4012345678919\n");
    build_pin_block(0, PIN, PAN, "", block);
    check_text("PIN back", parse_pin_block(0, block, "4012345678919", pin) ? pin : "(rejected)", "(rejected)",
               "the account number field differs");

    talvern_unload(&t);
    return checks_summary();
}
