/* payments.c - the payment recipes as the module exports them, as recipes.c does the others: PIN
 * translation, keys under a KEK, TR-31 key blocks, CVV, PVV, IBM 3624, EMV card and session keys and
 * cryptograms. Arguments are the tool's options as text (NULL when left out) or small integers; the
 * result is the tool's --json object. */
#include <string.h>

#include "recipes/card.h"
#include "recipes/emv.h"
#include "recipes/hex.h"
#include "recipes/kek.h"
#include "recipes/keys.h"
#include "recipes/linked.h"
#include "recipes/tr31.h"
#include "recipes/translate.h"
#include "shared.h"

/* Turns text arguments into binary keys and blocks, runs one payment recipe and prints the outcome
   as a JSON object into out. The entries share a path: parse and check the arguments, begin the
   object, add the key warnings, run the recipe, add the fields, then let end write the warnings
   and close. A failure on the way returns its status at once with the details in js_error, so out
   holds a complete object only when the entry returned RECIPE_OK. Paired operations, such as wrap
   and unwrap, share one static worker steered by a flag. js_error and js_message are shared, so
   calls must not overlap. */
EXPORT("pin_translate") int js_pin_translate(const char* key_text, const char* to_key_text, const char* pan, int format,
                                             int to_format, const char* fill_text, const unsigned char* random,
                                             size_t random_length, const char* block_text, char* out, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    const struct talvern t = talvern_linked();
    struct key key, to_key;
    struct json j;
    unsigned char block[8], result[8];
    size_t n;
    char fill[11], text[17];
    int status;
    /* The keys get their NULL test inside js_parse_key; the block has to be tested here. */
    if (!block_text) return recipe_bad(&js_error, "block", "is required: 8 bytes of hex");
    if ((status = recipe_from_hex_sized(block_text, "block", block, js_one_block, &n, &js_error))) return status;
    if ((status = js_parse_key(key_text, "key", js_key_lengths, &key))) return status;
    if ((status = js_parse_key(to_key_text, "to-key", js_key_lengths, &to_key))) return status;
    /* A fill for another target format is refused rather than quietly dropped, which is what the
       recipe call below would do by passing NULL for it. */
    if (fill_text && to_format != 1 && to_format != 3)
        return recipe_bad(&js_error, "fill", "is taken by formats 1 and 3 only, not format %d", to_format);
    /* The length of the PIN inside the block is not known here, so the longest possible fill is
       drawn: 16 digits less the format digit, the length digit and a 4-digit PIN leaves 10. */
    if ((to_format == 1 || to_format == 3) && !fill_text) {
        n = 0;
        for (size_t i = 0; i < random_length && n < 10; ++i) {
            /* Byte 23 (0x17) becomes '7' for format 1, from its low four bits, and 'F' for format
               3, since 23 % 6 is 5 and digits[15] is F. Bytes from 252 up would favour some
               letters, so format 3 skips them. */
            if (to_format == 1) fill[n++] = digits[random[i] & 15];
            else if (random[i] < 252) fill[n++] = digits[10 + random[i] % 6];
        }
        /* Format 1 is served by ten bytes, but format 3 may need more: ten bytes with one 255
           among them give nine digits and end here. */
        if (n < 10) return recipe_bad(&js_error, "fill", "could not be drawn: too few random bytes given");
        fill[n] = 0;
        fill_text = fill;
    }
    begin(&j, out, size, "pin translate");
    js_warn_key(&j, &t, &key, "key");
    /* Screening goes through the library's key set-up, so it replaces the key state. The recipe is
       therefore handed the bytes of both keys and must not count on what was installed before. */
    js_warn_key(&j, &t, &to_key, "to-key");
    status = recipe_pin_translate(&t, key.bytes, key.length, format, to_key.bytes, to_key.length, to_format, pan,
                                  (to_format == 1 || to_format == 3) ? fill_text : NULL, block, result, &js_error);
    if (status) return status;
    field(&j, "result", recipe_to_hex(result, 8, text));
    number(&j, "format", format);
    number(&j, "to_format", to_format);
    return end(&j);
}

/* Serves kek_wrap (wrap = 1) and kek_unwrap (wrap = 0). The flag picks the recipe, the command
   name and the argument name that an error carries, so a bad second argument is reported as "key"
   or "wrapped", whichever the caller passed. */
