// The DES transform (FIPS 46-3) on a block held as two 32-bit words, inline so that the exported
// operations compile to one straight run of code: the initial and final permutations as masked bit
// exchanges, sixteen written-out rounds over the combined S-box/P tables, no loop and no branch.
#pragma once

#include <stdint.h>

#include "core.h"
#include "tables.h"
#include "frame.h"
#include "words.h"

namespace talvern {

// The combined S-box/P tables (tables.h), defined once in block.cpp.
extern const tables::SpTables kSpTables;

namespace detail {

using tables::rotl;
using tables::rotr;


// Entry of S-box table `box` (0-7) at a byte offset, which is 4 times the six-bit S-box input.
TALVERN_INLINE uint32_t sp(int box, uint32_t offset) {
    return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(kSpTables.table[box]) +
                                                   offset);
}

// A half combined with a round key, ready for the S-box look-ups. Rotated right by 4, a half in the round
// layout carries the E groups of S-boxes 1, 3, 5, 7 in the upper six bits of its bytes; unrotated, those
// of S-boxes 2, 4, 6, 8. The rotation is moved onto the key word (y is the rotated group word turned back
// left by 4), where it costs nothing on the data path; every group is then one or two operations from
// its table offset.
struct Keyed {
    uint32_t y;  // half ^ rotl(odd, 4): groups 1, 3, 5, 7
    uint32_t b;  // half ^ even: groups 2, 4, 6, 8
};

TALVERN_INLINE Keyed keyed(uint32_t half, const RoundKey& k) { return {half ^ rotl(k.odd, 4), half ^ k.even}; }

// The eight S-box/P look-ups of one round, as three partial XORs that become ready one after another:
// e (S-boxes 8 and 2, whose offsets take one operation), r (6 and 7), q (1, 3, 4 and 5).
struct Lookups {
    uint32_t e, r, q;
};

TALVERN_INLINE Lookups lookups(Keyed k) {
    const uint32_t y = k.y, b = k.b;
    const auto& t = kSpTables.table;
    // Offsets (4 x input) where a mask alone finds the group, entry numbers where a shift is needed
    // anyway: masking with 0x3f instead of 0xfc makes the instruction three bytes shorter (TDEA code
    // 9.7 -> 9.0 KB). Byte 1 is taken whole first, which x86 does in one move from a high-byte register
    // instead of copy, shift and mask (callgrind: 13 fewer instructions a TDEA call).
    uint32_t b1 = (b >> 8) & 0xff;
    TALVERN_KEEP(b1);
    Lookups l{sp(7, b & 0xfc) ^ t[1][b >> 26], sp(5, b1 & 0xfc) ^ t[6][(y >> 6) & 0x3f], 0};
    uint32_t q1 = t[0][rotl(y, 2) & 0x3f] ^ t[2][(y >> 22) & 0x3f];
    uint32_t q2 = t[3][(b >> 18) & 0x3f] ^ t[4][(y >> 14) & 0x3f];
    TALVERN_KEEP(q1);
    TALVERN_KEEP(q2);
    l.q = q1 ^ q2;
    TALVERN_KEEP(l.e);
    TALVERN_KEEP(l.r);
    TALVERN_KEEP(l.q);
    return l;
}

// One round, target ^= f(source, K), that also keys the new half for the next round. The next key is
// applied to the old target (known a round early) and folded into the XOR tree, so the next round's
// look-ups wait for no XOR after the tree: a round is about 10 cycles instead of 11.
TALVERN_INLINE Keyed round(uint32_t& target, Keyed source, const RoundKey& next) {
    const Lookups t = lookups(source);
    const uint32_t ko = rotl(next.odd, 4), ke = next.even;
    uint32_t ty = target ^ ko, tb = target ^ ke;  // off the data path: ready before the look-ups
    TALVERN_KEEP(ty);
    TALVERN_KEEP(tb);
    uint32_t cy = ty ^ t.e, cb = tb ^ t.e;
    TALVERN_KEEP(cy);
    TALVERN_KEEP(cb);
    uint32_t ry = t.r ^ cy, rb = t.r ^ cb;
    TALVERN_KEEP(ry);
    TALVERN_KEEP(rb);
    const Keyed out{t.q ^ ry, t.q ^ rb};
    target = out.b ^ ke;
    return out;
}

// The last round of a pass, with no next key.
TALVERN_INLINE void last_round(uint32_t& target, Keyed source) {
    const Lookups t = lookups(source);
    uint32_t c = target ^ t.e;
    TALVERN_KEEP(c);
    target = t.q ^ (t.r ^ c);
}

// The sixteen rounds; the words never swap, their roles alternate. Decrypt takes K16 first.
template <bool Decrypt>
TALVERN_INLINE void rounds(uint32_t& l, uint32_t& r, const KeySchedule& ks) {
    constexpr auto k = [](int i) { return Decrypt ? 15 - i : i; };
    Keyed x = keyed(r, ks.round[k(0)]);
    x = round(l, x, ks.round[k(1)]);
    x = round(r, x, ks.round[k(2)]);
    x = round(l, x, ks.round[k(3)]);
    x = round(r, x, ks.round[k(4)]);
    x = round(l, x, ks.round[k(5)]);
    x = round(r, x, ks.round[k(6)]);
    x = round(l, x, ks.round[k(7)]);
    x = round(r, x, ks.round[k(8)]);
    x = round(l, x, ks.round[k(9)]);
    x = round(r, x, ks.round[k(10)]);
    x = round(l, x, ks.round[k(11)]);
    x = round(r, x, ks.round[k(12)]);
    x = round(l, x, ks.round[k(13)]);
    x = round(r, x, ks.round[k(14)]);
    x = round(l, x, ks.round[k(15)]);
    last_round(r, x);
}

}  // namespace detail

}  // namespace talvern

#include "compose.h"  // DES and TDEA from the rounds above
