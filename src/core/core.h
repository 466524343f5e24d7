// The cipher core: weak-key screening, DES key expansion and the DES block transform (FIPS 46-3).
// Internal to the library; nothing here is exported.
#pragma once

#include <stdint.h>

namespace talvern {

// One round key K_r of 48 bits as eight 6-bit groups, each stored times 4 in one byte: `odd` holds the
// key inputs of S-boxes 1, 3, 5, 7 and `even` those of S-boxes 2, 4, 6, 8, most significant byte first.
struct RoundKey {
    uint32_t odd;
    uint32_t even;
};

// K1..K16 in round order; decryption walks it from K16 down.
struct KeySchedule {
    RoundKey round[16];
};

// Compares all 64 bits of key with the DES weak and semi-weak keys: KEY_OK, KEY_WEAK or KEY_SEMIWEAK.
int32_t keycheck(const unsigned char key[8]);

// Expands key into all sixteen round keys of schedule; the parity bits are never read.
void keysched(const unsigned char key[8], KeySchedule& schedule);

// DES encipherment / decipherment of one block. Both read all of in before writing out, so out may be in;
// blocks may start at any address.
void blockencode(const unsigned char in[8], unsigned char out[8], const KeySchedule& schedule);
void blockdecode(const unsigned char in[8], unsigned char out[8], const KeySchedule& schedule);

}  // namespace talvern
