/* recipes.c - the recipes as the module exports them: each entry takes the tool's arguments as text (hex,
 * digits, names; NULL for one left out) or small integers, checks them in the tool's order, runs the
 * recipe, and writes the tool's --json object (plus its warnings) as text to out. Errors go to the one
 * recipe_error of the module, naming the argument as the tool's option without its dashes. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "recipes/cipher.h"
#include "recipes/dukpt.h"
#include "recipes/hex.h"
#include "recipes/keys.h"
#include "recipes/linked.h"
#include "recipes/mac.h"
#include "recipes/pin.h"
#include "shared.h"

/* Builds the JSON replies, parses and screens keys for the payment entries too, and offers check
   values, parity, key components, encryption, PIN blocks, MACs and DUKPT. Each entry keeps a
   struct json on its stack: begin opens the object in out, add and its helpers append to it, warn
   gathers warnings apart, and end writes those and closes the object. js_error and the large
   message buffers are static and shared, so one call must finish, and its result or error be read,
   before the next begins. js_secret_regions tells the caller which of them to wipe. */
struct recipe_error js_error;
/* An empty string stands for no argument, so the caller can always read text here. begin does not
   reset js_error, so both texts belong to a call only if that call returned a failure. */
EXPORT("error_argument") const char* js_error_argument(void) { return js_error.argument ? js_error.argument : ""; }
EXPORT("error_reason") const char* js_error_reason(void) { return js_error.reason; }

/* The closing 0 marks the end of each list, as no count is passed along with it. */
const size_t js_key_lengths[] = {8, 16, 24, 0};
const size_t js_one_block[] = {8, 0};

/* Appends formatted text at used. vsnprintf returns the length it wanted, not what it stored, so
   used runs past size once something is cut. With size 10 and used 8, a 5-character text stores
   one character and sets used to 13; later calls then write nothing, and end sees the overflow. */
void add(struct json* j, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (j->used < j->size) {
        int n = vsnprintf(j->out + j->used, j->size - j->used, format, args);
        if (n > 0) j->used += (size_t)n;
    }
    va_end(args);
}

/* Must come before any other call on j, whose fields are unset until then. The empty warnings
   string makes end print [] when nothing was warned about. */
void begin(struct json* j, char* out, size_t size, const char* command) {
    j->out = out;
    j->size = size;
    j->used = 0;
    j->warned = 0;
    j->warnings[0] = 0;
    add(j, "{\"command\":\"%s\"", command);
}

/* The value is copied without JSON escaping, so it must hold no quote or backslash. The leading
   comma relies on begin having written the command first. */
void field(struct json* j, const char* name, const char* value) { add(j, ",\"%s\":\"%s\"", name, value); }
void number(struct json* j, const char* name, long value) { add(j, ",\"%s\":%ld", name, value); }

/* Adds one quoted string to the list that end prints. A message is cut at 199 characters, and it
   too goes in without escaping. */
void warn(struct json* j, const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const size_t room = sizeof j->warnings - j->warned;
    const int n = snprintf(j->warnings + j->warned, room, "%s\"%s\"", j->warned ? "," : "", text);
    /* Only a warning that fits whole, with its terminator, is counted. Otherwise the terminator
       goes back to where the list ended, which drops the partial text and keeps the array valid
       JSON. */
    if (n > 0 && (size_t)n < room) j->warned += (size_t)n;
    else j->warnings[j->warned] = 0;
}

/* The output is complete: RECIPE_OK, or RECIPE_BAD_INPUT if it did not fit (it always does: out is 40 KiB). */
int end(struct json* j) {
    /* The warnings are held back until now, so an entry may add them at any point between begin
       and end. */
    add(j, ",\"warnings\":[%s]}", j->warnings);
    /* Equality counts as overflow too: ten characters in a buffer of 10 lose the last one to the
       terminator. */
    if (j->used >= j->size) return recipe_bad(&js_error, "out", "has no room for the result");
    return RECIPE_OK;
}

/* Decodes a key from hex and sets its length to one of those in lengths. argument is the name an
   error will carry, so it must be the option the caller knows. */
