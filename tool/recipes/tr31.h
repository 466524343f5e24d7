/* tr31.h - ANSI X9.143 / ASC X9 TR-31 key blocks protected by a TDEA key block protection key (KBPK):
 * version A and C (key variant binding) and version B (key derivation binding). The block is text:
 * header (16 characters and optional blocks) || encrypted key field in hex || MAC in hex. */
#ifndef TALVERN_RECIPE_TR31_H
#define TALVERN_RECIPE_TR31_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest key a block here carries, and the longest key field (2-byte length, key, padding). */
#define RECIPE_TR31_KEY_MAX 32
#define RECIPE_TR31_FIELD_MAX 64

/* Unwraps block (a C string; its length field must agree with its length) under kbpk (16 or 24 bytes):
 * RECIPE_CHECK_FAILED naming "block" when the MAC does not verify, nothing written. key: room for
 * RECIPE_TR31_KEY_MAX bytes, *key_length set. padding, padding_length: the key field's padding, or NULL. */
int recipe_tr31_unwrap(const struct talvern* t, const unsigned char* kbpk, size_t kbpk_length, const char* block,
                       unsigned char key[RECIPE_TR31_KEY_MAX], size_t* key_length,
                       unsigned char padding[RECIPE_TR31_FIELD_MAX], size_t* padding_length,
                       struct recipe_error* error);

/* Wraps key (1 to RECIPE_TR31_KEY_MAX bytes) under kbpk. header: the header with its optional blocks (16
 * characters or more, a multiple of 8; version A, B or C; the length field's four digits are filled in);
 * padding: the bytes after the key (from the caller's random source), as many as make 2 + key_length +
 * padding_length a multiple of 8 and at most RECIPE_TR31_FIELD_MAX. block: capacity bytes, NUL-terminated. */
int recipe_tr31_wrap(const struct talvern* t, const unsigned char* kbpk, size_t kbpk_length, const char* header,
                     const unsigned char* key, size_t key_length, const unsigned char* padding, size_t padding_length,
                     char* block, size_t capacity, struct recipe_error* error);

/* The keys the KBPK gives: version A/C, KBPK XOR 45.. (encryption) and XOR 4D.. (MAC); version B, the
 * TR-31 CMAC derivation (counter, usage 0000 or 0001, 00, algorithm 0000 or 0001, length 0080 or 00C0).
 * version: 'A', 'B' or 'C'; mac: 0 for the encryption key, 1 for the MAC key. out: kbpk_length bytes. */
int recipe_tr31_derive(const struct talvern* t, const unsigned char* kbpk, size_t kbpk_length, int version, int mac,
                       unsigned char* out, struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
