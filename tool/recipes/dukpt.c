/* dukpt.c - ANSI X9.24-1 (2009) DUKPT with TDEA, as the host derives a transaction's keys.
 *
 * The KSN is 80 bits: the initial key serial number (59 bits) and a 21-bit transaction counter. The host
 * starts again from the initial key for every transaction and runs the non-reversible key generation
 * process once for each counter bit set, from the highest down. A PIN pad never holds the initial key
 * after its first keys are made: it keeps up to 21 future keys, one per counter bit, and skips every
 * counter with more than 10 bits set, so a pad makes at most 1,048,575 keys and never sends counter 0. */
#include "dukpt.h"

#include <string.h>

#include "recipe_internal.h"

/* The left and right halves of a double-length key XORed with C0C0C0C000000000. */
static const unsigned char KEY_MASK[8] = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};

static void xor8(unsigned char out[8], const unsigned char a[8], const unsigned char b[8]) {
    for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(a[i] ^ b[i]);
}

static unsigned long counter_of(const unsigned char ksn[10]) {
    return (unsigned long)(ksn[7] & 0x1F) << 16 | (unsigned long)ksn[8] << 8 | ksn[9];
}

int recipe_dukpt_counter_check(const unsigned char ksn[10], struct recipe_error* error) {
    if (!ksn) return recipe_bad(error, "ksn", "must be given (10 bytes)");
    unsigned long counter = counter_of(ksn);
    int bits = 0;
    for (unsigned long c = counter; c; c &= c - 1) ++bits;
    if (counter == 0)
        return recipe_bad(error, "ksn", "has counter 0, which is the initial key's: a PIN pad's first transaction "
                                        "is counter 1");
    if (bits > 10)
        return recipe_bad(error, "ksn", "has counter %06lX with %d bits set: a PIN pad skips every counter with "
                                        "more than 10", counter, bits);
    return RECIPE_OK;
}

/* Installs a double-length key as two-key TDEA, K K' K. */
static void tdea_key(const struct talvern* t, const unsigned char key[16]) {
    unsigned char keys[24];
    memcpy(keys, key, 16);
    memcpy(keys + 16, key, 8);
    t->des3init(keys);
    recipe_wipe(keys, sizeof keys);
}

/* The initial key: the 64 leftmost bits of the KSN with the counter cleared, TDEA-encrypted under the BDK
 * (left half) and under the BDK XOR C0C0C0C000000000 C0C0C0C000000000 (right half). */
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
    recipe_wipe(masked, sizeof masked);
}

/* The non-reversible key generation process, on the key register (left K, right K') with crypto
 * register 1 = data. Both steps are single DES under a left half:
 *   new right = E_K(data ^ K') ^ K'                                 (K of the key register)
 *   new left  = E_Kc(data ^ K'c) ^ K'c, Kc K'c = the key register XOR C0C0C0C000000000 C0C0C0C000000000
 * E_K(data ^ K') is one CBC step with K' as the chaining block. */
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
    recipe_wipe(masked, sizeof masked);
    recipe_wipe(left, sizeof left);
    recipe_wipe(right, sizeof right);
}

/* The transaction key from the initial key: the 64 rightmost bits of the KSN with the counter cleared;
 * then, for each counter bit set, from the highest down, set it in that register too and run the key
 * generation process on it. */
static void transaction_key(const struct talvern* t, const unsigned char ksn[10], unsigned char key[16]) {
    unsigned char serial[8];
    unsigned long counter = counter_of(ksn);
    memcpy(serial, ksn + 2, 8);
    serial[5] &= 0xE0;
    serial[6] = serial[7] = 0;
    for (unsigned long bit = 1UL << 20; bit != 0; bit >>= 1) {
        if (!(counter & bit)) continue;
        serial[5] |= (unsigned char)(bit >> 16);
        serial[6] |= (unsigned char)(bit >> 8 & 0xFF);
        serial[7] |= (unsigned char)(bit & 0xFF);
        generate_key(t, key, serial);
    }
}

/* The variants (X9.24-1:2009): the transaction key XOR a mask in both halves, one per use, so that a key
 * given away for one use serves no other. */
static const unsigned char MASKS[][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},     /* the initial key: no variant */
    {0, 0, 0, 0, 0, 0, 0, 0xFF},  /* PIN           00000000000000FF */
    {0, 0, 0, 0, 0, 0, 0xFF, 0},  /* MAC request   000000000000FF00 */
    {0, 0, 0, 0, 0xFF, 0, 0, 0},  /* MAC response  00000000FF000000 */
    {0, 0, 0, 0, 0, 0xFF, 0, 0},  /* data request  0000000000FF0000 */
    {0, 0, 0, 0xFF, 0, 0, 0, 0},  /* data response 000000FF00000000 */
};

int recipe_dukpt(const struct talvern* t, const unsigned char bdk[16], const unsigned char ksn[10],
                 enum recipe_dukpt_key which, unsigned char key[16], struct recipe_error* error) {
    int status = recipe_table_check(t, error);
    if (status != RECIPE_OK) return status;
    if (!bdk) return recipe_bad(error, "bdk", "must be given (16 bytes)");
    if (!ksn) return recipe_bad(error, "ksn", "must be given (10 bytes)");
    if ((int)which < RECIPE_DUKPT_IPEK || (int)which > RECIPE_DUKPT_DATA_RESPONSE)
        return recipe_bad(error, "which", "must be one of the recipe_dukpt_key values, not %d", (int)which);
    if (which != RECIPE_DUKPT_IPEK && (status = recipe_dukpt_counter_check(ksn, error)) != RECIPE_OK) return status;
    if (!key) return recipe_bad(error, "key", "must have room for 16 bytes");

    unsigned char work[16], masked[16];
    initial_key(t, bdk, ksn, work);
    if (which != RECIPE_DUKPT_IPEK) {
        transaction_key(t, ksn, work);
        xor8(work, work, MASKS[which]);
        xor8(work + 8, work + 8, MASKS[which]);
    }
    if (which == RECIPE_DUKPT_DATA_REQUEST || which == RECIPE_DUKPT_DATA_RESPONSE) {
        /* A data key: each half of the variant TDEA-encrypted (ECB) under the variant itself, as K K' K. */
        memcpy(masked, work, 16);
        tdea_key(t, masked);
        t->ecb3encode(work, masked);
        t->ecb3encode(work + 8, masked + 8);
        recipe_wipe(masked, sizeof masked);
    }
    memcpy(key, work, 16);
    recipe_wipe(work, sizeof work);
    return RECIPE_OK;
}
