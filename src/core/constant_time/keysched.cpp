// Key preparation in constant time: screening against the DES weak and semi-weak keys (NIST SP 800-67)
// with no early exit, and the FIPS 46-3 key schedule as fixed bit permutations (groups of bits that move
// by the same distance, one shift and one mask each); nothing is looked up by key bits.
#include <stddef.h>

#include "core.h"

#include "tables.h"
#include "talvern.h"
#include "transform.h"
#include "words.h"

namespace talvern {
namespace {

// The four weak keys and the six pairs of semi-weak keys as NIST SP 800-67 lists them, parity bits
// included, each as two big-endian words (bytes 0-3, bytes 4-7).
constexpr int kWeakCount = 4;
constexpr uint32_t kWeakKeys[16][2] = {
    {0x01010101, 0x01010101}, {0xFEFEFEFE, 0xFEFEFEFE}, {0x1F1F1F1F, 0x0E0E0E0E}, {0xE0E0E0E0, 0xF1F1F1F1},  // weak
    {0x01FE01FE, 0x01FE01FE}, {0xFE01FE01, 0xFE01FE01}, {0x1FE01FE0, 0x0EF10EF1}, {0xE01FE01F, 0xF10EF10E},  // semi-weak
    {0x01E001E0, 0x01F101F1}, {0xE001E001, 0xF101F101}, {0x1FFE1FFE, 0x0EFE0EFE}, {0xFE1FFE1F, 0xFE0EFE0E},
    {0x011F011F, 0x010E010E}, {0x1F011F01, 0x0E010E01}, {0xE0FEE0FE, 0xF1FEF1FE}, {0xFEE0FEE0, 0xFEF1FEF1},
};

#if defined(TALVERN_CT_SSE2)
// The same keys as bytes, in key order, for the vector compare.
struct KeyBytes {
    alignas(16) unsigned char key[16][8];
};

constexpr KeyBytes make_key_bytes() {
    KeyBytes t{};
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 8; ++j)
            t.key[i][j] = static_cast<unsigned char>(kWeakKeys[i][j / 4] >> (24 - 8 * (j % 4)));
    return t;
}

constexpr KeyBytes kWeakKeyBytesTable = make_key_bytes();
constexpr const auto& kWeakKeyBytes = kWeakKeyBytesTable.key;
#endif

// A fixed selection of bits from one 32-bit word into another, as the masks of the bits (at their
// destination) that move left by d, for d = -31..31 (index d + 31).
struct Selection {
    uint32_t mask[63];
};

constexpr void add(Selection& s, int from, int to) { s.mask[to - from + 31] |= uint32_t{1} << to; }

// PC-1 from the key words (index 0 = bytes 0-3, 1 = bytes 4-7) to C and D, each 28 bits with its first
// bit at bit 27: pc1[h][w] takes the bits of half h that come from key word w.
struct Pc1 {
    Selection part[2][2];
};

constexpr Pc1 make_pc1() {
    Pc1 t{};
    for (int p = 1; p <= 56; ++p) {
        const int n = tables::kPC1[p - 1];  // key bit, 1 = most significant bit of byte 0
        const int h = p <= 28 ? 0 : 1;
        add(t.part[h][(n - 1) / 32], 31 - (n - 1) % 32, 28 * (h + 1) - p);
    }
    return t;
}

// PC-2 from the rotated C and D to the odd and even words of a RoundKey: pc2[h][0] gives the part of
// `odd` that comes from half h, pc2[h][1] the part of `even`.
struct Pc2 {
    Selection part[2][2];
};

constexpr Pc2 make_pc2() {
    Pc2 t{};
    for (int b = 1; b <= 48; ++b) {
        const int p = tables::kPC2[b - 1];
        const int h = p <= 28 ? 0 : 1;
        const int to = tables::round_key_bit(b);  // bit of odd << 32 | even
        add(t.part[h][to >= 32 ? 0 : 1], 28 * (h + 1) - p, to % 32);
    }
    return t;
}

constexpr Pc1 kPc1 = make_pc1();
constexpr Pc2 kPc2 = make_pc2();

// All the selections, named by their index in template arguments.
enum : int { kPc1C0, kPc1C1, kPc1D0, kPc1D1, kPc2COdd, kPc2CEven, kPc2DOdd, kPc2DEven };
constexpr Selection kSelections[8] = {kPc1.part[0][0], kPc1.part[0][1], kPc1.part[1][0], kPc1.part[1][1],
                                      kPc2.part[0][0], kPc2.part[0][1], kPc2.part[1][0], kPc2.part[1][1]};

template <int S, int D>
TALVERN_INLINE uint32_t select_part(uint32_t x) {
    constexpr uint32_t m = kSelections[S].mask[D + 31];
    if constexpr (m == 0)
        return 0;
    else if constexpr (D >= 0)
        return (x << D) & m;
    else
        return (x >> -D) & m;
}

template <int S, size_t... I>
TALVERN_INLINE uint32_t select_bits(uint32_t x, IndexSequence<I...>) {
    return (select_part<S, static_cast<int>(I) - 31>(x) | ...);
}

template <int S>
TALVERN_INLINE uint32_t select(uint32_t x) {
    return select_bits<S>(x, MakeIndexSequence<63>{});
}

// One 28-bit half rotated left by s (0 < s < 28).
template <int S>
TALVERN_INLINE uint32_t rotate28(uint32_t x) {
    return ((x << S) | (x >> (28 - S))) & 0x0fffffffu;
}

template <int R>
TALVERN_INLINE void round_key(uint32_t c, uint32_t d, RoundKey& k) {
    constexpr int s = tables::kShiftTotal[R];
    uint32_t rc = c, rd = d;
    if constexpr (s % 28 != 0) {
        rc = rotate28<s % 28>(c);
        rd = rotate28<s % 28>(d);
    }
    k.odd = select<kPc2COdd>(rc) | select<kPc2DOdd>(rd);
    k.even = select<kPc2CEven>(rc) | select<kPc2DEven>(rd);
}

template <size_t... R>
TALVERN_INLINE void round_keys(uint32_t c, uint32_t d, KeySchedule& schedule, IndexSequence<R...>) {
    (round_key<static_cast<int>(R)>(c, d, schedule.round[R]), ...);
}

}  // namespace

