/* dukpt: ANSI X9.24-1 (2009) Derived Unique Key Per Transaction with TDEA. From the base derivation
 * key (BDK) and the key serial number (KSN): the initial key (IPEK) loaded into a PIN pad, then a
 * transaction's PIN encryption key and an ISO 9564-1 format 0 PIN block encrypted under it, which the
 * host decrypts again; and the same transaction's MAC keys and data encryption keys, request and
 * response. Checks itself against the test data of X9.24-1 Annex A; the MAC and data keys were computed
 * from the published PIN key and checked against OpenSSL's libcrypto.
 *
 *   dukpt LIBRARY
 *
 * Legacy: TDEA DUKPT with double-length keys; X9.24-3 moved it to AES. Acquirers still run the TDEA
 * scheme with existing PIN pads, and this is for talking to them.
 * Key state: the library holds one key state per process, and desinit or des3init replaces key 1 for
 * single DES and TDEA alike. Every step below sets its own key first: the key generation process needs
 * single DES under two different keys, and the only single-DES key is key 1, so each DES step costs a
 * desinit that destroys whatever TDEA key 1 was there. A threaded program holds one lock of its own
 * across each step (the derivation of a key, the encryption of a PIN block).
 */
#include <stdio.h>
#include <string.h>

#include "iso9564.h"
#include "load_talvern.h"
#include "recipe_check.h"

/* Left and right halves of a double-length key XORed with C0C0C0C000000000. */
static const unsigned char KEY_MASK[8] = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};

static void xor8(unsigned char out[8], const unsigned char a[8], const unsigned char b[8]) {
    for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(a[i] ^ b[i]);
}

/* Installs a double-length key as two-key TDEA: keys K, K', K. */
static void tdea_key(const struct talvern* t, const unsigned char key[16]) {
    unsigned char keys[24];
    memcpy(keys, key, 16);
    memcpy(keys + 16, key, 8);
    t->des3init(keys);
}

/* The initial key: the 64 leftmost bits of the KSN with the counter (its 21 rightmost bits) cleared,
 * TDEA-encrypted under the BDK (left half) and under the BDK XOR C0C0C0C000000000 C0C0C0C000000000
 * (right half). */
static void initial_key(const struct talvern* t, const unsigned char bdk[16], const unsigned char ksn[10],
                        unsigned char ipek[16]) {
    unsigned char serial[8], masked[16];
    memcpy(serial, ksn, 8);
    serial[7] &= 0xE0;
    tdea_key(t, bdk);
    t->ecb3encode(ipek, serial);
    xor8(masked, bdk, KEY_MASK);
    xor8(masked + 8, bdk + 8, KEY_MASK);
    tdea_key(t, masked);
    t->ecb3encode(ipek + 8, serial);
}

/* The non-reversible key generation process on the key register, with crypto register 1 = data:
 *   right = E_left(data ^ right) ^ right, under the key register;
 *   left  = the same under the key register XOR C0C0C0C000000000 C0C0C0C000000000.
 * E_left(data ^ right) is one CBC step with right as the chaining block. */
static void generate_key(const struct talvern* t, unsigned char key[16], const unsigned char data[8]) {
    unsigned char masked[16], left[8], right[8];
    t->desinit(key);
    t->cbcencode(key + 8, right, data);
    xor8(right, right, key + 8);
    xor8(masked, key, KEY_MASK);
    xor8(masked + 8, key + 8, KEY_MASK);
    t->desinit(masked);
    t->cbcencode(masked + 8, left, data);
    xor8(left, left, masked + 8);
    memcpy(key, left, 8);
    memcpy(key + 8, right, 8);
}

/* The transaction's key from the initial key, as the host derives it: the 64 rightmost bits of the
 * KSN with the counter cleared; then, for each counter bit that is set, from the highest down, set it
 * in that register too and run the key generation process on it. */
static void transaction_key(const struct talvern* t, const unsigned char ipek[16], const unsigned char ksn[10],
                            unsigned char key[16]) {
    unsigned char serial[8];
    unsigned long counter = (unsigned long)(ksn[7] & 0x1F) << 16 | (unsigned long)ksn[8] << 8 | ksn[9];
    memcpy(serial, ksn + 2, 8);
    serial[5] &= 0xE0;
    serial[6] = serial[7] = 0;
    memcpy(key, ipek, 16);
    for (unsigned long bit = 1UL << 20; bit != 0; bit >>= 1) {
        if (!(counter & bit)) continue;
        serial[5] |= (unsigned char)(bit >> 16);
        serial[6] |= (unsigned char)(bit >> 8 & 0xFF);
        serial[7] |= (unsigned char)(bit & 0xFF);
        generate_key(t, key, serial);
    }
}

/* The variants of a transaction key (ANSI X9.24-1:2009): the key XOR a mask, the same in both halves.
 * Each use has its own, so a key given away for one use does not serve another. */
