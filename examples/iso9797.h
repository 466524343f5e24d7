/* iso9797.h - ISO/IEC 9797-1 padding methods 1 and 2, as the MAC programs (cbc_mac.c, retail_mac.c) share
 * them: the message's whole blocks are MACed in place, the last block is built here.
 */
#ifndef ISO9797_H
#define ISO9797_H

#include <stddef.h>
#include <string.h>

/* ISO/IEC 9797-1 padding: builds the last block and returns the length of the message before it (a whole
 * number of blocks).
 *   method 1: zero bytes up to a whole block; none if the message ends on a block boundary, and an empty
 *             message becomes one zero block;
 *   method 2: one 80 byte, then zero bytes up to a whole block; always, so a message ending on a boundary
 *             gains the block 8000000000000000. */
static size_t pad(int method, const unsigned char* message, size_t length, unsigned char last[8]) {
    size_t before = method == 1 && length > 0 ? (length - 1) / 8 * 8 : length / 8 * 8;
    memset(last, 0, 8);
    memcpy(last, message + before, length - before);
    if (method == 2) last[length - before] = 0x80;
    return before;
}

#endif /* ISO9797_H */
