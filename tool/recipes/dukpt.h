/* dukpt.h - ANSI X9.24-1 (2009) DUKPT with TDEA: the initial key from the BDK and KSN, and a transaction's
 * keys as the host derives them: from the initial key, the non-reversible key generation process once per
 * counter bit set (each run two single-DES steps, both under a left half: of the key register, and of the
 * register XOR C0C0C0C000000000 C0C0C0C000000000). A PIN pad derives its keys the other way (future key
 * registers, the initial key erased) and never uses counter 0 or a counter with more than 10 bits set. */
#ifndef TALVERN_RECIPE_DUKPT_H
#define TALVERN_RECIPE_DUKPT_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

enum recipe_dukpt_key {
    RECIPE_DUKPT_IPEK,          /* the initial key itself */
    RECIPE_DUKPT_PIN,           /* PIN encryption key: the transaction key XOR 00000000000000FF twice */
    RECIPE_DUKPT_MAC_REQUEST,   /* XOR 000000000000FF00 twice */
    RECIPE_DUKPT_MAC_RESPONSE,  /* XOR 00000000FF000000 twice */
    RECIPE_DUKPT_DATA_REQUEST,  /* XOR 0000000000FF0000 twice, then each half TDEA-encrypted (ECB) under
                                   that variant itself as K1 K2 K1 */
    RECIPE_DUKPT_DATA_RESPONSE  /* XOR 000000FF00000000 twice, likewise */
};

/* Whether a KSN's 21-bit counter is one a PIN pad sends: not 0, and at most 10 bits set. RECIPE_BAD_INPUT
 * naming "ksn" otherwise. */
int recipe_dukpt_counter_check(const unsigned char ksn[10], struct recipe_error* error);

/* bdk: 16 bytes; ksn: 10 bytes; key: 16 bytes. The IPEK takes any counter (it is cleared); every other
 * key requires a counter recipe_dukpt_counter_check accepts (RECIPE_BAD_INPUT naming "ksn" otherwise).
 * which out of range: RECIPE_BAD_INPUT naming "which". */
int recipe_dukpt(const struct talvern* t, const unsigned char bdk[16], const unsigned char ksn[10],
                 enum recipe_dukpt_key which, unsigned char key[16], struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
