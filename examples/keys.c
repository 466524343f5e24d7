/* keys: the key handling that payment systems build around DES and TDEA keys, from the library's ten
 * operations: the key check value (KCV) of a single-, double- or triple-length key, odd parity (check
 * and force), two-key TDEA from a 16-byte key, and a key formed from clear components. Checks itself
 * against the NIST CAVP known answers and the NIST TDES ECB example; values no public document gives
 * are marked as computed (they were checked against OpenSSL's libcrypto).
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

#include "load_talvern.h"
#include "recipe_check.h"

static const char CAVP[] = "NIST CAVP TECBvarkey.rsp, COUNT = 0";
static const char COMPUTED[] = "computed, checked against OpenSSL";

/* Installs a key of 8, 16 or 24 bytes: desinit for single DES; des3init with K1 K2 K1 for a double-length
 * key (two-key TDEA, keying option 2: the 16 bytes, then their first 8 again); des3init with K1 K2 K3 for
 * a triple-length key. Returns the screening result: KEY_OK, or the OR of KEY_WEAK and KEY_SEMIWEAK over
 * the keys. */
static int install_key(const struct talvern* t, const unsigned char* key, size_t length) {
    unsigned char keys[24];
    if (length == 8) return t->desinit(key);
    memcpy(keys, key, 16);
    memcpy(keys + 16, length == 24 ? key + 16 : key, 8);
    return t->des3init(keys);
}

/* The KCV: the leading 3 bytes of the encryption of the all-zero block under the key, single DES for
 * an 8-byte key and TDEA for a longer one. */
static void key_check_value(const struct talvern* t, const unsigned char* key, size_t length, unsigned char kcv[3]) {
    static const unsigned char zero[8];
    unsigned char block[8];
    install_key(t, key, length);
    if (length == 8) t->ecbencode(block, zero);
    else t->ecb3encode(block, zero);
    memcpy(kcv, block, 3);
}

/* 1 if the byte has an odd number of bits set. */
static int odd(unsigned char byte) {
    unsigned v = byte;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return (int)(v & 1);
}

/* FIPS 46-3: bits 8, 16, ..., 64 of a key (the low bit of each byte) make each byte's count of set bits
 * odd. The key schedule never reads them; screening for weak keys does. */
static int has_odd_parity(const unsigned char* key, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (!odd(key[i])) return 0;
    return 1;
}

static void force_odd_parity(unsigned char* key, size_t length) {
    for (size_t i = 0; i < length; ++i) key[i] ^= (unsigned char)!odd(key[i]);
}

/* A key from clear components: their XOR with odd parity forced, then screened. Forcing comes first,
 * because screening compares all 64 bits of each key. Returns the screening result; a key custodian's
 * procedure refuses a key that screens weak or semi-weak. */
static int key_from_components(const struct talvern* t, const unsigned char* const* components, int count,
                               size_t length, unsigned char* key) {
    memset(key, 0, length);
    for (int c = 0; c < count; ++c)
        for (size_t i = 0; i < length; ++i) key[i] ^= components[c][i];
    force_odd_parity(key, length);
    return install_key(t, key, length);
}

