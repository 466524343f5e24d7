// The DES transform (FIPS 46-3) in constant time: no branch, no memory address and no variable-latency
// instruction depends on the key, the schedule or the data. The eight S-boxes of a round are evaluated
// at once as a multiplexer tree over 64 constant leaves; leaf v holds S1(v)..S8(v), one S-box per nibble,
// and each tree level selects between pairs of nodes nibble by nibble, with masks spread from one input
// bit of each S-box. Permutation P (with the rotation into the round layout) follows as eight fixed
// rotate-and-mask groups. On 64-bit hosts two nodes of the tree go through each instruction, elsewhere
// one. (An SSE2 form, four nodes to an instruction, measured slower on x86-64: its longer latencies and
// the moves between register files outweigh the width on this latency-bound chain; the key schedule,
// which has no such chain, uses SSE2.)
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core.h"
#include "frame.h"
#include "tables.h"
#include "words.h"

// SSE2 is part of every x86-64 processor. Its intrinsics header pulls in the C library's <stdlib.h>, which
// a Windows cross build without the SDK lacks; the plain 64-bit code serves there.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64)) && \
    (!defined(__has_include) || __has_include(<stdlib.h>))
#include <emmintrin.h>
#define TALVERN_CT_SSE2 1
#endif

// TALVERN_KEEP (frame.h) keeps the compiler from reasoning about a value: its content is not known to be
// a 0/1 or all-ones flag, so a mask stays a mask and is never turned into a branch or a conditional move.
// TALVERN_CT_BARRIER_X does the same for a vector register.
#if defined(__GNUC__) && defined(TALVERN_CT_SSE2)
#define TALVERN_CT_BARRIER_X(x) __asm__("" : "+x"(x))
#else
#define TALVERN_CT_BARRIER_X(x) (void)0
#endif

#if defined(__GNUC__)
#define TALVERN_UNROLL _Pragma("GCC unroll 32")
#else
#define TALVERN_UNROLL
#endif

