// Textbook DES, written from the FIPS 46-3 tables and nothing else.
#include "reference_des.h"

namespace reference {
namespace {

using Bits = std::array<std::uint8_t, 64>;  // element i is bit i+1

// Entries count bits from 1, so crypt subtracts one before indexing: the first output bit is input
// bit 58, element 57. The same table is used in reverse for the final permutation.
constexpr int kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Widens 32 bits to 48 by letting neighbouring groups of six share their edge bits: group 1 reads
// bits 32, 1, 2, 3, 4, 5 and group 2 starts again at bit 4.
constexpr int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                        12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                        22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr int kPerm[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr int kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};
// The first 28 entries fill C and the last 28 fill D. No multiple of 8 appears, so the lowest bit
// of each key byte never reaches the round keys.
constexpr int kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Numbers the bits 1 to 56 across C and then D. The first 24 entries lie in C and the last 24 in
// D.
constexpr int kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, a full turn, so both halves are back at their starting position in
// round 16.
constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Bit 1 is the top bit of byte 0. Element 9, for example, comes from b[1] shifted right by 6.
Bits to_bits(const Block& b) {
    Bits bits{};
    for (int i = 0; i < 64; ++i) bits[i] = (b[i / 8] >> (7 - i % 8)) & 1;
    return bits;
}

// Inverse of to_bits. Elements must be 0 or 1, because a larger value would spill into
// neighbouring bits when it is shifted and ORed in.
Block from_bits(const Bits& bits) {
    Block b{};
    for (int i = 0; i < 64; ++i) b[i / 8] = static_cast<std::uint8_t>(b[i / 8] | bits[i] << (7 - i % 8));
    return b;
}

// The round keys as bit arrays, K1 first.
std::array<std::array<std::uint8_t, 48>, 16> key_bits(const Block& key) {
    const Bits k = to_bits(key);
    std::array<std::uint8_t, 28> c{}, d{};
    for (int i = 0; i < 28; ++i) {
        c[i] = k[kPC1[i] - 1];
        d[i] = k[kPC1[28 + i] - 1];
    }
    std::array<std::array<std::uint8_t, 48>, 16> ks{};
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < kShifts[r]; ++s) {  // rotate each half left by one, kShifts[r] times
            // Saved before the loop overwrites them, because the first bit of each half wraps
            // round to its end.
            const std::uint8_t c0 = c[0], d0 = d[0];
            for (int i = 0; i < 27; ++i) {
                c[i] = c[i + 1];
                d[i] = d[i + 1];
            }
            c[27] = c0;
            d[27] = d0;
        }
        // Entries up to 28 index C and the rest index D, so 29 means d[0] and 41 means d[12].
        for (int b = 0; b < 48; ++b) ks[r][b] = kPC2[b] <= 28 ? c[kPC2[b] - 1] : d[kPC2[b] - 29];
    }
    return ks;
}

// One routine serves both directions. A round changes one half by an XOR with a function of the
// other, so running the same steps with the round keys in reverse order undoes them.
Block crypt(const Block& key, const Block& in, bool decrypt) {
    const auto ks = key_bits(key);
    const Bits input = to_bits(in);
    Bits x{};
    for (int i = 0; i < 64; ++i) x[i] = input[kIP[i] - 1];
    std::array<std::uint8_t, 32> l{}, r{};
    for (int i = 0; i < 32; ++i) {
        l[i] = x[i];
        r[i] = x[32 + i];
    }
    for (int round = 0; round < 16; ++round) {
        const auto& k = ks[decrypt ? 15 - round : round];
        std::array<std::uint8_t, 48> e{};
        for (int i = 0; i < 48; ++i) e[i] = r[kE[i] - 1] ^ k[i];
        std::array<std::uint8_t, 32> s{};
        for (int box = 0; box < 8; ++box) {
            const std::uint8_t* g = &e[6 * box];
            // The outer two bits of the group choose the row and the inner four the column. In box
            // 0, the group 011011 gives row 1 and column 13, whose entry is 5, written out as
            // 0101.
            const int row = g[0] << 1 | g[5];
            const int column = g[1] << 3 | g[2] << 2 | g[3] << 1 | g[4];
            const int v = kS[box][row][column];
            for (int j = 0; j < 4; ++j) s[4 * box + j] = (v >> (3 - j)) & 1;
        }
        std::array<std::uint8_t, 32> f{};
        for (int i = 0; i < 32; ++i) f[i] = s[kPerm[i] - 1];
        // The next loop overwrites r, but the new left half must be the right half from before the
        // round.
        const auto old_r = r;
        for (int i = 0; i < 32; ++i) r[i] = l[i] ^ f[i];
        l = old_r;
    }
    // The halves are joined crosswise, undoing the exchange made by the last round. Without this,
    // reversing the round keys would not decrypt.
    Bits preoutput{};  // R16 L16
    for (int i = 0; i < 32; ++i) {
        preoutput[i] = r[i];
        preoutput[32 + i] = l[i];
    }
    Bits out{};  // IP^-1: the bit IP took from position p goes back there
    for (int i = 0; i < 64; ++i) out[kIP[i] - 1] = preoutput[i];
    return from_bits(out);
}

}  // namespace

