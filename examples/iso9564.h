/* iso9564.h - ISO 9564-1 PIN blocks, formats 0, 1 and 3: build a clear block and parse one back. What
 * pin_block.c and dukpt.c share; the encryption of the block is the caller's, one ecb3encode under the
 * PIN key. Nibble i of a block is the high half of byte i / 2 for even i, the low half for odd i.
 */
#ifndef ISO9564_H
#define ISO9564_H

#include <string.h>

static unsigned nibble(const unsigned char block[8], int i) { return i % 2 ? block[i / 2] & 0x0Fu : block[i / 2] >> 4; }

static void set_nibble(unsigned char block[8], int i, unsigned v) {
    block[i / 2] = (unsigned char)(i % 2 ? (block[i / 2] & 0xF0) | v : (block[i / 2] & 0x0F) | v << 4);
}

static unsigned hex_digit(char c) { return (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); }

/* The account number field of formats 0 and 3: 0000, then the 12 rightmost digits of the PAN without its
 * check digit (the last one), zeros on the left for a shorter PAN. */
static void pan_field(const char* pan, unsigned char field[8]) {
    int n = (int)strlen(pan);
    memset(field, 0, 8);
    for (int i = 0; i < 12; ++i) {
        int at = n - 13 + i;
        if (at >= 0) set_nibble(field, 4 + i, hex_digit(pan[at]));
    }
}

/* The clear PIN block: control field (the format), PIN length, the 4 to 12 PIN digits, then the fill to
 * 16 nibbles: F in format 0; in format 1 any hex digits, in format 3 digits A to F, both from the caller's
 * random source (fill: 14 - PIN length hex digits). Formats 0 and 3 are XORed with the account number
 * field; format 1 has no PAN in it. */
static void build_pin_block(int format, const char* pin, const char* pan, const char* fill, unsigned char block[8]) {
    int n = (int)strlen(pin);
    set_nibble(block, 0, (unsigned)format);
    set_nibble(block, 1, (unsigned)n);
    for (int i = 0; i < n; ++i) set_nibble(block, 2 + i, hex_digit(pin[i]));
    for (int i = 2 + n; i < 16; ++i) set_nibble(block, i, format == 0 ? 0xF : hex_digit(fill[i - 2 - n]));
    if (format != 1) {
        unsigned char field[8];
        pan_field(pan, field);
        for (int i = 0; i < 8; ++i) block[i] ^= field[i];
    }
}

/* The PIN from a clear block of the format expected, or 0 if the block is not one: the control field,
 * a length of 4 to 12, decimal PIN digits and a fill of the format's digits. A wrong PAN shows in formats
 * 0 and 3 as a fill digit out of range (in format 3 only when it leaves A to F). pin has room for 13. */
static int parse_pin_block(int format, const unsigned char block[8], const char* pan, char* pin) {
    unsigned char clear[8], field[8];
    memcpy(clear, block, 8);
    if (format != 1) {
        pan_field(pan, field);
        for (int i = 0; i < 8; ++i) clear[i] ^= field[i];
    }
    unsigned n = nibble(clear, 1);
    if (nibble(clear, 0) != (unsigned)format || n < 4 || n > 12) return 0;
    for (unsigned i = 0; i < 14; ++i) {
        unsigned d = nibble(clear, (int)i + 2);
        int valid = i < n ? d <= 9 : format == 0 ? d == 0xF : format == 3 ? d >= 0xA : 1;
        if (!valid) return 0;
        if (i < n) pin[i] = (char)('0' + d);
    }
    pin[n] = '\0';
    return 1;
}

#endif /* ISO9564_H */
