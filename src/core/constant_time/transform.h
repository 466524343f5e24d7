// The DES transform (FIPS 46-3) in constant time: no branch, no memory address and no variable-latency
// instruction depends on the key, the schedule or the data. The eight S-boxes of a round are evaluated
// at once as a multiplexer tree over 64 constant leaves; leaf v holds S1(v)..S8(v), one S-box per nibble,
// and each tree level selects between pairs of nodes nibble by nibble, with masks spread from one input
// bit of each S-box. Permutation P (with the rotation into the round layout) follows as eight fixed
// rotate-and-mask groups. On x86-64 (SSE2 is part of the architecture) four nodes of the tree go through
// each instruction; elsewhere the same tree runs on 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core.h"
#include "tables.h"
#include "words.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define TALVERN_CT_SSE2 1
#endif

// Keeps the compiler from reasoning about a value: its content is not known to be a 0/1 or all-ones
// flag, so a mask stays a mask and is never turned into a branch or a conditional move.
#if defined(__GNUC__)
#define TALVERN_CT_BARRIER(x) __asm__("" : "+r"(x))
#else
#define TALVERN_CT_BARRIER(x) (void)0
#endif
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
inline constexpr std::uint8_t kNibbleOrder[8][4] = {{0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 0, 2}, {1, 0, 3, 2},
                                                    {3, 2, 0, 1}, {1, 2, 3, 0}, {0, 1, 3, 2}, {2, 0, 1, 3}};

// S-box k on the six-bit input v (v's bit 5 is the first bit of the group), placed in its nibble.
constexpr std::uint32_t nibble(int k, unsigned v) {
    const unsigned row = ((v >> 4) & 2) | (v & 1), column = (v >> 1) & 15;
    const unsigned s = tables::kSBox[k][row * 16 + column];
    std::uint32_t w = 0;
    for (int m = 0; m < 4; ++m) w |= std::uint32_t{(s >> (3 - kNibbleOrder[k][m])) & 1u} << (31 - 4 * k - m);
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
    alignas(16) std::uint32_t leaf[64];
    alignas(16) std::uint32_t diff[32];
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
    std::uint32_t mask[32];  // mask[d]: the source bits that rotate left by d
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
        r.mask[(dest - t + 32) % 32] |= std::uint32_t{1} << t;
    }
    return r;
}

inline constexpr Rotations kPRotations = make_p_rotations();

constexpr int group_count(const Rotations& r) {
    int n = 0;
    for (std::uint32_t m : r.mask) n += m != 0;
    return n;
}
static_assert(group_count(kPRotations) == 8, "the nibble orders were chosen for eight rotation groups");

template <int D>
TALVERN_INLINE constexpr std::uint32_t p_group(std::uint32_t x) {
    constexpr std::uint32_t m = kPRotations.mask[D];
    if constexpr (m == 0)
        return 0;
    else
        return rotl(x & m, D);
}

template <std::size_t... D>
TALVERN_INLINE constexpr std::uint32_t p_groups(std::uint32_t x, std::index_sequence<D...>) {
    return (p_group<static_cast<int>(D)>(x) ^ ...);
}