static int kek(int wrap, const char* kek_text, const char* key_text, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key kek_key, key;
    struct json j;
    unsigned char result[24], kcv[8];
    /* 24 bytes make 48 hex digits and a terminator. */
    char text[49], kcv_text[17];
    int status = js_parse_key(kek_text, "kek", js_key_lengths, &kek_key);
    if (status) return status;
    if ((status = js_parse_key(key_text, wrap ? "key" : "wrapped", js_key_lengths, &key))) return status;
    begin(&j, out, size, wrap ? "kek wrap" : "kek unwrap");
    /* Only the KEK is screened for warnings; the key being wrapped or unwrapped is not. */
    js_warn_key(&j, &t, &kek_key, "kek");
    status = wrap ? recipe_kek_wrap(&t, kek_key.bytes, kek_key.length, key.bytes, key.length, result, kcv, &js_error)
                  : recipe_kek_unwrap(&t, kek_key.bytes, kek_key.length, key.bytes, key.length, result, kcv, &js_error);
    if (status) return status;
    /* Neither direction changes the length: a 16-byte key gives a 16-byte result, so the input's
       length also measures the output. */
    field(&j, "result", recipe_to_hex(result, key.length, text));
    field(&j, "kcv", recipe_to_hex(kcv, 3, kcv_text));
    return end(&j);
}

EXPORT("kek_wrap") int js_kek_wrap(const char* kek_text, const char* key, char* out, size_t size) {
    return kek(1, kek_text, key, out, size);
}
EXPORT("kek_unwrap") int js_kek_unwrap(const char* kek_text, const char* wrapped, char* out, size_t size) {
    return kek(0, kek_text, wrapped, out, size);
}

/* Lengths accepted for the key block protection key, ended by 0 because js_parse_key gets no
   count. Single-length keys are left out, so an 8-byte KBPK is refused before the recipe runs. */
static const size_t tr31_kbpk[] = {16, 24, 0};

/* Opens a key block and reports the key, its check value, the header and the padding found after
   the key. text serves for both the key and the padding, which works because field copies it into
   out before it is overwritten. */
EXPORT("tr31_unwrap") int js_tr31_unwrap(const char* kbpk_text, const char* block, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key kbpk;
    struct json j;
    unsigned char key[RECIPE_TR31_KEY_MAX], kcv[8], padding[RECIPE_TR31_FIELD_MAX];
    size_t key_length, padding_length;
    char text[2 * RECIPE_TR31_FIELD_MAX + 1], kcv_text[17];
    int status = js_parse_key(kbpk_text, "kbpk", tr31_kbpk, &kbpk);
    if (status) return status;
    if (!block) return recipe_bad(&js_error, "block", "is required: the key block's text");
    begin(&j, out, size, "tr31 unwrap");
    js_warn_key(&j, &t, &kbpk, "kbpk");
    status = recipe_tr31_unwrap(&t, kbpk.bytes, kbpk.length, block, key, &key_length, padding, &padding_length, &js_error);
    if (status) return status;
    field(&j, "result", recipe_to_hex(key, key_length, text));
    /* The block may carry a key of a length that has no check value here. That is no failure of
       the unwrap, so the key is still returned and kcv becomes "-", which keeps the field present
       in the object. */
    if (recipe_key_length_ok(key_length) && recipe_kcv(&t, key, key_length, kcv, &js_error) == RECIPE_OK)
        field(&j, "kcv", recipe_to_hex(kcv, 3, kcv_text));
    else
        field(&j, "kcv", "-");
    /* The precision of 16 prints the header alone; field would copy the whole block. */
    add(&j, ",\"header\":\"%.16s\"", block);
    field(&j, "padding", recipe_to_hex(padding, padding_length, text));
    js_wipe_bytes(key, sizeof key);
    /* Where the padding is shorter than the key, text still ends in digits of the key: 6 bytes of
       padding overwrite only 12 of a 16-byte key's 32 digits. Hence the whole array is cleared,
       not just the last string. */
    js_wipe_bytes(text, sizeof text);
    return end(&j);
}

