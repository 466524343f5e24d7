/* cbc_message: encrypts a text message with single DES in CBC mode and decrypts it again, loading the
 * library by file name at run time as legacy applications do (load_talvern.h), through the recipe of
 * tool/recipes/cipher.h, which carries the chaining block from call to call. The caller's part is the IV
 * and PKCS#7 padding.
 *
 * Legacy: DES has a 56-bit key, searched exhaustively since 1998; this only talks to old systems.
 * Key state: the library holds one key state per process, and desinit or des3init replaces key 1 for
 * single DES and TDEA alike. The recipe installs the key itself; a threaded program holds one lock of
 * its own around each recipe call.
 *
 *   cbc_message LIBRARY KEY IV MESSAGE     (KEY and IV as 16 hex digits)
 */
#include <stdio.h>
#include <string.h>

#include "cipher.h"
#include "hex.h"
#include "load_talvern.h"

enum { MAX_MESSAGE = 1024 };

static void print_blocks(const char* label, const unsigned char* data, size_t length) {
    printf("%-11s", label);
    for (size_t i = 0; i < length; ++i) printf("%s%02x", i % 8 == 0 && i > 0 ? " " : "", data[i]);
    printf("\n");
}

int main(int argc, char** argv) {
    static const size_t eight[] = {8, 0};
    unsigned char key[8], iv[8];
    struct recipe_error error;
    if (argc != 5) {
        fprintf(stderr, "usage: %s LIBRARY KEY IV MESSAGE   (KEY and IV as 16 hex digits)\n", argv[0]);
        return 2;
    }
    if (recipe_from_hex_sized(argv[2], "KEY", key, eight, NULL, &error) != RECIPE_OK ||
        recipe_from_hex_sized(argv[3], "IV", iv, eight, NULL, &error) != RECIPE_OK) {
        fprintf(stderr, "%s %s\n", error.argument, error.reason);
        return 2;
    }
    size_t length = strlen(argv[4]);
    if (length >= MAX_MESSAGE) {
        fprintf(stderr, "message longer than %d bytes\n", MAX_MESSAGE - 1);
        return 2;
    }

    struct talvern ops;
    if (!talvern_load(argv[1], &ops)) return 1;

    if (ops.desinit(key) != KEY_OK) printf("note: the key is a DES weak or semi-weak key\n");

    /* PKCS#7: always pad, with 1 to 8 bytes each holding the pad length. */
    unsigned char text[MAX_MESSAGE + 8], cipher[MAX_MESSAGE + 8], plain[MAX_MESSAGE + 8];
    memcpy(text, argv[4], length);
    size_t pad = 8 - length % 8;
    memset(text + length, (int)pad, pad);
    size_t padded = length + pad;

    if (recipe_crypt(&ops, key, 8, iv, 1, text, padded, cipher, &error) != RECIPE_OK ||
        recipe_crypt(&ops, key, 8, iv, 0, cipher, padded, plain, &error) != RECIPE_OK) {
        fprintf(stderr, "%s %s\n", error.argument, error.reason);
        return 1;
    }

    size_t last = plain[padded - 1];
    if (last < 1 || last > 8) {
        fprintf(stderr, "bad padding after decryption\n");
        return 1;
    }
    print_blocks("ciphertext", cipher, padded);
    printf("%-11s%.*s\n", "decrypted", (int)(padded - last), (const char*)plain);
    talvern_unload(&ops);
    return memcmp(plain, argv[4], length) == 0 ? 0 : 1;
}
