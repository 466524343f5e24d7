/* emv.c - EMV card master keys (options A and B), the common session key, ARQC and ARPC. */
#include "emv.h"

#include <stdint.h>
#include <string.h>

#include "card.h"
#include "cipher.h"
#include "hex.h"
#include "keys.h"
#include "mac.h"
#include "recipe_internal.h"

static int double_length(const struct talvern* t, size_t length, const char* argument, struct recipe_error* error) {
    if (recipe_table_check(t, error)) return RECIPE_BAD_INPUT;
    if (length != 16) return recipe_bad(error, argument, "must be a double-length key of 16 bytes, not %u", (unsigned)length);
    return RECIPE_OK;
}

static int sized(size_t length, size_t want, const char* argument, struct recipe_error* error) {
    if (length != want) return recipe_bad(error, argument, "must be %u bytes, not %u", (unsigned)want, (unsigned)length);
    return RECIPE_OK;
}

/* SHA-1 (FIPS 180-4) of at most 55 bytes: one block, which is all option B hashes (PAN || PSN, 11 bytes). */
static void sha1_short(const unsigned char* data, size_t length, unsigned char digest[20]) {
    unsigned char block[64] = {0};
    memcpy(block, data, length);
    block[length] = 0x80;
    uint64_t bits = (uint64_t)length * 8u;
    for (int i = 0; i < 8; ++i) block[63 - i] = (unsigned char)(bits >> (8 * i));
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
               block[4 * i + 3];
    for (int i = 16; i < 80; ++i) {
        uint32_t x = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
        w[i] = x << 1 | x >> 31;
    }
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
        else f = b ^ c ^ d, k = 0xCA62C1D6u;
        uint32_t temp = (a << 5 | a >> 27) + f + e + k + w[i];
        e = d, d = c, c = b << 30 | b >> 2, b = a, a = temp;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    for (int i = 0; i < 20; ++i) digest[i] = (unsigned char)(h[i / 4] >> (24 - 8 * (i % 4)));
}

int recipe_emv_card_key(const struct talvern* t, const unsigned char* imk, size_t imk_length, const char* pan,
                        const char* psn, int option, unsigned char key[16], struct recipe_error* error) {
    if (double_length(t, imk_length, "key", error) || recipe_digits_check(pan, "pan", 12, 19, error) ||
        recipe_digits_check(psn, "psn", 2, 2, error))
        return RECIPE_BAD_INPUT;
    if (option == 'a') option = 'A';
    if (option == 'b') option = 'B';
    if (option != 'A' && option != 'B') return recipe_bad(error, "option", "must be A or B");
    char x[23];  /* 0 || PAN || PSN */
    size_t n = strlen(pan);
    x[0] = '0';
    memcpy(x + 1, pan, n);
    memcpy(x + 1 + n, psn, 3);
    char y[17];
    size_t length;
    if (option == 'B' && n > 16) {
        /* X = PAN || PSN, packed, a 0 nibble in front when the digits are odd in number. */
        const char* text = (n + 2) % 2 ? x : x + 1;
        unsigned char packed[11], digest[20];
        if (recipe_from_hex(text, "pan", packed, sizeof packed, &length, error)) return RECIPE_BAD_INPUT;
        sha1_short(packed, length, digest);
        recipe_decimalise(digest, sizeof digest, 16, y);
    } else if (n + 2 >= 16) {
        memcpy(y, x + 1 + n + 2 - 16, 17);
    } else {
        memset(y, '0', 16 - (n + 2));
        memcpy(y + 16 - (n + 2), x + 1, n + 3);
    }
    unsigned char block[16];
    if (recipe_from_hex(y, "pan", block, 8, &length, error)) return RECIPE_BAD_INPUT;
    for (int i = 0; i < 8; ++i) block[8 + i] = (unsigned char)~block[i];
    if (recipe_crypt(t, imk, imk_length, NULL, 1, block, 16, block, error)) return RECIPE_BAD_INPUT;
    recipe_parity_fix(block, 16, key);
    return RECIPE_OK;
}

int recipe_emv_session_key(const struct talvern* t, const unsigned char* mk, size_t mk_length,
                           const unsigned char* r, size_t r_length, unsigned char key[16], struct recipe_error* error) {
    if (double_length(t, mk_length, "key", error) || sized(r_length, 8, "r", error)) return RECIPE_BAD_INPUT;
    unsigned char block[16];
    memcpy(block, r, 8);
    memcpy(block + 8, r, 8);
    block[2] = 0xF0;
    block[10] = 0x0F;
    if (recipe_crypt(t, mk, mk_length, NULL, 1, block, 16, block, error)) return RECIPE_BAD_INPUT;
    recipe_parity_fix(block, 16, key);
    return RECIPE_OK;
}

int recipe_emv_arqc(const struct talvern* t, const unsigned char* sk, size_t sk_length, int padding,
                    const unsigned char* data, size_t length, unsigned char arqc[8], struct recipe_error* error) {
    if (double_length(t, sk_length, "key", error)) return RECIPE_BAD_INPUT;
    if (padding != 1 && padding != 2)
        return recipe_bad(error, "padding", "must be 1 (zeros) or 2 (80 then zeros), not %d", padding);
    if (length == 0) return recipe_bad(error, "data", "must not be empty");
    return recipe_mac(t, 3, padding, sk, sk_length, data, length, arqc, error);
}

int recipe_emv_arpc1(const struct talvern* t, const unsigned char* key, size_t key_length, const unsigned char* arqc,
                     size_t arqc_length, const unsigned char* arc, size_t arc_length, unsigned char arpc[8],
                     struct recipe_error* error) {
    if (double_length(t, key_length, "key", error) || sized(arqc_length, 8, "arqc", error) ||
        sized(arc_length, 2, "arc", error))
        return RECIPE_BAD_INPUT;
    unsigned char block[8];
    memcpy(block, arqc, 8);
    block[0] ^= arc[0];
    block[1] ^= arc[1];
    if (recipe_crypt(t, key, key_length, NULL, 1, block, 8, block, error)) return RECIPE_BAD_INPUT;
    memcpy(arpc, block, 8);
    return RECIPE_OK;
}

int recipe_emv_arpc2(const struct talvern* t, const unsigned char* key, size_t key_length, const unsigned char* arqc,
                     size_t arqc_length, const unsigned char* csu, size_t csu_length, const unsigned char* proprietary,
                     size_t proprietary_length, unsigned char arpc[4], struct recipe_error* error) {
    if (double_length(t, key_length, "key", error) || sized(arqc_length, 8, "arqc", error) ||
        sized(csu_length, 4, "csu", error))
        return RECIPE_BAD_INPUT;
    if (proprietary_length > 8)
        return recipe_bad(error, "proprietary", "must be 0 to 8 bytes, not %u", (unsigned)proprietary_length);
    unsigned char data[20], mac[8];
    memcpy(data, arqc, 8);
    memcpy(data + 8, csu, 4);
    if (proprietary_length) memcpy(data + 12, proprietary, proprietary_length);
    if (recipe_mac(t, 3, 2, key, key_length, data, 12 + proprietary_length, mac, error)) return RECIPE_BAD_INPUT;
    memcpy(arpc, mac, 4);
    return RECIPE_OK;
}
