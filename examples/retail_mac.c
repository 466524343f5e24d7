/* retail_mac: ISO/IEC 9797-1 MAC algorithm 3 with DES, the "retail MAC" of ANSI X9.19, under a
 * double-length key K || K', with padding method 1 or 2. Checks itself against the examples of
 * ISO/IEC 9797-1 Annex B (padding method 1); the padding method 2 values were computed and checked
 * against OpenSSL's libcrypto.
 *
 *   retail_mac LIBRARY
 *
 * Legacy: a CBC-MAC over single DES, strengthened only in its last step; 64-bit blocks and keys that
 * are no longer approved. It survives in payment networks, and this is for talking to them.
 * Key state: the library holds one key state per process, and desinit or des3init replaces key 1 for
 * single DES and TDEA alike. One des3init(K, K', K) serves the whole MAC (key 1 = K for the single-DES
 * steps); a threaded program holds one lock of its own from that des3init to the last block.
 */
#include <stdio.h>
#include <string.h>

#include "iso9797.h"
#include "load_talvern.h"
#include "recipe_check.h"

/* MAC of message under key = K || K', with ISO/IEC 9797-1 padding method 1 or 2 (iso9797.h). */
static void retail_mac(const struct talvern* t, int method, const unsigned char key[16], const unsigned char* message,
                       size_t length, unsigned char mac[8]) {
    unsigned char keys[24], last[8];
    memcpy(keys, key, 16);
    memcpy(keys + 16, key, 8);
    t->des3init(keys);  /* key 1 = K, key 2 = K', key 3 = K */

    size_t before_last = pad(method, message, length, last);
    memset(mac, 0, 8);  /* H0 = 0 */
    /* Every block but the last: a CBC-MAC step H_i = E_K(D_i ^ H_i-1), which is cbcencode(mac, mac, block):
     * the output may be the chaining block. */
    for (size_t i = 0; i < before_last; i += 8) t->cbcencode(mac, mac, message + i);
    /* The last block: H_q = E_K(D_q ^ H_q-1), then output transformation 3, E_K(D_K'(H_q)); together
     * one TDEA step under (K, K', K). */
    t->cbc3encode(mac, mac, last);
}

static const char KEY_HEX[] = "0123456789ABCDEFFEDCBA9876543210";

static const struct {
    int method;
    const char* message;
    const char* mac;
} cases[] = {
    /* ISO/IEC 9797-1 Annex B, MAC algorithm 3: whole blocks, then a partial last block. */
    {1, "Now is the time for all ", "A1C72E74EA3FA9B6"},
    {1, "Now is the time for it", "2E2B1428CC78254F"},
    /* One padded block, no single-DES step: E_K(D_K'(E_K(D))), computed with OpenSSL's des-ede. */
    {1, "Now i", "A7623759476389BA"},
    /* Padding method 2, computed with OpenSSL: a whole extra block after whole blocks, 80 after a partial one. */
    {2, "Now is the time for all ", "E9086230CA3BE796"},
    {2, "Now is the time for it", "5A692CE64F404145"},
};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    unsigned char key[16];
    from_hex(KEY_HEX, key, 16);
    int failures = 0;
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        unsigned char mac[8];
        char hex[17];
        retail_mac(&t, cases[c].method, key, (const unsigned char*)cases[c].message, strlen(cases[c].message), mac);
        for (int i = 0; i < 8; ++i) sprintf(hex + 2 * i, "%02X", mac[i]);
        int ok = strcmp(hex, cases[c].mac) == 0;
        failures += !ok;
        printf("MAC %s %s \"%s\" padding method %d\n", hex, ok ? "ok" : "MISMATCH", cases[c].message, cases[c].method);
        if (!ok) printf("    expected %s\n", cases[c].mac);
    }
    talvern_unload(&t);
    return failures == 0 ? 0 : 1;
}