int js_parse_key(const char* text, const char* argument, const size_t* lengths, struct key* key) {
    if (!text) return recipe_bad(&js_error, argument, "is required");
    return recipe_from_hex_sized(text, argument, key->bytes, lengths, &key->length, &js_error);
}

/* The tool's warnings for a key it is given: single DES in disguise, weak or semi-weak. */
void js_warn_key(struct json* j, const struct talvern* t, const struct key* key, const char* argument) {
    /* TDEA is E3(D2(E1(x))). With K1 = K2 the first two steps cancel and leave E3; with K2 = K3
       the last two cancel and leave E1. An 8-byte key is openly single DES and gets no such
       warning. */
    if (key->length > 8 && recipe_key_is_single_des(key->bytes, key->length))
        warn(j, "%s %s: as TDEA it is single DES (56 bits)", argument,
             key->length == 16 ? "has K1 = K2" : "has K1 = K2 or K2 = K3");
    /* Screening installs the key, so the library's key state changes here. The result is a set of
       bits and may raise both warnings at once; the test for > 0 keeps a negative status from
       being read as bits, since -1 has them all set. */
    const int screen = recipe_key_install(t, key->bytes, key->length);
    if (screen > 0 && (screen & KEY_WEAK)) warn(j, "%s is a DES weak key (SP 800-67): encrypting twice decrypts", argument);
    if (screen > 0 && (screen & KEY_SEMIWEAK)) warn(j, "%s is a DES semi-weak key (SP 800-67)", argument);
}

/* Expects a length that js_key_lengths allows: whatever is neither 8 nor 16 is called three-key. */
static const char* key_kind(size_t length) {
    return length == 8 ? "DES" : length == 16 ? "TDEA two-key" : "TDEA three-key";
}

/* Writes the first 3 bytes of the check value as 6 digits, or all 8 as 16 digits when full is set.
   The status of recipe_kcv is not passed on, so the key must already have a length it accepts. */
void js_kcv_hex(const struct talvern* t, const struct key* key, int full, char text[17]) {
    unsigned char kcv[8];
    recipe_kcv(t, key->bytes, key->length, kcv, &js_error);
    recipe_to_hex(kcv, full ? 8 : 3, text);
}

/* The message buffers of encrypt, decrypt and mac: a message is at most this long. */
unsigned char js_message[16384];
static unsigned char output[16384];
/* Two digits for each byte of output and one terminator: 32769 characters. */
static char message_hex[2 * sizeof output + 1];

EXPORT("kcv") int js_kcv(const char* key_text, int full, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key key;
    struct json j;
    char kcv[17];
    int status = js_parse_key(key_text, "key", js_key_lengths, &key);
    if (status) return status;
    begin(&j, out, size, "kcv");
    js_warn_key(&j, &t, &key, "key");
    js_kcv_hex(&t, &key, full, kcv);
    field(&j, "result", kcv);
    field(&j, "key_type", key_kind(key.length));
    return end(&j);
}

EXPORT("parity_check") int js_parity_check(const char* key_text, char* out, size_t size) {
    struct key key;
    struct json j;
    int status = js_parse_key(key_text, "key", js_key_lengths, &key);
    if (status) return status;
    begin(&j, out, size, "parity check");
    /* The whole key is tested first; the single bytes are looked at again only to say which ones
       are at fault. Even parity is a finding and not an error, so the entry still succeeds. */
    const int ok = recipe_parity_ok(key.bytes, key.length);
    field(&j, "result", ok ? "odd" : "even");
    if (!ok) {
        add(&j, ",\"even_bytes\":[");
        for (size_t i = 0, n = 0; i < key.length; ++i)
            if (!recipe_parity_ok(key.bytes + i, 1)) add(&j, n++ ? ",%lu" : "%lu", (unsigned long)(i + 1));
        add(&j, "]");
    }
    return end(&j);
}

EXPORT("parity_fix") int js_parity_fix(const char* key_text, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key key, fixed;
    struct json j;
    char text[49], kcv[17];
    int status = js_parse_key(key_text, "key", js_key_lengths, &key);
    if (status) return status;
    begin(&j, out, size, "parity fix");
    recipe_parity_fix(key.bytes, key.length, fixed.bytes);
    /* The recipe writes only the bytes, and js_kcv_hex below needs the length. DES ignores parity
       bits, so the check value is the same as that of the key before the fix. */
    fixed.length = key.length;
    field(&j, "result", recipe_to_hex(fixed.bytes, fixed.length, text));
    js_kcv_hex(&t, &fixed, 0, kcv);
    field(&j, "kcv", kcv);
    return end(&j);
}

