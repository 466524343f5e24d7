/* cbc_message: encrypts a text message with single DES in CBC mode and decrypts it again, loading the
 * library by file name at run time as legacy applications do (load_talvern.h). The caller's part of CBC
 * is all here: the IV, carrying the chaining block from call to call, and PKCS#7 padding.
 *
 * Legacy: DES has a 56-bit key, searched exhaustively since 1998; this only talks to old systems.
 * Key state: the library holds one key state per process, and desinit or des3init replaces key 1 for
 * single DES and TDEA alike. A threaded program holds one lock of its own from desinit to the last
 * block of a message.
 *
 *   cbc_message LIBRARY KEY IV MESSAGE     (KEY and IV as 16 hex digits)
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "load_talvern.h"

enum { MAX_MESSAGE = 1024 };

static int parse_hex8(const char* text, unsigned char out[8]) {
    if (strlen(text) != 16) return 0;
    for (int i = 0; i < 8; ++i) {
        unsigned value;
        if (sscanf(text + 2 * i, "%2x", &value) != 1) return 0;
        out[i] = (unsigned char)value;
    }
    return 1;
}

static void print_blocks(const char* label, const unsigned char* data, size_t length) {
    printf("%-11s", label);
    for (size_t i = 0; i < length; ++i) printf("%s%02x", i % 8 == 0 && i > 0 ? " " : "", data[i]);
    printf("\n");
}

int main(int argc, char** argv) {
    unsigned char key[8], iv[8];
    if (argc != 5 || !parse_hex8(argv[2], key) || !parse_hex8(argv[3], iv)) {
        fprintf(stderr, "usage: %s LIBRARY KEY IV MESSAGE   (KEY and IV as 16 hex digits)\n", argv[0]);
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

    /* Encrypt: the chaining block is the IV, then each cipher block just produced. */
    const unsigned char* chain = iv;
    for (size_t i = 0; i < padded; i += 8) {
        ops.cbcencode(chain, cipher + i, text + i);
        chain = cipher + i;
    }
    /* Decrypt: the chaining block is the IV, then each cipher block just decrypted (not the output). */
    chain = iv;
    for (size_t i = 0; i < padded; i += 8) {
        ops.cbcdecode(chain, plain + i, cipher + i);
        chain = cipher + i;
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
