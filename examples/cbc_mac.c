/* cbc_mac: ISO/IEC 9797-1 MAC algorithm 1 with DES, the CBC-MAC of ANSI X9.9 and FIPS 113, with padding
 * method 1 and with padding method 2. Checks itself against the example of ISO/IEC 9797-1 Annex B; the
 * other values were computed and checked against OpenSSL's libcrypto.
 *
 *   cbc_mac LIBRARY
 *
 * X9.9 and FIPS 113 transmit the leftmost 32 bits of the result (ISO/IEC 9797-1 lets the parties choose
 * m up to 64); this prints all 64. Both sides must agree on the padding method: the two methods give
 * different MACs for every message.
 * Legacy: a 56-bit key; algorithm 3 (retail_mac) is what payment networks moved to, and both are for
 * talking to systems that still check them.
 * Key state: desinit installs the MAC key; a threaded program holds one lock of its own from desinit to the
 * last block.
 */
#include <stdio.h>
#include <string.h>

#include "iso9797.h"
#include "load_talvern.h"
#include "recipe_check.h"

/* MAC algorithm 1: H0 = 0, H_i = E_K(D_i ^ H_i-1), the MAC is H_q (no output transformation). Each step is
 * cbcencode(mac, mac, block): the output may be the chaining block. */
static void cbc_mac(const struct talvern* t, int method, const unsigned char key[8], const unsigned char* message,
                    size_t length, unsigned char mac[8]) {
    unsigned char last[8];
    size_t before = pad(method, message, length, last);
    t->desinit(key);
    memset(mac, 0, 8);
    for (size_t i = 0; i < before; i += 8) t->cbcencode(mac, mac, message + i);
    t->cbcencode(mac, mac, last);
}

static const struct {
    int method;
    const char* message;
    const char* mac;
    const char* source;
} cases[] = {
    {1, "Now is the time for all ", "70A30640CC76DD8B", "ISO/IEC 9797-1 Annex B, MAC algorithm 1"},
    {1, "Now is the time for it", "E45B3AD2B7CC0856", "computed, checked against OpenSSL"},
    {2, "Now is the time for all ", "10E1F0F108341B6D", "computed, checked against OpenSSL"},
    {2, "Now is the time for it", "A924C72136149211", "computed, checked against OpenSSL"},
};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    unsigned char key[8];
    from_hex("0123456789ABCDEF", key, 8);
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        unsigned char mac[8];
        char label[40];
        cbc_mac(&t, cases[c].method, key, (const unsigned char*)cases[c].message, strlen(cases[c].message), mac);
        sprintf(label, "MAC, padding method %d", cases[c].method);
        printf("-- \"%s\"\n", cases[c].message);
        check(label, mac, 8, cases[c].mac, cases[c].source);
    }
    talvern_unload(&t);
    return checks_summary();
}
