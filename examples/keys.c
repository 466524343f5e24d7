/* keys: the key handling that payment systems build around DES and TDEA keys, through the recipes of
 * tool/recipes/keys.h: the key check value (KCV) of a single-, double- or triple-length key, odd parity
 * (check and force), two-key TDEA from a 16-byte key, and a key formed from clear components. Checks
 * itself against the NIST CAVP known answers and the NIST TDES ECB example; values no public document
 * gives are marked as computed (they were checked against OpenSSL's libcrypto).
 *
 *   keys LIBRARY
 *
 * Legacy: DES keys are 56 bits and two-key TDEA is no longer approved for encryption (NIST SP 800-131A);
 * this is for keeping key exchanges with existing payment systems working.
 * Key state: every KCV and every encryption below sets its own key first (desinit or des3init, which
 * both replace key 1); a threaded program holds one lock of its own from that call to the block.
 */
#include <stdio.h>
#include <string.h>

#include "keys.h"
#include "load_talvern.h"
#include "recipe_check.h"

static const char CAVP[] = "NIST CAVP TECBvarkey.rsp, COUNT = 0";
static const char COMPUTED[] = "computed, checked against OpenSSL";

static const char* screening_name(int result) {
    static const char* const names[] = {"KEY_OK", "KEY_WEAK", "KEY_SEMIWEAK", "KEY_WEAK|KEY_SEMIWEAK"};
    return result >= 0 && result <= 3 ? names[result] : "?";
}

/* The program's own constants, which are right: hex into bytes, returning their number. */
static size_t bytes(const char* hex, unsigned char* out, size_t capacity) {
    size_t length = 0;
    recipe_from_hex(hex, "constant", out, capacity, &length, NULL);
    return length;
}

static void kcv_check(const struct talvern* t, const char* label, const unsigned char* key, size_t length,
                      const char* expected, const char* source) {
    unsigned char kcv[8];
    struct recipe_error error;
    if (check_status(label, recipe_kcv(t, key, length, kcv, &error), &error)) check(label, kcv, 3, expected, source);
}