/* padding_text: the bytes after the key as hex, to reproduce a block; random ones otherwise. */
EXPORT("tr31_wrap") int js_tr31_wrap(const char* kbpk_text, const char* header, const char* padding_text, const char* key_text,
                                     const unsigned char* random, size_t random_length, char* out, size_t size) {
    /* The key inside the block may be single length, although the KBPK protecting it may not. */
    static const size_t any_key[] = {8, 16, 24, 0};
    static char block[1024];
    const struct talvern t = talvern_linked();
    struct key kbpk, key;
    struct json j;
    int status = js_parse_key(kbpk_text, "kbpk", tr31_kbpk, &kbpk);
    if (status) return status;
    if (!header) return recipe_bad(&js_error, "header", "is required: the 16-character header");
    if ((status = js_parse_key(key_text, "key", any_key, &key))) return status;
    /* The key field (2-byte length, key, padding) padded to whole blocks of 8 with random bytes. */
    unsigned char given[RECIPE_TR31_FIELD_MAX];
    /* A 16-byte key gives 2 + 16 = 18, 18 % 8 = 2 and so 6 bytes of padding, 24 in all. The outer
       % 8 turns a result of 8 into 0 for a field that is already whole. The lengths in any_key are
       multiples of 8, so the result is 6 for each of them. */
    size_t padding = (8 - (2 + key.length) % 8) % 8;
    char kcv[17];
    if (padding_text) {
        /* The decoder overwrites padding with the number of bytes given, and random is pointed at
           them. From here on the recipe call is the same for chosen and for random padding. */
        if ((status = recipe_from_hex(padding_text, "padding", given, sizeof given, &padding, &js_error))) return status;
        random = given;
    } else if (padding > random_length) {
        return recipe_bad(&js_error, "key", "could not be padded: too few random bytes given");
    }
    begin(&j, out, size, "tr31 wrap");
    js_warn_key(&j, &t, &kbpk, "kbpk");
    status = recipe_tr31_wrap(&t, kbpk.bytes, kbpk.length, header, key.bytes, key.length, random, padding, block,
                              sizeof block, &js_error);
    if (status) return status;
    field(&j, "result", block);
    /* block is static and outlives the call, and js_secret_regions does not list it, so it is
       cleared here, after field has copied it into out. */
    js_wipe_bytes(block, sizeof block);
    js_kcv_hex(&t, &key, 0, kcv);
    field(&j, "kcv", kcv);
    return end(&j);
}

EXPORT("cvv") int js_cvv(const char* key_text, const char* pan, const char* expiry, const char* service_code, char* out,
                         size_t size) {
    /* A CVV key is a pair of single-length keys, so 16 bytes is the only length taken. */
    static const size_t cvk[] = {16, 0};
    const struct talvern t = talvern_linked();
    struct key key;
    struct json j;
    /* Three digits and the terminator. */
    char cvv[4];
    int status = js_parse_key(key_text, "key", cvk, &key);
    if (status) return status;
    begin(&j, out, size, "cvv");
    js_warn_key(&j, &t, &key, "key");
    /* pan, expiry and service_code go on as the caller gave them; the recipe is the one to judge
       them, through js_error like any other failure. */
    if ((status = recipe_cvv(&t, key.bytes, key.length, pan, expiry, service_code, cvv, &js_error))) return status;
    field(&j, "result", cvv);
    return end(&j);
}

/* Computes a PIN verification value of four digits. pvki is passed on unchecked and echoed in the
   object, because a PVV can only be verified with the key index it was made for. */
EXPORT("pvv") int js_pvv(const char* key_text, const char* pan, const char* pin, int pvki, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key key;
    struct json j;
    char pvv[5];
    int status = js_parse_key(key_text, "key", js_key_lengths, &key);
    if (status) return status;
    begin(&j, out, size, "pvv");
    js_warn_key(&j, &t, &key, "key");
    if ((status = recipe_pvv(&t, key.bytes, key.length, pan, pvki, pin, pvv, &js_error))) return status;
    field(&j, "result", pvv);
    number(&j, "pvki", pvki);
    return end(&j);
}

/* --pad: one hex digit, F when left out. */
static int pad_of(const char* text, char* pad) {
    if (!text) { *pad = 'F'; return RECIPE_OK; }
    /* This also catches the empty string. Only the length is tested here; the character itself
       goes to the recipe. */
    if (strlen(text) != 1) return recipe_bad(&js_error, "pad", "must be one hex digit");
    *pad = text[0];
    return RECIPE_OK;
}

/* Serves both directions of the IBM 3624 method. With offset set, given is the PIN and the result
   is its offset; otherwise given is the offset and the result is the PIN. The error for a missing
   value and the command name follow the same flag. */