EXPORT("combine") int js_combine(const char* c1, const char* c2, const char* c3, int kcv_only, char* out, size_t size) {
    static const char* const names[] = {"component1", "component2", "component3"};
    const char* texts[] = {c1, c2, c3};
    const struct talvern t = talvern_linked();
    struct key part[3], key;
    /* Three components of 24 bytes, the largest case. */
    unsigned char joined[72];
    char kcvs[3][17], text[49], kcv[17];
    struct json j;
    /* Only the third component is optional; a missing first or second one is refused by
       js_parse_key. */
    size_t count = c3 ? 3 : 2;
    for (size_t i = 0; i < count; ++i) {
        int status = js_parse_key(texts[i], names[i], js_key_lengths, &part[i]);
        if (status) return status;
        /* The first component sets the length for the others, which the packing below depends on. */
        if (i > 0 && part[i].length != part[0].length)
            return recipe_bad(&js_error, names[i], "must be %lu bytes as component1 is, not %lu",
                              (unsigned long)part[0].length, (unsigned long)part[i].length);
    }
    for (size_t i = 0; i < count; ++i) {
        js_kcv_hex(&t, &part[i], 0, kcvs[i]);
        /* The components are packed end to end with no gaps: 16-byte ones start at 0, 16 and 32. */
        memcpy(joined + i * part[0].length, part[i].bytes, part[0].length);
    }
    unsigned even = 0;
    key.length = part[0].length;
    int status = recipe_combine(joined, count, key.length, key.bytes, &even, &js_error);
    if (status) return status;
    begin(&j, out, size, "combine");
    for (size_t i = 0; i < count; ++i)
        if (even & (1u << i)) warn(&j, "%s has a byte of even parity: a typing error, or a component made wrongly", names[i]);
    /* This name is no option: it is worded to read as the subject of the warning's sentence. */
    js_warn_key(&j, &t, &key, "the combined key");
    js_kcv_hex(&t, &key, 0, kcv);
    /* With kcv_only the combined key never becomes text and only its check value is returned, for
       holders who must confirm the key without seeing it. */
    field(&j, "result", kcv_only ? kcv : recipe_to_hex(key.bytes, key.length, text));
    if (!kcv_only) field(&j, "kcv", kcv);
    add(&j, ",\"component_kcvs\":[");
    for (size_t i = 0; i < count; ++i) add(&j, i ? ",\"%s\"" : "\"%s\"", kcvs[i]);
    add(&j, "]");
    return end(&j);
}

/* Serves encrypt and decrypt. The data is decoded into js_message and the result goes to output,
   two separate static buffers, because the input is needed again after the recipe to find the next
   IV. */
static int crypt(int encrypt, const char* key_text, const char* iv_text, const char* data_text, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key key;
    unsigned char iv[8];
    size_t length, iv_length;
    struct json j;
    if (!data_text) return recipe_bad(&js_error, "data", "is required");
    int status = recipe_from_hex(data_text, "data", js_message, sizeof js_message, &length, &js_error);
    if (status) return status;
    /* No padding is added here, so a message of 0 or 12 bytes is refused while 16 passes. The test
       for 0 also keeps length - 8 below from wrapping round. */
    if (length == 0 || length % 8)
        return recipe_bad(&js_error, "data", "must be a whole number of 8-byte blocks, not %lu bytes", (unsigned long)length);
    if (iv_text && (status = recipe_from_hex_sized(iv_text, "iv", iv, js_one_block, &iv_length, &js_error))) return status;
    if ((status = js_parse_key(key_text, "key", js_key_lengths, &key))) return status;
    begin(&j, out, size, encrypt ? "encrypt" : "decrypt");
    js_warn_key(&j, &t, &key, "key");
    /* A NULL IV is what selects ECB; the mode field below follows the same test. */
    status = recipe_crypt(&t, key.bytes, key.length, iv_text ? iv : NULL, encrypt, js_message, length, output, &js_error);
    if (status) return status;
    field(&j, "result", recipe_to_hex(output, length, message_hex));
    field(&j, "mode", iv_text ? "CBC" : "ECB");
    field(&j, "cipher", key.length == 8 ? "DES" : "TDEA");
    if (iv_text) {
        char next[17];
        /* CBC chains on the last cipher block, which is in the output when encrypting and in the
           input when decrypting. For 24 bytes that is bytes 16 to 23, and passing it as iv
           continues the message in a further call. */
        field(&j, "next_iv", recipe_to_hex(encrypt ? output + length - 8 : js_message + length - 8, 8, next));
    }
    return end(&j);
}