namespace talvern {

// 0, 1, ..., N - 1 as a template parameter pack, for writing fixed sequences of steps out in full (the
// core includes no C++ library header: some targets have none).
template <size_t... I>
struct IndexSequence {};
template <size_t N, size_t... I>
struct MakeIndexSequenceOf : MakeIndexSequenceOf<N - 1, N - 1, I...> {};
template <size_t... I>
struct MakeIndexSequenceOf<0, I...> {
    using type = IndexSequence<I...>;
};
template <size_t N>
using MakeIndexSequence = typename MakeIndexSequenceOf<N>::type;

namespace detail {

using tables::rotl;
using tables::rotr;

// --- The S-box leaves ---------------------------------------------------------------------------------
//
// S-box k (0-7) owns nibble k of a word, counted from the most significant end, as in the S output of
// FIPS 46-3 before P. Inside its nibble the four output bits stand in the order kNibbleOrder[k]: bit m
// (0 = top) of the nibble holds output bit kNibbleOrder[k][m] (0 = the first, most significant, bit of
// the S-box value). These orders are chosen so that P followed by the rotation into the round layout
// moves the 32 bits by only eight distinct distances.
inline constexpr uint8_t kNibbleOrder[8][4] = {{0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 0, 2}, {1, 0, 3, 2},
                                                    {3, 2, 0, 1}, {1, 2, 3, 0}, {0, 1, 3, 2}, {2, 0, 1, 3}};

// S-box k on the six-bit input v (v's bit 5 is the first bit of the group), placed in its nibble.
constexpr uint32_t nibble(int k, unsigned v) {
    const unsigned row = ((v >> 4) & 2) | (v & 1), column = (v >> 1) & 15;
    const unsigned s = tables::kSBox[k][row * 16 + column];
    uint32_t w = 0;
    for (int m = 0; m < 4; ++m) w |= uint32_t{(s >> (3 - kNibbleOrder[k][m])) & 1u} << (31 - 4 * k - m);
    return w;
}

// The tree selects with input bit L of every S-box at level L (level 0 next to the leaves), so the leaf
// of input v sits at the index whose bit 5 - L is bit L of v: the six bits reversed.
constexpr unsigned reverse6(unsigned v) {
    unsigned r = 0;
    for (int i = 0; i < 6; ++i) r |= ((v >> i) & 1u) << (5 - i);
    return r;
}

// Leaves in tree order, and for level 0 the XOR of each leaf with its partner 32 places on.
struct Leaves {
    alignas(16) uint32_t leaf[64];
    alignas(16) uint32_t diff[32];
};

constexpr Leaves make_leaves() {
    Leaves t{};
    for (unsigned v = 0; v < 64; ++v)
        for (int k = 0; k < 8; ++k) t.leaf[reverse6(v)] |= nibble(k, v);
    for (int j = 0; j < 32; ++j) t.diff[j] = t.leaf[j] ^ t.leaf[j + 32];
    return t;
}

inline constexpr Leaves kLeaves = make_leaves();

// --- P ------------------------------------------------------------------------------------------------
//
// P of FIPS 46-3 and the left rotation by 3 of the round layout, from the nibble layout above: the bits
// that move by the same distance form one group, moved with one AND and one rotation.
struct Rotations {
    uint32_t mask[32];  // mask[d]: the source bits that rotate left by d
};

constexpr Rotations make_p_rotations() {
    Rotations r{};
    for (int t = 0; t < 32; ++t) {
        const int k = (31 - t) / 4, m = (31 - t) % 4;
        const int input = 4 * k + kNibbleOrder[k][m] + 1;  // FIPS number of the S output bit held at t
        int output = 0;                                    // its FIPS number after P
        for (int i = 0; i < 32; ++i)
            if (tables::kP[i] == input) output = i + 1;
        const int dest = (32 - output + 3) % 32;  // bit index, rotated left by 3 into the round layout
        r.mask[(dest - t + 32) % 32] |= uint32_t{1} << t;
    }
    return r;
}

inline constexpr Rotations kPRotations = make_p_rotations();

constexpr int group_count(const Rotations& r) {
    int n = 0;
    for (uint32_t m : r.mask) n += m != 0;
    return n;
}
static_assert(group_count(kPRotations) == 8, "the nibble orders were chosen for eight rotation groups");

template <int D>
TALVERN_INLINE constexpr uint32_t p_group(uint32_t x) {
    constexpr uint32_t m = kPRotations.mask[D];
    if constexpr (m == 0)
        return 0;
    else
        return rotl(x & m, D);
}

template <size_t... D>
TALVERN_INLINE constexpr uint32_t p_groups(uint32_t x, IndexSequence<D...>) {
    return (p_group<static_cast<int>(D)>(x) ^ ...);
}

// The S output (nibble layout) through P, rotated left by 3: the round layout of the table core.
TALVERN_INLINE constexpr uint32_t permute_p(uint32_t x) {
    return p_groups(x, MakeIndexSequence<32>{});
}

// --- The multiplexer tree -----------------------------------------------------------------------------
//
// The two words it starts from: `go` holds the inputs of S-boxes 1, 3, 5, 7 and `ge` those of S-boxes
// 2, 4, 6, 8, each group in the upper six bits of a byte, most significant byte first. The nibble
// layout puts S-box 2j+1 in the high and S-box 2j+2 in the low nibble of byte 3-j, so byte j of go feeds
// the high nibble of byte j and byte j of ge the low one.

// The selector of level i: every nibble all ones where its S-box's input bit i is set. A bit moved to
// position p (p = 0 or 4 in a byte) becomes 2^(p+4) - 2^p, four ones from p up; the runs never overlap,
// so the subtraction borrows across no run.
TALVERN_INLINE uint32_t selector(uint32_t go, uint32_t ge, int i) {
    const uint32_t u = (((go >> (2 + i)) & 0x01010101u) << 4) | ((ge >> (2 + i)) & 0x01010101u);
    return (u << 4) - u;
}

#if (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8) || defined(_WIN64)

// 64-bit hosts: the tree with two leaves to a word (the leaves 2j and 2j + 1 in tree order in the low
// and the high half), so that levels 0-4 take 16 + 8 + 4 + 2 + 1 word operations and level 5 picks a
// half. The selectors are made doubled: the three bits of a triple of the odd group stand at bits 4-6
// of a byte and those of the even group at bits 0-2, and a bit at p becomes 2^(p+4) - 2^p.
struct Pairs {
    uint64_t leaf[32];  // leaves 2j, 2j + 1 of the tree order
    uint64_t diff[16];  // word j XOR word j + 16: level 0 pairs them
};

constexpr Pairs make_pairs() {
    Pairs p{};
    for (int j = 0; j < 32; ++j) p.leaf[j] = kLeaves.leaf[2 * j] | uint64_t{kLeaves.leaf[2 * j + 1]} << 32;
    for (int j = 0; j < 16; ++j) p.diff[j] = p.leaf[j] ^ p.leaf[j + 16];
    return p;
}

inline constexpr Pairs kPairs = make_pairs();

// a where the selector is clear, b where it is set: two steps deep rather than the three of
// a ^ ((a ^ b) & s); the pins keep the compiler from folding it back into that form.
TALVERN_INLINE uint64_t pick(uint64_t a, uint64_t b, uint64_t s, uint64_t not_s) {
    uint64_t keep = a & not_s, take = b & s;
    TALVERN_KEEP(keep);
    TALVERN_KEEP(take);
    return keep | take;
}

// Node J of level L (word J of that level), built depth first so that few partial results are live at
// once. The leaves are read through a pointer the compiler cannot see through, so that they stay memory
// operands instead of becoming 64-bit immediates.
template <int L, int J>
TALVERN_INLINE uint64_t node(const Pairs& t, const uint64_t s[5], const uint64_t not_s[5]) {
    if constexpr (L == 0)
        return t.leaf[J] ^ (t.diff[J] & s[0]);
    else
        return pick(node<L - 1, J>(t, s, not_s), node<L - 1, J + (16 >> L)>(t, s, not_s), s[L], not_s[L]);
}

TALVERN_INLINE uint32_t sboxes(uint32_t go, uint32_t ge) {
    uint64_t low = ((go & 0x1c1c1c1cu) << 2) | ((ge & 0x1c1c1c1cu) >> 2);
    uint64_t high = ((go & 0xe0e0e0e0u) >> 1) | ((ge & 0xe0e0e0e0u) >> 5);
    low |= low << 32;
    high |= high << 32;
    uint64_t s[6], not_s[6];
    TALVERN_UNROLL
    for (int i = 0; i < 6; ++i) {
        const uint64_t u = ((i < 3 ? low >> i : high >> (i - 3))) & 0x1111111111111111u;
        s[i] = (u << 4) - u;
        TALVERN_KEEP(s[i]);
        not_s[i] = ~s[i];
    }
    const Pairs* t = &kPairs;
    TALVERN_KEEP(t);
    // Tree order: level L selects with bit L of every group; word j holds tree indices 2j and 2j + 1.
    const uint64_t x = node<4, 0>(*t, s, not_s);
    const uint32_t lo = static_cast<uint32_t>(x), hi = static_cast<uint32_t>(x >> 32);
    return static_cast<uint32_t>(pick(lo, hi, s[5], not_s[5]));
}

#else

// All eight S-boxes on 32-bit words: 32 nodes at level 0 from the constant leaves, then 16, 8, 4, 2, 1.
TALVERN_INLINE uint32_t sboxes(uint32_t go, uint32_t ge) {
    uint32_t s[6];
    TALVERN_UNROLL
    for (int i = 0; i < 6; ++i) {
        s[i] = selector(go, ge, i);
        TALVERN_KEEP(s[i]);
    }
    uint32_t x[32];
    TALVERN_UNROLL
    for (int j = 0; j < 32; ++j) x[j] = kLeaves.leaf[j] ^ (kLeaves.diff[j] & s[0]);
    TALVERN_UNROLL
    for (int level = 1; level < 6; ++level) {
        const int half = 32 >> level;
        TALVERN_UNROLL
        for (int j = 0; j < half; ++j) x[j] ^= (x[j] ^ x[j + half]) & s[level];
    }
    return x[0];
}

#endif

// f(R, K) of FIPS 46-3 on a half in the round layout (rotated left by 3), K as the schedule packs it.
// Rotated right by 4, the half carries the E groups of S-boxes 1, 3, 5, 7 in the upper six bits of its
// bytes; unrotated, those of 2, 4, 6, 8.
TALVERN_INLINE uint32_t feistel(uint32_t half, const RoundKey& k) {
    return permute_p(sboxes(rotr(half, 4) ^ k.odd, half ^ k.even));
}

// The sixteen rounds; the words never swap, their roles alternate. Decrypt takes K16 first.
template <bool Decrypt>
TALVERN_INLINE void rounds(uint32_t& l, uint32_t& r, const KeySchedule& ks) {
    TALVERN_UNROLL
    for (int i = 0; i < 16; i += 2) {
        l ^= feistel(r, ks.round[Decrypt ? 15 - i : i]);
        r ^= feistel(l, ks.round[Decrypt ? 14 - i : i + 1]);
    }
}

}  // namespace detail

}  // namespace talvern

