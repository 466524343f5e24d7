/* cipher.c - a message of whole blocks in ECB or CBC (FIPS 81), single DES or TDEA by the key's length. */
#include "cipher.h"

#include <stdint.h>
#include <string.h>

#include "recipe_internal.h"

int recipe_crypt(const struct talvern* t, const unsigned char* key, size_t key_length, const unsigned char* iv,
                 int encrypt, const unsigned char* in, size_t length, unsigned char* out, struct recipe_error* error) {
    int status = recipe_table_check(t, error);
    if (status == RECIPE_OK) status = recipe_key_check(key_length, "key", error);
    if (status != RECIPE_OK) return status;
    if (!key) return recipe_bad(error, "key", "must be given");
    if (length == 0 || length % 8)
        return recipe_bad(error, "data", "must be a whole number of 8-byte blocks, at least one, not %lu bytes",
                          (unsigned long)length);
    if (!in || !out) return recipe_bad(error, in ? "out" : "data", "must be given");
    /* Apart when the distance between them is at least length; compared as addresses, since in + length
     * may lie past the end of memory for a length that is wrong. */
    uintptr_t a = (uintptr_t)in, b = (uintptr_t)out;
    if (out != in && (a < b ? b - a : a - b) < length)
        return recipe_bad(error, "out", "must be the input itself or not overlap it");

    recipe_install(t, key, key_length);
    if (!iv) {
        for (size_t i = 0; i < length; i += 8) recipe_ecb(t, key_length, encrypt, in + i, out + i);
        return RECIPE_OK;
    }
    /* CBC: the chaining block is the IV, then the previous cipher block. Copies keep it right when out is
     * in (decryption overwrites the cipher block it needs next) or the IV. */
    talvern_cbcencode_fn step = key_length == 8 ? (encrypt ? t->cbcencode : t->cbcdecode)
                                                : (encrypt ? t->cbc3encode : t->cbc3decode);
    unsigned char chain[8], block[8];
    memcpy(chain, iv, 8);
    for (size_t i = 0; i < length; i += 8) {
        memcpy(block, in + i, 8);
        step(chain, out + i, block);
        memcpy(chain, encrypt ? out + i : block, 8);
    }
    recipe_wipe(block, sizeof block);  /* a plain block: part of a PIN block or a key sent under another */
    recipe_wipe(chain, sizeof chain);
    return RECIPE_OK;
}