static const char* screening_name(int result) {
    static const char* const names[] = {"KEY_OK", "KEY_WEAK", "KEY_SEMIWEAK", "KEY_WEAK|KEY_SEMIWEAK"};
    return result >= 0 && result <= 3 ? names[result] : "?";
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
    /* The CAVP files' KEYs stands for K1 = K2 = K3, which is single DES. */
    {"KCV triple", "800101010101010180010101010101018001010101010101", "95A8D7", "NIST CAVP TECBvarkey.rsp, COUNT = 0, K1 = K2 = K3"},
    {"KCV triple", "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "4EBA73", COMPUTED},
};

static void key_check_values(const struct talvern* t) {
    printf("-- key check values\n");
    for (size_t c = 0; c < sizeof kcv_cases / sizeof kcv_cases[0]; ++c) {
        unsigned char key[24], kcv[3];
        size_t length = strlen(kcv_cases[c].key) / 2;
        from_hex(kcv_cases[c].key, key, length);
        key_check_value(t, key, length, kcv);
        check(kcv_cases[c].label, kcv, 3, kcv_cases[c].kcv, kcv_cases[c].source);
    }
}

static void two_key_tdea(const struct talvern* t) {
    unsigned char key[24], block[8], out[8];
    printf("-- two-key and three-key TDEA\n");
    /* A 16-byte key K1 K2 is installed as K1 K2 K1 (install_key appends K1). */
    from_hex("AD192FD064B5579E7A4FB3C8F794F22A", key, 16);
    from_hex("13BAD542F3652D67", block, 8);
    install_key(t, key, 16);
    t->ecb3encode(out, block);
    check("two-key encrypt", out, 8, "908E543CF2CB254F", "NIST CAVP TECBMMT2.rsp, [ENCRYPT] COUNT = 0");
    t->ecb3decode(out, out);
    check("two-key decrypt", out, 8, "13BAD542F3652D67", "the plaintext back");
    /* Three keys in the order K1 K2 K3: E under K1 first, D under K2, E under K3 last. */
    from_hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", key, 24);
    from_hex("6BC1BEE22E409F96", block, 8);
    install_key(t, key, 24);
    t->ecb3encode(out, block);
    check("three-key encrypt", out, 8, "714772F339841D34", "NIST TDES ECB example, block 1");
}

static void parity(const struct talvern* t) {
    unsigned char key[8], kcv[3];
    printf("-- parity\n");
    from_hex("0123456789ABCDEF", key, 8);
    check_text("0123456789ABCDEF odd", has_odd_parity(key, 8) ? "yes" : "no", "yes", "every byte has odd parity");
    from_hex("0022446688AACCEE", key, 8);
    check_text("0022446688AACCEE odd", has_odd_parity(key, 8) ? "yes" : "no", "no", "every byte even");
    /* The same key to DES: expansion drops the parity bits, so the KCV does not show them. */
    key_check_value(t, key, 8, kcv);
    check("its KCV", kcv, 3, "D5D44F", "that of 0123456789ABCDEF");
    force_odd_parity(key, 8);
    check("odd parity forced", key, 8, "0123456789ABCDEF", "FIPS 46-3: bit 8 of each byte");
    /* Screening reads all 64 bits: the weak key 0101010101010101 passes if its parity bits are clear. */
    memset(key, 0, 8);
    check_text("screen 0000000000000000", screening_name(t->desinit(key)), "KEY_OK", "parity bits clear");
    force_odd_parity(key, 8);
    check_text("screen 0101010101010101", screening_name(t->desinit(key)), "KEY_WEAK", "the same key, odd parity");
}

static void clear_components(const struct talvern* t) {
    unsigned char component[3][16], key[16], kcv[3];
    const unsigned char* const components[3] = {component[0], component[1], component[2]};
    char label[32];
    printf("-- a key from clear components\n");
    /* Three odd-parity components: their XOR has odd parity already. Each custodian checks the KCV of
     * the component entered, and all check that of the key. */
    from_hex("AE8F250E9707BF46D04FAE2085FE8C4F", component[0], 16);
    from_hex("AEAD4A7A9D4AB03DD9B68F1CEC0EB685", component[1], 16);
    from_hex("01012A1383E6C294F7259BA41FA408DA", component[2], 16);
    static const char* const component_kcvs[3] = {"24D68F", "16DA0B", "500254"};
    for (int c = 0; c < 3; ++c) {
        key_check_value(t, component[c], 16, kcv);
        sprintf(label, "component %d KCV", c + 1);
        check(label, kcv, 3, component_kcvs[c], COMPUTED);
    }
    int screening = key_from_components(t, components, 3, 16, key);
    check("key", key, 16, "0123456789ABCDEFFEDCBA9876543210", "XOR of the three");
    key_check_value(t, key, 16, kcv);
    check("key KCV", kcv, 3, "08D7B4", COMPUTED);
    check_text("key screening", screening_name(screening), "KEY_OK", "des3init's result");

    /* Two odd-parity components XOR to even parity in every byte: forcing it sets each low bit. */
    from_hex("85F268F1134F52BCC8376D6EB99D049E", component[0], 16);
    from_hex("85D02C979BE59E5237EAD6F7CEC8378F", component[1], 16);
    screening = key_from_components(t, components, 2, 16, key);
    check("key of two", key, 16, "0123456789ABCDEFFEDCBA9876543210", "XOR 0022446688AACCEEFFDDBB9977553311, parity forced");
    check_text("key screening", screening_name(screening), "KEY_OK", "des3init's result");

    /* A component entered twice: the XOR is zero, odd parity makes it the weak key 0101010101010101. */
    memcpy(component[1], component[0], 16);
    screening = key_from_components(t, components, 2, 16, key);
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