#if defined(TALVERN_CT_SSE2)

// All sixteen comparisons run whatever the key: the key against two table keys per register, 32 bits
// at a time, a key matching only where both its halves do; the matches of each kind ORed together and
// collected as byte-sign bits, turned into a 0/1 flag without a branch, and the result assembled from
// the flags with masks.
int32_t keycheck(const unsigned char key[8]) {
    const __m128i k = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(key)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key)));
    __m128i match[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    TALVERN_UNROLL
    for (int i = 0; i < 16; i += 2) {
        const __m128i halves = _mm_cmpeq_epi32(k, _mm_load_si128(reinterpret_cast<const __m128i*>(kWeakKeyBytes[i])));
        const __m128i whole = _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xb1));
        match[i < kWeakCount ? 0 : 1] = _mm_or_si128(match[i < kWeakCount ? 0 : 1], whole);  // i is public
    }
    uint32_t weak = static_cast<uint32_t>(_mm_movemask_epi8(match[0]));
    uint32_t semiweak = static_cast<uint32_t>(_mm_movemask_epi8(match[1]));
    weak = (weak | (0u - weak)) >> 31;  // 1 if any bit is set
    semiweak = (semiweak | (0u - semiweak)) >> 31;
    TALVERN_KEEP(weak);
    TALVERN_KEEP(semiweak);
    // A key is at most one of the two kinds.
    return static_cast<int32_t>(((0u - weak) & uint32_t{KEY_WEAK}) | ((0u - semiweak) & uint32_t{KEY_SEMIWEAK}) |
                                     uint32_t{KEY_OK});
}

#else

// All sixteen comparisons run whatever the key; each gives a 0/1 flag from the OR of the differences
// (zero only for equal keys), and the result is assembled from the flags with masks.
int32_t keycheck(const unsigned char key[8]) {
    const uint32_t hi = load_be(key), lo = load_be(key + 4);
    uint32_t weak = 0, semiweak = 0;
    TALVERN_UNROLL
    for (int i = 0; i < 16; ++i) {
        const uint32_t diff = (hi ^ kWeakKeys[i][0]) | (lo ^ kWeakKeys[i][1]);
        const uint32_t equal = ~(diff | (0u - diff)) >> 31;  // 1 only if diff is 0
        if (i < kWeakCount)  // i is the loop counter, not a secret
            weak |= equal;
        else
            semiweak |= equal;
    }
    TALVERN_KEEP(weak);
    TALVERN_KEEP(semiweak);
    // A key is at most one of the two kinds.
    return static_cast<int32_t>(((0u - weak) & uint32_t{KEY_WEAK}) | ((0u - semiweak) & uint32_t{KEY_SEMIWEAK}) |
                                     uint32_t{KEY_OK});
}

#endif

#if defined(TALVERN_CT_SSE2)

