/* card.c - CVV/CVC, Visa PVV and IBM 3624 offsets: a DES or TDEA encryption of digits taken from the card,
 * then decimalisation. */
#include "card.h"

#include <string.h>

#include "cipher.h"
#include "hex.h"
#include "keys.h"
#include "recipe_internal.h"

/* Turns card digits and a DES or TDEA key into short decimal check values, PIN offsets and PINs.
   The public computations check their arguments, lay the digits out as text, pack that text as hex
   into blocks, encrypt, and reduce the result to decimal. recipe_decimalise does the reduction by
   picking nibbles in two passes, while the natural PIN maps each nibble through a table. No state
   is kept between calls. Callers supply output buffers with room for a closing zero, and these are
   written only once every check and encryption has succeeded. */
int recipe_digits_check(const char* text, const char* argument, size_t min, size_t max, struct recipe_error* error) {
    if (text == NULL) return recipe_bad(error, argument, "must be given (%lu to %lu decimal digits)", (unsigned long)min,
                                        (unsigned long)max);
    size_t n = recipe_length(text, max);
    /* Characters are checked before the length, so "12x" is reported for its x at position 3,
       counted from 1, and not for being short. */
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return recipe_bad_char(error, argument, "decimal digits", text[i], i + 1);
    if (n >= min && n <= max) return RECIPE_OK;
    /* Past max the exact length is not told; the message says "more than" max instead. */
    if (min == max)
        return recipe_bad(error, argument, "must be %lu decimal digits, not %s%lu", (unsigned long)min,
                          n > max ? "more than " : "", (unsigned long)(n > max ? max : n));
    return recipe_bad(error, argument, "must be %lu to %lu decimal digits, not %s%lu", (unsigned long)min,
                      (unsigned long)max, n > max ? "more than " : "", (unsigned long)(n > max ? max : n));
}

/* Folds two checks into one status. The table comes first, and the key length is not looked at if
   that fails. */
static int key_length_check(const struct talvern* t, size_t length, struct recipe_error* error) {
    return recipe_table_check(t, error) || recipe_key_check(length, "key", error) ? RECIPE_BAD_INPUT : RECIPE_OK;
}

/* The first pass takes nibbles 0 to 9 in order, the second takes A to F less 10. Bytes A1 B2 with
   a count of 3 give 1 and 2, then 0 from A: "120". Every nibble is usable in one of the passes, so
   a count up to 2 * n is always met. out needs count + 1 bytes. */
void recipe_decimalise(const unsigned char* bytes, size_t n, size_t count, char* out) {
    size_t done = 0;
    for (int pass = 0; pass < 2 && done < count; ++pass)
        for (size_t i = 0; i < 2 * n && done < count; ++i) {
            unsigned nibble = (unsigned)(bytes[i / 2] >> (i % 2 ? 0 : 4)) & 15u;
            if (pass == 0 && nibble < 10) out[done++] = (char)('0' + nibble);
            if (pass == 1 && nibble >= 10) out[done++] = (char)('0' + nibble - 10);
        }
    out[done] = '\0';
}

/* The 16 digits of text (checked by the caller) as a block, encrypted under the key. */
static int encrypt_text(const struct talvern* t, const unsigned char* key, size_t key_length, const char text[17],
                        unsigned char block[8], struct recipe_error* error) {
    size_t length;
    /* Decimal digits are read as hex, so each becomes one nibble and 16 digits fill the 8 bytes
       exactly. The block is then encrypted in place. */
    return recipe_from_hex(text, "data", block, 8, &length, error) ||
                   recipe_crypt(t, key, key_length, NULL, 1, block, 8, block, error)
               ? RECIPE_BAD_INPUT
               : RECIPE_OK;
}

