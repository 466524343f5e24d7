/* cipher.h - a message of whole blocks in ECB or CBC, single DES or TDEA by the key's length. */
#ifndef TALVERN_RECIPE_CIPHER_H
#define TALVERN_RECIPE_CIPHER_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts (encrypt = 1) or decrypts length bytes of in into out (which may be in): ECB when iv is NULL,
 * CBC from the 8-byte iv otherwise. key: 8, 16 or 24 bytes; length: a multiple of 8, at least 8. */
int recipe_crypt(const struct talvern* t, const unsigned char* key, size_t key_length, const unsigned char* iv,
                 int encrypt, const unsigned char* in, size_t length, unsigned char* out, struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
