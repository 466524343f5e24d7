// The DES transform (FIPS 46-3) on a block held as two 32-bit words, inline so that the exported
// operations compile to one straight run of code: the initial and final permutations as masked bit
// exchanges, sixteen written-out rounds over the byte-indexed S-box/P tables, no loop and no branch.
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

using tables::dual;
using tables::single;

// A round key as the word a dual-form half (tables.h) is XORed with: even << 32 | odd. On a
// little-endian host that is the RoundKey's own eight bytes, read with one load.
TALVERN_INLINE uint64_t key_word(const RoundKey& k) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static_assert(sizeof(RoundKey) == 8);
    uint64_t w;
    __builtin_memcpy(&w, &k, 8);
    return w;
#else
    return uint64_t{k.even} << 32 | k.odd;
#endif
}

// acc ^ f(x) for a keyed word x: the eight look-ups, the entry of table j for byte j (the byte taken
// whole is the index), XORed into acc. Bytes 0 and 1 come straight from x (on x86 bytes 0 and 1 of a
// register are registers of their own, al and ah), the others from three copies shifted by 16, 32 and 48:
// three shifts a round rather than six, as most cores shift on only two of their four ALUs. A look-up
// is then one or two operations and an indexed load from x; the XOR tree is grouped so that the
// look-ups whose index is ready first are combined while the others are still loading (acc, known
// early, is the tenth input), and pinned (TALVERN_KEEP) so that the compiler keeps that grouping
// instead of a longer serial chain. This is the reference; x86-64 runs the same steps written out in
// assembly below.
TALVERN_INLINE uint64_t f_xor_portable(uint64_t x, uint64_t acc) {
    const auto& t = kSpTables.table;
    uint64_t s16 = x >> 16, s32 = x >> 32, s48 = x >> 48;
    TALVERN_KEEP(s16);
    TALVERN_KEEP(s32);
    TALVERN_KEEP(s48);
    uint64_t p = t[0][x & 0xff] ^ t[1][(x >> 8) & 0xff];   // the first two look-ups
    uint64_t q = acc ^ t[2][s16 & 0xff];
    uint64_t r = t[3][(s16 >> 8) & 0xff] ^ t[4][s32 & 0xff];
    TALVERN_KEEP(p);
    TALVERN_KEEP(q);
    TALVERN_KEEP(r);
    p ^= t[5][(s32 >> 8) & 0xff];
    uint64_t u = t[6][s48 & 0xff] ^ t[7][s48 >> 8];
    q ^= r;
    TALVERN_KEEP(p);
    TALVERN_KEEP(u);
    TALVERN_KEEP(q);
    p ^= u;
    TALVERN_KEEP(p);
    return q ^ p;
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(TALVERN_PORTABLE_ROUND)
// The steps of f_xor_portable in the order they are best issued. Compilers keep the XOR tree but not the
// extraction: they shuffle the shifted copies through the few registers with a second byte (a, b, c, d;
// constraint Q) and spread the shifts, about one and a half cycles a round over the 11 that the chain
// and the four ALUs allow. Destinations of a second-byte read must be registers without a REX prefix
// (constraint R).
TALVERN_INLINE uint64_t f_xor(uint64_t x, uint64_t acc) {
    uint64_t s1, s2, i0, i1, a, b;
    __asm__(
        "movzbl %b[x], %k[i0]\n\t"
        "movzbl %h[x], %k[i1]\n\t"
        "mov %[x], %[s1]\n\t"
        "shr $16, %[s1]\n\t"
        "mov %[x], %[s2]\n\t"
        "shr $32, %[s2]\n\t"
        "bswap %[x]\n\t"                      // bytes 7 and 6 to al and ah
        "mov (%[t],%[i0],8), %[a]\n\t"
        "xor 2048(%[t],%[i1],8), %[a]\n\t"    // p = t0 ^ t1
        "movzbl %b[s1], %k[i0]\n\t"
        "movzbl %h[s1], %k[i1]\n\t"
        "movzbl %b[s2], %k[s1]\n\t"
        "movzbl %h[s2], %k[s2]\n\t"
        "xor 4096(%[t],%[i0],8), %[acc]\n\t"  // q = acc ^ t2
        "mov 6144(%[t],%[i1],8), %[b]\n\t"
        "xor 8192(%[t],%[s1],8), %[b]\n\t"    // r = t3 ^ t4
        "movzbl %b[x], %k[i0]\n\t"
        "movzbl %h[x], %k[i1]\n\t"
        "xor 10240(%[t],%[s2],8), %[a]\n\t"   // p ^= t5
        "mov 14336(%[t],%[i0],8), %[s1]\n\t"
        "xor 12288(%[t],%[i1],8), %[s1]\n\t"  // u = t7 ^ t6
        "xor %[b], %[acc]\n\t"                // q ^= r
        "xor %[s1], %[a]\n\t"                 // p ^= u
        "xor %[a], %[acc]"                     // q ^ p
        : [x] "+Q"(x), [acc] "+r"(acc), [s1] "=&Q"(s1), [s2] "=&Q"(s2), [i0] "=&r"(i0), [i1] "=&R"(i1),
          [a] "=&r"(a), [b] "=&r"(b)
        : [t] "r"(kSpTables.table), "m"(kSpTables));
    return acc;
}
static_assert(sizeof(kSpTables.table[0]) == 2048, "the offsets in f_xor are multiples of one table");
#else
TALVERN_INLINE uint64_t f_xor(uint64_t x, uint64_t acc) { return f_xor_portable(x, acc); }
#endif

// One round, target ^= f(source, K), on halves in the dual form. The source comes in already keyed, and
// the round keys its own result for the next round: the next key is applied to the old target (known a
// round early) and goes into the XOR tree, so the next round's look-ups wait for no XOR after it.
TALVERN_INLINE uint64_t round(uint64_t& target, uint64_t x, uint64_t next) {
    const uint64_t out = f_xor(x, target ^ next);
    target = out ^ next;
    return out;
}

// The last round of a pass, with no next key.
TALVERN_INLINE void last_round(uint64_t& target, uint64_t x) { target = f_xor(x, target); }

// The sixteen rounds; the words never swap, their roles alternate. Decrypt takes K16 first.
template <bool Decrypt>
TALVERN_INLINE void rounds(uint32_t& l, uint32_t& r, const KeySchedule& ks) {
    constexpr auto k = [](int i) { return Decrypt ? 15 - i : i; };
    auto key = [&ks](int i) { return key_word(ks.round[i]); };
    uint64_t dl = dual(l), dr = dual(r);
    uint64_t x = dr ^ key(k(0));
    x = round(dl, x, key(k(1)));
    x = round(dr, x, key(k(2)));
    x = round(dl, x, key(k(3)));
    x = round(dr, x, key(k(4)));
    x = round(dl, x, key(k(5)));
    x = round(dr, x, key(k(6)));
    x = round(dl, x, key(k(7)));
    x = round(dr, x, key(k(8)));
    x = round(dl, x, key(k(9)));
    x = round(dr, x, key(k(10)));
    x = round(dl, x, key(k(11)));
    x = round(dr, x, key(k(12)));
    x = round(dl, x, key(k(13)));
    x = round(dr, x, key(k(14)));
    x = round(dl, x, key(k(15)));
    last_round(dr, x);
    l = single(dl);
    r = single(dr);
}

}  // namespace detail

}  // namespace talvern

#include "compose.h"  // DES and TDEA from the rounds above
