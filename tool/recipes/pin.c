/* pin.c - ISO 9564-1 PIN blocks, formats 0, 1, 2 and 3. Nibble i of a block is the high half of byte i / 2
 * for even i, the low half for odd i:
 *   nibble 0: the control field (the format); 1: the PIN length N (4 to 12); 2 .. N+1: the PIN digits;
 *   N+2 .. 15: the fill: F in formats 0 and 2, random 0 to F in format 1, random A to F in format 3.
 * Formats 0 and 3 are then XORed with the account number field: 0000 and the 12 rightmost PAN digits
 * without the check digit. Format 2 is for a PIN sent to an ICC (EMV offline PIN): no PAN, fill F. */
#include "pin.h"

#include <string.h>

#include "keys.h"
#include "recipe_internal.h"

static unsigned nibble(const unsigned char block[8], size_t i) {
    return i % 2 ? block[i / 2] & 0x0Fu : (unsigned)block[i / 2] >> 4;
}

static void set_nibble(unsigned char block[8], size_t i, unsigned v) {
    block[i / 2] = (unsigned char)(i % 2 ? (block[i / 2] & 0xF0u) | v : (block[i / 2] & 0x0Fu) | v << 4);
}

/* RECIPE_OK when text is min to max decimal digits; RECIPE_BAD_INPUT naming argument otherwise. */
static int digits_check(const char* text, const char* argument, size_t min, size_t max, struct recipe_error* error) {
    if (!text) return recipe_bad(error, argument, "must be given (%lu to %lu decimal digits)", (unsigned long)min,
                                 (unsigned long)max);
    size_t n = recipe_length(text, max);
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return recipe_bad_char(error, argument, "decimal digits", text[i], i + 1);
    if (n < min || n > max)
        return recipe_bad(error, argument, "must be %lu to %lu decimal digits, not %s%lu", (unsigned long)min,
                          (unsigned long)max, n > max ? "more than " : "", (unsigned long)(n > max ? max : n));
    return RECIPE_OK;
}

int recipe_pin_check(const char* pin, struct recipe_error* error) { return digits_check(pin, "pin", 4, 12, error); }

int recipe_pan_check(const char* pan, struct recipe_error* error) { return digits_check(pan, "pan", 13, 19, error); }

size_t recipe_pin_fill_length(int format, size_t pin_length) {
    if ((format != 1 && format != 3) || pin_length < 4 || pin_length > 12) return 0;
    return 14 - pin_length;
}

static int format_check(int format, struct recipe_error* error) {
    if (format < 0 || format > 3) return recipe_bad(error, "format", "must be 0, 1, 2 or 3 (ISO 9564-1), not %d", format);
    return RECIPE_OK;
}

/* Formats 0 and 3 need a PAN; 1 and 2 take none (a PAN given there would be silently unused). */
static int pan_argument_check(int format, const char* pan, struct recipe_error* error) {
    if (format == 0 || format == 3) return recipe_pan_check(pan, error);
    if (pan) return recipe_bad(error, "pan", "is not part of a format %d block: give none", format);
    return RECIPE_OK;
}

/* The account number field: 0000, then the 12 rightmost digits of the PAN without its check digit. */
static void pan_field(const char* pan, unsigned char field[8]) {
    size_t n = strlen(pan);
    memset(field, 0, 8);
    for (size_t i = 0; i < 12; ++i) set_nibble(field, 4 + i, (unsigned)(pan[n - 13 + i] - '0'));
}

static void pan_xor(int format, const char* pan, unsigned char block[8]) {
    if (format != 0 && format != 3) return;
    unsigned char field[8];
    pan_field(pan, field);
    for (int i = 0; i < 8; ++i) block[i] ^= field[i];
}