EXPORT("encrypt") int js_encrypt(const char* key, const char* iv, const char* data, char* out, size_t size) {
    return crypt(1, key, iv, data, out, size);
}
EXPORT("decrypt") int js_decrypt(const char* key, const char* iv, const char* data, char* out, size_t size) {
    return crypt(0, key, iv, data, out, size);
}

/* The PAN a format takes: formats 0 and 3 need one, 1 and 2 use none. */
static int pan_for(struct json* j, int format, const char* pan, const char** used) {
    /* Checks the PAN against the format and hands back in used the one to work with, or NULL when
       the format takes none. Callers give used to the recipe and not the argument they received. */
    const int uses_pan = format == 0 || format == 3;
    *used = NULL;
    if (format < 0 || format > 3) return recipe_bad(&js_error, "format", "must be 0, 1, 2 or 3 (ISO 9564-1), not %d", format);
    if (uses_pan && !pan)
        return recipe_bad(&js_error, "pan", "is required for format %d: 13 to 19 decimal digits", format);
    if (!uses_pan) {
        /* A superfluous PAN is worth a warning, not a failure. */
        if (pan && j) warn(j, "pan is not used by format %d", format);
        return RECIPE_OK;
    }
    *used = pan;
    return recipe_pan_check(pan, &js_error);
}

/* random: bytes from the caller's random source (crypto.getRandomValues), for the fill of formats 1 and 3
 * when none is given: any hex digit for format 1, A to F for format 3 (bytes of 252 and above skipped, so
 * each of the six is equally likely). */
EXPORT("pin_make") int js_pin_make(int format, const char* pin, const char* pan, const char* key_text, const char* fill_text,
                                   const unsigned char* random, size_t random_length, char* out, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    const struct talvern t = talvern_linked();
    /* A length of 0 stands for no key, which is tested below to decide between a clear and an
       encrypted block. */
    struct key key = {{0}, 0};
    struct json j;
    const char* used_pan;
    char fill[16], text[17];
    unsigned char clear[8], block[8];
    /* The object is begun before the arguments are checked because pan_for may already add a
       warning to it. */
    begin(&j, out, size, "pin make");
    int status = pan_for(&j, format, pan, &used_pan);
    if (status) return status;
    if (fill_text && format != 1 && format != 3)
        return recipe_bad(&js_error, "fill", "is taken by formats 1 and 3 only, not format %d", format);
    if (!pin) return recipe_bad(&js_error, "pin", "is required: 4 to 12 decimal digits");
    if ((status = recipe_pin_check(pin, &js_error))) return status;
    if (key_text) {
        if ((status = js_parse_key(key_text, "key", js_key_lengths, &key))) return status;
        js_warn_key(&j, &t, &key, "key");
    }
    /* The fill depends on the format and the PIN's length, so the PIN has to pass its check before
       it is measured. A length of 0 means the format takes no fill, and NULL is passed below. */
    const size_t fill_length = recipe_pin_fill_length(format, strlen(pin));
    if (fill_length && !fill_text) {
        size_t n = 0;
        for (size_t i = 0; i < random_length && n < fill_length; ++i) {
            if (format == 1) fill[n++] = digits[random[i] & 15];
            else if (random[i] < 252) fill[n++] = digits[10 + random[i] % 6];
        }
        /* Format 3 skips some bytes, so as many random bytes as fill digits may not be enough. */
        if (n < fill_length) return recipe_bad(&js_error, "fill", "could not be drawn: too few random bytes given");
        fill[n] = 0;
        fill_text = fill;
    }
    status = recipe_pin_block_make(format, pin, used_pan, fill_length ? fill_text : NULL, clear, &js_error);
    if (status) return status;
    if (key.length) {
        if ((status = recipe_pin_block_encrypt(&t, key.bytes, key.length, clear, block, &js_error))) return status;
        field(&j, "result", recipe_to_hex(block, 8, text));
    } else {
        field(&j, "result", recipe_to_hex(clear, 8, text));
    }
    number(&j, "format", format);
    add(&j, ",\"encrypted\":%s", key.length ? "true" : "false");
    return end(&j);
}

