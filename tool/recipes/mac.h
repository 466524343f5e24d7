/* mac.h - ISO/IEC 9797-1 MAC algorithm 1 (CBC-MAC; ANSI X9.9 with single DES) and algorithm 3 (the
 * retail MAC, ANSI X9.19), padding methods 1, 2 and 3, over a message of any length fed in pieces. */
#ifndef TALVERN_RECIPE_MAC_H
#define TALVERN_RECIPE_MAC_H

#include <stdint.h>

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The state of one MAC computation; the fields are the recipe's own. It holds the key, so a caller
 * clears it (recipe_mac_clear) when done. */
struct recipe_mac {
    const struct talvern* t;
    unsigned char key[24];
    size_t key_length;
    int algorithm, padding;
    unsigned char chain[8], pending[8];
    size_t pending_length;
    uint64_t total;     /* bytes fed */
    uint64_t declared;  /* recipe_mac_begin_sized: the length given at the start, which total must reach */
    int started;
};

/* algorithm 1: every block under the key (8, 16 or 24 bytes: single DES or TDEA);
 * algorithm 3: a 16-byte key K K': every block under K, the last one then D under K' and E under K.
 * padding 1 or 2 (recipe_mac_begin), or 1, 2 or 3 (recipe_mac_begin_sized). Method 3 prepends a block
 * holding the message's length in bits, big-endian, so that length is needed before the first byte:
 * recipe_mac_begin refuses method 3 (RECIPE_BAD_INPUT naming "padding"). The key is installed by each
 * update and finish, so other recipes may run between them (not at the same time). */
int recipe_mac_begin(struct recipe_mac* mac, const struct talvern* t, int algorithm, int padding,
                     const unsigned char* key, size_t key_length, struct recipe_error* error);
/* The same, for a message of message_length bytes (checked by finish); any padding method. */
int recipe_mac_begin_sized(struct recipe_mac* mac, const struct talvern* t, int algorithm, int padding,
                           const unsigned char* key, size_t key_length, uint64_t message_length,
                           struct recipe_error* error);
/* Feeds length bytes of data. A piece given as NULL with a length spoils the state (its key is cleared)
 * and finish refuses it; an update of a state not begun does nothing (finish refuses that too). */
void recipe_mac_update(struct recipe_mac* mac, const unsigned char* data, size_t length);
/* The whole 8-byte MAC (X9.19 MACs are usually sent truncated to their first 4 bytes); clears the state,
 * on an error too.
 * RECIPE_OK, or RECIPE_BAD_INPUT with out untouched when the state was not begun, was spoiled by an update
 * or the bytes fed are not the length given to recipe_mac_begin_sized. */
int recipe_mac_finish(struct recipe_mac* mac, unsigned char out[8]);
void recipe_mac_clear(struct recipe_mac* mac);

/* One call for a message in memory. */
int recipe_mac(const struct talvern* t, int algorithm, int padding, const unsigned char* key, size_t key_length,
               const unsigned char* data, size_t length, unsigned char out[8], struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
