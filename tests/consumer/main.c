/* Links libtalvern as users do (an installed library, or talvern.dll through its import library)
 * and checks the FIPS 81 ECB example. */
#include <stdio.h>
#include <string.h>

#include <talvern.h>

int main(void) {
    static const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    static const unsigned char expected[8] = {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15};
    unsigned char block[8];
    memcpy(block, "Now is t", 8);
    if (desinit(key) != KEY_OK || ecbencode(block, block) != 0 || memcmp(block, expected, 8) != 0) {
        puts("FAIL");
        return 1;
    }
    puts("consumer OK");
    return 0;
}