int recipe_cvv(const struct talvern* t, const unsigned char* key, size_t key_length, const char* pan,
               const char* expiry, const char* service_code, char cvv[4], struct recipe_error* error) {
    if (recipe_table_check(t, error)) return RECIPE_BAD_INPUT;
    if (key_length != 16) return recipe_bad(error, "key", "must be 16 bytes (CVK-A then CVK-B), not %u", (unsigned)key_length);
    if (recipe_digits_check(pan, "pan", 13, 19, error) || recipe_digits_check(expiry, "expiry", 4, 4, error) ||
        recipe_digits_check(service_code, "service-code", 3, 3, error))
        return RECIPE_BAD_INPUT;
    char text[33];
    size_t n = strlen(pan);
    memcpy(text, pan, n);
    memcpy(text + n, expiry, 4);
    memcpy(text + n + 4, service_code, 3);
    /* Zeros fill the text to 32 digits. A PAN of 16 digits plus 7 makes 23, leaving 9 zeros; the
       longest PAN of 19 leaves 6, so the text always fits. */
    memset(text + n + 7, '0', 32 - (n + 7));
    text[32] = '\0';
    unsigned char data[16], block[8];
    size_t length;
    /* The first block is encrypted under the first 8 key bytes alone, as single DES. */
    if (recipe_from_hex(text, "pan", data, sizeof data, &length, error) ||
        recipe_crypt(t, key, 8, NULL, 1, data, 8, block, error))
        return RECIPE_BAD_INPUT;
    /* The second block is chained in by XOR before the final encryption, which uses all 16 key
       bytes. */
    for (int i = 0; i < 8; ++i) block[i] ^= data[8 + i];
    if (recipe_crypt(t, key, 16, NULL, 1, block, 8, block, error)) return RECIPE_BAD_INPUT;
    recipe_decimalise(block, 8, 3, cvv);
    return RECIPE_OK;
}

int recipe_pvv(const struct talvern* t, const unsigned char* key, size_t key_length, const char* pan, int pvki,
               const char* pin, char pvv[5], struct recipe_error* error) {
    if (key_length_check(t, key_length, error) || recipe_digits_check(pan, "pan", 13, 19, error))
        return RECIPE_BAD_INPUT;
    if (pvki < 0 || pvki > 9) return recipe_bad(error, "pvki", "must be a digit 0 to 9, not %d", pvki);
    if (recipe_digits_check(pin, "pin", 4, 12, error)) return RECIPE_BAD_INPUT;
    char text[17];
    size_t n = strlen(pan);
    /* Takes the 11 digits before the last one, leaving out the check digit. PAN 4123456789012345
       gives 45678901234; with pvki 1 and PIN 1234 the text is 4567890123411234. The minimum of 13
       digits keeps the start inside the string. */
    memcpy(text, pan + n - 12, 11);
    text[11] = (char)('0' + pvki);
    /* Only the first four digits count, so longer PINs that share them give the same value. */
    memcpy(text + 12, pin, 4);
    text[16] = '\0';
    unsigned char block[8];
    /* The status is kept rather than returned at once, so that the wipes below run on failure too. */
    int status = encrypt_text(t, key, key_length, text, block, error);
    if (status == RECIPE_OK) recipe_decimalise(block, 8, 4, pvv);
    recipe_wipe(text, sizeof text); /* the PIN's digits */
    recipe_wipe(block, sizeof block);
    return status;
}

