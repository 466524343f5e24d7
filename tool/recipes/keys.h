/* keys.h - DES and TDEA keys as payment systems handle them: installing a key of 8, 16 or 24 bytes, its
 * check value, odd parity, and a key formed from clear components. */
#ifndef TALVERN_RECIPE_KEYS_H
#define TALVERN_RECIPE_KEYS_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for a length a DES/TDEA key may have: 8 (single DES), 16 (two-key TDEA, K1 K2 K1), 24 (K1 K2 K3). */
int recipe_key_length_ok(size_t length);

/* Installs the key: desinit for 8 bytes, des3init with K1 K2 K1 for 16, K1 K2 K3 for 24. Returns the
 * screening result (KEY_OK, or the OR of KEY_WEAK and KEY_SEMIWEAK), or -1 for a length not allowed (or
 * no key, or a table without the ten operations). */
int recipe_key_install(const struct talvern* t, const unsigned char* key, size_t length);

/* Whether a 16- or 24-byte key is single DES in disguise: K1 = K2 (then E3(D2(E1 x)) = E3 x), or for 24
 * bytes K2 = K3. The tool warns of it; the recipes compute with it as given. */
int recipe_key_is_single_des(const unsigned char* key, size_t length);

/* The key check value: E(0000000000000000) under the key (single DES or TDEA by its length), all 8 bytes;
 * the usual KCV is the first 3. */
int recipe_kcv(const struct talvern* t, const unsigned char* key, size_t length, unsigned char kcv[8],
               struct recipe_error* error);

/* 1 when every byte has an odd number of set bits (FIPS 46-3: the low bit of each byte is its parity bit);
 * 0 for no key. */
int recipe_parity_ok(const unsigned char* key, size_t length);
/* Sets each byte's low bit so that the byte has odd parity. key and out may be the same storage; with
 * either NULL nothing is done. */
void recipe_parity_fix(const unsigned char* key, size_t length, unsigned char* out);

/* A key from 2 or 3 clear components of one length (8, 16 or 24): their XOR, odd parity forced.
 * components: count * length bytes, one component after another. key: length bytes. even_parity: if not
 * NULL, bit i set when component i had a byte of even parity (a typing error or a component made wrongly;
 * the tool warns). */
int recipe_combine(const unsigned char* components, size_t count, size_t length, unsigned char* key,
                   unsigned* even_parity, struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
