// The S-boxes of DES (FIPS 46-3) as byte shuffles, for x86 processors with SSSE3 or AVX2 (and the SSSE3
// rounds VEX-encoded for those with AVX but not AVX2).
//
// Each of 32 byte lanes makes one bit of f(R, K) = P(S(E(R) ^ K)), and the lanes stand in the order of
// those bits, so that one byte-sign mask (pmovmskb) returns f ready to XOR into the other half. A lane
// receives the six-bit input v of its S-box (a shuffle copies it from the eight inputs made in general
// registers) and needs one bit of a 64-entry function of v. A shuffle (pshufb) is a 16-entry byte table
// indexed by the low four bits of each lane, giving zero where bit 7 of the index is set: a byte table
// holds eight such 16-entry bit columns, so the 32 lanes x 64 entries take eight 32-byte tables, the
// fewest possible. The two high bits s of v pick one of four 16-entry columns T0..T3; the tables hold
// D0 = T0, D1 = T0 ^ T1, D2 = T1 ^ T2, D3 = T2 ^ T3, and lookup j is indexed with v - 16j, whose bit 7
// is set (the lookup gives zero) exactly when s < j, so the XOR of the four lookups is T_s. Half the lanes
// read their bit from tables A, half from tables B, each lane at its own bit; a mask per group and one
// byte compare turn the lane's bit into the sign bit.
//
// Constant time: the shuffle indices are secret, the tables are constants held in registers or read at
// fixed addresses; no branch, address or variable-latency instruction depends on key or data.
//
// On x86-64 processors with AVX-512 BITALG the S-boxes run as bit shuffles instead (vpshufbitqmb: each
// byte lane picks, by its low six bits, one bit of a 64-bit truth table), and the result comes out
// already expanded for the next round; see sboxes_avx512 below.
//
// Layout: the rounds keep each half rotated left by 1 from FIPS order (the round layout of frame.h
// rotated right by 2). Then the E groups of S-boxes 2, 4, 6, 8 stand in bits 0-5 of bytes 3, 2, 1, 0 and,
// after a right rotation by 4, those of S-boxes 1, 3, 5, 7 too: a rotation, two XORs with the round key
// and one mask make all eight S-box inputs, one to a byte.
#include "paths.h"

#if defined(TALVERN_CT_SHUFFLE)

#include <stddef.h>

#include "frame.h"
#include "tables.h"

#define TALVERN_VECTOR_INLINE inline __attribute__((always_inline))

