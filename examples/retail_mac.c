/* retail_mac: ISO/IEC 9797-1 MAC algorithm 3 with DES, the "retail MAC" of ANSI X9.19, under a
 * double-length key K || K', with padding method 1, 2 or 3, through the recipe of tool/recipes/mac.h,
 * one call for a message in memory and the same message fed in pieces. Checks itself against the
 * examples of ISO/IEC 9797-1 Annex B (padding method 1); the other values were computed and checked
 * against OpenSSL's libcrypto.
 *
 *   retail_mac LIBRARY
 *
 * X9.19 MACs are usually sent truncated to their leftmost 4 bytes; this prints all 8.
 * Legacy: a CBC-MAC over single DES, strengthened only in its last step; 64-bit blocks and keys that
 * are no longer approved. It survives in payment networks, and this is for talking to them.
 * Key state: the recipe installs K K' K (key 1 = K for the single-DES steps) itself, in every call; a
 * threaded program holds one lock of its own around each recipe call.
 */
#include <stdio.h>
#include <string.h>

#include "load_talvern.h"
#include "mac.h"
#include "recipe_check.h"

static const char KEY_HEX[] = "0123456789ABCDEFFEDCBA9876543210";

static const struct {
    int padding;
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
    /* Padding method 3, computed with OpenSSL: the length block in bits first. */
    {3, "Now is the time for all ", "AB059463D7A7D170"},
    {3, "Now is the time for it", "C59F7EED328DDD69"},
};

/* The line of one MAC, "MAC <hex> ok "<message>" padding method <n>", counted as a check. */
static void report(const unsigned char mac[8], const char* expected, const char* message, int padding, const char* how) {
    char hex[17];
    recipe_to_hex(mac, 8, hex);
    int ok = strcmp(hex, expected) == 0;
    ++checks_run;
    checks_failed += !ok;
    printf("MAC %s %s \"%s\" padding method %d%s\n", hex, ok ? "ok" : "MISMATCH", message, padding, how);
    if (!ok) printf("    expected %s\n", expected);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    unsigned char key[16];
    recipe_from_hex(KEY_HEX, "key", key, sizeof key, NULL, NULL);
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        const unsigned char* message = (const unsigned char*)cases[c].message;
        size_t length = strlen(cases[c].message);
        unsigned char mac[8];
        struct recipe_error error;
        if (check_status("MAC", recipe_mac(&t, 3, cases[c].padding, key, 16, message, length, mac, &error), &error))
            report(mac, cases[c].mac, cases[c].message, cases[c].padding, "");
    }
    /* The same MAC fed 3 bytes at a time, as a message arriving in pieces. */
    struct recipe_mac state;
    struct recipe_error error;
    const char* message = cases[1].message;
    size_t length = strlen(message);
    unsigned char mac[8];
    if (check_status("MAC", recipe_mac_begin(&state, &t, 3, 1, key, 16, &error), &error)) {
        for (size_t at = 0; at < length; at += 3)
            recipe_mac_update(&state, (const unsigned char*)message + at, length - at < 3 ? length - at : 3);
        recipe_mac_finish(&state, mac);
        report(mac, cases[1].mac, message, 1, ", fed 3 bytes at a time");
    }
    talvern_unload(&t);
    return checks_summary();
}
