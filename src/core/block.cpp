// The DES block transform (FIPS 46-3) on two 32-bit words: the initial and final permutations as
// masked bit exchanges, sixteen written-out rounds over combined S-box/P tables, no loop, no branch.
#include "core.h"

#include "tables.h"

namespace talvern {
namespace {

using tables::rotl;
using tables::rotr;

constexpr tables::SpTables kSp = tables::make_sp_tables();

// Hand-worked anchors. Table 1 entry 0: S1(row 0, column 0) = 14 sits at bits 1-3 (0xe0000000);
// P carries bits 1, 2, 3 to bits 9, 17, 23 (0x00808200); rotated left by 3 that is 0x04041000.
// Telling entries of each table: entries 0, 1, 32 and 63, and the OR of all 64.
struct Anchor {
    std::uint32_t e0, e1, e32, e63, all;
};
constexpr Anchor kAnchors[8] = {
    {0x04041000, 0x00000000, 0x00040000, 0x04040010, 0x04041010},
    {0x00420082, 0x00020002, 0x00000000, 0x00420000, 0x00420082},
    {0x00000820, 0x20080800, 0x20080800, 0x00080800, 0x20080820},
    {0x02008004, 0x00008204, 0x02000200, 0x02008200, 0x02008204},
    {0x00000400, 0x08200400, 0x00200000, 0x00000401, 0x08200401},
    {0x80000040, 0x81000000, 0x80010000, 0x80010040, 0x81010040},
    {0x00800000, 0x10800008, 0x10000000, 0x00800008, 0x10802008},
    {0x40004100, 0x00004000, 0x00104100, 0x40104000, 0x40104100},
};
constexpr bool anchors_hold() {
    for (int k = 0; k < 8; ++k) {
        const auto& t = kSp.table[k];
        std::uint32_t all = 0;
        for (std::uint32_t e : t) all |= e;
        const Anchor& a = kAnchors[k];
        if (t[0] != a.e0 || t[1] != a.e1 || t[32] != a.e32 || t[63] != a.e63 || all != a.all) return false;
    }
    return true;
}
static_assert(kSp.table[0][0] == 0x04041000);
static_assert(anchors_hold());
static_assert(tables::sp_tables_well_formed(kSp));

inline std::uint32_t load_be(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void store_be(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Swaps the bits of b selected by m with the bits of a that stand n places higher.
inline void exchange(std::uint32_t& a, std::uint32_t& b, int n, std::uint32_t m) {
    const std::uint32_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// IP, leaving L0 and R0 each rotated left by 3 (the round layout).
inline void initial_permutation(std::uint32_t& l, std::uint32_t& r) {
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
inline void final_permutation(std::uint32_t& l, std::uint32_t& r) {
    l = rotr(l, 2);
    r = rotr(r, 3);
    exchange(l, r, 0, 0xaaaaaaaa);
    l = rotr(l, 1);
    exchange(l, r, 8, 0x00ff00ff);
    exchange(l, r, 2, 0x33333333);
    exchange(r, l, 16, 0x0000ffff);
    exchange(r, l, 4, 0x0f0f0f0f);
}

// One round: target ^= P(S(E(source) ^ K)). Rotated right by 4, the source's bytes carry the E groups
// of S-boxes 1, 3, 5, 7 in their upper six bits; unrotated, those of S-boxes 2, 4, 6, 8.
inline void round(std::uint32_t& target, std::uint32_t source, const RoundKey& k) {
    const std::uint32_t a = (rotr(source, 4) ^ k.odd) & 0xfcfcfcfc;
    const std::uint32_t b = (source ^ k.even) & 0xfcfcfcfc;
    const auto& t = kSp.table;
    target ^= ((t[0][a >> 26] ^ t[2][(a >> 18) & 0x3f]) ^ (t[4][(a >> 10) & 0x3f] ^ t[6][(a >> 2) & 0x3f])) ^
              ((t[1][b >> 26] ^ t[3][(b >> 18) & 0x3f]) ^ (t[5][(b >> 10) & 0x3f] ^ t[7][(b >> 2) & 0x3f]));
}

// The sixteen rounds; the words never swap, their roles alternate. Decrypt takes K16 first.
template <bool Decrypt>
inline void rounds(std::uint32_t& l, std::uint32_t& r, const KeySchedule& ks) {
    constexpr auto k = [](int i) { return Decrypt ? 15 - i : i; };
    round(l, r, ks.round[k(0)]);
    round(r, l, ks.round[k(1)]);
    round(l, r, ks.round[k(2)]);
    round(r, l, ks.round[k(3)]);
    round(l, r, ks.round[k(4)]);
    round(r, l, ks.round[k(5)]);
    round(l, r, ks.round[k(6)]);
    round(r, l, ks.round[k(7)]);
    round(l, r, ks.round[k(8)]);
    round(r, l, ks.round[k(9)]);
    round(l, r, ks.round[k(10)]);
    round(r, l, ks.round[k(11)]);
    round(l, r, ks.round[k(12)]);
    round(r, l, ks.round[k(13)]);
    round(l, r, ks.round[k(14)]);
    round(r, l, ks.round[k(15)]);
}

template <bool Decrypt>
inline void transform(const unsigned char in[8], unsigned char out[8], const KeySchedule& ks) {
    std::uint32_t l = load_be(in);
    std::uint32_t r = load_be(in + 4);
    initial_permutation(l, r);
    rounds<Decrypt>(l, r, ks);
    final_permutation(l, r);
    store_be(out, r);  // the pre-output block is R16 L16
    store_be(out + 4, l);
}

}  // namespace

void blockencode(const unsigned char in[8], unsigned char out[8], const KeySchedule& schedule) {
    transform<false>(in, out, schedule);
}

void blockdecode(const unsigned char in[8], unsigned char out[8], const KeySchedule& schedule) {
    transform<true>(in, out, schedule);
}

}  // namespace talvern