namespace talvern::ct {
namespace {

using tables::rotl;
using tables::rotr;

typedef char v16qi __attribute__((vector_size(16)));
typedef unsigned char v16qu __attribute__((vector_size(16)));
typedef char v32qi __attribute__((vector_size(32)));
typedef unsigned char v32qu __attribute__((vector_size(32)));
typedef unsigned long long v2du __attribute__((vector_size(16)));
typedef unsigned long long v4du __attribute__((vector_size(32)));
typedef unsigned int v4su __attribute__((vector_size(16)));
typedef unsigned int v8su __attribute__((vector_size(32)));

// --- The constant tables ------------------------------------------------------------------------------

// Lane i makes bit i of f in the rounds' layout: FIPS bit n of a half stands at bit (33 - n) mod 32.
// The lane's S-box (0-7) and output bit (0 = the most significant of the four), through P.
struct LaneBit {
    int box;
    int bit;
};

constexpr LaneBit lane_bit(int i) {
    const int n = (33 - i) % 32 == 0 ? 32 : (33 - i) % 32;  // FIPS number of the f bit at lane i
    const int u = tables::kP[n - 1];                          // the S output bit it comes from
    return {(u - 1) / 4, (u - 1) % 4};
}

// Bit `bit` of S-box `box` on v, v's bit 5 being the first bit of the group (FIPS 46-3's row is the first
// and last bit, the column the middle four).
constexpr unsigned sbox_bit(int box, int bit, unsigned v) {
    const unsigned row = ((v >> 4) & 2) | (v & 1), column = (v >> 1) & 15;
    return (tables::kSBox[box][row * 16 + column] >> (3 - bit)) & 1u;
}

// The byte of the eight S-box inputs that holds the input of S-box `box`: S-boxes 1, 3, 5, 7 in bytes
// 3, 2, 1, 0, S-boxes 2, 4, 6, 8 in bytes 7, 6, 5, 4.
constexpr int input_byte(int box) { return box % 2 == 0 ? 3 - box / 2 : 7 - box / 2; }

struct ShuffleTables {
    alignas(32) unsigned char replicate[32];    // lane i takes input byte replicate[i]
    alignas(32) unsigned char table[2][4][32];  // [group A/B][j], 16 entries for lanes 0-15, then 16-31
    alignas(32) unsigned char mask[2][32];      // [group][lane]: the lane's bit, zero in the other group
    alignas(32) unsigned char bit[32];          // the lane's bit
};

constexpr ShuffleTables make_shuffle_tables() {
    ShuffleTables t{};
    for (int i = 0; i < 32; ++i) {
        const LaneBit lb = lane_bit(i);
        const int half = i / 16, group = (i % 16) / 8, b = i % 8;
        t.replicate[i] = static_cast<unsigned char>(input_byte(lb.box));
        t.mask[group][i] = static_cast<unsigned char>(1u << b);
        t.bit[i] = static_cast<unsigned char>(1u << b);
        for (unsigned index = 0; index < 16; ++index) {
            for (unsigned j = 0; j < 4; ++j) {
                const unsigned d = j == 0 ? sbox_bit(lb.box, lb.bit, index)
                                          : sbox_bit(lb.box, lb.bit, 16 * (j - 1) + index) ^
                                                sbox_bit(lb.box, lb.bit, 16 * j + index);
                t.table[group][j][16u * static_cast<unsigned>(half) + index] |= static_cast<unsigned char>(d << b);
            }
        }
    }
    return t;
}

constexpr ShuffleTables kShuffle = make_shuffle_tables();

// The shuffles as the processor does them, on the tables: for every S-box and input, f's bits made by the
// lanes of that S-box, turned back into the round layout of frame.h (left by 2), must be the table core's
// combined S-box/P entry.
constexpr bool shuffle_tables_match_sp_tables() {
    for (int box = 0; box < 8; ++box) {
        for (unsigned v = 0; v < 64; ++v) {
            uint32_t f = 0;
            for (int i = 0; i < 32; ++i) {
                if (lane_bit(i).box != box || kShuffle.replicate[i] != input_byte(box)) continue;
                const int half = i / 16, group = (i % 16) / 8;
                unsigned lookup = 0;
                for (unsigned j = 0; j < 4; ++j) {
                    const unsigned index = (v - 16 * j) & 0xff;
                    if ((index & 0x80) == 0)
                        lookup ^= kShuffle.table[group][j][16u * static_cast<unsigned>(half) + (index & 15)];
                }
                if ((lookup & kShuffle.mask[group][i]) == kShuffle.bit[i]) f |= uint32_t{1} << i;
            }
            if (rotl(f, 2) != tables::sp_entry(box, v)) return false;
        }
    }
    return true;
}
static_assert(shuffle_tables_match_sp_tables());

// --- The eight S-boxes and P ----------------------------------------------------------------------------

// The eight S-box inputs of the half h under round key k, one to a byte (input_byte), each in 0..63.
struct Inputs {
#if defined(__x86_64__) || defined(_M_X64)
    uint64_t y;
#else
    uint32_t lo, hi;
#endif
};

#if defined(__x86_64__) || defined(_M_X64)
// The E groups of a half, one to a byte in bits 0-5 (input_byte).
constexpr uint64_t spread(uint32_t h) { return (uint64_t{h} << 32 | rotr(h, 4)) & 0x3f3f3f3f3f3f3f3fu; }
#endif

TALVERN_VECTOR_INLINE Inputs inputs(uint32_t h, const RoundKey& k) {
    // The schedule keeps each key group times 4 (core.h); here the groups stand in bits 0-5.
    const uint32_t ko = k.odd >> 2, ke = k.even >> 2;
#if defined(__x86_64__) || defined(_M_X64)
    return {(uint64_t{h ^ ke} << 32 | (rotr(h, 4) ^ ko)) & 0x3f3f3f3f3f3f3f3fu};
#else
    return {(rotr(h, 4) ^ ko) & 0x3f3f3f3fu, (h ^ ke) & 0x3f3f3f3fu};
#endif
}

// inputs(h ^ f, k) as inputs(h, k) ^ spread(f): everything is linear. The rounds make inputs(h, k) of the
// half about to change while the S-boxes run, so that only spread(f) and one XOR follow the new f.
TALVERN_VECTOR_INLINE Inputs spread_xor(Inputs prepared, uint32_t f) {
#if defined(__x86_64__) || defined(_M_X64)
    TALVERN_KEEP(prepared.y);
    return {prepared.y ^ spread(f)};
#else
    TALVERN_KEEP(prepared.lo);
    TALVERN_KEEP(prepared.hi);
    return {prepared.lo ^ (rotr(f, 4) & 0x3f3f3f3fu), prepared.hi ^ (f & 0x3f3f3f3fu)};
#endif
}

// f as a word, from what an S-box function returns.
TALVERN_VECTOR_INLINE uint32_t join(uint32_t f) { return f; }

// A table's bytes as a vector (an aligned load, or a memory operand).
TALVERN_SSSE3 TALVERN_VECTOR_INLINE v16qi load16(const unsigned char* p) {
    v16qi v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

TALVERN_AVX2 TALVERN_VECTOR_INLINE v32qi load32(const unsigned char* p) {
    v32qi v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// f as the byte-sign masks of two registers of 16 lanes: lo holds bits 0-15, hi bits 16-31.
struct Signs {
    uint32_t lo, hi;
};

TALVERN_VECTOR_INLINE uint32_t join(Signs f) { return f.lo | f.hi << 16; }

// spread_xor without joining the halves first, one step shorter: rotr(f, 4) = rotr(lo, 4) | hi << 12 and
// f << 32 = lo << 32 | hi << 48.
TALVERN_VECTOR_INLINE Inputs spread_xor(Inputs prepared, Signs f) {
    const uint32_t low = rotr(f.lo, 4) | f.hi << 12;
#if defined(__x86_64__) || defined(_M_X64)
    TALVERN_KEEP(prepared.y);
    const uint64_t high = uint64_t{f.lo} << 32 | uint64_t{f.hi} << 48;
    return {prepared.y ^ ((low | high) & 0x3f3f3f3f3f3f3f3fu)};
#else
    TALVERN_KEEP(prepared.lo);
    TALVERN_KEEP(prepared.hi);
    return {prepared.lo ^ (low & 0x3f3f3f3fu), prepared.hi ^ ((f.lo | f.hi << 16) & 0x3f3f3f3fu)};
#endif
}

// f in the rounds' layout with SSSE3 (VEX-encoded where the AVX path inlines it): two registers of 16 lanes.
TALVERN_SSSE3 TALVERN_VECTOR_INLINE Signs sboxes_ssse3(Inputs in) {
#if defined(__x86_64__) || defined(_M_X64)
    const v16qi y = (v16qi)v2du{in.y, 0};
#else
    const v16qi y = (v16qi)v4su{in.lo, in.hi, 0, 0};
#endif
    uint32_t sign[2];
    for (int half = 0; half < 2; ++half) {
        const v16qu x = (v16qu)__builtin_ia32_pshufb128(y, load16(kShuffle.replicate + 16 * half));
        const v16qi index[4] = {(v16qi)x, (v16qi)(x - 16), (v16qi)(x - 32), (v16qi)(x - 48)};
        v16qu group[2];
        for (int g = 0; g < 2; ++g) {
            v16qu lookup[4];
            for (int j = 0; j < 4; ++j)
                lookup[j] = (v16qu)__builtin_ia32_pshufb128(load16(kShuffle.table[g][j] + 16 * half), index[j]);
            group[g] = ((lookup[0] ^ lookup[1]) ^ (lookup[2] ^ lookup[3])) &
                       (v16qu)load16(kShuffle.mask[g] + 16 * half);
        }
        const v16qi signs = (v16qi)((group[0] | group[1]) == (v16qu)load16(kShuffle.bit + 16 * half));
        sign[half] = static_cast<uint32_t>(__builtin_ia32_pmovmskb128(signs));
    }
    return {sign[0], sign[1]};
}

// f in the rounds' layout with AVX2: one register of 32 lanes.
TALVERN_AVX2 TALVERN_VECTOR_INLINE uint32_t sboxes_avx2(Inputs in) {
#if defined(__x86_64__) || defined(_M_X64)
    const v32qi y = (v32qi)v4du{in.y, in.y, in.y, in.y};
#else
    const v32qi y = (v32qi)v8su{in.lo, in.hi, in.lo, in.hi, in.lo, in.hi, in.lo, in.hi};
#endif
    const v32qu x = (v32qu)__builtin_ia32_pshufb256(y, load32(kShuffle.replicate));
    const v32qi index[4] = {(v32qi)x, (v32qi)(x - 16), (v32qi)(x - 32), (v32qi)(x - 48)};
    v32qu group[2];
    for (int g = 0; g < 2; ++g) {
        v32qu lookup[4];
        for (int j = 0; j < 4; ++j)
            lookup[j] = (v32qu)__builtin_ia32_pshufb256(load32(kShuffle.table[g][j]), index[j]);
        group[g] = ((lookup[0] ^ lookup[1]) ^ (lookup[2] ^ lookup[3])) & (v32qu)load32(kShuffle.mask[g]);
    }
    const v32qi sign = (v32qi)((group[0] | group[1]) == (v32qu)load32(kShuffle.bit));
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(sign));
}

// --- The eight S-boxes, P and E with AVX-512 bit shuffles (x86-64) -------------------------------------

#if defined(TALVERN_CT_AVX512)

// Bit t of byte j of spread(f) (spread_xor's layout: byte input_byte(b) holds S-box b's six-bit E group
// of f in bits 0-5, bits 6 and 7 zero) is bit spread_source(j, t) of f in the rounds' layout.
constexpr int spread_source(int j, int t) { return j >= 4 ? 8 * (j - 4) + t : (8 * j + t + 4) % 32; }

// One vpshufbitqmb on 64 byte lanes: lane 8j + u picks bit (index & 63) of the 64-bit word j of the table
// register. Lane 8j + t of shuffle t makes bit t of byte j of spread(f): its word j is the truth table of
// that bit's S-box output bit over the S-box's 64 inputs, and its index is that S-box's input byte. A
// write mask keeps lanes 8j + t of shuffle t; the six masks OR together to spread(f) itself, which the
// next round XORs into its prepared inputs with no further work. Six shuffles are the fewest: each
// yields one useful bit per 64-bit table word, and spread(f) has 48.
struct BitTables {
    alignas(64) unsigned char replicate[64];  // lane 8j + t takes input byte replicate[8j + t]
    alignas(64) uint64_t truth[6][8];         // [t][j]: truth table of bit t of byte j of spread(f)
    uint64_t keep[6];                         // [t]: the write mask of shuffle t, lanes 8j + t
};

constexpr BitTables make_bit_tables() {
    BitTables t{};
    for (int j = 0; j < 8; ++j) {
        for (int b = 0; b < 6; ++b) {
            const LaneBit lb = lane_bit(spread_source(j, b));
            t.replicate[8 * j + b] = static_cast<unsigned char>(input_byte(lb.box));
            for (unsigned v = 0; v < 64; ++v) t.truth[b][j] |= uint64_t{sbox_bit(lb.box, lb.bit, v)} << v;
        }
    }
    for (int b = 0; b < 6; ++b) t.keep[b] = uint64_t{0x0101010101010101u} << b;
    return t;
}

constexpr BitTables kBits = make_bit_tables();

// The bit shuffles as the processor does them: for every S-box and input, the bits of spread(f) made by
// the lanes that read that S-box's input are the spread of the table core's combined S-box/P entry
// (turned into the shuffle layout, right by 2).
constexpr bool bit_tables_match_sp_tables() {
    for (int box = 0; box < 8; ++box) {
        for (unsigned v = 0; v < 64; ++v) {
            uint64_t made = 0;
            for (int lane = 0; lane < 64; ++lane) {
                const int j = lane / 8, t = lane % 8;
                if (t >= 6 || kBits.replicate[lane] != input_byte(box)) continue;
                if (((kBits.keep[t] >> lane) & 1) && ((kBits.truth[t][j] >> v) & 1)) made |= uint64_t{1} << lane;
            }
            if (made != spread(rotr(tables::sp_entry(box, v), 2))) return false;
        }
    }
    return true;
}
static_assert(bit_tables_match_sp_tables());

// spread(f) as the AVX-512 path returns it.
struct Spread {
    uint64_t bits;
};

TALVERN_VECTOR_INLINE Inputs spread_xor(Inputs prepared, Spread f) {
    TALVERN_KEEP(prepared.y);
    return {prepared.y ^ f.bits};
}

// f from spread(f): bits 0-5 of each byte from the upper word, bits 6-7 from the lower (rotated by 4).
TALVERN_VECTOR_INLINE uint32_t join(Spread f) {
    const uint32_t upper = static_cast<uint32_t>(f.bits >> 32), lower = static_cast<uint32_t>(f.bits);
    return upper | ((lower << 4) & 0xc0c0c0c0u);
}

typedef char v64qi __attribute__((vector_size(64)));
typedef unsigned long long v8du __attribute__((vector_size(64)));

TALVERN_AVX512 TALVERN_VECTOR_INLINE v64qi load64(const void* p) {
    v64qi v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

TALVERN_AVX512 TALVERN_VECTOR_INLINE Spread sboxes_avx512(Inputs in) {
    const v64qi y = (v64qi)v8du{in.y, in.y, in.y, in.y, in.y, in.y, in.y, in.y};
    v64qi x;
    // Operands in zmm0-15 ("x", not "v"): zmm16-31 are the Hi16_ZMM state, which no vzeroupper returns to
    // its initial state, so a caller would be left with it in use (and its threads with 1 KiB more to save
    // at every switch). Windows compilers reach for them first, xmm6-15 being callee-saved there.
    __asm__("vpshufb %2, %1, %0" : "=x"(x) : "x"(y), "xm"(load64(kBits.replicate)));
    uint64_t bits;
    // Six masked bit shuffles and an OR tree of the masks, in the mask registers.
    __asm__(
        "kmovq %[k0], %%k1\n\t"
        "kmovq %[k1], %%k2\n\t"
        "kmovq %[k2], %%k3\n\t"
        "kmovq %[k3], %%k4\n\t"
        "kmovq %[k4], %%k5\n\t"
        "kmovq %[k5], %%k6\n\t"
        "vpshufbitqmb %[x], %[t0], %%k1%{%%k1%}\n\t"
        "vpshufbitqmb %[x], %[t1], %%k2%{%%k2%}\n\t"
        "vpshufbitqmb %[x], %[t2], %%k3%{%%k3%}\n\t"
        "vpshufbitqmb %[x], %[t3], %%k4%{%%k4%}\n\t"
        "vpshufbitqmb %[x], %[t4], %%k5%{%%k5%}\n\t"
        "vpshufbitqmb %[x], %[t5], %%k6%{%%k6%}\n\t"
        "korq %%k2, %%k1, %%k1\n\t"
        "korq %%k4, %%k3, %%k3\n\t"
        "korq %%k6, %%k5, %%k5\n\t"
        "korq %%k3, %%k1, %%k1\n\t"
        "korq %%k5, %%k1, %%k1\n\t"
        "kmovq %%k1, %[bits]"
        : [bits] "=r"(bits)
        : [x] "x"(x), [t0] "x"(load64(kBits.truth[0])), [t1] "x"(load64(kBits.truth[1])),
          [t2] "x"(load64(kBits.truth[2])), [t3] "x"(load64(kBits.truth[3])), [t4] "x"(load64(kBits.truth[4])),
          [t5] "x"(load64(kBits.truth[5])), [k0] "m"(kBits.keep[0]), [k1] "m"(kBits.keep[1]),
          [k2] "m"(kBits.keep[2]), [k3] "m"(kBits.keep[3]), [k4] "m"(kBits.keep[4]), [k5] "m"(kBits.keep[5])
        : "k1", "k2", "k3", "k4", "k5", "k6");
    return {bits};
}

#endif  // TALVERN_CT_AVX512

}  // namespace

// --- The rounds, DES and TDEA of each path ---------------------------------------------------------------

#define TALVERN_PATH_TARGET TALVERN_SSSE3
#define TALVERN_PATH_SBOXES sboxes_ssse3
#define TALVERN_PATH_NAME(name) name##_ssse3
#include "shuffle_rounds.inc"
#undef TALVERN_PATH_TARGET
#undef TALVERN_PATH_SBOXES
#undef TALVERN_PATH_NAME

// The same rounds VEX-encoded, for processors with AVX but not AVX2: target("avx") makes the compiler
// write every instruction of sboxes_ssse3 and the frame in its 128-bit VEX form (vpshufb, vpxor,
// vpmovmskb...), none in legacy SSE, and no 256-bit one (tests/check_encoding.sh checks both in the
// built library). Legacy SSE code called while the upper halves of the ymm registers hold data (code
// that used 256-bit registers without vzeroupper) pays on every call: on Sandy Bridge-class Intel
// processors a state transition of tens of cycles at its first SSE instruction and another at the
// caller's next VEX one, on later Intel cores a dependency of each SSE instruction on its register's
// upper half. VEX code pays neither. Nor does it need a vzeroupper on leaving: a 128-bit VEX instruction
// zeroes the upper half of the register it writes and leaves the others' alone, so these functions never
// turn a clean upper state dirty, and a dirty one they leave as the caller made it (clearing it is the
// caller's business; the AVX2 and AVX-512 paths, which dirty it themselves, have the compiler's
// vzeroupper before they return).
#define TALVERN_PATH_TARGET TALVERN_AVX
#define TALVERN_PATH_SBOXES sboxes_ssse3
#define TALVERN_PATH_NAME(name) name##_avx
#include "shuffle_rounds.inc"
#undef TALVERN_PATH_TARGET
#undef TALVERN_PATH_SBOXES
#undef TALVERN_PATH_NAME

#define TALVERN_PATH_TARGET TALVERN_AVX2
#define TALVERN_PATH_SBOXES sboxes_avx2
#define TALVERN_PATH_NAME(name) name##_avx2
#include "shuffle_rounds.inc"
#undef TALVERN_PATH_TARGET
#undef TALVERN_PATH_SBOXES
#undef TALVERN_PATH_NAME

#if defined(TALVERN_CT_AVX512)
#define TALVERN_PATH_TARGET TALVERN_AVX512
#define TALVERN_PATH_SBOXES sboxes_avx512
#define TALVERN_PATH_NAME(name) name##_avx512
#include "shuffle_rounds.inc"
#undef TALVERN_PATH_TARGET
#undef TALVERN_PATH_SBOXES
#undef TALVERN_PATH_NAME
#endif

}  // namespace talvern::ct

#endif  // TALVERN_CT_SHUFFLE