/* Recovers the PIN from a block. With a key the block is decrypted first; without one it is taken
   as clear. */
EXPORT("pin_read") int js_pin_read(int format, const char* pan, const char* key_text, const char* block_text, char* out,
                                   size_t size) {
    const struct talvern t = talvern_linked();
    struct key key = {{0}, 0};
    struct json j;
    const char* used_pan;
    unsigned char given[8], clear[8];
    size_t length;
    /* 12 digits, the longest PIN, and a terminator. */
    char pin[13];
    begin(&j, out, size, "pin read");
    int status = pan_for(&j, format, pan, &used_pan);
    if (status) return status;
    if (!block_text) return recipe_bad(&js_error, "block", "is required: 8 bytes of hex");
    if ((status = recipe_from_hex_sized(block_text, "block", given, js_one_block, &length, &js_error))) return status;
    if (key_text) {
        if ((status = js_parse_key(key_text, "key", js_key_lengths, &key))) return status;
        js_warn_key(&j, &t, &key, "key");
        if ((status = recipe_pin_block_decrypt(&t, key.bytes, key.length, given, clear, &js_error))) return status;
    } else {
        memcpy(clear, given, 8);
    }
    status = recipe_pin_block_read(format, clear, used_pan, pin, &js_error);
    /* Only a failed check is reworded: it means that the block, key and PAN do not agree, and the
       new text says which of them were in play, such as "is not a format 0 PIN block under this
       key for this PAN". Other failures keep their own text. */
    if (status == RECIPE_CHECK_FAILED) {
        char reason[sizeof js_error.reason];
        /* The old reason is part of the new one, and snprintf may not read from the buffer it
           writes to. Hence the local copy, of the same size, so that the memcpy fits exactly. */
        snprintf(reason, sizeof reason, "is not a format %d PIN block%s%s: %s", format, key.length ? " under this key" : "",
                 used_pan ? " for this PAN" : "", js_error.reason);
        memcpy(js_error.reason, reason, sizeof reason);
        js_error.argument = "block";
    }
    if (status) return status;
    field(&j, "result", pin);
    number(&j, "format", format);
    return end(&j);
}

/* Computes a MAC over a message in hex. The small integers are checked before any text is decoded,
   so a wrong one is reported first. */
EXPORT("mac") int js_mac(const char* key_text, int algorithm, int padding, int length, const char* data_text, char* out,
                         size_t size) {
    static const size_t retail_key[] = {16, 0};
    const struct talvern t = talvern_linked();
    struct key key;
    struct json j;
    size_t n;
    unsigned char mac[8];
    char text[17];
    if (algorithm != 1 && algorithm != 3)
        return recipe_bad(&js_error, "algorithm", "must be 1 (CBC-MAC, X9.9) or 3 (retail MAC, X9.19), not %d", algorithm);
    if (padding < 1 || padding > 3) return recipe_bad(&js_error, "padding", "must be method 1, 2 or 3, not %d", padding);
    if (length < 1 || length > 8) return recipe_bad(&js_error, "length", "must be 1 to 8 bytes, not %d", length);
    if (!data_text) return recipe_bad(&js_error, "data", "is required: the message as hex");
    int status = recipe_from_hex(data_text, "data", js_message, sizeof js_message, &n, &js_error);
    if (status) return status;
    /* The retail MAC works with two key halves, so algorithm 3 takes only 16 bytes, while
       algorithm 1 takes each of the usual lengths. */
    if ((status = js_parse_key(key_text, "key", algorithm == 3 ? retail_key : js_key_lengths, &key))) return status;
    begin(&j, out, size, "mac");
    js_warn_key(&j, &t, &key, "key");
    if ((status = recipe_mac(&t, algorithm, padding, key.bytes, key.length, js_message, n, mac, &js_error))) return status;
    field(&j, "result", recipe_to_hex(mac, (size_t)length, text));
    number(&j, "algorithm", algorithm);
    number(&j, "padding", padding);
    /* The MAC is always computed in full and cut to its leftmost bytes for the result. With length
       4 the result has 8 digits and full has 16; text can be reused since field has already copied
       it. */
    if (length < 8) field(&j, "full", recipe_to_hex(mac, 8, text));
    return end(&j);
}

