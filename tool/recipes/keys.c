/* keys.c - installing a DES or TDEA key by its length, its check value, odd parity, and a key formed from
 * clear components. */
#include "keys.h"

#include <string.h>

#include "recipe_internal.h"

int recipe_key_length_ok(size_t length) { return length == 8 || length == 16 || length == 24; }

int recipe_key_check(size_t length, const char* argument, struct recipe_error* error) {
    if (recipe_key_length_ok(length)) return RECIPE_OK;
    return recipe_bad(error, argument, "must be 8, 16 or 24 bytes (single DES, two- or three-key TDEA), not %lu",
                      (unsigned long)length);
}

/* Two-key TDEA (keying option 2) is three-key TDEA with K3 = K1. */
int recipe_install(const struct talvern* t, const unsigned char* key, size_t length) {
    unsigned char keys[24];
    if (length == 8) return t->desinit(key);
    memcpy(keys, key, 16);
    memcpy(keys + 16, length == 24 ? key + 16 : key, 8);
    int screening = t->des3init(keys);
    recipe_wipe(keys, sizeof keys);
    return screening;
}

int recipe_key_install(const struct talvern* t, const unsigned char* key, size_t length) {
    if (!recipe_key_length_ok(length) || !key || recipe_table_check(t, NULL) != RECIPE_OK) return -1;
    return recipe_install(t, key, length);
}

void recipe_ecb(const struct talvern* t, size_t key_length, int encrypt, const unsigned char in[8],
                unsigned char out[8]) {
    if (key_length == 8) (encrypt ? t->ecbencode : t->ecbdecode)(out, in);
    else (encrypt ? t->ecb3encode : t->ecb3decode)(out, in);
}

/* Equal as DES keys: the parity bits (the low bit of each byte) are not part of the key. */
static int same_des_key(const unsigned char* a, const unsigned char* b) {
    unsigned differ = 0;
    for (int i = 0; i < 8; ++i) differ |= (unsigned)(a[i] ^ b[i]) & 0xFEu;
    return differ == 0;
}

int recipe_key_is_single_des(const unsigned char* key, size_t length) {
    if (!key || (length != 16 && length != 24)) return 0;
    return same_des_key(key, key + 8) || (length == 24 && same_des_key(key + 8, key + 16));
}

int recipe_kcv(const struct talvern* t, const unsigned char* key, size_t length, unsigned char kcv[8],
               struct recipe_error* error) {
    static const unsigned char zero[8];
    int status = recipe_table_check(t, error);
    if (status == RECIPE_OK) status = recipe_key_check(length, "key", error);
    if (status == RECIPE_OK && !key) status = recipe_bad(error, "key", "must be given");
    if (status == RECIPE_OK && !kcv) status = recipe_bad(error, "kcv", "must have room for 8 bytes");
    if (status != RECIPE_OK) return status;
    unsigned char block[8];
    recipe_install(t, key, length);
    recipe_ecb(t, length, 1, zero, block);
    memcpy(kcv, block, 8);
    return RECIPE_OK;
}

static int odd(unsigned char byte) {
    unsigned v = byte;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return (int)(v & 1);
}

int recipe_parity_ok(const unsigned char* key, size_t length) {
    if (!key) return 0;
    for (size_t i = 0; i < length; ++i)
        if (!odd(key[i])) return 0;
    return 1;
}

void recipe_parity_fix(const unsigned char* key, size_t length, unsigned char* out) {
    if (!key || !out) return;
    for (size_t i = 0; i < length; ++i) out[i] = (unsigned char)(key[i] ^ !odd(key[i]));
}

int recipe_combine(const unsigned char* components, size_t count, size_t length, unsigned char* key,
                   unsigned* even_parity, struct recipe_error* error) {
    if (count != 2 && count != 3)
        return recipe_bad(error, "components", "must be 2 or 3 components, not %lu", (unsigned long)count);
    int status = recipe_key_check(length, "components", error);
    if (status != RECIPE_OK) return status;
    if (!components) return recipe_bad(error, "components", "must be given");
    if (!key) return recipe_bad(error, "key", "must have room for %lu bytes", (unsigned long)length);
    unsigned even = 0;
    for (size_t c = 0; c < count; ++c) even |= (unsigned)!recipe_parity_ok(components + c * length, length) << c;
    unsigned char sum[24] = {0};
    for (size_t c = 0; c < count; ++c)
        for (size_t i = 0; i < length; ++i) sum[i] ^= components[c * length + i];
    recipe_parity_fix(sum, length, key);
    recipe_wipe(sum, sizeof sum);
    if (even_parity) *even_parity = even;
    return RECIPE_OK;
}
