// The published DES tables of FIPS 46-3, in FIPS numbering (bit 1 is the most significant), and the
// combined S-box/P tables of the block transform, derived from them at compile time.
#pragma once

#include <stdint.h>

namespace talvern::tables {

// S-boxes S1..S8 (FIPS 46-3, "Primitive functions S1, ..., S8"), each as 4 rows of 16 columns.
inline constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3, 13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1, 13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Permutation P (FIPS 46-3): bit i of the output is bit kP[i-1] of the input.
inline constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Permuted Choice 1 (FIPS 46-3): bit i of CD is key bit kPC1[i-1].
inline constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Permuted Choice 2 (FIPS 46-3): bit b of K_r is bit kPC2[b-1] of the rotated CD.
inline constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                          23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                          41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                          44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Total left rotation of each half of CD before round r: the running sum of the FIPS 46-3 shifts
// 1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1.
inline constexpr uint8_t kShiftTotal[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

constexpr uint32_t rotl(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }
constexpr uint32_t rotr(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

// sp_entry(k, v): S-box k+1 on input v (row = first and sixth bit, column = the middle four), placed at
// bits 4k+1..4k+4, passed through P, then rotated left by 3 into the round layout.
constexpr uint32_t sp_entry(int k, unsigned v) {
    const unsigned row = ((v >> 4) & 2) | (v & 1);
    const unsigned column = (v >> 1) & 15;
    const uint32_t placed = uint32_t{kSBox[k][row * 16 + column]} << (28 - 4 * k);
    uint32_t permuted = 0;
    for (int i = 1; i <= 32; ++i) {
        if ((placed >> (32 - kP[i - 1])) & 1) permuted |= uint32_t{1} << (32 - i);
    }
    return rotl(permuted, 3);
}

// The table-driven rounds hold a half h (round layout) as one 64-bit word, h in the upper 32 bits and
// rotr(h, 4) in the lower: XORed with a round key as (even << 32 | odd), each of its eight bytes then
// carries one S-box input in its upper six bits: bytes 0-3 those of S-boxes 7, 5, 3, 1 (from the rotated
// copy), bytes 4-7 those of S-boxes 8, 6, 4, 2.
inline constexpr int kBoxOfByte[8] = {6, 4, 2, 0, 7, 5, 3, 1};

// The half in that form, and back.
constexpr uint64_t dual(uint32_t h) { return uint64_t{h} << 32 | rotr(h, 4); }
constexpr uint32_t single(uint64_t d) { return static_cast<uint32_t>(d >> 32); }

// SpTables: table[j][v] is the S-box/P output, in the dual form above, for byte j of the keyed word
// equal to v (its two low bits are not part of the S-box input and are ignored): a byte taken whole is
// the index, with no shift or mask. 8 tables x 256 entries x 8 bytes = 16 KB.
struct SpTables {
    alignas(64) uint64_t table[8][256];
};

constexpr SpTables make_sp_tables() {
    SpTables sp{};
    for (int j = 0; j < 8; ++j)
        for (unsigned v = 0; v < 256; ++v) sp.table[j][v] = dual(sp_entry(kBoxOfByte[j], v >> 2));
    return sp;
}

// SpTables32: the same outputs for 32-bit registers, in the round layout alone: table[j][v] is the
// entry of byte j for byte value v, as the upper half of SpTables' entry. The rounds there key a half as two
// words (the half, and the half rotated right by 4) and take each byte whole as the index, scaled by 4.
// 8 tables x 256 entries x 4 bytes = 8 KB, half the 64-bit tables' cache footprint.
struct SpTables32 {
    alignas(64) uint32_t table[8][256];
};

constexpr SpTables32 make_sp_tables32() {
    SpTables32 sp{};
    for (int j = 0; j < 8; ++j)
        for (unsigned v = 0; v < 256; ++v) sp.table[j][v] = sp_entry(kBoxOfByte[j], v >> 2);
    return sp;
}

// Bits set in x; compile-time only, and spelled out because not every compiler has a builtin for it.
constexpr int bit_count(uint32_t x) {
    int n = 0;
    for (; x != 0; x &= x - 1) ++n;
    return n;
}

// Every entry: each S-box's outputs use exactly four bits, the eight S-boxes' bits are disjoint and
// cover all 32, each S-box gives 16 distinct values with zero among them four times (once per row), and
// every entry of the byte-indexed tables is the dual form of its S-box output.
constexpr bool sp_tables_well_formed(const SpTables& sp) {
    uint32_t all = 0;
    for (int k = 0; k < 8; ++k) {
        uint32_t bits = 0;
        for (unsigned v = 0; v < 64; ++v) bits |= sp_entry(k, v);
        if (bit_count(bits) != 4 || (all & bits) != 0) return false;
        all |= bits;
        bool seen[16] = {};
        int zeros = 0;
        for (unsigned v = 0; v < 64; ++v) {
            const uint32_t e = sp_entry(k, v);
            if (e == 0) ++zeros;
            // Squeeze the four used bits of the entry into a 4-bit index.
            unsigned index = 0, slot = 0;
            for (int b = 0; b < 32; ++b)
                if ((bits >> b) & 1) index |= ((e >> b) & 1) << slot++;
            seen[index] = true;
        }
        for (bool s : seen)
            if (!s) return false;
        if (zeros != 4) return false;
    }
    for (int j = 0; j < 8; ++j)
        for (unsigned v = 0; v < 256; ++v) {
            const uint64_t e = sp.table[j][v];
            if (single(e) != sp_entry(kBoxOfByte[j], v >> 2) || static_cast<uint32_t>(e) != rotr(single(e), 4))
                return false;
        }
    return all == 0xffffffffu;
}

// Tables of the key schedule, derived from PC-1 and PC-2. A 56-bit CD string is held in a 64-bit word
// with CD bit p (FIPS numbering) at bit 56 - p: C in bits 55..28, D in bits 27..0. A round key is held
// as the 64-bit word odd << 32 | even, with each 6-bit group stored times 4 in its byte.

// The bit of the (odd << 32 | even) word that holds round-key bit b (1..48).
constexpr int round_key_bit(int b) {
    const int g = (b - 1) / 6 + 1;  // group, the key input of S-box g
    const int bit = 31 - 8 * ((g - 1) / 2) - (b - 1) % 6;
    return g % 2 == 1 ? 32 + bit : bit;
}

// kPc1Table[i][v]: the part of CD contributed by key byte i whose seven key bits (the byte without its
// parity bit, shifted right by 1) are v.
struct Pc1Table {
    uint64_t part[8][128];
};

constexpr Pc1Table make_pc1_table() {
    Pc1Table t{};
    for (int p = 1; p <= 56; ++p) {
        const int n = kPC1[p - 1];                  // key bit number, never a parity bit
        const int byte = (n - 1) / 8, weight = 6 - (n - 1) % 8;  // its place in byte >> 1
        for (unsigned v = 0; v < 128; ++v)
            if ((v >> weight) & 1) t.part[byte][v] |= uint64_t{1} << (56 - p);
    }
    return t;
}

// kPc2Table[h][j][v]: the part of a round key contributed by seven bits v of half h (0 = C, 1 = D) after
// its rotation, bits 7j..7j+6 counted from the half's last bit (CD bit 28 for C, 56 for D).
struct Pc2Table {
    uint64_t part[2][4][128];
};

constexpr Pc2Table make_pc2_table() {
    Pc2Table t{};
    for (int b = 1; b <= 48; ++b) {
        const int p = kPC2[b - 1];  // bit of the rotated CD
        const int h = p <= 28 ? 0 : 1;
        const int q = 28 * (h + 1) - p;  // place within the half, 0 = its last bit
        for (unsigned v = 0; v < 128; ++v)
            if ((v >> (q % 7)) & 1) t.part[h][q / 7][v] |= uint64_t{1} << round_key_bit(b);
    }
    return t;
}

}  // namespace talvern::tables
