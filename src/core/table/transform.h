// The DES transform (FIPS 46-3) on a block held as two 32-bit words, inline so that the exported
// operations compile to one straight run of code: the initial and final permutations as masked bit
// exchanges, sixteen written-out rounds over the byte-indexed S-box/P tables, no loop and no branch.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include "core.h"
#include "tables.h"
#include "frame.h"
#include "words.h"

namespace talvern {

// The combined S-box/P tables (tables.h) for the width of the host's registers, defined once in block.cpp.
#if UINTPTR_MAX > 0xffffffffu
extern const tables::SpTables kSpTables;
#else
extern const tables::SpTables32 kSpTables32;
#endif

namespace detail {

using tables::dual;
using tables::single;
using tables::rotl;

#if UINTPTR_MAX > 0xffffffffu  // 64-bit registers: a half in the dual form (tables.h), one word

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
// early, is the ninth input), and pinned (TALVERN_KEEP) so that the compiler keeps that grouping
// instead of a longer serial chain. This is the reference; x86-64 runs the same look-ups and tree
// written out in assembly below.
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
// f_xor_portable's look-ups and tree in the order they are best issued, with bytes 6 and 7 taken from a
// byte-swapped copy (bswap runs on the ALUs that do not shift, so only two shifts a round are left).
// Compilers keep the XOR tree of the C++ but not its extraction: they move the shifted copies through
// the few registers with a second byte (a, b, c, d; constraint Q) and issue more shifts (measured on
// Zen 3: 12.2-12.5 cycles a round from GCC's C++, 11.7-12.0 from this). Destinations of a second-byte
// read must be registers without a REX prefix (constraint R).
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

// The sixteen rounds on halves in the dual form; the words never swap, their roles alternate. Decrypt
// takes K16 first.
template <bool Decrypt>
TALVERN_INLINE void dual_rounds(uint64_t& dl, uint64_t& dr, const KeySchedule& ks) {
    constexpr auto k = [](int i) { return Decrypt ? 15 - i : i; };
    auto key = [&ks](int i) { return key_word(ks.round[i]); };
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
}

// Each half from the lower word, rotr(h, 4) turned back: the compiler merges that rotation with the
// final permutation's first one.
TALVERN_INLINE uint32_t undual(uint64_t d) { return rotl(static_cast<uint32_t>(d), 4); }

// The sixteen rounds on halves in the round layout.
template <bool Decrypt>
TALVERN_INLINE void rounds(uint32_t& l, uint32_t& r, const KeySchedule& ks) {
    uint64_t dl = dual(l), dr = dual(r);
    dual_rounds<Decrypt>(dl, dr, ks);
    l = undual(dl);
    r = undual(dr);
}

// TDEA's three passes (compose.h) with the halves kept in the dual form across the hand-overs between
// them, rather than taken back to 32 bits and doubled again: that took 3 dependent operations each time.
#define TALVERN_CORE_TDEA_PASSES
template <bool Decrypt>
TALVERN_INLINE void tdea_passes(uint32_t& l, uint32_t& r, const KeySchedule& k1, const KeySchedule& k2,
                                const KeySchedule& k3) {
    uint64_t dl = dual(l), dr = dual(r);
    dual_rounds<Decrypt>(dl, dr, Decrypt ? k3 : k1);
    dual_rounds<!Decrypt>(dr, dl, k2);
    dual_rounds<Decrypt>(dl, dr, Decrypt ? k1 : k3);
    l = undual(dl);
    r = undual(dr);
}

#else  // 32-bit registers, where a 64-bit word takes two: each half as one 32-bit word

using tables::rotr;

// The S-box/P output of table j for a byte, in the round layout.
TALVERN_INLINE uint32_t sp32(int j, uint32_t byte) { return kSpTables32.table[j][byte]; }

// A half keyed for the look-ups, as two words: b = half ^ even carries the inputs of S-boxes 8, 6, 4, 2
// in its bytes 0-3 (tables 4-7); y = half ^ rotl(odd, 4) carries those of S-boxes 7, 5, 3, 1 in the
// bytes of rotr(y, 4) (tables 0-3), each of which is one shift (a rotation for the last) and a mask away.
struct Keyed {
    uint32_t y;
    uint32_t b;
};

TALVERN_INLINE Keyed keyed(uint32_t half, const RoundKey& k) { return {half ^ rotl(k.odd, 4), half ^ k.even}; }

// The eight look-ups as three partial XORs that become ready one after another: e (bytes 0 and 1 of b,
// one operation each), r (bytes 2 and 3 of b), q (the four of y).
struct Lookups {
    uint32_t e, r, q;
};

TALVERN_INLINE Lookups lookups(Keyed k) {
    const uint32_t y = k.y, b = k.b;
    Lookups l{sp32(4, b & 0xff) ^ sp32(5, (b >> 8) & 0xff), sp32(6, (b >> 16) & 0xff) ^ sp32(7, b >> 24), 0};
    uint32_t q1 = sp32(0, (y >> 4) & 0xff) ^ sp32(1, (y >> 12) & 0xff);
    uint32_t q2 = sp32(2, (y >> 20) & 0xff) ^ sp32(3, rotl(y, 4) & 0xff);
    TALVERN_KEEP(q1);
    TALVERN_KEEP(q2);
    l.q = q1 ^ q2;
    TALVERN_KEEP(l.e);
    TALVERN_KEEP(l.r);
    TALVERN_KEEP(l.q);
    return l;
}

// One round, target ^= f(source, K), that also keys the new half for the next round: the next key is
// applied to the old target (known a round early) and folded into the XOR tree, once for each word.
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

#if (defined(__GNUC__) || defined(__clang__)) && defined(__i386__) && !defined(TALVERN_PORTABLE_ROUND)
// 32-bit x86: the sixteen rounds as one block of assembly, the C++ rounds below being the reference.
// Compilers spill the C++ round to the stack, as it needs more than the seven registers there are; this
// one keeps everything in them: the two halves and a copy of the source keyed and rotated (y), all three
// in registers with addressable second bytes (a, b, c, d), two index and partial-sum registers (t, u),
// the schedule's address, and in a shared object the tables' address. A Windows DLL, which is not
// position-independent on x86, addresses the tables absolutely and leaves that register to the compiler.
//
// A round, target ^= f(source, K): y = rotr(source, 4) ^ odd carries the inputs of S-boxes 7, 5, 3, 1 in
// its bytes 0-3; the source itself, XORed with even in place, carries those of S-boxes 8, 6, 4, 2, and is
// read a byte pair at a time, rotated by 16 twice and XORed with even again to give the source back. The
// source comes in keyed already, as source ^ rotl(odd, 4) (y is then one rotation away, and the source
// one XOR with rotl(odd, 4) ^ even), because the round before XORed rotl(odd, 4) into its target while
// its look-ups were loading. The eight look-ups go to three partial XORs (the target, t, and the last
// two in y), joined last: the chains take the look-ups as they arrive, about as fast as a tree.
#if defined(__PIC__)
#define TALVERN_SP32(j, index) #j "*1024(%[tables],%[" index "],4)"
#else
#define TALVERN_SP32(j, index) "%c[tables]+" #j "*1024(,%[" index "],4)"
#endif
// rotl(odd, 4) of a round key into a register.
#define TALVERN_ODD32(reg, key) "mov " key "(%[ks]), %[" reg "]\n\t" "rol $4, %[" reg "]\n\t"
// A round. The source comes in keyed as source ^ rotl(odd, 4), so that y is one rotation away; the
// target is given rotl(odd, 4) of the next round key (next) while the look-ups load, so that it leaves
// the round keyed the same way.
#define TALVERN_ROUND32(target, source, key, next)           \
    TALVERN_ODD32("u", key)                                   \
    "mov %[" source "], %[y]\n\t"                             \
    "ror $4, %[y]\n\t"                                        \
    "xor " key "+4(%[ks]), %[u]\n\t"                          \
    "xor %[u], %[" source "]\n\t"                             \
    next                                                      \
    "movzbl %b[" source "], %[t]\n\t"                         \
    "movzbl %h[" source "], %[u]\n\t"                         \
    "mov " TALVERN_SP32(4, "t") ", %[t]\n\t"                  \
    "xor " TALVERN_SP32(5, "u") ", %[t]\n\t"                  \
    "ror $16, %[" source "]\n\t"                              \
    "movzbl %b[" source "], %[u]\n\t"                         \
    "xor " TALVERN_SP32(6, "u") ", %[" target "]\n\t"         \
    "movzbl %h[" source "], %[u]\n\t"                         \
    "xor " TALVERN_SP32(7, "u") ", %[t]\n\t"                  \
    "ror $16, %[" source "]\n\t"                              \
    "xor " key "+4(%[ks]), %[" source "]\n\t"                 \
    "movzbl %b[y], %[u]\n\t"                                  \
    "xor " TALVERN_SP32(0, "u") ", %[" target "]\n\t"         \
    "movzbl %h[y], %[u]\n\t"                                  \
    "xor " TALVERN_SP32(1, "u") ", %[t]\n\t"                  \
    "shr $16, %[y]\n\t"                                       \
    "movzbl %b[y], %[u]\n\t"                                  \
    "movzbl %h[y], %[y]\n\t"                                  \
    "mov " TALVERN_SP32(3, "y") ", %[y]\n\t"                  \
    "xor " TALVERN_SP32(2, "u") ", %[y]\n\t"                  \
    "xor %[t], %[" target "]\n\t"                             \
    "xor %[y], %[" target "]\n\t"
#define TALVERN_NEXT32(target, key) TALVERN_ODD32("t", key) "xor %[t], %[" target "]\n\t"
// Sixteen rounds with the round keys at these offsets in the schedule, in the order taken.
#define TALVERN_ROUNDS32(k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, k15)                  \
    TALVERN_ODD32("u", k0) "xor %[u], %[r]\n\t"                                                                 \
    TALVERN_ROUND32("l", "r", k0, TALVERN_NEXT32("l", k1)) TALVERN_ROUND32("r", "l", k1, TALVERN_NEXT32("r", k2)) \
    TALVERN_ROUND32("l", "r", k2, TALVERN_NEXT32("l", k3)) TALVERN_ROUND32("r", "l", k3, TALVERN_NEXT32("r", k4)) \
    TALVERN_ROUND32("l", "r", k4, TALVERN_NEXT32("l", k5)) TALVERN_ROUND32("r", "l", k5, TALVERN_NEXT32("r", k6)) \
    TALVERN_ROUND32("l", "r", k6, TALVERN_NEXT32("l", k7)) TALVERN_ROUND32("r", "l", k7, TALVERN_NEXT32("r", k8)) \
    TALVERN_ROUND32("l", "r", k8, TALVERN_NEXT32("l", k9)) TALVERN_ROUND32("r", "l", k9, TALVERN_NEXT32("r", k10)) \
    TALVERN_ROUND32("l", "r", k10, TALVERN_NEXT32("l", k11))                                                     \
    TALVERN_ROUND32("r", "l", k11, TALVERN_NEXT32("r", k12))                                                     \
    TALVERN_ROUND32("l", "r", k12, TALVERN_NEXT32("l", k13))                                                     \
    TALVERN_ROUND32("r", "l", k13, TALVERN_NEXT32("r", k14))                                                     \
    TALVERN_ROUND32("l", "r", k14, TALVERN_NEXT32("l", k15)) TALVERN_ROUND32("r", "l", k15, "")
#if defined(__PIC__)
#define TALVERN_TABLES32_OPERAND [tables] "r"(kSpTables32.table)
#else
#define TALVERN_TABLES32_OPERAND [tables] "i"(kSpTables32.table)
#endif

static_assert(sizeof(kSpTables32.table[0]) == 1024, "the offsets of TALVERN_SP32 are multiples of one table");
static_assert(sizeof(RoundKey) == 8 && offsetof(RoundKey, even) == 4, "the key offsets of TALVERN_ROUND32");

template <bool Decrypt>
TALVERN_INLINE void rounds(uint32_t& l, uint32_t& r, const KeySchedule& ks) {
    uint32_t y, t, u;
    if constexpr (Decrypt) {
        __asm__(TALVERN_ROUNDS32("120", "112", "104", "96", "88", "80", "72", "64", "56", "48", "40", "32",
                                 "24", "16", "8", "0")
                : [l] "+Q"(l), [r] "+Q"(r), [y] "=&Q"(y), [t] "=&r"(t), [u] "=&r"(u)
                : [ks] "r"(&ks), TALVERN_TABLES32_OPERAND
                : "cc", "memory");
    } else {
        __asm__(TALVERN_ROUNDS32("0", "8", "16", "24", "32", "40", "48", "56", "64", "72", "80", "88", "96",
                                 "104", "112", "120")
                : [l] "+Q"(l), [r] "+Q"(r), [y] "=&Q"(y), [t] "=&r"(t), [u] "=&r"(u)
                : [ks] "r"(&ks), TALVERN_TABLES32_OPERAND
                : "cc", "memory");
    }
}
#else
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
#endif

#endif

}  // namespace detail

}  // namespace talvern

#include "compose.h"  // DES and TDEA from the rounds above

namespace talvern {

// What this core keeps in the key state beside the schedules: nothing.
struct CoreState {};

TALVERN_INLINE void prepare(CoreState&) {}

template <bool Decrypt>
TALVERN_INLINE Words des(Words in, const KeySchedule& ks, const CoreState&) {
    return des<Decrypt>(in, ks);
}

template <bool Decrypt>
TALVERN_INLINE Words tdea(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3,
                          const CoreState&) {
    return tdea<Decrypt>(in, k1, k2, k3);
}

}  // namespace talvern
