/* tr31.c - TR-31 key blocks with a TDEA KBPK: the header read, the keys of the binding derived, the key
 * field encrypted in CBC and the block authenticated (CBC-MAC for A and C, CMAC for B). */
#include "tr31.h"

#include <string.h>

#include "cipher.h"
#include "hex.h"
#include "keys.h"
#include "mac.h"
#include "recipe_internal.h"

/* A number of count digits in base 10 or 16 at text, or -1. */
static long number(const char* text, size_t count, int base) {
    /* Each digit moves the value up one place: "0072" in base 10 gives 72, "18" in base 16 gives
       24. The callers ask for at most four digits, so the result fits a long. */
    long value = 0;
    for (size_t i = 0; i < count; ++i) {
        int digit = recipe_hex_value(text[i]);
        /* The digit reader also takes A to F, so base 10 has to refuse 10 to 15 here. */
        if (digit < 0 || digit >= base) return -1;
        value = value * base + digit;
    }
    return value;
}

/* The header's length (16 characters and the optional blocks), after checking the fields this recipe
 * depends on; 0 with the error filled in when the header is not one. available: characters present. */
static size_t header_length(const char* text, size_t available, const char* argument, struct recipe_error* error) {
    /* The checks below read fixed positions up to text[15], so this one comes first. unwrap passes
       the whole block, wrap the header alone. */
    if (available < 16) {
        recipe_bad(error, argument, "must hold a 16-character header, not %u characters", (unsigned)available);
        return 0;
    }
    for (size_t i = 0; i < available; ++i)
        if (text[i] < 0x20 || text[i] > 0x7E) {
            recipe_bad(error, argument, "must be printable ASCII, not byte %02X at position %u",
                       (unsigned)(unsigned char)text[i], (unsigned)(i + 1));
            return 0;
        }
    if (text[0] != 'A' && text[0] != 'B' && text[0] != 'C') {
        recipe_bad(error, argument, "must be a key block of version A, B or C (TDEA), not '%c'", text[0]);
        return 0;
    }
    /* Only the form is checked here: unwrap compares the value with the real length, while wrap
       overwrites the digits but still needs four of them to be there. */
    if (number(text + 1, 4, 10) < 0) {
        recipe_bad(error, argument, "must have four decimal digits of length after the version");
        return 0;
    }
    long blocks = number(text + 12, 2, 10);
    if (blocks < 0) {
        recipe_bad(error, argument, "must have two decimal digits of optional block count at positions 13-14");
        return 0;
    }
    /* at is the offset of the next optional block. It never passes available, so the subtractions
       below cannot wrap around. */
    size_t at = 16;
    for (long b = 0; b < blocks; ++b) {
        if (available - at < 4) {
            recipe_bad(error, argument, "ends inside optional block %ld of %ld", b + 1, blocks);
            return 0;
        }
        /* The length follows a two-character identifier and counts the whole optional block: "18"
           is 24 characters and moves at from 16 to 40. */
        long length = number(text + at + 2, 2, 16);
        if (length == 0 && available - at >= 6) {
            /* The extended form: 00, the length of the length in two hex digits, then the length. */
            long digits = number(text + at + 4, 2, 16);
            /* With "00", "04", "0100" the length has 4 digits and is 256. The comparison with
               available keeps number() inside the text. */
            length = digits > 0 && digits <= 4 && (size_t)digits <= available - at - 6
                         ? number(text + at + 6, (size_t)digits, 16) : -1;
        }
        /* Below 4 covers the -1 of a bad digit and a 0 with no room for the extended form. It is
           tested first, so a negative length never reaches the cast, and each pass moves at
           forward. */
        if (length < 4 || (size_t)length > available - at) {
            recipe_bad(error, argument, "has an optional block %ld whose length does not fit the block", b + 1);
            return 0;
        }
        at += (size_t)length;
    }
    /* The header is authenticated as whole 8-byte cipher blocks ahead of the key field, and
       cmac_whole has no handling for a partial one. */
    if (at % 8 != 0) {
        recipe_bad(error, argument, "must have a header (with its optional blocks) of a multiple of 8 characters, not %u",
                   (unsigned)at);
        return 0;
    }
    return at;
}

static int kbpk_check(const struct talvern* t, size_t length, struct recipe_error* error) {
    if (recipe_table_check(t, error)) return RECIPE_BAD_INPUT;
    /* Single DES keys are refused here, although other recipes take 8 bytes. */
    if (length != 16 && length != 24)
        return recipe_bad(error, "kbpk", "must be a TDEA key of 16 or 24 bytes, not %u", (unsigned)length);
    return RECIPE_OK;
}

