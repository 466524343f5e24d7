/* translate.c - PIN translation from one key and format to another, on the PIN block recipes. */
#include "translate.h"

#include <string.h>

#include "keys.h"
#include "pin.h"
#include "recipe_internal.h"

int recipe_pin_translate(const struct talvern* t, const unsigned char* key, size_t key_length, int format,
                         const unsigned char* to_key, size_t to_key_length, int to_format, const char* pan,
                         const char* fill, const unsigned char block[8], unsigned char out[8],
                         struct recipe_error* error) {
    if (recipe_table_check(t, error) || recipe_key_check(key_length, "key", error) ||
        recipe_key_check(to_key_length, "to-key", error))
        return RECIPE_BAD_INPUT;
    if (format < 0 || format > 3) return recipe_bad(error, "format", "must be 0, 1, 2 or 3, not %d", format);
    if (to_format < 0 || to_format > 3) return recipe_bad(error, "to-format", "must be 0, 1, 2 or 3, not %d", to_format);
    int with_pan = format == 0 || format == 3, to_with_pan = to_format == 0 || to_format == 3;
    if ((with_pan || to_with_pan) && recipe_pan_check(pan, error)) return RECIPE_BAD_INPUT;
    /* The fill's length depends on the PIN's, which is known only once the block is read: the caller gives
     * enough for the shortest PIN and the block takes what it needs, so no message tells the PIN's length. */
    char fill_used[11] = {0};
    if (to_format == 1 || to_format == 3) {
        size_t n = 0;
        while (fill != NULL && n < 11 && fill[n] != '\0') ++n;
        if (n != 10) return recipe_bad(error, "fill", "must be 10 hex digits for format %d", to_format);
        for (size_t i = 0; i < n; ++i) {
            char c = fill[i];
            int value = recipe_hex_value(c);
            if (value < 0 || (to_format == 3 && value < 10))
                return recipe_bad(error, "fill", "must be %s, not '%c'", to_format == 3 ? "A to F" : "hex digits", c);
        }
    }
    unsigned char clear[8];
    char pin[13];
    int status = recipe_pin_block_decrypt(t, key, key_length, block, clear, error);
    if (status != RECIPE_OK) return status;
    status = recipe_pin_block_read(format, clear, with_pan ? pan : NULL, pin, error);
    if (status == RECIPE_OK && (to_format == 1 || to_format == 3)) {
        size_t n = recipe_pin_fill_length(to_format, strlen(pin));
        for (size_t i = 0; i < n; ++i) fill_used[i] = fill[i];
    }
    if (status == RECIPE_OK)
        status = recipe_pin_block_make(to_format, pin, to_with_pan ? pan : NULL,
                                       to_format == 1 || to_format == 3 ? fill_used : NULL, clear, error);
    if (status == RECIPE_OK) status = recipe_pin_block_encrypt(t, to_key, to_key_length, clear, out, error);
    for (int i = 0; i < 8; ++i) clear[i] = 0;
    for (int i = 0; i < 13; ++i) pin[i] = 0;
    return status;
}
