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
#if defined(__GNUC__)
#define TALVERN_KEEP(x) __asm__("" : "+r"(x))
#else
#define TALVERN_KEEP(x) (void)0
#endif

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

// IP, leaving L0 and R0 each rotated left by 3 (the round layout).
TALVERN_INLINE void initial_permutation(uint32_t& l, uint32_t& r) {
    exchange(l, r, 4, 0x0f0f0f0f);
    exchange(l, r, 16, 0x0000ffff);
    exchange(r, l, 2, 0x33333333);
    exchange(r, l, 8, 0x00ff00ff);
    r = rotl(r, 1);
    exchange(l, r, 0, 0xaaaaaaaa);
    l = rotl(l, 3);
    r = rotl(r, 2);
}

// IP^-1 on R16 L16: the steps above undone in reverse order with the words' roles exchanged.
TALVERN_INLINE void final_permutation(uint32_t& l, uint32_t& r) {
    l = rotr(l, 2);
    r = rotr(r, 3);
    exchange(l, r, 0, 0xaaaaaaaa);
    l = rotr(l, 1);
    exchange(l, r, 8, 0x00ff00ff);
    exchange(l, r, 2, 0x33333333);
    exchange(r, l, 16, 0x0000ffff);
    exchange(r, l, 4, 0x0f0f0f0f);
}

}  // namespace talvern::detail