/* CMAC (NIST SP 800-38B) with TDEA over a message of whole blocks, as TR-31 uses it: CBC-MAC of the blocks
 * with the last one XORed with the subkey K1 = L << 1 (XOR 1B when L's top bit was set), L = E(0). */
static void cmac_whole(const struct talvern* t, const unsigned char* key, size_t key_length, const unsigned char* a,
                       size_t a_length, const unsigned char* b, size_t b_length, unsigned char out[8]) {
    unsigned char l[8], k1[8], last[8];
    struct recipe_error ignored;
    recipe_kcv(t, key, key_length, l, &ignored);
    /* Shifts the 64-bit L left by one, each byte taking the top bit of the next: a tail of 01 80
       becomes 03 00. The bit that falls off l[0] decides the XOR on the next line. */
    for (int i = 0; i < 8; ++i) k1[i] = (unsigned char)(l[i] << 1 | (i < 7 ? l[i + 1] >> 7 : 0));
    if (l[0] & 0x80) k1[7] ^= 0x1B;
    struct recipe_mac mac;
    recipe_mac_begin(&mac, t, 1, 1, key, key_length, &ignored);
    /* The final block is held back because K1 must go into it before it is enciphered. It comes
       from b, or from a when b is empty, as in the derivation, where a_length then drops to 0.
       Whichever is used must hold at least 8 bytes. */
    if (b_length == 0) a_length -= 8, memcpy(last, a + a_length, 8);
    else b_length -= 8, memcpy(last, b + b_length, 8);
    recipe_mac_update(&mac, a, a_length);
    recipe_mac_update(&mac, b, b_length);
    for (int i = 0; i < 8; ++i) last[i] ^= k1[i];
    recipe_mac_update(&mac, last, 8);
    recipe_mac_finish(&mac, out);
    recipe_mac_clear(&mac);
}

