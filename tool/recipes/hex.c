/* hex.c - hex text in and out. The text is read twice: once to check it and count its digits, then,
 * only if it is right, to write the bytes. */
#include "hex.h"

#include <stdio.h>

#include "recipe_internal.h"

int recipe_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Checks the text (hex digits, spaces and tabs skipped) and counts its digits: RECIPE_OK with *bytes
 * set, or RECIPE_BAD_INPUT naming argument. */
static int scan(const char* text, const char* argument, size_t* bytes, struct recipe_error* error) {
    if (!text) return recipe_bad(error, argument, "must be given (hex digits)");
    size_t n = 0;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] == ' ' || text[i] == '\t') {
            /* Between bytes only: "0123 4567" is two groups, "012 3456" a digit typed in the wrong group. */
            if (n % 2)
                return recipe_bad(error, argument, "must have spaces between bytes only: the %s at character %lu "
                                                   "splits a byte", text[i] == ' ' ? "space" : "tab",
                                  (unsigned long)(i + 1));
            continue;
        }
        if (recipe_hex_value(text[i]) < 0) return recipe_bad_char(error, argument, "hex digits", text[i], i + 1);
        ++n;
    }
    if (n % 2) return recipe_bad(error, argument, "must have an even number of hex digits, not %lu", (unsigned long)n);
    *bytes = n / 2;
    return RECIPE_OK;
}

static void decode(const char* text, unsigned char* out) {
    int high = -1;
    for (; *text; ++text) {
        int v = recipe_hex_value(*text);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            *out++ = (unsigned char)(high << 4 | v);
            high = -1;
        }
    }
}

int recipe_from_hex(const char* text, const char* argument, unsigned char* out, size_t capacity, size_t* length,
                    struct recipe_error* error) {
    size_t bytes;
    int status = scan(text, argument, &bytes, error);
    if (status != RECIPE_OK) return status;
    if (bytes > capacity)
        return recipe_bad(error, argument, "must be at most %lu bytes (%lu hex digits), not %lu", (unsigned long)capacity,
                          (unsigned long)(2 * capacity), (unsigned long)bytes);
    if (bytes > 0 && !out) return recipe_bad(error, argument, "has no buffer to be read into");
    if (bytes > 0) decode(text, out);
    if (length) *length = bytes;
    return RECIPE_OK;
}

int recipe_from_hex_sized(const char* text, const char* argument, unsigned char* out, const size_t* lengths,
                          size_t* length, struct recipe_error* error) {
    size_t bytes;
    int status = scan(text, argument, &bytes, error);
    if (status != RECIPE_OK) return status;
    size_t count = 0, match = 0;
    for (; lengths && lengths[count]; ++count) match |= lengths[count] == bytes;
    if (count == 0) return recipe_bad(error, "lengths", "must list at least one length, ended by 0");
    if (!match) {
        /* "must be 8, 16 or 24 bytes, not 7" */
        char list[96];
        size_t at = 0;
        list[0] = '\0';
        for (size_t i = 0; i < count && at + 24 < sizeof list; ++i) {
            const char* separator = i == 0 ? "" : i + 1 == count ? " or " : ", ";
            at += (size_t)snprintf(list + at, sizeof list - at, "%s%lu", separator, (unsigned long)lengths[i]);
        }
        return recipe_bad(error, argument, "must be %s bytes (twice as many hex digits), not %lu", list,
                          (unsigned long)bytes);
    }
    if (!out) return recipe_bad(error, argument, "has no buffer to be read into");
    decode(text, out);
    if (length) *length = bytes;
    return RECIPE_OK;
}

const char* recipe_to_hex(const unsigned char* bytes, size_t n, char* text) {
    static const char digits[] = "0123456789ABCDEF";
    if (!text || (n > 0 && !bytes)) return NULL;
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    text[2 * n] = '\0';
    return text;
}