// The S output (nibble layout) through P, rotated left by 3: the round layout of the table core.
TALVERN_INLINE constexpr std::uint32_t permute_p(std::uint32_t x) {
    return p_groups(x, std::make_index_sequence<32>{});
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
TALVERN_INLINE std::uint32_t selector(std::uint32_t go, std::uint32_t ge, int i) {
    const std::uint32_t u = (((go >> (2 + i)) & 0x01010101u) << 4) | ((ge >> (2 + i)) & 0x01010101u);
    return (u << 4) - u;
}

#if defined(TALVERN_CT_SSE2)

// x86-64: the eight S-boxes as a sum of products in SSE2, then a short multiplexer tree in 64-bit
// registers. Each input group splits into its low three bits a (bits 2-4 of its byte) and its high
// three bits b (bits 5-7). Byte compares give the minterms [high triple = b] of every group, spread
// to the S-box's nibble, for b in the lanes of two registers; broadcast one by one they select
//   Y_a = OR over b of ( leaf(8b + a) AND [high triple = b] )
// for all eight a at once (a in the lanes of two registers). The low triple then picks one Y_a per
// nibble with three tree levels in general registers, whose selectors are ready long before the Y_a.
struct Products {
    alignas(16) std::uint32_t leaf[8][2][4];  // [b][h][lane]: the leaf of input 8b + 4h + lane
    alignas(16) std::uint32_t high[2][4];     // [h][lane]: (4h + lane) << 5 in every byte
};

constexpr Products make_products() {
    Products p{};
    for (unsigned b = 0; b < 8; ++b)
        for (unsigned h = 0; h < 2; ++h)
            for (unsigned l = 0; l < 4; ++l)
                for (int k = 0; k < 8; ++k) p.leaf[b][h][l] |= nibble(k, 8 * b + 4 * h + l);
    for (unsigned h = 0; h < 2; ++h)
        for (unsigned l = 0; l < 4; ++l) p.high[h][l] = ((4 * h + l) << 5) * 0x01010101u;
    return p;
}

inline constexpr Products kProducts = make_products();

TALVERN_INLINE __m128i load4(const std::uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// Minterm masks [high triple = 4h + lane] of every S-box: byte compares on the odd and the even
// groups, the high nibbles taken from the odd ones and the low nibbles from the even ones.
TALVERN_INLINE __m128i minterms(__m128i odd, __m128i even, int h) {
    const __m128i v = load4(kProducts.high[h]), low = _mm_set1_epi32(0x0f0f0f0f);
    return _mm_or_si128(_mm_andnot_si128(low, _mm_cmpeq_epi8(odd, v)), _mm_and_si128(low, _mm_cmpeq_epi8(even, v)));
}

template <int B>
TALVERN_INLINE __m128i lane(__m128i x) {
    return _mm_shuffle_epi32(x, (B % 4) * 0x55);
}

// a where the selector is clear, b where it is set; the two halves are pinned so that the compiler
// keeps the select two steps deep instead of folding it into ((a ^ b) & s) ^ a.
TALVERN_INLINE std::uint64_t pick(std::uint64_t a, std::uint64_t b, std::uint64_t s, std::uint64_t not_s) {
    std::uint64_t x = a & not_s, y = b & s;
    TALVERN_CT_BARRIER(x);
    TALVERN_CT_BARRIER(y);
    return x | y;
}

TALVERN_INLINE std::uint32_t sboxes(std::uint32_t go, std::uint32_t ge) {
    const __m128i o = _mm_set1_epi32(static_cast<int>(go & 0xe0e0e0e0u));
    const __m128i e = _mm_set1_epi32(static_cast<int>(ge & 0xe0e0e0e0u));
    const __m128i m0 = minterms(o, e, 0), m1 = minterms(o, e, 1);
    const __m128i mb[8] = {lane<0>(m0), lane<1>(m0), lane<2>(m0), lane<3>(m0),
                           lane<4>(m1), lane<5>(m1), lane<6>(m1), lane<7>(m1)};
    __m128i y[2];
    TALVERN_UNROLL
    for (int h = 0; h < 2; ++h) {
        __m128i t[8];
        TALVERN_UNROLL
        for (int b = 0; b < 8; ++b) t[b] = _mm_and_si128(mb[b], load4(kProducts.leaf[b][h]));
        y[h] = _mm_or_si128(_mm_or_si128(_mm_or_si128(t[0], t[1]), _mm_or_si128(t[2], t[3])),
                            _mm_or_si128(_mm_or_si128(t[4], t[5]), _mm_or_si128(t[6], t[7])));
    }
    // Y_a for a = 2j, 2j + 1 in the low and high half of one 64-bit word.
    const std::uint64_t y01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(y[0]));
    const std::uint64_t y23 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(y[0], y[0])));
    const std::uint64_t y45 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(y[1]));
    const std::uint64_t y67 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(y[1], y[1])));
    // Selectors of the low triple: its three bits of the odd group at bits 4-6 of each byte, of the even
    // group at bits 0-2, doubled to both halves of a 64-bit word; bit i of each then becomes a nibble of
    // ones (2^(p+4) - 2^p, as in selector()).
    std::uint64_t z = ((go & 0x1c1c1c1cu) << 2) | ((ge & 0x1c1c1c1cu) >> 2);
    z |= z << 32;
    const std::uint64_t u0 = z & 0x1111111111111111u, u1 = (z >> 1) & 0x1111111111111111u, u2 = (z >> 2) & 0x1111111111111111u;
    std::uint64_t s0 = (u0 << 4) - u0, s1 = (u1 << 4) - u1, s2 = (u2 << 4) - u2;
    TALVERN_CT_BARRIER(s0);
    TALVERN_CT_BARRIER(s1);
    TALVERN_CT_BARRIER(s2);
    const std::uint64_t w = pick(pick(y01, y45, s2, ~s2), pick(y23, y67, s2, ~s2), s1, ~s1);
    return static_cast<std::uint32_t>(pick(w, w >> 32, s0, ~s0));  // s0 is doubled too; the low half counts
}