static int ibm3624(int offset, const char* key_text, const char* given, const char* validation_data,
                   const char* decimalization, const char* pad_text, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key key;
    struct json j;
    /* Room for 12 digits, the longest PIN or offset, and a terminator. */
    char pad, text[13];
    int status = js_parse_key(key_text, "key", js_key_lengths, &key);
    if (status) return status;
    if ((status = pad_of(pad_text, &pad))) return status;
    if (!given) return recipe_bad(&js_error, offset ? "pin" : "offset", "is required: 4 to 12 decimal digits");
    begin(&j, out, size, offset ? "ibm3624 offset" : "ibm3624 pin");
    js_warn_key(&j, &t, &key, "key");
    /* The recipes take pad before decimalization, the reverse of the order in the exported
       entries. */
    status = offset ? recipe_ibm3624_offset(&t, key.bytes, key.length, validation_data, pad, decimalization, given, text, &js_error)
                    : recipe_ibm3624_pin(&t, key.bytes, key.length, validation_data, pad, decimalization, given, text, &js_error);
    if (status) return status;
    field(&j, "result", text);
    /* In the ibm3624_pin direction this is a clear PIN; out has its copy by now. */
    js_wipe_bytes(text, sizeof text);
    return end(&j);
}

/* The PIN travels in the argument that the shared worker calls given, and the flag 1 tells it so. */
EXPORT("ibm3624_offset") int js_ibm3624_offset(const char* key, const char* pin, const char* validation_data,
                                               const char* decimalization, const char* pad, char* out, size_t size) {
    return ibm3624(1, key, pin, validation_data, decimalization, pad, out, size);
}
EXPORT("ibm3624_pin") int js_ibm3624_pin(const char* key, const char* offset, const char* validation_data,
                                         const char* decimalization, const char* pad, char* out, size_t size) {
    return ibm3624(0, key, offset, validation_data, decimalization, pad, out, size);
}

/* The EMV entries take double-length keys only, for master and session keys alike. */
static const size_t double_length[] = {16, 0};

/* A derived key as the result, its check value beside it (fields: the result first, then extra's). */
static int key_result(struct json* j, const struct talvern* t, const unsigned char key[16]) {
    struct key k;
    char text[33], kcv[17];
    /* The bytes are moved into a struct key because js_kcv_hex reads the length from it; the
       length has to be set before that call. */
    memcpy(k.bytes, key, 16);
    k.length = 16;
    js_kcv_hex(t, &k, 0, kcv);
    add(j, ",\"result\":\"%s\"", recipe_to_hex(key, 16, text));
    field(j, "kcv", kcv);
    js_wipe_bytes(&k, sizeof k);
    js_wipe_bytes(text, sizeof text);
    /* This closes the object, so a caller has to add its own fields before calling key_result. */
    return end(j);
}

EXPORT("emv_card_key") int js_emv_card_key(const char* key_text, const char* pan, const char* psn, const char* option,
                                           char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key imk;
    struct json j;
    unsigned char key[16];
    int which = 'A';
    /* Either case is accepted, but only as a single letter: "ab" fails on its second character and
       an empty string on its first. With no option given, A stands. */
    if (option && (option[0] == 'b' || option[0] == 'B') && option[1] == 0) which = 'B';
    else if (option && !((option[0] == 'a' || option[0] == 'A') && option[1] == 0))
        return recipe_bad(&js_error, "option", "must be a or b");
    int status = js_parse_key(key_text, "key", double_length, &imk);
    if (status) return status;
    begin(&j, out, size, "emv card-key");
    js_warn_key(&j, &t, &imk, "key");
    if (!psn) return recipe_bad(&js_error, "psn", "is required: 2 digits (00 when the card has none)");
    if ((status = recipe_emv_card_key(&t, imk.bytes, imk.length, pan, psn, which, key, &js_error))) return status;
    /* Written ahead of the result because key_result ends the object. */
    add(&j, ",\"option\":\"%c\"", which);
    return key_result(&j, &t, key);
}

/* R given, or the ATC alone: R = ATC || 000000000000. */
EXPORT("emv_session_key") int js_emv_session_key(const char* key_text, const char* r_text, const char* atc_text, char* out,
                                                 size_t size) {
    static const size_t eight[] = {8, 0}, two[] = {2, 0};
    const struct talvern t = talvern_linked();
    struct key mk;
    struct json j;
    /* r starts as zeros because an ATC fills only its first two bytes: 001C becomes
       001C000000000000. That is also why r_length stays 8 whichever argument was given. */
    unsigned char r[8] = {0}, key[16];
    size_t r_length = 8, n;
    char text[17];
    int status;
    if (r_text && atc_text) return recipe_bad(&js_error, "atc", "excludes r: give R (8 bytes) or the ATC (2 bytes), not both");
    if (atc_text) {
        if ((status = recipe_from_hex_sized(atc_text, "atc", r, two, &n, &js_error))) return status;
    } else if (r_text) {
        if ((status = recipe_from_hex_sized(r_text, "r", r, eight, &n, &js_error))) return status;
    } else {
        return recipe_bad(&js_error, "r", "must be given (8 bytes), or atc (2 bytes)");
    }
    if ((status = js_parse_key(key_text, "key", double_length, &mk))) return status;
    begin(&j, out, size, "emv session-key");
    js_warn_key(&j, &t, &mk, "key");
    if ((status = recipe_emv_session_key(&t, mk.bytes, mk.length, r, r_length, key, &js_error))) return status;
    /* Echoes the full R, so a caller that gave only the ATC sees the value the key was derived
       from. */
    field(&j, "r", recipe_to_hex(r, 8, text));
    return key_result(&j, &t, key);
}

