/* pin_block: ISO 9564-1 PIN block formats 0, 1, 2 and 3 through the recipes of tool/recipes/pin.h: built,
 * encrypted under a double-length TDEA PIN key, decrypted and checked, as a PIN pad and a host do. Checks
 * itself against the ANSI X9.24-1 Annex A test data (PIN 1234, PAN 4012345678909, the PIN key of KSN
 * FFFF9876543210E00001), which encrypts a format 0 block; the format 1 and 3 blocks were computed and
 * checked against OpenSSL's libcrypto; the format 2 block is the standard's layout, worked by hand.
 *
 *   pin_block LIBRARY
 *
 * The fill of formats 1 and 3 comes from the caller's random source, a new one for every block (so that
 * the same PIN does not give the same encrypted block); this program uses a fixed fill so that its
 * results are checkable.
 * Legacy: TDEA PIN encryption; ISO 9564-1 format 4 is its AES successor.
 * Key state: the recipes install the PIN key before each block; a threaded program holds one lock of its
 * own around each recipe call.
 */
#include <stdio.h>
#include <string.h>

#include "load_talvern.h"
#include "pin.h"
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
    {0, NULL, "041274EDCBA9876F", "1B9C1845EB993A7A", "ANSI X9.24-1 Annex A"},
    {1, "1A2B3C4D5E", "1412341A2B3C4D5E", "AA5039251713502F", "computed, checked against OpenSSL"},
    {2, NULL, "241234FFFFFFFFFF", NULL, "ISO 9564-1 format 2, for the ICC: never sent encrypted this way"},
    {3, "ABCDEFEDCB", "341274B9F9B9955B", "C938CD35F9949D03", "computed, checked against OpenSSL"},
};

/* The PIN read back from a clear block, or why the block was refused. */
static const char* read_back(int format, const unsigned char block[8], const char* pan, char pin[13],
                             struct recipe_error* error) {
    int status = recipe_pin_block_read(format, block, pan, pin, error);
    return status == RECIPE_OK ? pin : status == RECIPE_CHECK_FAILED ? "(rejected)" : "(bad input)";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    unsigned char key[16];
    struct recipe_error error;
    recipe_from_hex(PIN_KEY, "key", key, sizeof key, NULL, NULL);

    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        int format = cases[c].format;
        const char* pan = format == 0 || format == 3 ? PAN : NULL;
        unsigned char block[8], encrypted[8];
        char pin[13] = "";
        printf("-- format %d, PIN %s%s%s\n", format, PIN, pan ? ", PAN " : ", no PAN", pan ? pan : "");
        if (!check_status("build", recipe_pin_block_make(format, PIN, pan, cases[c].fill, block, &error), &error))
            continue;
        check("clear block", block, 8, cases[c].clear, cases[c].fill ? "fill fixed here, random in use" : "ISO 9564-1");
        if (cases[c].encrypted) {
            recipe_pin_block_encrypt(&t, key, 16, block, encrypted, &error);
            check("encrypted", encrypted, 8, cases[c].encrypted, cases[c].source);
            recipe_pin_block_decrypt(&t, key, 16, encrypted, block, &error);
        }
        check_text("PIN back", read_back(format, block, pan, pin, &error), PIN, "parsed");
    }

    /* What the checks prove of the PAN: a host parsing with another PAN finds out only where the PAN
     * field's difference falls on the fill. 4012345678919 differs in digit 12, over the fill: caught.
     * 4112345678909 differs in digit 2, over the PIN's fourth digit: the block reads as PIN 1235, which
     * is well formed, and passes. The PIN is then wrong at the PIN check, not at the block. */
    unsigned char block[8];
    char pin[13];
    printf("-- format 0 parsed with another PAN\n");
    recipe_pin_block_make(0, PIN, PAN, NULL, block, &error);
    check_text("PAN 4012345678919", read_back(0, block, "4012345678919", pin, &error), "(rejected)",
               "the difference is over the fill");
    check_text("PAN 4112345678909", read_back(0, block, "4112345678909", pin, &error), "1235",
               "over the PIN: a wrong PIN that passes");

    /* Bad input is refused before anything is written: a 16-digit PIN, which would not fit the block. */
    memset(block, 0xA5, sizeof block);
    int status = recipe_pin_block_make(0, "1234567890123456", PAN, NULL, block, &error);
    check_text("PIN of 16 digits", status == RECIPE_BAD_INPUT && block[0] == 0xA5 ? error.argument : "(accepted)", "pin",
               error.reason);

    talvern_unload(&t);
    return checks_summary();
}
