/* kek.h - a key encrypted under a key-encryption key, as key custodians exchange them: each 8-byte part
 * encrypted on its own (ECB) under the KEK, with the clear key's check value to confirm it arrived. */
#ifndef TALVERN_RECIPE_KEK_H
#define TALVERN_RECIPE_KEK_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* kek and key: 8, 16 or 24 bytes each. wrapped: key_length bytes; kcv: the clear key's check value,
 * E(0000000000000000) under it (all 8 bytes; the usual KCV is the first 3). */
int recipe_kek_wrap(const struct talvern* t, const unsigned char* kek, size_t kek_length, const unsigned char* key,
                    size_t key_length, unsigned char* wrapped, unsigned char kcv[8], struct recipe_error* error);
int recipe_kek_unwrap(const struct talvern* t, const unsigned char* kek, size_t kek_length,
                      const unsigned char* wrapped, size_t wrapped_length, unsigned char* key, unsigned char kcv[8],
                      struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
