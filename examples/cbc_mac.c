/* cbc_mac: ISO/IEC 9797-1 MAC algorithm 1 with DES, the CBC-MAC of ANSI X9.9 and FIPS 113, with padding
 * methods 1, 2 and 3, through the recipe of tool/recipes/mac.h. Checks itself against the example of
 * ISO/IEC 9797-1 Annex B; the other values were computed and checked against OpenSSL's libcrypto.
 *
 *   cbc_mac LIBRARY
 *
 * X9.9 and FIPS 113 transmit the leftmost 32 bits of the result (ISO/IEC 9797-1 lets the parties choose
 * m up to 64); this prints all 64. Both sides must agree on the padding method: the methods give
 * different MACs for every message.
 * Legacy: with single DES the MAC is no stronger than its 56-bit key, found by exhaustive search;
 * algorithm 3 (retail_mac) is what payment networks moved to, and both are for talking to systems that
 * still check them.
 * Key state: the recipe installs the MAC key itself; a threaded program holds one lock of its own around
 * each recipe call.
 */
#include <stdio.h>
#include <string.h>

#include "load_talvern.h"
#include "mac.h"
#include "recipe_check.h"

static const char COMPUTED[] = "computed, checked against OpenSSL";

static const struct {
    int padding;
    const char* message;
    const char* mac;
    const char* source;
} cases[] = {
    {1, "Now is the time for all ", "70A30640CC76DD8B", "ISO/IEC 9797-1 Annex B, MAC algorithm 1"},
    {1, "Now is the time for it", "E45B3AD2B7CC0856", COMPUTED},
    {2, "Now is the time for all ", "10E1F0F108341B6D", COMPUTED},
    {2, "Now is the time for it", "A924C72136149211", COMPUTED},
    /* Method 3: the block 00000000000000C0 (192 bits), then the message; 000000000000B0 for 176 bits. */
    {3, "Now is the time for all ", "2C58FB8FF12AAEAC", COMPUTED},
    {3, "Now is the time for it", "B1ECD6FC8B37C392", COMPUTED},
};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    unsigned char key[8];
    recipe_from_hex("0123456789ABCDEF", "key", key, sizeof key, NULL, NULL);
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        unsigned char mac[8];
        char label[40];
        struct recipe_error error;
        sprintf(label, "MAC, padding method %d", cases[c].padding);
        printf("-- \"%s\"\n", cases[c].message);
        int status = recipe_mac(&t, 1, cases[c].padding, key, sizeof key, (const unsigned char*)cases[c].message,
                                strlen(cases[c].message), mac, &error);
        if (check_status(label, status, &error)) check(label, mac, 8, cases[c].mac, cases[c].source);
    }
    talvern_unload(&t);
    return checks_summary();
}