namespace {

// PC-1 takes whole bit columns of the key read as an 8 x 8 bit matrix (byte 0 the first row): C is
// columns 1, 2, 3 and half of column 4, each from byte 7 up to byte 0; D is columns 7, 6, 5 and the
// other half of column 4. A byte-sign mask (pmovmskb) collects one column at a time: bit i of the mask
// is the top bit of key byte i.
template <int Column>
TALVERN_INLINE uint32_t key_column(__m128i key) {
    return static_cast<uint32_t>(_mm_movemask_epi8(Column == 0 ? key : _mm_slli_epi64(key, Column))) & 0xffu;
}

// A selection applied to four 32-bit lanes at once: one shift and one mask for each group.
template <int S, int D>
TALVERN_INLINE __m128i select_part4(__m128i x) {
    constexpr uint32_t m = kSelections[S].mask[D + 31];
    if constexpr (m == 0)
        return _mm_setzero_si128();
    else if constexpr (D == 0)
        return _mm_and_si128(x, _mm_set1_epi32(static_cast<int>(m)));
    else if constexpr (D > 0)
        return _mm_and_si128(_mm_slli_epi32(x, D), _mm_set1_epi32(static_cast<int>(m)));
    else
        return _mm_and_si128(_mm_srli_epi32(x, -D), _mm_set1_epi32(static_cast<int>(m)));
}

TALVERN_INLINE void accumulate(__m128i& out, __m128i part) {
    out = _mm_or_si128(out, part);
    TALVERN_CT_BARRIER_X(out);
}

template <int S, size_t... I>
TALVERN_INLINE __m128i select_bits4(__m128i x, IndexSequence<I...>) {
    // The groups are accumulated one after another: left to itself the compiler computes all shifted
    // copies first and spills most of them to the stack.
    __m128i out = _mm_setzero_si128();
    (accumulate(out, select_part4<S, static_cast<int>(I) - 31>(x)), ...);
    return out;
}

template <int S>
TALVERN_INLINE __m128i select4(__m128i x) {
    return select_bits4<S>(x, MakeIndexSequence<63>{});
}

template <int R>
TALVERN_INLINE uint32_t rotated(uint32_t x) {
    constexpr int s = tables::kShiftTotal[R] % 28;
    if constexpr (s == 0)
        return x;
    else
        return rotate28<s>(x);
}

// Round keys 4Q+1 .. 4Q+4: the rotated halves of the four rounds in the lanes of two registers, PC-2
// for all four at once, and the (odd, even) pairs stored in round order.
template <int Q>
TALVERN_INLINE void four_round_keys(uint32_t c, uint32_t d, KeySchedule& schedule) {
    const __m128i cs = _mm_set_epi32(static_cast<int>(rotated<4 * Q + 3>(c)), static_cast<int>(rotated<4 * Q + 2>(c)),
                                     static_cast<int>(rotated<4 * Q + 1>(c)), static_cast<int>(rotated<4 * Q>(c)));
    const __m128i ds = _mm_set_epi32(static_cast<int>(rotated<4 * Q + 3>(d)), static_cast<int>(rotated<4 * Q + 2>(d)),
                                     static_cast<int>(rotated<4 * Q + 1>(d)), static_cast<int>(rotated<4 * Q>(d)));
    const __m128i odd = _mm_or_si128(select4<kPc2COdd>(cs), select4<kPc2DOdd>(ds));
    const __m128i even = _mm_or_si128(select4<kPc2CEven>(cs), select4<kPc2DEven>(ds));
    static_assert(sizeof(RoundKey) == 8 && offsetof(RoundKey, even) == 4);
    auto* out = reinterpret_cast<__m128i*>(&schedule.round[4 * Q]);
    _mm_storeu_si128(out, _mm_unpacklo_epi32(odd, even));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(odd, even));
}

}  // namespace

// FIPS 46-3 key schedule: PC-1 into C0 and D0, then for each round both halves rotated by the round's
// total shift and PC-2 straight into the (odd, even) packing, four rounds to an instruction. The
// parity bits (column 8) are never read.
void keysched(const unsigned char key[8], KeySchedule& schedule) {
    const __m128i k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key));
    const uint32_t m1 = key_column<0>(k), m2 = key_column<1>(k), m3 = key_column<2>(k), m4 = key_column<3>(k);
    const uint32_t m5 = key_column<4>(k), m6 = key_column<5>(k), m7 = key_column<6>(k);
    const uint32_t c = m1 << 20 | m2 << 12 | m3 << 4 | m4 >> 4;
    const uint32_t d = m7 << 20 | m6 << 12 | m5 << 4 | (m4 & 0xf);
    four_round_keys<0>(c, d, schedule);
    four_round_keys<1>(c, d, schedule);
    four_round_keys<2>(c, d, schedule);
    four_round_keys<3>(c, d, schedule);
}

#else

// FIPS 46-3 key schedule: PC-1 into C0 and D0, then for each round both halves rotated by the round's
// total shift and PC-2 straight into the (odd, even) packing. The parity bits are never read.
void keysched(const unsigned char key[8], KeySchedule& schedule) {
    const uint32_t k0 = load_be(key), k1 = load_be(key + 4);
    const uint32_t c = select<kPc1C0>(k0) | select<kPc1C1>(k1);
    const uint32_t d = select<kPc1D0>(k0) | select<kPc1D1>(k1);
    round_keys(c, d, schedule, MakeIndexSequence<16>{});
}

#endif

}  // namespace talvern