/* The natural PIN (16 digits, of which a PIN takes the first), after every argument but the PIN or offset is checked. */
static int ibm3624_natural(const struct talvern* t, const unsigned char* key, size_t key_length,
                           const char* validation_data, char pad, const char* decimalization,
                           char natural[17], struct recipe_error* error) {
    if (key_length_check(t, key_length, error)) return RECIPE_BAD_INPUT;
    /* A null table selects the default one; a table given by the caller must hold 16 decimal
       digits, one for each nibble value. */
    if (decimalization == NULL) decimalization = RECIPE_DECIMALIZATION_DEFAULT;
    if (recipe_digits_check(decimalization, "decimalization", 16, 16, error)) return RECIPE_BAD_INPUT;
    if (recipe_hex_value(pad) < 0) return recipe_bad(error, "pad", "must be one hex digit");
    if (validation_data == NULL) return recipe_bad(error, "validation-data", "is missing");
    size_t n = recipe_length(validation_data, 16);
    for (size_t i = 0; i < n; ++i)
        if (recipe_hex_value(validation_data[i]) < 0)
            return recipe_bad_char(error, "validation-data", "hex digits", validation_data[i], i + 1);
    if (n < 1 || n > 16)
        return recipe_bad(error, "validation-data", "must be 1 to 16 hex digits, not %s%lu", n > 16 ? "more than " : "",
                          (unsigned long)(n > 16 ? 16 : n));
    char text[17];
    memcpy(text, validation_data, n);
    /* Short data is filled on the right: "12345" with pad F becomes 12345 and eleven Fs. */
    memset(text + n, pad, 16 - n);
    text[16] = '\0';
    unsigned char block[8];
    if (encrypt_text(t, key, key_length, text, block, error)) return RECIPE_BAD_INPUT;
    /* Nibble i is the high half of its byte when i is even, the low half when odd. Its value
       indexes the table, so the result is always decimal. */
    for (size_t i = 0; i < 16; ++i) natural[i] = decimalization[(unsigned)(block[i / 2] >> (i % 2 ? 0 : 4)) & 15u];
    natural[16] = '\0';
    recipe_wipe(block, sizeof block); /* the natural PIN can be read off it */
    return RECIPE_OK;
}

/* out = natural + sign * digits, digit by digit mod 10: the offset from the PIN (sign -1, out = PIN -
 * natural read the other way round), or the PIN from the offset (sign 1). */
static int ibm3624_apply(const struct talvern* t, const unsigned char* key, size_t key_length, const char* validation_data,
                         char pad, const char* decimalization, const char* digits, const char* argument, int sign,
                         char out[13], struct recipe_error* error) {
    if (recipe_digits_check(digits, argument, 4, 12, error)) return RECIPE_BAD_INPUT;
    char natural[17];
    size_t n = recipe_length(digits, 12);
    if (n > 12) n = 12; /* checked above; told to the compiler */
    if (ibm3624_natural(t, key, key_length, validation_data, pad, decimalization, natural, error))
        return RECIPE_BAD_INPUT;
    for (size_t i = 0; i < n; ++i) {
        int d = digits[i] - '0', z = natural[i] - '0';
        /* Adding 10 keeps the difference from going negative. Natural digit 7 and PIN digit 2 give
           offset 5; going back, 7 + 5 = 12 gives 2 again. */
        out[i] = (char)('0' + (sign > 0 ? z + d : d - z + 10) % 10);
    }
    out[n] = '\0';
    /* The natural digits together with the offset reveal the PIN, so they do not stay on the
       stack. */
    recipe_wipe(natural, sizeof natural);
    return RECIPE_OK;
}

int recipe_ibm3624_offset(const struct talvern* t, const unsigned char* key, size_t key_length,
                          const char* validation_data, char pad, const char* decimalization, const char* pin,
                          char offset[13], struct recipe_error* error) {
    /* The sign -1 subtracts the natural PIN, and "pin" is the argument name that a digit error
       reports. */
    return ibm3624_apply(t, key, key_length, validation_data, pad, decimalization, pin, "pin", -1, offset, error);
}

int recipe_ibm3624_pin(const struct talvern* t, const unsigned char* key, size_t key_length,
                       const char* validation_data, char pad, const char* decimalization, const char* offset,
                       char pin[13], struct recipe_error* error) {
    /* The same routine with sign 1 undoes recipe_ibm3624_offset when key, validation data, pad and
       table are the same. The PIN has as many digits as the offset. */
    return ibm3624_apply(t, key, key_length, validation_data, pad, decimalization, offset, "offset", 1, pin, error);
}
