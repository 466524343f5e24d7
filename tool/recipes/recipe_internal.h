/* recipe_internal.h - helpers the recipes' sources share; not part of their declarations. */
#ifndef TALVERN_RECIPE_INTERNAL_H
#define TALVERN_RECIPE_INTERNAL_H

#include "recipe.h"

/* Overwrites n bytes with zeros through a volatile pointer, so that the clearing of a key, a PIN or a block
 * derived from them is not dropped as a store to storage that is never read again. */
void recipe_wipe(void* p, size_t n);

/* The value of a hex digit of either case, or -1. */
int recipe_hex_value(char c);

/* RECIPE_BAD_INPUT: "must be <what>: 'c' at character <position> is not one" (a byte value for a
 * character that does not print). position counts from 1. */
int recipe_bad_char(struct recipe_error* error, const char* argument, const char* what, char c, size_t position);

/* The length of text, counting no further than limit + 1 (a longer text is wrong anyway). */
size_t recipe_length(const char* text, size_t limit);

/* Installs a key of 8, 16 or 24 bytes (keys.c); the length has been checked. */
int recipe_install(const struct talvern* t, const unsigned char* key, size_t length);

/* ECB of one block under the key installed last, single DES for an 8-byte key, TDEA otherwise. */
void recipe_ecb(const struct talvern* t, size_t key_length, int encrypt, const unsigned char in[8],
                unsigned char out[8]);

/* RECIPE_BAD_INPUT naming argument unless length is 8, 16 or 24. */
int recipe_key_check(size_t length, const char* argument, struct recipe_error* error);

/* RECIPE_BAD_INPUT naming "t" unless the table is given with every operation in it. */
int recipe_table_check(const struct talvern* t, struct recipe_error* error);

#endif