#else

// All eight S-boxes on 32-bit words: 32 nodes at level 0 from the constant leaves, then 16, 8, 4, 2, 1.
TALVERN_INLINE std::uint32_t sboxes(std::uint32_t go, std::uint32_t ge) {
    std::uint32_t s[6];
    TALVERN_UNROLL
    for (int i = 0; i < 6; ++i) {
        s[i] = selector(go, ge, i);
        TALVERN_CT_BARRIER(s[i]);
    }
    std::uint32_t x[32];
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
TALVERN_INLINE std::uint32_t feistel(std::uint32_t half, const RoundKey& k) {
    return permute_p(sboxes(rotr(half, 4) ^ k.odd, half ^ k.even));
}

// --- Initial and final permutations: fixed masks and shifts, as in the table core -----------------------

// Swaps the bits of b selected by m with the bits of a that stand n places higher.
TALVERN_INLINE void exchange(std::uint32_t& a, std::uint32_t& b, int n, std::uint32_t m) {
    const std::uint32_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// IP, leaving L0 and R0 each rotated left by 3 (the round layout).
TALVERN_INLINE void initial_permutation(std::uint32_t& l, std::uint32_t& r) {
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
TALVERN_INLINE void final_permutation(std::uint32_t& l, std::uint32_t& r) {
    l = rotr(l, 2);
    r = rotr(r, 3);
    exchange(l, r, 0, 0xaaaaaaaa);
    l = rotr(l, 1);
    exchange(l, r, 8, 0x00ff00ff);
    exchange(l, r, 2, 0x33333333);
    exchange(r, l, 16, 0x0000ffff);
    exchange(r, l, 4, 0x0f0f0f0f);
}

// The sixteen rounds; the words never swap, their roles alternate. Decrypt takes K16 first.
template <bool Decrypt>
TALVERN_INLINE void rounds(std::uint32_t& l, std::uint32_t& r, const KeySchedule& ks) {
    TALVERN_UNROLL
    for (int i = 0; i < 16; i += 2) {
        l ^= feistel(r, ks.round[Decrypt ? 15 - i : i]);
        r ^= feistel(l, ks.round[Decrypt ? 14 - i : i + 1]);
    }
}

}  // namespace detail

// DES encipherment (Decrypt = false) or decipherment of one block under one schedule.
template <bool Decrypt>
TALVERN_INLINE Words des(Words in, const KeySchedule& ks) {
    std::uint32_t l = in.left, r = in.right;
    detail::initial_permutation(l, r);
    detail::rounds<Decrypt>(l, r, ks);
    detail::final_permutation(l, r);
    return {r, l};  // the pre-output block is R16 L16
}

// TDEA (NIST SP 800-67): encryption E_k3(D_k2(E_k1(x))), decryption D_k1(E_k2(D_k3(x))). The final
// permutation of one stage and the initial permutation of the next cancel, so they are left out.
template <bool Decrypt>
TALVERN_INLINE Words tdea(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3) {
    std::uint32_t l = in.left, r = in.right;
    detail::initial_permutation(l, r);
    detail::rounds<Decrypt>(l, r, Decrypt ? k3 : k1);
    detail::rounds<!Decrypt>(r, l, k2);
    detail::rounds<Decrypt>(l, r, Decrypt ? k1 : k3);
    detail::final_permutation(l, r);
    return {r, l};
}

}  // namespace talvern
