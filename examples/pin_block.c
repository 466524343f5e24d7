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
#include "iso9564.h"
#include "recipe_check.h"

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
