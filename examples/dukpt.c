/* dukpt: ANSI X9.24-1 (2009) Derived Unique Key Per Transaction with TDEA, through the recipes of
 * tool/recipes/dukpt.h and pin.h. From the base derivation key (BDK) and the key serial number (KSN): the
 * initial key (IPEK) loaded into a PIN pad, then a transaction's PIN encryption key and an ISO 9564-1
 * format 0 PIN block encrypted under it, which the host decrypts again; and the same transaction's MAC
 * keys and data encryption keys, request and response. Checks itself against the test data of X9.24-1
 * Annex A; the MAC and data keys were computed from the published PIN key and checked against OpenSSL's
 * libcrypto.
 *
 *   dukpt LIBRARY
 *
 * Legacy: TDEA DUKPT with double-length keys; X9.24-3 moved it to AES. Acquirers still run the TDEA
 * scheme with existing PIN pads, and this is for talking to them.
 * The host side: a PIN pad holds future keys, never the BDK or (after its first keys) the IPEK, and never
 * sends counter 0 or a counter with more than 10 bits set; the host derivation refuses those.
 * Key state: the recipes install every key they use (the key generation process needs single DES under
 * two different keys, each a desinit); a threaded program holds one lock of its own around each call.
 */
#include <stdio.h>
#include <string.h>

#include "dukpt.h"
#include "load_talvern.h"
#include "pin.h"
#include "recipe_check.h"

static const char COMPUTED[] = "computed, checked against OpenSSL";

/* Derives a key and checks it; the KSN is hex text. */
static void key_check(const struct talvern* t, const unsigned char bdk[16], const char* ksn_hex,
                      enum recipe_dukpt_key which, const char* label, const char* expected, const char* source) {
    unsigned char ksn[10], key[16];
    struct recipe_error error;
    recipe_from_hex(ksn_hex, "ksn", ksn, sizeof ksn, NULL, NULL);
    if (check_status(label, recipe_dukpt(t, bdk, ksn, which, key, &error), &error)) check(label, key, 16, expected, source);
}

/* A KSN the host must refuse: RECIPE_BAD_INPUT naming "ksn", the key untouched. */
static void refused(const struct talvern* t, const unsigned char bdk[16], const char* ksn_hex, const char* label) {
    unsigned char ksn[10], key[16];
    struct recipe_error error = {NULL, ""};
    recipe_from_hex(ksn_hex, "ksn", ksn, sizeof ksn, NULL, NULL);
    memset(key, 0xA5, sizeof key);
    int status = recipe_dukpt(t, bdk, ksn, RECIPE_DUKPT_PIN, key, &error);
    int ok = status == RECIPE_BAD_INPUT && key[0] == 0xA5 && error.argument && strcmp(error.argument, "ksn") == 0;
    check_text(label, ok ? "refused" : "derived", "refused", ok ? error.reason : "no PIN pad sends it");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    struct talvern t;
    if (!talvern_load(argv[1], &t)) return 1;

    unsigned char bdk[16], ksn[10], key[16], block[8], cipher[8];
    struct recipe_error error;
    recipe_from_hex("0123456789ABCDEFFEDCBA9876543210", "bdk", bdk, sizeof bdk, NULL, NULL);

    /* The PIN pad is loaded with its initial key; the counter in the KSN is still zero. */
    key_check(&t, bdk, "FFFF9876543210E00000", RECIPE_DUKPT_IPEK, "initial key", "6AC292FAA1315B4D858AB3A3D7D5933A",
              "KSN FFFF9876543210E00000");

    /* Transaction 1: the PIN pad encrypts PIN 1234 for PAN 4012345678909 under the PIN key. */
    key_check(&t, bdk, "FFFF9876543210E00001", RECIPE_DUKPT_PIN, "PIN key", "042666B49184CF5C68DE9628D0397B36",
              "KSN FFFF9876543210E00001");
    recipe_from_hex("FFFF9876543210E00001", "ksn", ksn, sizeof ksn, NULL, NULL);
    recipe_dukpt(&t, bdk, ksn, RECIPE_DUKPT_PIN, key, &error);
    recipe_pin_block_make(0, "1234", "4012345678909", NULL, block, &error);
    recipe_pin_block_encrypt(&t, key, 16, block, cipher, &error);
    check("PIN block", cipher, 8, "1B9C1845EB993A7A", "PIN 1234, PAN 4012345678909, encrypted");

    /* The host derives the same key from the BDK and the KSN that came with the block, and decrypts. */
    char pin[13] = "";
    memset(key, 0, sizeof key);
    recipe_dukpt(&t, bdk, ksn, RECIPE_DUKPT_PIN, key, &error);
    recipe_pin_block_decrypt(&t, key, 16, cipher, block, &error);
    int status = recipe_pin_block_read(0, block, "4012345678909", pin, &error);
    check_text("PIN", status == RECIPE_OK ? pin : "(rejected)", "1234", "decrypted by the host");

    /* The other keys of transaction 1: the MAC keys are plain variants of the transaction key, the data
     * keys are variants encrypted under themselves. */
    static const char KSN1[] = "FFFF9876543210E00001";
    key_check(&t, bdk, KSN1, RECIPE_DUKPT_MAC_REQUEST, "MAC req", "042666B4918430A368DE9628D03984C9", COMPUTED);
    key_check(&t, bdk, KSN1, RECIPE_DUKPT_MAC_RESPONSE, "MAC resp", "042666B46E84CFA368DE96282F397BC9", COMPUTED);
    key_check(&t, bdk, KSN1, RECIPE_DUKPT_DATA_REQUEST, "data req", "448D3F076D8304036A55A3D7E0055A78", COMPUTED);
    key_check(&t, bdk, KSN1, RECIPE_DUKPT_DATA_RESPONSE, "data resp", "AD7BFC8B06AD3A08A560B4105CF8D9E5", COMPUTED);

    /* Counters 2 and 3: one bit, then two (the process run twice, the higher bit first). */
    key_check(&t, bdk, "FFFF9876543210E00002", RECIPE_DUKPT_PIN, "PIN key", "C46551CEF9FD244FAA9AD834130D3B38",
              "KSN FFFF9876543210E00002");
    key_check(&t, bdk, "FFFF9876543210E00003", RECIPE_DUKPT_PIN, "PIN key", "0DF3D9422ACA561A47676D07AD6BAD05",
              "KSN FFFF9876543210E00003, its PIN block next");
    recipe_from_hex("FFFF9876543210E00003", "ksn", ksn, sizeof ksn, NULL, NULL);
    recipe_dukpt(&t, bdk, ksn, RECIPE_DUKPT_PIN, key, &error);
    recipe_pin_block_make(0, "1234", "4012345678909", NULL, block, &error);
    recipe_pin_block_encrypt(&t, key, 16, block, cipher, &error);
    check("PIN block", cipher, 8, "18DC07B94797B466", "ANSI X9.24-1 Annex A, KSN FFFF9876543210E00003");

    /* Counters no PIN pad sends: 0 (the initial key itself) and 7FF (11 bits set, skipped by the pad). */
    refused(&t, bdk, "FFFF9876543210E00000", "counter 0");
    refused(&t, bdk, "FFFF9876543210E007FF", "counter 7FF");

    talvern_unload(&t);
    return checks_summary();
}