int recipe_pin_block_make(int format, const char* pin, const char* pan, const char* fill, unsigned char block[8],
                          struct recipe_error* error) {
    int status = format_check(format, error);
    if (status == RECIPE_OK) status = recipe_pin_check(pin, error);
    if (status == RECIPE_OK) status = pan_argument_check(format, pan, error);
    if (status != RECIPE_OK) return status;
    size_t n = strlen(pin);
    size_t fill_length = recipe_pin_fill_length(format, n);
    if (fill_length == 0) {
        if (fill && *fill)
            return recipe_bad(error, "fill", "is not taken by format %d (its fill is F): give none", format);
    } else {
        if (!fill)
            return recipe_bad(error, "fill", "must be given: %lu random %s for format %d with a %lu-digit PIN",
                              (unsigned long)fill_length, format == 3 ? "digits A to F" : "hex digits", format,
                              (unsigned long)n);
        size_t given = recipe_length(fill, fill_length);
        for (size_t i = 0; i < given; ++i) {
            int v = recipe_hex_value(fill[i]);
            if (v < 0 || (format == 3 && v < 0xA))
                return recipe_bad_char(error, "fill", format == 3 ? "hex digits A to F" : "hex digits", fill[i], i + 1);
        }
        if (given != fill_length)
            return recipe_bad(error, "fill", "must be %lu hex digits (14 less the PIN's %lu), not %s%lu",
                              (unsigned long)fill_length, (unsigned long)n, given > fill_length ? "more than " : "",
                              (unsigned long)(given > fill_length ? fill_length : given));
    }
    if (!block) return recipe_bad(error, "block", "must have room for 8 bytes");

    unsigned char clear[8] = {0};
    set_nibble(clear, 0, (unsigned)format);
    set_nibble(clear, 1, (unsigned)n);
    for (size_t i = 0; i < n; ++i) set_nibble(clear, 2 + i, (unsigned)(pin[i] - '0'));
    for (size_t i = 2 + n; i < 16; ++i)
        set_nibble(clear, i, fill_length ? (unsigned)recipe_hex_value(fill[i - 2 - n]) : 0xFu);
    pan_xor(format, pan, clear);
    memcpy(block, clear, 8);
    recipe_wipe(clear, sizeof clear);
    return RECIPE_OK;
}

int recipe_pin_block_read(int format, const unsigned char block[8], const char* pan, char pin[13],
                          struct recipe_error* error) {
    int status = format_check(format, error);
    if (status == RECIPE_OK) status = pan_argument_check(format, pan, error);
    if (status != RECIPE_OK) return status;
    if (!block) return recipe_bad(error, "block", "must be given (8 bytes)");
    if (!pin) return recipe_bad(error, "pin", "must have room for 13 characters");

    unsigned char clear[8];
    memcpy(clear, block, 8);
    pan_xor(format, pan, clear);
    unsigned control = nibble(clear, 0), n = nibble(clear, 1);
    if (control != (unsigned)format)
        status = recipe_fail(error, RECIPE_CHECK_FAILED, "block", "has control field %X, not %d", control, format);
    else if (n < 4 || n > 12)
        status = recipe_fail(error, RECIPE_CHECK_FAILED, "block", "has PIN length %u, not 4 to 12", n);
    /* The reasons name the check, not the nibble found nor where: read with another PAN, a nibble over a
     * PIN digit is that digit XOR the PANs' difference, and the place of the first fill nibble is the PIN
     * length. */
    for (unsigned i = 2; status == RECIPE_OK && i < 16; ++i) {
        unsigned d = nibble(clear, i);
        if (i < 2 + n && d > 9)
            status = recipe_fail(error, RECIPE_CHECK_FAILED, "block", "has a PIN digit that is not a decimal digit%s",
                                 format == 0 || format == 3 ? " (another PAN?)" : "");
        else if (i >= 2 + n && (format == 0 || format == 2) && d != 0xF)
            status = recipe_fail(error, RECIPE_CHECK_FAILED, "block", "has a fill nibble that is not F%s",
                                 format == 0 ? " (another PAN?)" : "");
        else if (i >= 2 + n && format == 3 && d < 0xA)
            status = recipe_fail(error, RECIPE_CHECK_FAILED, "block", "has a fill nibble that is not A to F "
                                 "(another PAN?)");
    }
    if (status == RECIPE_OK) {
        for (unsigned i = 0; i < n; ++i) pin[i] = (char)('0' + nibble(clear, 2 + i));
        pin[n] = '\0';
    }
    recipe_wipe(clear, sizeof clear);
    return status;
}

static int pin_block_crypt(const struct talvern* t, const unsigned char* key, size_t key_length, int encrypt,
                           const unsigned char in[8], unsigned char out[8], struct recipe_error* error) {
    int status = recipe_table_check(t, error);
    if (status == RECIPE_OK) status = recipe_key_check(key_length, "key", error);
    if (status != RECIPE_OK) return status;
    if (!key) return recipe_bad(error, "key", "must be given");
    if (!in || !out) return recipe_bad(error, "block", "must be given (8 bytes)");
    recipe_install(t, key, key_length);
    recipe_ecb(t, key_length, encrypt, in, out);
    return RECIPE_OK;
}

int recipe_pin_block_encrypt(const struct talvern* t, const unsigned char* key, size_t key_length,
                             const unsigned char clear[8], unsigned char block[8], struct recipe_error* error) {
    return pin_block_crypt(t, key, key_length, 1, clear, block, error);
}

int recipe_pin_block_decrypt(const struct talvern* t, const unsigned char* key, size_t key_length,
                             const unsigned char block[8], unsigned char clear[8], struct recipe_error* error) {
    return pin_block_crypt(t, key, key_length, 0, block, clear, error);
}
