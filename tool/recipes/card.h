/* card.h - the card scheme values computed from a PAN with DES keys and decimalisation: CVV/CVC (and
 * CVV2, iCVV: the same algorithm on other inputs), the Visa PIN verification value, and the IBM 3624
 * natural PIN and offset. */
#ifndef TALVERN_RECIPE_CARD_H
#define TALVERN_RECIPE_CARD_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether text is min to max decimal digits: RECIPE_OK, or RECIPE_BAD_INPUT naming argument. */
int recipe_digits_check(const char* text, const char* argument, size_t min, size_t max, struct recipe_error* error);

/* The decimal digits among the 2n nibbles of bytes, left to right, then the nibbles A to F as 0 to 5 in a
 * second pass, until count digits are in out (which has room for count + 1; 2n nibbles give at most 2n). */
void recipe_decimalise(const unsigned char* bytes, size_t n, size_t count, char* out);

/* CVV (Visa) / CVC (Mastercard): key = CVK-A || CVK-B (16 bytes); pan 13 to 19 digits; expiry 4 digits
 * in the order the scheme prescribes (YYMM for the magnetic stripe's CVV; CVV2 is printed as MMYY by some
 * issuers: the recipe takes the 4 digits as given); service_code 3 digits (000 for CVV2, 999 for iCVV).
 * The 32 nibbles PAN || expiry || service code || zeros are two blocks: E_A(block 1) XOR block 2, then
 * E_A D_B E_A; the first three decimal digits of the result (digits first, then A-F as 0-5). */
int recipe_cvv(const struct talvern* t, const unsigned char* key, size_t key_length, const char* pan,
               const char* expiry, const char* service_code, char cvv[4], struct recipe_error* error);

/* Visa PVV: the 16 digits 11 rightmost PAN digits but the check digit || PVKI || the PIN's first 4,
 * encrypted under the PVK (8, 16 or 24 bytes), decimalised as the CVV: 4 digits. pvki: 0 to 9. */
int recipe_pvv(const struct talvern* t, const unsigned char* key, size_t key_length, const char* pan, int pvki,
               const char* pin, char pvv[5], struct recipe_error* error);

/* The decimalisation table most issuers use: 0-9 then A-F as 0-5. */
#define RECIPE_DECIMALIZATION_DEFAULT "0123456789012345"

/* IBM 3624. validation_data: 1 to 16 hex digits, padded on the right with pad (a hex digit) to 16,
 * encrypted under the PVK (8, 16 or 24 bytes); each nibble of the result through decimalization (16
 * decimal digits; NULL for the default) gives the natural PIN, of which the first digits are used.
 * offset: (PIN - natural) digit by digit mod 10, as many digits as the PIN (4 to 12). */
int recipe_ibm3624_offset(const struct talvern* t, const unsigned char* key, size_t key_length,
                          const char* validation_data, char pad, const char* decimalization, const char* pin,
                          char offset[13], struct recipe_error* error);
/* The customer PIN from its offset: (natural + offset) digit by digit mod 10. */
int recipe_ibm3624_pin(const struct talvern* t, const unsigned char* key, size_t key_length,
                       const char* validation_data, char pad, const char* decimalization, const char* offset,
                       char pin[13], struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
