/* emv.h - EMV Book 2 (Annex A1.3, A1.4) card keys and cryptograms as the issuer computes them: the card's
 * master key from the issuer master key, the common session key, the application cryptogram (ARQC) and
 * the issuer's response cryptogram (ARPC, methods 1 and 2). All keys are double-length TDEA (16 bytes). */
#ifndef TALVERN_RECIPE_EMV_H
#define TALVERN_RECIPE_EMV_H

#include "recipe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The card's master key. pan: 12 to 19 digits; psn: the PAN sequence number, 2 digits ("00" when the
 * card has none). option 'A': the rightmost 16 digits of PAN || PSN (left-padded with zeros), Y, packed;
 * key = E(Y) || E(Y XOR FF..FF) under the IMK, odd parity forced. option 'B': for a PAN of more than 16
 * digits Y is decimalised from SHA-1 of PAN || PSN (a 0 nibble first when their length is odd), then as
 * option A; for 16 digits or fewer option B is option A. */
int recipe_emv_card_key(const struct talvern* t, const unsigned char* imk, size_t imk_length, const char* pan,
                        const char* psn, int option, unsigned char key[16], struct recipe_error* error);

/* The common session key: r (8 bytes: the ATC and zeros, or ATC || 00 || 00 || unpredictable number, as
 * the scheme says); key = E(R0 R1 F0 R3..R7) || E(R0 R1 0F R3..R7) under the master key, odd parity forced. */
int recipe_emv_session_key(const struct talvern* t, const unsigned char* mk, size_t mk_length,
                           const unsigned char* r, size_t r_length, unsigned char key[16], struct recipe_error* error);

/* The application cryptogram: ISO/IEC 9797-1 MAC algorithm 3 under the session key over the data, with
 * padding 2 (80 00..; EMV's) or 1 (zeros; Visa CVN 10 and 18 before padding 2 was required). */
int recipe_emv_arqc(const struct talvern* t, const unsigned char* sk, size_t sk_length, int padding,
                    const unsigned char* data, size_t length, unsigned char arqc[8], struct recipe_error* error);

/* ARPC method 1: E(ARQC XOR ARC || 00..00) under the key; arc: the authorisation response code, 2 bytes. */
int recipe_emv_arpc1(const struct talvern* t, const unsigned char* key, size_t key_length, const unsigned char* arqc,
                     size_t arqc_length, const unsigned char* arc, size_t arc_length, unsigned char arpc[8],
                     struct recipe_error* error);

/* ARPC method 2: the first 4 bytes of MAC algorithm 3, padding 2, over ARQC || CSU (4 bytes) ||
 * proprietary authentication data (0 to 8 bytes). */
int recipe_emv_arpc2(const struct talvern* t, const unsigned char* key, size_t key_length, const unsigned char* arqc,
                     size_t arqc_length, const unsigned char* csu, size_t csu_length, const unsigned char* proprietary,
                     size_t proprietary_length, unsigned char arpc[4], struct recipe_error* error);

#ifdef __cplusplus
}
#endif

#endif
