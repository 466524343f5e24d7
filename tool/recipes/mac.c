/* mac.c - ISO/IEC 9797-1 MAC algorithms 1 and 3 with padding methods 1, 2 and 3, fed in pieces. The last
 * block is held back in pending until finish, because algorithm 3 treats it differently and padding
 * decides what it is:
 *   method 1: zero bytes up to a whole block, none on a block boundary; an empty message is one zero block;
 *   method 2: one 80 byte, then zero bytes up to a whole block, always (a boundary gains 8000000000000000);
 *   method 3: the block L (the message's length in bits, big-endian) first, then the message padded as by
 *             method 1, except that an empty message is L alone.
 * Algorithm 1: H_i = E_K(D_i ^ H_i-1), H_0 = 0, the MAC is H_q. Algorithm 3 (two keys K, K'): the same
 * under single DES K, then output transformation 3, E_K(D_K'(H_q)); the last step and the transformation
 * together are one TDEA CBC step under K K' K. */
#include "mac.h"

#include <string.h>

#include "recipe_internal.h"

/* started: BEGUN by recipe_mac_begin, SIZED by recipe_mac_begin_sized (finish holds the message to the
 * length given), SPOILED after a piece that was not there (finish refuses it); 0 when cleared. */
enum { SPOILED = -1, BEGUN = 1, SIZED = 2 };

static int begin(struct recipe_mac* mac, const struct talvern* t, int algorithm, int padding, const unsigned char* key,
                 size_t key_length, int sized, uint64_t message_length, struct recipe_error* error) {
    int status = recipe_table_check(t, error);
    if (status != RECIPE_OK) return status;
    if (algorithm != 1 && algorithm != 3)
        return recipe_bad(error, "algorithm", "must be 1 (CBC-MAC, X9.9) or 3 (retail MAC, X9.19), not %d", algorithm);
    if (padding < 1 || padding > 3) return recipe_bad(error, "padding", "must be method 1, 2 or 3, not %d", padding);
    if (padding == 3 && !sized)
        return recipe_bad(error, "padding", "method 3 starts with the message's length: give it first "
                                            "(recipe_mac_begin_sized, or recipe_mac)");
    if (algorithm == 1) status = recipe_key_check(key_length, "key", error);
    else if (key_length != 16)
        status = recipe_bad(error, "key", "must be 16 bytes (K and K') for algorithm 3, not %lu", (unsigned long)key_length);
    if (status != RECIPE_OK) return status;
    if (!key) return recipe_bad(error, "key", "must be given");
    if (sized && message_length > UINT64_MAX / 8)
        return recipe_bad(error, "data", "must be shorter than 2^61 bytes (its length in bits fills 64 bits)");
    if (!mac) return recipe_bad(error, "mac", "must be given (the state)");

    memset(mac, 0, sizeof *mac);
    mac->t = t;
    memcpy(mac->key, key, key_length);
    mac->key_length = key_length;
    mac->algorithm = algorithm;
    mac->padding = padding;
    mac->declared = message_length;
    mac->started = sized ? SIZED : BEGUN;
    if (padding == 3) {
        uint64_t bits = message_length * 8;
        for (int i = 7; i >= 0; --i, bits >>= 8) mac->pending[i] = (unsigned char)(bits & 0xFF);
        mac->pending_length = 8;
    }
    return RECIPE_OK;
}

int recipe_mac_begin(struct recipe_mac* mac, const struct talvern* t, int algorithm, int padding,
                     const unsigned char* key, size_t key_length, struct recipe_error* error) {
    return begin(mac, t, algorithm, padding, key, key_length, 0, 0, error);
}

int recipe_mac_begin_sized(struct recipe_mac* mac, const struct talvern* t, int algorithm, int padding,
                           const unsigned char* key, size_t key_length, uint64_t message_length,
                           struct recipe_error* error) {
    return begin(mac, t, algorithm, padding, key, key_length, 1, message_length, error);
}

static void install(const struct recipe_mac* mac) {
    recipe_install(mac->t, mac->key, mac->key_length);  /* algorithm 3: K K' K, key 1 = K for single DES */
}

/* A block that is not the last: single DES under K, or TDEA for algorithm 1 with a longer key. */
static void step(struct recipe_mac* mac, const unsigned char block[8]) {
    if (mac->key_length == 8 || mac->algorithm == 3) mac->t->cbcencode(mac->chain, mac->chain, block);
    else mac->t->cbc3encode(mac->chain, mac->chain, block);
}

void recipe_mac_update(struct recipe_mac* mac, const unsigned char* data, size_t length) {
    if (!mac || mac->started < BEGUN || length == 0) return;
    if (!data) {  /* a MAC that silently left the piece out would pass for the message's */
        recipe_mac_clear(mac);
        mac->started = SPOILED;
        return;
    }
    mac->total += length;
    int installed = 0;
    while (length > 0) {
        if (mac->pending_length == 8) {  /* more follows: the block held back is not the last */
            if (!installed) install(mac);
            installed = 1;
            step(mac, mac->pending);
            mac->pending_length = 0;
        }
        size_t take = 8 - mac->pending_length < length ? 8 - mac->pending_length : length;
        memcpy(mac->pending + mac->pending_length, data, take);
        mac->pending_length += take;
        data += take;
        length -= take;
    }
}

static int finish(struct recipe_mac* mac, unsigned char out[8], struct recipe_error* error) {
    if (mac && mac->started == SPOILED) {
        recipe_mac_clear(mac);
        return recipe_bad(error, "data", "had a piece given as no data with a length: the MAC would not cover it");
    }
    if (!mac || mac->started < BEGUN) return recipe_bad(error, "mac", "must be begun (recipe_mac_begin)");
    if (!out) {  /* the computation ends all the same: the key stays nowhere */
        recipe_mac_clear(mac);
        return recipe_bad(error, "out", "must have room for 8 bytes");
    }
    if (mac->started == SIZED && mac->total != mac->declared) {
        uint64_t total = mac->total, declared = mac->declared;
        recipe_mac_clear(mac);
        return recipe_bad(error, "data", "is %llu bytes, not the %llu given at the start",
                          (unsigned long long)total, (unsigned long long)declared);
    }
    install(mac);
    unsigned char last[8] = {0};
    if (mac->padding == 2 && mac->pending_length == 8) {
        step(mac, mac->pending);
        mac->pending_length = 0;
    }
    memcpy(last, mac->pending, mac->pending_length);
    if (mac->padding == 2) last[mac->pending_length] = 0x80;
    if (mac->algorithm == 3) mac->t->cbc3encode(mac->chain, mac->chain, last);
    else step(mac, last);
    memcpy(out, mac->chain, 8);
    recipe_mac_clear(mac);
    return RECIPE_OK;
}

int recipe_mac_finish(struct recipe_mac* mac, unsigned char out[8]) { return finish(mac, out, NULL); }

void recipe_mac_clear(struct recipe_mac* mac) {
    if (mac) recipe_wipe(mac, sizeof *mac);
}

int recipe_mac(const struct talvern* t, int algorithm, int padding, const unsigned char* key, size_t key_length,
               const unsigned char* data, size_t length, unsigned char out[8], struct recipe_error* error) {
    if (!data && length > 0) return recipe_bad(error, "data", "must be given (%lu bytes)", (unsigned long)length);
    if (!out) return recipe_bad(error, "out", "must have room for 8 bytes");
    struct recipe_mac mac;
    int status = begin(&mac, t, algorithm, padding, key, key_length, 1, (uint64_t)length, error);
    if (status != RECIPE_OK) return status;
    recipe_mac_update(&mac, data, length);
    return finish(&mac, out, error);
}
