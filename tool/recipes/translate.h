/* translate.h - a PIN block from one PIN key (and ISO 9564-1 format) to another, as a switch or HSM
 * translates it between zones: decrypted, read, made again and encrypted, the clear PIN never returned. */
#ifndef TALVERN_RECIPE_TRANSLATE_H
#define TALVERN_RECIPE_TRANSLATE_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* block: encrypted under key (8, 16 or 24 bytes) in format (0 to 3); out: the same PIN encrypted under
 * to_key in to_format. pan: for formats 0 and 3 on either side (may be NULL when neither uses it); fill:
 * for to_format 1 or 3, 10 hex digits from the caller's random source (A to F for format 3), of which the
 * new block takes the 14 - PIN length it needs; NULL otherwise. RECIPE_CHECK_FAILED when the decrypted block is not a PIN block of format (a wrong
 * key, format or PAN), with nothing written. */
int recipe_pin_translate(const struct talvern* t, const unsigned char* key, size_t key_length, int format,
                         const unsigned char* to_key, size_t to_key_length, int to_format, const char* pan,
                         const char* fill, const unsigned char block[8], unsigned char out[8],
                         struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