/* Computes an application cryptogram over data decoded into the shared js_message, which bounds
   the data at 16384 bytes. That buffer is on the js_secret_regions list, so the caller's wipe
   after the call covers it. */
EXPORT("emv_arqc") int js_emv_arqc(const char* key_text, int padding, const char* data_text, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key sk;
    struct json j;
    unsigned char arqc[8];
    size_t n;
    char text[17];
    int status = js_parse_key(key_text, "key", double_length, &sk);
    if (status) return status;
    if (!data_text) return recipe_bad(&js_error, "data", "is required: the data elements as hex");
    if ((status = recipe_from_hex(data_text, "data", js_message, sizeof js_message, &n, &js_error))) return status;
    begin(&j, out, size, "emv arqc");
    js_warn_key(&j, &t, &sk, "key");
    if ((status = recipe_emv_arqc(&t, sk.bytes, sk.length, padding, js_message, n, arqc, &js_error))) return status;
    field(&j, "result", recipe_to_hex(arqc, 8, text));
    number(&j, "padding", padding);
    return end(&j);
}

/* Computes the issuer's response cryptogram by one of two methods. The caller chooses by what it
   supplies: an ARC selects method 1, a CSU selects method 2. */
EXPORT("emv_arpc") int js_emv_arpc(const char* key_text, const char* arqc_text, const char* arc_text, const char* csu_text,
                                   const char* proprietary_text, char* out, size_t size) {
    const struct talvern t = talvern_linked();
    struct key key;
    struct json j;
    unsigned char arqc[16], arc[8], csu[8], proprietary[16], arpc[8];
    /* The optional lengths start at 0, so proprietary data that was left out reaches the recipe as
       no bytes and its unset array has nothing to contribute. */
    size_t arqc_length, arc_length = 0, csu_length = 0, proprietary_length = 0;
    char text[17];
    int status = js_parse_key(key_text, "key", double_length, &key);
    if (status) return status;
    if (!arqc_text) return recipe_bad(&js_error, "arqc", "is required: 8 bytes of hex");
    /* The buffer has room for more than 8 bytes and the decoded length goes along to the recipe,
       so a 9-byte ARQC gets through the decoding and is left to the recipe. */
    if ((status = recipe_from_hex(arqc_text, "arqc", arqc, sizeof arqc, &arqc_length, &js_error))) return status;
    /* The two negations are equal when both are missing and when both are given, so one test
       refuses both cases and exactly one of the two is present below. */
    if (!arc_text == !csu_text) return recipe_bad(&js_error, "arc", "must be given for method 1, or csu for method 2: one of them");
    if (proprietary_text && !csu_text) return recipe_bad(&js_error, "proprietary", "is taken by method 2 (--csu) only");
    if (arc_text && (status = recipe_from_hex(arc_text, "arc", arc, sizeof arc, &arc_length, &js_error))) return status;
    if (csu_text && (status = recipe_from_hex(csu_text, "csu", csu, sizeof csu, &csu_length, &js_error))) return status;
    if (proprietary_text &&
        (status = recipe_from_hex(proprietary_text, "proprietary", proprietary, sizeof proprietary, &proprietary_length, &js_error)))
        return status;
    begin(&j, out, size, "emv arpc");
    js_warn_key(&j, &t, &key, "key");
    if (arc_text) {
        if ((status = recipe_emv_arpc1(&t, key.bytes, key.length, arqc, arqc_length, arc, arc_length, arpc, &js_error))) return status;
        field(&j, "result", recipe_to_hex(arpc, 8, text));
        number(&j, "method", 1);
    } else {
        if ((status = recipe_emv_arpc2(&t, key.bytes, key.length, arqc, arqc_length, csu, csu_length, proprietary,
                                       proprietary_length, arpc, &js_error)))
            return status;
        /* Method 2 yields a 4-byte cryptogram, 8 hex digits, where method 1 yields all 8 bytes. */
        field(&j, "result", recipe_to_hex(arpc, 4, text));
        number(&j, "method", 2);
    }
    return end(&j);
}