int recipe_tr31_derive(const struct talvern* t, const unsigned char* kbpk, size_t kbpk_length, int version, int mac,
                       unsigned char* out, struct recipe_error* error) {
    if (kbpk_check(t, kbpk_length, error)) return RECIPE_BAD_INPUT;
    if (version != 'A' && version != 'B' && version != 'C')
        return recipe_bad(error, "version", "must be A, B or C");
    if (version != 'B') {
        /* A KBPK byte of 10 becomes 55 in the encryption key and 5D in the MAC key. */
        for (size_t i = 0; i < kbpk_length; ++i) out[i] = (unsigned char)(kbpk[i] ^ (mac ? 0x4D : 0x45));
        return RECIPE_OK;
    }
    unsigned char data[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    data[2] = mac ? 1 : 0;
    data[5] = kbpk_length == 24 ? 1 : 0;
    /* The length of the derived key in bits: 0x80 is 128 for 16 bytes, 0xC0 is 192 for 24. */
    data[7] = kbpk_length == 24 ? 0xC0 : 0x80;
    /* Each CMAC gives 8 bytes, so a 16-byte key takes two passes and a 24-byte key three. Only the
       counter in data[0] changes between them; without it the parts would be identical. */
    for (size_t i = 0; i < kbpk_length / 8; ++i) {
        data[0] = (unsigned char)(i + 1);
        cmac_whole(t, kbpk, kbpk_length, data, 8, NULL, 0, out + 8 * i);
    }
    return RECIPE_OK;
}

/* The MAC of a block: 4 bytes of TDEA CBC-MAC over header || encrypted field (A, C), 8 bytes of CMAC
 * over header || clear field (B). */
static size_t block_mac(const struct talvern* t, const unsigned char* kbmk, size_t kbpk_length, const char* header,
                        size_t header_length, const unsigned char* field, size_t field_length, unsigned char mac[8]) {
    /* The caller must pass the field in the form the version authenticates; nothing here can tell
       clear from encrypted. The return value says how many bytes of mac count. */
    if (header[0] == 'B') {
        cmac_whole(t, kbmk, kbpk_length, (const unsigned char*)header, header_length, field, field_length, mac);
        return 8;
    }
    struct recipe_mac state;
    struct recipe_error ignored;
    recipe_mac_begin(&state, t, 1, 1, kbmk, kbpk_length, &ignored);
    recipe_mac_update(&state, (const unsigned char*)header, header_length);
    recipe_mac_update(&state, field, field_length);
    recipe_mac_finish(&state, mac);
    recipe_mac_clear(&state);
    return 4;
}

int recipe_tr31_unwrap(const struct talvern* t, const unsigned char* kbpk, size_t kbpk_length, const char* block,
                       unsigned char key[RECIPE_TR31_KEY_MAX], size_t* key_length,
                       unsigned char padding[RECIPE_TR31_FIELD_MAX], size_t* padding_length,
                       struct recipe_error* error) {
    if (kbpk_check(t, kbpk_length, error)) return RECIPE_BAD_INPUT;
    if (block == NULL) return recipe_bad(error, "block", "is missing");
    size_t length = strlen(block);
    size_t header = header_length(block, length, "block", error);
    if (header == 0) return RECIPE_BAD_INPUT;
    /* header_length has already found four decimal digits here, so declared cannot be -1. */
    long declared = number(block + 1, 4, 10);
    if ((size_t)declared != length)
        return recipe_bad(error, "block", "has a length field of %ld, but %u characters", declared, (unsigned)length);
    size_t mac_length = block[0] == 'B' ? 8 : 4, rest = length - header;
    /* rest counts hex characters. In version A, a 16-byte key with 6 bytes of padding gives 56: 8
       for the MAC and 48 for a 24-byte field. The lower bound comes first so that the subtractions
       cannot wrap; the upper bound keeps the field within the local arrays. */
    if (rest < 2 * mac_length + 16 || (rest - 2 * mac_length) % 16 != 0 || (rest - 2 * mac_length) / 2 > RECIPE_TR31_FIELD_MAX)
        return recipe_bad(error, "block", "must have a key field of 8 to %u bytes (in whole blocks) and a %u-byte MAC after its %u-character header",
                          (unsigned)RECIPE_TR31_FIELD_MAX, (unsigned)mac_length, (unsigned)header);
    for (size_t i = header; i < length; ++i) /* placed in the block, as the person reading it counts */
        if (recipe_hex_value(block[i]) < 0) return recipe_bad_char(error, "block", "hex digits", block[i], i + 1);
    unsigned char field[RECIPE_TR31_FIELD_MAX], clear[RECIPE_TR31_FIELD_MAX], mac[8], expected[8];
    char text[2 * RECIPE_TR31_FIELD_MAX + 1];
    size_t field_length = (rest - 2 * mac_length) / 2, got;
    memcpy(text, block + header, 2 * field_length);
    text[2 * field_length] = '\0';
    if (recipe_from_hex(text, "block", field, sizeof field, &got, error)) return RECIPE_BAD_INPUT;
    memcpy(text, block + header + 2 * field_length, 2 * mac_length);
    text[2 * mac_length] = '\0';
    if (recipe_from_hex(text, "block", mac, sizeof mac, &got, error)) return RECIPE_BAD_INPUT;

    unsigned char kbek[24], kbmk[24];
    /* The results need no test: kbpk_check and header_length have already ruled out what the
       derivation refuses. */
    recipe_tr31_derive(t, kbpk, kbpk_length, block[0], 0, kbek, error);
    recipe_tr31_derive(t, kbpk, kbpk_length, block[0], 1, kbmk, error);
    int status = RECIPE_OK;
    /* Version B authenticates the clear field, so it must decrypt first, with the received MAC as
       the IV. A and C authenticate the encrypted field and take the first 8 header characters as
       the IV. */
    if (block[0] == 'B') {
        recipe_crypt(t, kbek, kbpk_length, mac, 0, field, field_length, clear, error);
        block_mac(t, kbmk, kbpk_length, block, header, clear, field_length, expected);
    } else {
        block_mac(t, kbmk, kbpk_length, block, header, field, field_length, expected);
        recipe_crypt(t, kbek, kbpk_length, (const unsigned char*)block, 0, field, field_length, clear, error);
    }
    /* Gathers the differences of all MAC bytes instead of stopping at the first, so the time taken
       does not show how many matched. */
    unsigned differ = 0;
    for (size_t i = 0; i < mac_length; ++i) differ |= (unsigned)(mac[i] ^ expected[i]);
    /* The field opens with the key's length in bits, high byte first: 00 80 is 128 bits, 16 bytes.
       Under a wrong KBPK this is noise, so differ is tested before the length. */
    size_t bits = (size_t)clear[0] << 8 | clear[1], bytes = bits / 8;
    if (differ)
        status = recipe_fail(error, RECIPE_CHECK_FAILED, "block", "does not verify: its MAC is not the one the KBPK gives");
    else if (bits % 8 != 0 || bytes == 0 || bytes > field_length - 2 || bytes > RECIPE_TR31_KEY_MAX)
        status = recipe_fail(error, RECIPE_CHECK_FAILED, "block", "has a key length of %u bits, which its key field cannot hold",
                             (unsigned)bits);
    /* The outputs are written only once both checks hold. In a 24-byte field with a 16-byte key,
       the padding is the remaining 6 bytes. */
    if (status == RECIPE_OK) {
        memcpy(key, clear + 2, bytes);
        *key_length = bytes;
        if (padding != NULL) memcpy(padding, clear + 2 + bytes, field_length - 2 - bytes);
        if (padding_length != NULL) *padding_length = field_length - 2 - bytes;
    }
    /* A failed check also comes through here, which is why the branches above set status instead
       of returning. */
    recipe_wipe(clear, sizeof clear);
    recipe_wipe(kbek, sizeof kbek);
    recipe_wipe(kbmk, sizeof kbmk);
    return status;
}

int recipe_tr31_wrap(const struct talvern* t, const unsigned char* kbpk, size_t kbpk_length, const char* header,
                     const unsigned char* key, size_t key_length, const unsigned char* padding, size_t padding_length,
                     char* block, size_t capacity, struct recipe_error* error) {
    if (kbpk_check(t, kbpk_length, error)) return RECIPE_BAD_INPUT;
    if (header == NULL) return recipe_bad(error, "header", "is missing");
    size_t length = strlen(header);
    size_t h = header_length(header, length, "header", error);
    if (h == 0) return RECIPE_BAD_INPUT;
    /* Characters left over after the last counted optional block would be read as key field in the
       finished block. */
    if (h != length)
        return recipe_bad(error, "header", "has %u characters, but its optional blocks end at %u", (unsigned)length, (unsigned)h);
    if (key_length == 0 || key_length > RECIPE_TR31_KEY_MAX)
        return recipe_bad(error, "key", "must be 1 to %u bytes, not %u", (unsigned)RECIPE_TR31_KEY_MAX, (unsigned)key_length);
    /* For a 16-byte key, 6 bytes of padding make 24 and 14 make 32; both are accepted. */
    size_t field_length = 2 + key_length + padding_length;
    if (field_length % 8 != 0 || field_length > RECIPE_TR31_FIELD_MAX)
        return recipe_bad(error, "padding", "must make the key field (2 + %u + %u bytes) a multiple of 8 of at most %u",
                          (unsigned)key_length, (unsigned)padding_length, (unsigned)RECIPE_TR31_FIELD_MAX);
    size_t mac_length = header[0] == 'B' ? 8 : 4, total = h + 2 * field_length + 2 * mac_length;
    /* The length field has four digits. The limit also keeps h within head below. */
    if (total > 9999) return recipe_bad(error, "header", "makes a block of %u characters, more than 9999", (unsigned)total);
    if (capacity < total + 1) return recipe_bad(error, "block", "needs room for %u characters", (unsigned)(total + 1));

    char head[9999 + 1];
    memcpy(head, header, h);
    head[h] = '\0';
    /* Fills positions 4 down to 1, last digit first, with leading zeros: 72 becomes "0072". This
       must come before the MAC and the encryption, since the digits are authenticated and, for A
       and C, part of the IV. */
    for (int i = 4; i >= 1; --i, total /= 10) head[i] = (char)('0' + total % 10);
    total = h + 2 * field_length + 2 * mac_length;
    unsigned char clear[RECIPE_TR31_FIELD_MAX], field[RECIPE_TR31_FIELD_MAX], mac[8], kbek[24], kbmk[24];
    /* The key's length in bits, high byte first: 16 bytes give 00 80, 32 bytes give 01 00. */
    clear[0] = (unsigned char)(key_length * 8 >> 8);
    clear[1] = (unsigned char)(key_length * 8);
    memcpy(clear + 2, key, key_length);
    if (padding_length) memcpy(clear + 2 + key_length, padding, padding_length);
    recipe_tr31_derive(t, kbpk, kbpk_length, head[0], 0, kbek, error);
    recipe_tr31_derive(t, kbpk, kbpk_length, head[0], 1, kbmk, error);
    /* The mirror of unwrap: B needs the MAC first because it is the IV, while A and C must encrypt
       first because the MAC covers the encrypted field. */
    if (head[0] == 'B') {
        block_mac(t, kbmk, kbpk_length, head, h, clear, field_length, mac);
        recipe_crypt(t, kbek, kbpk_length, mac, 1, clear, field_length, field, error);
    } else {
        recipe_crypt(t, kbek, kbpk_length, (const unsigned char*)head, 1, clear, field_length, field, error);
        block_mac(t, kbmk, kbpk_length, head, h, field, field_length, mac);
    }
    memcpy(block, head, h);
    recipe_to_hex(field, field_length, block + h);
    /* With a 16-character header and a 24-byte field, the MAC starts at offset 64. */
    recipe_to_hex(mac, mac_length, block + h + 2 * field_length);
    recipe_wipe(clear, sizeof clear);
    recipe_wipe(kbek, sizeof kbek);
    recipe_wipe(kbmk, sizeof kbmk);
    return RECIPE_OK;
}
