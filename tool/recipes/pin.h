/* pin.h - ISO 9564-1 PIN blocks, formats 0, 1, 2 and 3, clear and encrypted under a PIN key. */
#ifndef TALVERN_RECIPE_PIN_H
#define TALVERN_RECIPE_PIN_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Checks of the text arguments (RECIPE_OK or RECIPE_BAD_INPUT naming "pin" or "pan"). A PIN is 4 to 12
 * decimal digits; a PAN 13 to 19 decimal digits (ISO/IEC 7812), its last one the check digit. */
int recipe_pin_check(const char* pin, struct recipe_error* error);
int recipe_pan_check(const char* pan, struct recipe_error* error);

/* The number of fill nibbles a format takes for a PIN of pin_length digits: 14 - pin_length for formats
 * 1 and 3 (random: format 1 any hex digit, format 3 A to F), 0 for formats 0 and 2 (fixed F). */
size_t recipe_pin_fill_length(int format, size_t pin_length);

/* The clear PIN block. format: 0, 1, 2 or 3; pan: for formats 0 and 3 (NULL otherwise); fill: for formats 1
 * and 3, the fill nibbles as hex text (recipe_pin_fill_length of them; format 3's must be A to F), taken
 * from a random source by the caller or given to reproduce a published block; NULL or "" for formats 0
 * and 2. */
int recipe_pin_block_make(int format, const char* pin, const char* pan, const char* fill, unsigned char block[8],
                          struct recipe_error* error);

/* The PIN from a clear block of the format given: RECIPE_CHECK_FAILED naming "block" when the block is
 * not one (control field, a length of 4 to 12, decimal digits, the format's fill), pin then untouched;
 * the reason names the check, never a PIN digit's nibble or where the fill starts.
 * A block parsed with another PAN is caught only where the difference reaches the fill, and in format 3
 * only where a fill nibble leaves A to F: a PAN differing in the digits over the PIN gives a wrong PIN
 * that passes. pin: room for 13. */
int recipe_pin_block_read(int format, const unsigned char block[8], const char* pan, char pin[13],
                          struct recipe_error* error);

/* The same, with the block encrypted under a PIN key of 8, 16 or 24 bytes (ECB, single DES or TDEA). */
int recipe_pin_block_encrypt(const struct talvern* t, const unsigned char* key, size_t key_length,
                             const unsigned char clear[8], unsigned char block[8], struct recipe_error* error);
int recipe_pin_block_decrypt(const struct talvern* t, const unsigned char* key, size_t key_length,
                             const unsigned char block[8], unsigned char clear[8], struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