static const struct {
    const char* label;
    const char* key;
    const char* kcv;
    const char* source;
} kcv_cases[] = {
    {"KCV single", "8001010101010101", "95A8D7", CAVP},
    {"KCV single", "0123456789ABCDEF", "D5D44F", COMPUTED},
    {"KCV double", "0123456789ABCDEFFEDCBA9876543210", "08D7B4", COMPUTED},
    /* K1 = K2 is single DES under K1: E1(D1(E1 x)) = E1 x. Its KCV gives it away. */
    {"KCV double, K1 = K2", "0123456789ABCDEF0123456789ABCDEF", "D5D44F", "that of 0123456789ABCDEF: single DES"},
    /* The CAVP files' KEYs stands for K1 = K2 = K3, which is single DES. */
    {"KCV triple", "800101010101010180010101010101018001010101010101", "95A8D7", "NIST CAVP TECBvarkey.rsp, COUNT = 0, K1 = K2 = K3"},
    {"KCV triple", "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "4EBA73", COMPUTED},
};

static void key_check_values(const struct talvern* t) {
    printf("-- key check values\n");
    for (size_t c = 0; c < sizeof kcv_cases / sizeof kcv_cases[0]; ++c) {
        unsigned char key[24];
        size_t length = bytes(kcv_cases[c].key, key, sizeof key);
        kcv_check(t, kcv_cases[c].label, key, length, kcv_cases[c].kcv, kcv_cases[c].source);
    }
    unsigned char key[16];
    bytes("0123456789ABCDEF0123456789ABCDEF", key, sizeof key);
    check_text("K1 = K2 is single DES", recipe_key_is_single_des(key, 16) ? "yes" : "no", "yes",
               "recipe_key_is_single_des");
}

static void two_key_tdea(const struct talvern* t) {
    unsigned char key[24], block[8], out[8];
    printf("-- two-key and three-key TDEA\n");
    /* A 16-byte key K1 K2 is installed as K1 K2 K1. */
    bytes("AD192FD064B5579E7A4FB3C8F794F22A", key, sizeof key);
    bytes("13BAD542F3652D67", block, sizeof block);
    recipe_key_install(t, key, 16);
    t->ecb3encode(out, block);
    check("two-key encrypt", out, 8, "908E543CF2CB254F", "NIST CAVP TECBMMT2.rsp, [ENCRYPT] COUNT = 0");
    t->ecb3decode(out, out);
    check("two-key decrypt", out, 8, "13BAD542F3652D67", "the plaintext back");
    /* Three keys in the order K1 K2 K3: E under K1 first, D under K2, E under K3 last. */
    bytes("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", key, sizeof key);
    bytes("6BC1BEE22E409F96", block, sizeof block);
    recipe_key_install(t, key, 24);
    t->ecb3encode(out, block);
    check("three-key encrypt", out, 8, "714772F339841D34", "NIST TDES ECB example, block 1");
}

static void parity(const struct talvern* t) {
    unsigned char key[8];
    printf("-- parity\n");
    bytes("0123456789ABCDEF", key, sizeof key);
    check_text("0123456789ABCDEF odd", recipe_parity_ok(key, 8) ? "yes" : "no", "yes", "every byte has odd parity");
    bytes("0022446688AACCEE", key, sizeof key);
    check_text("0022446688AACCEE odd", recipe_parity_ok(key, 8) ? "yes" : "no", "no", "every byte even");
    /* The same key to DES: expansion drops the parity bits, so the KCV does not show them. */
    kcv_check(t, "its KCV", key, 8, "D5D44F", "that of 0123456789ABCDEF");
    recipe_parity_fix(key, 8, key);
    check("odd parity forced", key, 8, "0123456789ABCDEF", "FIPS 46-3: bit 8 of each byte");
    /* Screening reads all 64 bits: the weak key 0101010101010101 passes if its parity bits are clear. */
    memset(key, 0, 8);
    check_text("screen 0000000000000000", screening_name(t->desinit(key)), "KEY_OK", "parity bits clear");
    recipe_parity_fix(key, 8, key);
    check_text("screen 0101010101010101", screening_name(t->desinit(key)), "KEY_WEAK", "the same key, odd parity");
}

/* Combines the components and screens the key; prints the parity report. */
static int combine(const struct talvern* t, const unsigned char* components, size_t count, unsigned char key[16],
                   unsigned* even) {
    struct recipe_error error;
    if (!check_status("combine", recipe_combine(components, count, 16, key, even, &error), &error)) return -1;
    return recipe_key_install(t, key, 16);
}

static void clear_components(const struct talvern* t) {
    unsigned char components[3 * 16], key[16];
    unsigned even;
    char label[32];
    printf("-- a key from clear components\n");
    /* Three odd-parity components: their XOR has odd parity already. Each custodian checks the KCV of
     * the component entered, and all check that of the key. */
    bytes("AE8F250E9707BF46D04FAE2085FE8C4F" "AEAD4A7A9D4AB03DD9B68F1CEC0EB685" "01012A1383E6C294F7259BA41FA408DA",
          components, sizeof components);
    static const char* const component_kcvs[3] = {"24D68F", "16DA0B", "500254"};
    for (int c = 0; c < 3; ++c) {
        sprintf(label, "component %d KCV", c + 1);
        kcv_check(t, label, components + 16 * c, 16, component_kcvs[c], COMPUTED);
    }
    int screening = combine(t, components, 3, key, &even);
    check("key", key, 16, "0123456789ABCDEFFEDCBA9876543210", "XOR of the three");
    kcv_check(t, "key KCV", key, 16, "08D7B4", COMPUTED);
    check_text("key screening", screening_name(screening), "KEY_OK", "des3init's result");

    /* Two odd-parity components XOR to even parity in every byte: forcing it sets each low bit. */
    bytes("85F268F1134F52BCC8376D6EB99D049E" "85D02C979BE59E5237EAD6F7CEC8378F", components, sizeof components);
    screening = combine(t, components, 2, key, &even);
    check("key of two", key, 16, "0123456789ABCDEFFEDCBA9876543210", "XOR 0022446688AACCEEFFDDBB9977553311, parity forced");
    check_text("key screening", screening_name(screening), "KEY_OK", "des3init's result");

    /* A component typed wrongly (its last digit) has a byte of even parity: reported before the XOR, where
     * forcing parity on the key would hide it. */
    components[31] ^= 0x01;
    combine(t, components, 2, key, &even);
    check_text("component 2 parity", even == 2 ? "even, reported" : "not reported", "even, reported",
               "a typing error shows before the XOR");

    /* A component entered twice: the XOR is zero, odd parity makes it the weak key 0101010101010101. */
    memcpy(components + 16, components, 16);
    screening = combine(t, components, 2, key, &even);
    check("key of equal two", key, 16, "01010101010101010101010101010101", "XOR zero, parity forced");
    check_text("key screening", screening_name(screening), "KEY_WEAK", "refuse the key");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;
    key_check_values(&t);
    two_key_tdea(&t);
    parity(&t);
    clear_components(&t);
    talvern_unload(&t);
    return checks_summary();
}
