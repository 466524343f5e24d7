/* A caller linked MSVC-style (clang-cl + lld-link) through talvern.lib alone: no C run-time, no Windows
 * SDK. Its entry point runs the FIPS 81 ECB example through the DLL and returns 0 when it matches. */
#include "talvern.h"

int caller_main(void) {
    static const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    static const unsigned char expected[8] = {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15};
    unsigned char block[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
    int bad = desinit(key) != KEY_OK || ecbencode(block, block) != 0;
    for (int i = 0; i < 8; ++i) bad |= block[i] != expected[i];
    return bad;
}
