// The frame of DES shared by both cipher cores (FIPS 46-3): the initial permutation and its inverse as
// fixed masked bit exchanges and rotations between the two words of a block. They leave both halves in
// the round layout (each rotated left by 3) that the rounds of either core work in.
#pragma once

#include <stdint.h>

#include "tables.h"
#include "words.h"

// Pins a value in a register as an opaque result: the compiler keeps the order of operations written
// (in the table rounds, a balanced XOR tree: measured 16 cycles a round folded linearly, 11 balanced)
// and cannot reason about its content.
#if defined(__GNUC__) || defined(__clang__)
#define TALVERN_KEEP(x) __asm__("" : "+r"(x))
#else
#define TALVERN_KEEP(x) (void)0
#endif
#define TALVERN_KEEP2(x, y) \
    do {                    \
        TALVERN_KEEP(x);    \
        TALVERN_KEEP(y);    \
    } while (0)

namespace talvern::detail {

using tables::rotl;
using tables::rotr;

// Swaps the bits of b selected by m with the bits of a that stand n places higher. Written as two
// independent select-and-merge operations (three steps deep) rather than the shorter-looking
// t = ((a >> n) ^ b) & m; b ^= t; a ^= t << n, which is five steps deep: measured about 20 cycles
// less over the initial and final permutations together.
TALVERN_INLINE void exchange(uint32_t& a, uint32_t& b, int n, uint32_t m) {
    uint32_t from_b = (b << n) & (m << n), keep_a = a & ~(m << n);
    uint32_t from_a = (a >> n) & m, keep_b = b & ~m;
    TALVERN_KEEP(from_b);
    TALVERN_KEEP(from_a);
    a = keep_a | from_b;
    b = keep_b | from_a;
}

// x shifted left by k places, or right by -k.
TALVERN_INLINE uint32_t shift_by(uint32_t x, int k) { return k >= 0 ? x << k : x >> -k; }

// x | y, each made in a register before the OR and the OR kept as written: the parts of exchange2 are
// joined in pairs in the order the source gives.
TALVERN_INLINE uint32_t join(uint32_t x, uint32_t y) {
    TALVERN_KEEP(x);
    TALVERN_KEEP(y);
    uint32_t z = x | y;
    TALVERN_KEEP(z);
    return z;
}

// exchange(a, b, n1, m1) then exchange(a, b, n2, m2) as one step: each word is the OR of four masked
// shifts of the two inputs (the bits that neither, only the first, only the second or both exchanges
// move), combined as a tree. Four steps deep instead of the two exchanges' five or six, with about as
// many operations. Each pair of parts is joined as soon as it is made, so that no more than seven values
// live at once: 32-bit x86 has seven registers, and with all eight parts made first the compiler kept
// some of them on the stack.
TALVERN_INLINE void exchange2(uint32_t& a, uint32_t& b, int n1, uint32_t m1, int n2, uint32_t m2) {
    const uint32_t h1 = m1 << n1, h2 = m2 << n2;  // the bits of a that each exchange replaces
    const uint32_t a01 = join(a & ~h1 & ~h2, (b << n1) & (h1 & ~h2));
    const uint32_t a23 = join((b << n2) & ((~m1 << n2) & h2), shift_by(a, n2 - n1) & ((m1 & m2) << n2));
    const uint32_t b01 = join(b & ~m1 & ~m2, (a >> n1) & (m1 & ~m2));
    const uint32_t b23 = join((a >> n2) & ((~h1 >> n2) & m2), shift_by(b, n1 - n2) & ((h1 >> n2) & m2));
    a = a01 | a23;
    b = b01 | b23;
}

// IP, leaving L0 and R0 each rotated left by 3 (the round layout).
TALVERN_INLINE void initial_permutation(uint32_t& l, uint32_t& r) {
    exchange2(l, r, 4, 0x0f0f0f0f, 16, 0x0000ffff);
    exchange2(r, l, 2, 0x33333333, 8, 0x00ff00ff);
    // r = rotl(r, 1), the odd bits of l and r exchanged, l = rotl(l, 3), r = rotl(r, 2): with the rotations
    // moved onto the inputs and the masks rotated with them, each word is two rotations, two masks and an
    // OR, 3 operations deep instead of 5.
    uint32_t l3 = rotl(l, 3) & 0xaaaaaaaa, r4 = rotl(r, 4) & 0x55555555;
    uint32_t r3 = rotl(r, 3) & 0x55555555, l2 = rotl(l, 2) & 0xaaaaaaaa;
    TALVERN_KEEP2(l3, r4);
    TALVERN_KEEP2(r3, l2);
    l = l3 | r4;
    r = r3 | l2;
}

// IP^-1 on R16 L16: the steps above undone in reverse order with the words' roles exchanged.
TALVERN_INLINE void final_permutation(uint32_t& l, uint32_t& r) {
    // l = rotr(l, 2), r = rotr(r, 3), the odd bits exchanged, l = rotr(l, 1): 3 operations deep, as in IP.
    uint32_t l3 = rotr(l, 3) & 0xaaaaaaaa, r4 = rotr(r, 4) & 0x55555555;
    uint32_t r3 = rotr(r, 3) & 0x55555555, l2 = rotr(l, 2) & 0xaaaaaaaa;
    TALVERN_KEEP2(l3, r4);
    TALVERN_KEEP2(r3, l2);
    l = l3 | r4;
    r = r3 | l2;
    exchange2(l, r, 8, 0x00ff00ff, 2, 0x33333333);
    exchange2(r, l, 16, 0x0000ffff, 4, 0x0f0f0f0f);
}

}  // namespace talvern::detail