#include "compose.h"  // DES and TDEA from the rounds above
#include "paths.h"

namespace talvern {

// What this core keeps in the key state beside the schedules: the rounds set-up picked (paths.h; 0, the
// general-register rounds, at load) and the processor's answer, which choose_path caches there.
struct CoreState {
    uint32_t path;
    uint32_t processor;
};

// Called by every set-up call, after the schedules are written.
TALVERN_INLINE void prepare(CoreState& state) { state.path = ct::choose_path(state.processor); }

// DES and TDEA on the recorded path: a shuffle path out of line where one was recorded, else the
// general-register rounds above, inline. The path is no secret: it depends on the processor alone.
template <bool Decrypt>
TALVERN_INLINE Words des(Words in, const KeySchedule& ks, const CoreState& state) {
#if defined(TALVERN_CT_AVX512)
    if (state.path == ct::kAvx512) return Decrypt ? ct::des_decrypt_avx512(in, ks) : ct::des_encrypt_avx512(in, ks);
#endif
#if defined(TALVERN_CT_SHUFFLE)
    if (state.path == ct::kAvx2) return Decrypt ? ct::des_decrypt_avx2(in, ks) : ct::des_encrypt_avx2(in, ks);
    if (state.path == ct::kAvx) return Decrypt ? ct::des_decrypt_avx(in, ks) : ct::des_encrypt_avx(in, ks);
    if (state.path == ct::kSsse3) return Decrypt ? ct::des_decrypt_ssse3(in, ks) : ct::des_encrypt_ssse3(in, ks);
#else
    (void)state;
#endif
    return des<Decrypt>(in, ks);
}

template <bool Decrypt>
TALVERN_INLINE Words tdea(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3,
                          const CoreState& state) {
#if defined(TALVERN_CT_AVX512)
    if (state.path == ct::kAvx512)
        return Decrypt ? ct::tdea_decrypt_avx512(in, k1, k2, k3) : ct::tdea_encrypt_avx512(in, k1, k2, k3);
#endif
#if defined(TALVERN_CT_SHUFFLE)
    if (state.path == ct::kAvx2)
        return Decrypt ? ct::tdea_decrypt_avx2(in, k1, k2, k3) : ct::tdea_encrypt_avx2(in, k1, k2, k3);
    if (state.path == ct::kAvx)
        return Decrypt ? ct::tdea_decrypt_avx(in, k1, k2, k3) : ct::tdea_encrypt_avx(in, k1, k2, k3);
    if (state.path == ct::kSsse3)
        return Decrypt ? ct::tdea_decrypt_ssse3(in, k1, k2, k3) : ct::tdea_encrypt_ssse3(in, k1, k2, k3);
#else
    (void)state;
#endif
    return tdea<Decrypt>(in, k1, k2, k3);
}

}  // namespace talvern