std::array<std::uint64_t, 16> round_keys(const Block& key) {
    std::array<std::uint64_t, 16> out{};
    const auto ks = key_bits(key);
    // Shifting in from the right leaves the first bit of the round key at bit 47 and the top 16
    // bits of the word zero.
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 48; ++b) out[r] = out[r] << 1 | ks[r][b];
    return out;
}

std::array<PackedRoundKey, 16> packed_schedule(const Block& key) {
    // Running sums of kShifts. Each round therefore rotates the original halves once, where
    // key_bits keeps rotating the halves it has.
    constexpr int kShiftTotal[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
    const Bits k = to_bits(key);
    std::uint8_t cd[56];
    for (int i = 0; i < 56; ++i) cd[i] = k[kPC1[i] - 1];
    std::array<PackedRoundKey, 16> out{};
    for (int r = 0; r < 16; ++r) {
        const int s = kShiftTotal[r];
        std::uint8_t rotated[56];
        for (int p = 1; p <= 56; ++p) {
            // The wrap stays inside the half. With s = 15, position 20 takes position 7 (35 - 28)
            // and position 50 takes position 37 (65 - 28).
            const int limit = p <= 28 ? 28 : 56;
            rotated[p - 1] = cd[(p + s <= limit ? p + s : p + s - 28) - 1];
        }
        std::uint32_t group[8] = {};
        // Splits the 48 bits into eight groups with the first bit of a group worth 32. Bit 7 opens
        // the second group, group[1].
        for (int b = 1; b <= 48; ++b)
            if (rotated[kPC2[b - 1] - 1]) group[(b - 1) / 6] |= 1u << (5 - (b - 1) % 6);
        // The shift by 2 puts each group in the upper six bits of its byte, which is the group
        // times 4 and at most 252. The lowest two bits of each byte stay zero.
        out[r].odd = (group[0] << 24 | group[2] << 16 | group[4] << 8 | group[6]) << 2;
        out[r].even = (group[1] << 24 | group[3] << 16 | group[5] << 8 | group[7]) << 2;
    }
    return out;
}

int screen(const Block& key) {
    const Bits k = to_bits(key);
    auto kind = [&](int first) {  // 0 constant, 1 alternating, 2 neither
        bool constant = true, alternating = true;
        for (int i = 1; i < 28; ++i) {
            // Neighbours are compared in PC-1 order, 27 pairs for each half. No wrap-around pair
            // is needed: over an even length of 28, an alternating half also alternates across its
            // ends.
            const int a = k[kPC1[first + i - 1] - 1], b = k[kPC1[first + i] - 1];
            constant = constant && a == b;
            alternating = alternating && a != b;
        }
        return constant ? 0 : alternating ? 1 : 2;
    };
    const int c = kind(0), d = kind(28);
    if (c == 2 || d == 2) return 0;
    // Reached only when the structure fits. One byte with an even number of ones is enough to
    // return 0, so a key of zero bytes is not reported although both halves are constant.
    for (std::uint8_t byte : key) {
        int ones = 0;
        for (int i = 0; i < 8; ++i) ones += (byte >> i) & 1;
        if (ones % 2 == 0) return 0;
    }
    // Both kinds are 0 or 1 here, so a constant half paired with an alternating one gives 2.
    return c == 0 && d == 0 ? 1 : 2;
}

Block encrypt(const Block& key, const Block& in) { return crypt(key, in, false); }
Block decrypt(const Block& key, const Block& in) { return crypt(key, in, true); }

Block encrypt3(const Block& k1, const Block& k2, const Block& k3, const Block& in) {
    return encrypt(k3, decrypt(k2, encrypt(k1, in)));
}
// Undoes the stages of encrypt3 from the outside in, so k3 comes first and the middle stage
// encrypts.
Block decrypt3(const Block& k1, const Block& k2, const Block& k3, const Block& in) {
    return decrypt(k1, encrypt(k2, decrypt(k3, in)));
}

}  // namespace reference
