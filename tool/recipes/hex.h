/* hex.h - hex text in and out, as people type it and as traces show it. */
#ifndef TALVERN_RECIPE_HEX_H
#define TALVERN_RECIPE_HEX_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parses hex digits of either case; spaces and tabs between bytes are skipped (a trace's "01 23 45", a
 * key in groups "0123 4567"). Anything else (a 0x prefix, a line's end), a space inside a byte, an odd
 * number of digits or more than capacity bytes is RECIPE_BAD_INPUT naming argument. On success *length is the number of bytes written to out. */
int recipe_from_hex(const char* text, const char* argument, unsigned char* out, size_t capacity, size_t* length,
                    struct recipe_error* error);

/* The same, requiring exactly one of the lengths given (a zero ends the list; e.g. {8, 16, 24, 0}). */
int recipe_from_hex_sized(const char* text, const char* argument, unsigned char* out, const size_t* lengths,
                          size_t* length, struct recipe_error* error);

/* n bytes as upper-case hex into text, which has room for 2 * n + 1. Returns text (NULL, writing nothing,
 * when text or, for n > 0, bytes is NULL). */
const char* recipe_to_hex(const unsigned char* bytes, size_t n, char* text);

#ifdef __cplusplus
}
#endif

#endif