static const unsigned char PIN_MASK[8] = {0, 0, 0, 0, 0, 0, 0, 0xFF};           /* 00000000000000FF */
static const unsigned char MAC_REQUEST_MASK[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0};   /* 000000000000FF00 */
static const unsigned char MAC_RESPONSE_MASK[8] = {0, 0, 0, 0, 0xFF, 0, 0, 0};  /* 00000000FF000000 */
static const unsigned char DATA_REQUEST_MASK[8] = {0, 0, 0, 0, 0, 0xFF, 0, 0};  /* 0000000000FF0000 */
static const unsigned char DATA_RESPONSE_MASK[8] = {0, 0, 0, 0xFF, 0, 0, 0, 0}; /* 000000FF00000000 */

static void variant(unsigned char key[16], const unsigned char mask[8]) {
    xor8(key, key, mask);
    xor8(key + 8, key + 8, mask);
}

/* The PIN encryption key: the transaction key XOR 00000000000000FF 00000000000000FF. */
static void pin_key(const struct talvern* t, const unsigned char ipek[16], const unsigned char ksn[10],
                    unsigned char key[16]) {
    transaction_key(t, ipek, ksn, key);
    variant(key, PIN_MASK);
}

/* A data encryption key: the data variant of the transaction key, then each half TDEA-encrypted under
 * that variant itself (X9.24-1:2009), so that the variant cannot be had back from the key. */
static void data_key(const struct talvern* t, const unsigned char transaction[16], const unsigned char mask[8],
                     unsigned char key[16]) {
    unsigned char masked[16];
    memcpy(masked, transaction, 16);
    variant(masked, mask);
    tdea_key(t, masked);
    t->ecb3encode(key, masked);
    t->ecb3encode(key + 8, masked + 8);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    unsigned char bdk[16], ksn[10], ipek[16], key[16], block[8], cipher[8];
    from_hex("0123456789ABCDEFFEDCBA9876543210", bdk, 16);

    /* The PIN pad is loaded with its initial key; the counter in the KSN is still zero. */
    from_hex("FFFF9876543210E00000", ksn, 10);
    initial_key(&t, bdk, ksn, ipek);
    check("initial key", ipek, 16, "6AC292FAA1315B4D858AB3A3D7D5933A", "KSN FFFF9876543210E00000");

    /* Transaction 1: the PIN pad encrypts PIN 1234 for PAN 4012345678909 under the PIN key. */
    from_hex("FFFF9876543210E00001", ksn, 10);
    pin_key(&t, ipek, ksn, key);
    check("PIN key", key, 16, "042666B49184CF5C68DE9628D0397B36", "KSN FFFF9876543210E00001");
    build_pin_block(0, "1234", "4012345678909", NULL, block);
    tdea_key(&t, key);
    t.ecb3encode(cipher, block);
    check("PIN block", cipher, 8, "1B9C1845EB993A7A", "PIN 1234, PAN 4012345678909, encrypted");

    /* The host derives the same key from the BDK and the KSN that came with the block, and decrypts. */
    char pin[13] = "";
    initial_key(&t, bdk, ksn, ipek);
    pin_key(&t, ipek, ksn, key);
    tdea_key(&t, key);
    t.ecb3decode(block, cipher);
    check_text("PIN", parse_pin_block(0, block, "4012345678909", pin) ? pin : "(rejected)", "1234",
               "decrypted by the host");

    /* The other keys of transaction 1: the MAC keys are plain variants of the transaction key, the data
     * keys are variants encrypted under themselves. */
    unsigned char transaction[16], use[16];
    transaction_key(&t, ipek, ksn, transaction);
    static const char COMPUTED[] = "computed, checked against OpenSSL";
    memcpy(use, transaction, 16);
    variant(use, MAC_REQUEST_MASK);
    check("MAC req", use, 16, "042666B4918430A368DE9628D03984C9", COMPUTED);
    memcpy(use, transaction, 16);
    variant(use, MAC_RESPONSE_MASK);
    check("MAC resp", use, 16, "042666B46E84CFA368DE96282F397BC9", COMPUTED);
    data_key(&t, transaction, DATA_REQUEST_MASK, use);
    check("data req", use, 16, "448D3F076D8304036A55A3D7E0055A78", COMPUTED);
    data_key(&t, transaction, DATA_RESPONSE_MASK, use);
    check("data resp", use, 16, "AD7BFC8B06AD3A08A560B4105CF8D9E5", COMPUTED);

    from_hex("FFFF9876543210E00002", ksn, 10);
    pin_key(&t, ipek, ksn, key);
    check("PIN key", key, 16, "C46551CEF9FD244FAA9AD834130D3B38", "KSN FFFF9876543210E00002");

    /* With several counter bits set, the PIN pad reaches the key the other way: it generated it after
     * the transaction whose counter lacks the lowest of them, from that transaction's key, with the
     * full counter. Counter 3 from counter 2 checks the order of the bits and that they accumulate. */
    unsigned char from_previous[16];
    transaction_key(&t, ipek, ksn, from_previous);  /* counter 2 */
    from_hex("FFFF9876543210E00003", ksn, 10);
    generate_key(&t, from_previous, ksn + 2);
    char expected[33];
    transaction_key(&t, ipek, ksn, key);
    check("key", key, 16, to_hex(from_previous, 16, expected),
          "KSN FFFF9876543210E00003, as the PIN pad chains it from E00002");

    talvern_unload(&t);
    return checks_summary();
}