EXPORT("dukpt") int js_dukpt(const char* bdk_text, const char* ksn_text, const char* key_type, char* out, size_t size) {
    /* The position of a name is cast to enum recipe_dukpt_key below, so the order here has to
       match that enum. */
    static const char* const types[] = {"ipek", "pin", "mac-request", "mac-response", "data-request", "data-response"};
    static const size_t bdk_length[] = {16, 0}, ksn_length[] = {10, 0};
    const struct talvern t = talvern_linked();
    struct key bdk, key;
    struct json j;
    unsigned char ksn[10];
    size_t n;
    char text[33], kcv[17];
    int which = -1;
    /* A missing key_type skips the loop and leaves which at -1, so it gets the same error as an
       unknown name. */
    for (int i = 0; key_type && i < 6; ++i)
        if (strcmp(key_type, types[i]) == 0) which = i;
    if (which < 0)
        return recipe_bad(&js_error, "key-type", "must be ipek, pin, mac-request, mac-response, data-request or data-response");
    if (!ksn_text) return recipe_bad(&js_error, "ksn", "is required: 10 bytes of hex");
    int status = recipe_from_hex_sized(ksn_text, "ksn", ksn, ksn_length, &n, &js_error);
    if (status) return status;
    /* The initial key is derived with the transaction counter masked out of the KSN, so the
       counter matters only for the other types. */
    if (which != RECIPE_DUKPT_IPEK && (status = recipe_dukpt_counter_check(ksn, &js_error))) return status;
    if ((status = js_parse_key(bdk_text, "bdk", bdk_length, &bdk))) return status;
    begin(&j, out, size, "dukpt");
    js_warn_key(&j, &t, &bdk, "bdk");
    if ((status = recipe_dukpt(&t, bdk.bytes, ksn, (enum recipe_dukpt_key)which, key.bytes, &js_error))) return status;
    /* The recipe fills in the bytes only, and js_kcv_hex reads the length. */
    key.length = 16;
    field(&j, "result", recipe_to_hex(key.bytes, 16, text));
    field(&j, "key_type", types[which]);
    js_kcv_hex(&t, &key, 0, kcv);
    field(&j, "kcv", kcv);
    return end(&j);
}

/* The stores go through a volatile pointer because the compiler could otherwise drop them for
   memory that is not read again. */
void js_wipe_bytes(void* p, size_t n) {
    volatile unsigned char* v = (volatile unsigned char*)p;
    while (n--) *v++ = 0;
}

/* Where the recipes keep keys, messages and results between the entries' arguments and their output: the
 * caller wipes these (with the area, the stack and the key state) after each call. Pairs of address and
 * size, ending with a zero pair. */
EXPORT("secret_regions") const size_t* js_secret_regions(void) {
    /* Static because its address is returned. The zero pair is never written: elements 8 and 9
       keep the zeros that static storage starts with. */
    static size_t regions[10];  /* four pairs and the zero pair */
    const void* const where[] = {js_message, output, message_hex, &js_error};
    const size_t sizes[] = {sizeof js_message, sizeof output, sizeof message_hex, sizeof js_error};
    /* where and sizes are matched by position. A fifth buffer needs an entry in both, a loop bound
       of 5 and 12 elements in regions. */
    for (size_t i = 0; i < 4; ++i) {
        regions[2 * i] = (size_t)where[i];
        regions[2 * i + 1] = sizes[i];
    }
    return regions;
}
