/* shared.h - what the module's recipe entries (recipes.c, payments.c) share: the error they fill in, the
 * JSON result they write (the tool's --json object and its warnings), keys parsed from hex. */
#ifndef TALVERN_JS_SHARED_H
#define TALVERN_JS_SHARED_H

#include <stddef.h>

#include "recipes/recipe.h"

#define EXPORT(name) __attribute__((export_name(name)))

extern struct recipe_error js_error;
extern const size_t js_key_lengths[];  /* 8, 16, 24 */
extern const size_t js_one_block[];    /* 8 */
extern unsigned char js_message[16384]; /* a message's bytes (encrypt, decrypt, mac, emv arqc) */

/* The JSON object being written to out: fields, then the warnings, then the closing brace. Every value
 * is hex, digits, a number or text of the module's own, none needing an escape. */
struct json {
    char* out;
    size_t size, used;
    char warnings[512];
    size_t warned;
};
void begin(struct json* j, char* out, size_t size, const char* command);
void add(struct json* j, const char* format, ...);
void field(struct json* j, const char* name, const char* value);
void number(struct json* j, const char* name, long value);
void warn(struct json* j, const char* format, ...);
int end(struct json* j);

struct key {
    unsigned char bytes[24];
    size_t length;
};
/* A key from hex of one of the lengths (a zero ends the list); "is required" when text is NULL. */
int js_parse_key(const char* text, const char* argument, const size_t* lengths, struct key* key);
/* The tool's warnings for a key: single DES in disguise, weak or semi-weak. Installs the key. */
void js_warn_key(struct json* j, const struct talvern* t, const struct key* key, const char* argument);
/* The key's check value as hex: 3 bytes, or 8 with full. */
void js_kcv_hex(const struct talvern* t, const struct key* key, int full, char text[17]);
void js_wipe_bytes(void* p, size_t n);

#endif
