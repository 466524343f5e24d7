#!/usr/bin/env python3
"""Realistic timing leaks, each a small rewrite of the constant-time core that keeps every known answer.

scripts/leak_matrix.sh applies each to a scratch copy of the source, builds it pinned to the path it
touches, and runs the constant-time checks on it: each leak must be caught.

    leaks.py list                 NAME PATH... per line (the paths whose build runs the leaky code)
    leaks.py apply NAME SOURCE    rewrite the copy of the source at SOURCE
    leaks.py describe NAME        one line on the leak

Each rewrite replaces text that must occur exactly once, so a change to the core that moves it makes
this script fail rather than build an unchanged copy.
"""
import sys
from pathlib import Path

SHUFFLE = "src/core/constant_time/shuffle.cpp"
TRANSFORM = "src/core/constant_time/transform.h"
KEYSCHED = "src/core/constant_time/keysched.cpp"

AVX512_ENTRY = "TALVERN_AVX512 TALVERN_VECTOR_INLINE Spread sboxes_avx512(Inputs in) {"
AVX512_RETURN = "        : \"k1\", \"k2\", \"k3\", \"k4\", \"k5\", \"k6\");\n    return {bits};\n}"
AVX2_RETURN = "    return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(sign));\n}"

# S-box 1's bits of spread(f) (the AVX-512 path's layout) for each input: 64 x 8 bytes.
SPREAD_BOX1 = """
struct LeakBox {
    uint64_t spread[64];
    uint64_t mask;
};
constexpr LeakBox make_leak_box() {
    LeakBox t{};
    for (unsigned v = 0; v < 64; ++v) t.mask |= t.spread[v] = spread(rotr(tables::sp_entry(0, v), 2));
    return t;
}
constexpr LeakBox kLeakBox = make_leak_box();
"""
SPREAD_ANCHOR = "constexpr BitTables kBits = make_bit_tables();\n"

LEAKS = {
    "sbox_lookup_avx512": dict(
        paths=["avx512"],
        about="AVX-512 path: S-box 1 from a 512-byte table indexed by its input",
        edits=[(SHUFFLE, SPREAD_ANCHOR, SPREAD_ANCHOR + SPREAD_BOX1),
               (SHUFFLE, AVX512_RETURN, AVX512_RETURN.replace(
                   "    return {bits};",
                   "    bits = (bits & ~kLeakBox.mask) | kLeakBox.spread[(in.y >> (8 * input_byte(0))) & 63];\n"
                   "    return {bits};"))]),
    "sbox_lookup_avx2": dict(
        paths=["avx2"],
        about="AVX2 path: S-box 1 from a 256-byte table indexed by its input",
        edits=[(SHUFFLE, "constexpr ShuffleTables kShuffle = make_shuffle_tables();\n",
                "constexpr ShuffleTables kShuffle = make_shuffle_tables();\n"
                "struct LeakBox32 {\n    uint32_t f[64];\n    uint32_t mask;\n};\n"
                "constexpr LeakBox32 make_leak_box32() {\n    LeakBox32 t{};\n"
                "    for (unsigned v = 0; v < 64; ++v) t.mask |= t.f[v] = rotr(tables::sp_entry(0, v), 2);\n"
                "    return t;\n}\nconstexpr LeakBox32 kLeakBox32 = make_leak_box32();\n"),
               (SHUFFLE, AVX2_RETURN,
                "    const uint32_t f = static_cast<uint32_t>(__builtin_ia32_pmovmskb256(sign));\n"
                "    return (f & ~kLeakBox32.mask) | kLeakBox32.f[(in.y >> (8 * input_byte(0))) & 63];\n}")]),
    "sbox_lookup_generic": dict(
        paths=["generic"],
        about="general-register path: S-box 1 from a 256-byte table indexed by its input",
        edits=[(TRANSFORM,
                "TALVERN_INLINE uint32_t feistel(uint32_t half, const RoundKey& k) {\n"
                "    return permute_p(sboxes(rotr(half, 4) ^ k.odd, half ^ k.even));\n}",
                "struct LeakBox1 {\n    uint32_t v[64];\n};\n"
                "constexpr LeakBox1 make_leak_box1() {\n    LeakBox1 t{};\n"
                "    for (unsigned v = 0; v < 64; ++v) t.v[v] = nibble(0, v);\n    return t;\n}\n"
                "inline constexpr LeakBox1 kLeakBox1 = make_leak_box1();\n"
                "TALVERN_INLINE uint32_t feistel(uint32_t half, const RoundKey& k) {\n"
                "    const uint32_t go = rotr(half, 4) ^ k.odd;\n"
                "    const uint32_t x = sboxes(go, half ^ k.even);\n"
                "    return permute_p((x & 0x0fffffffu) | kLeakBox1.v[(go >> 26) & 63]);\n}")]),
    "gather_avx512": dict(
        paths=["avx512"],
        about="AVX-512 path: all eight S-boxes by one vpgatherqq from a 4 KiB table",
        edits=[(SHUFFLE, "#include <stddef.h>\n", "#include <stddef.h>\n#include <immintrin.h>\n"),
               (SHUFFLE, SPREAD_ANCHOR, SPREAD_ANCHOR +
                "struct LeakAll {\n    alignas(64) uint64_t spread[8 * 64];\n};\n"
                "constexpr LeakAll make_leak_all() {\n    LeakAll t{};\n"
                "    for (int b = 0; b < 8; ++b)\n"
                "        for (unsigned v = 0; v < 64; ++v) t.spread[64 * b + v] = spread(rotr(tables::sp_entry(b, v), 2));\n"
                "    return t;\n}\nconstexpr LeakAll kLeakAll = make_leak_all();\n"),
               (SHUFFLE, AVX512_ENTRY, AVX512_ENTRY + "\n"
                "    const __m512i shifts = _mm512_set_epi64(8 * input_byte(7), 8 * input_byte(6), 8 * input_byte(5),\n"
                "        8 * input_byte(4), 8 * input_byte(3), 8 * input_byte(2), 8 * input_byte(1), 8 * input_byte(0));\n"
                "    const __m512i v = _mm512_and_si512(_mm512_srlv_epi64(_mm512_set1_epi64(static_cast<long long>(in.y)), shifts),\n"
                "                                       _mm512_set1_epi64(63));\n"
                "    const __m512i index = _mm512_add_epi64(v, _mm512_set_epi64(448, 384, 320, 256, 192, 128, 64, 0));\n"
                "    const __m512i parts = _mm512_i64gather_epi64(index, kLeakAll.spread, 8);\n"
                "    return {static_cast<uint64_t>(_mm512_reduce_or_epi64(parts))};\n}\n\n"
                "[[maybe_unused]] TALVERN_AVX512 TALVERN_VECTOR_INLINE Spread sboxes_avx512_shuffles(Inputs in) {")]),
    "branch_avx512": dict(
        paths=["avx512"],
        about="AVX-512 path: a branch on a bit of f, the same result either way",
        edits=[(SHUFFLE, AVX512_RETURN, AVX512_RETURN.replace(
            "    return {bits};",
            "    if (bits & 1) __asm__ volatile(\"nop\");\n    return {bits};"))]),
    "branch_avx2": dict(
        paths=["avx2"],
        about="AVX2 path: a branch on a bit of f, the same result either way",
        edits=[(SHUFFLE, AVX2_RETURN,
                "    const uint32_t f = static_cast<uint32_t>(__builtin_ia32_pmovmskb256(sign));\n"
                "    if (f & 1) __asm__ volatile(\"nop\");\n    return f;\n}")]),
    "key_schedule_byte_tables": dict(
        paths=["avx512", "generic"],
        about="set-up: PC-1's columns from a 2 KiB table indexed by each key byte",
        edits=[(KEYSCHED,
                "    const uint32_t m1 = key_column<0>(k), m2 = key_column<1>(k), m3 = key_column<2>(k), m4 = key_column<3>(k);\n"
                "    const uint32_t m5 = key_column<4>(k), m6 = key_column<5>(k), m7 = key_column<6>(k);\n",
                "    (void)k;\n"
                "    struct Columns { uint64_t v[256]; };\n"
                "    static constexpr Columns kColumns = [] {\n"
                "        Columns t{};\n"
                "        for (unsigned b = 0; b < 256; ++b)\n"
                "            for (int c = 0; c < 8; ++c) t.v[b] |= uint64_t{(b >> (7 - c)) & 1u} << (8 * c);\n"
                "        return t;\n"
                "    }();\n"
                "    uint64_t m = 0;\n"
                "    for (int i = 0; i < 8; ++i) m |= kColumns.v[key[i]] << i;\n"
                "    const uint32_t m1 = m & 0xff, m2 = (m >> 8) & 0xff, m3 = (m >> 16) & 0xff, m4 = (m >> 24) & 0xff;\n"
                "    const uint32_t m5 = (m >> 32) & 0xff, m6 = (m >> 40) & 0xff, m7 = (m >> 48) & 0xff;\n")]),
    "screening_first_match": dict(
        paths=["avx512", "generic"],
        about="set-up: weak-key screening that stops at the first match",
        edits=[(KEYSCHED,
                "int32_t keycheck(const unsigned char key[8]) {\n"
                "    const __m128i k = _mm_unpacklo_epi64(",
                "int32_t keycheck(const unsigned char key[8]) {\n"
                "    const uint32_t hi = load_be(key), lo = load_be(key + 4);\n"
                "    for (int i = 0; i < 16; ++i)\n"
                "        if (hi == kWeakKeys[i][0] && lo == kWeakKeys[i][1]) return i < kWeakCount ? KEY_WEAK : KEY_SEMIWEAK;\n"
                "    const __m128i k = _mm_unpacklo_epi64(")]),
    "helper_not_inlined": dict(
        paths=["avx512"],
        about="AVX-512 path: S-box 1 from a table, in a helper the compiler may not inline",
        edits=[(SHUFFLE, SPREAD_ANCHOR, SPREAD_ANCHOR + SPREAD_BOX1 +
                "__attribute__((noinline)) uint64_t leak_box1(uint64_t y) {\n"
                "    return kLeakBox.spread[(y >> (8 * input_byte(0))) & 63];\n}\n"),
               (SHUFFLE, AVX512_RETURN, AVX512_RETURN.replace(
                   "    return {bits};", "    bits = (bits & ~kLeakBox.mask) | leak_box1(in.y);\n    return {bits};"))]),
    "div_generic": dict(
        paths=["generic"],
        about="general-register path: a division by a round-key word (variable latency)",
        edits=[(TRANSFORM,
                "TALVERN_INLINE uint32_t feistel(uint32_t half, const RoundKey& k) {\n"
                "    return permute_p(sboxes(rotr(half, 4) ^ k.odd, half ^ k.even));\n}",
                "TALVERN_INLINE uint32_t feistel(uint32_t half, const RoundKey& k) {\n"
                "    const uint32_t q = half % (k.odd | 1u);\n"
                "    __asm__ volatile(\"\" ::\"r\"(q));\n"
                "    return permute_p(sboxes(rotr(half, 4) ^ k.odd, half ^ k.even));\n}")]),
    "div_avx512": dict(
        paths=["avx512"],
        about="AVX-512 path: a division of the S-box input by f (variable latency)",
        edits=[(SHUFFLE, AVX512_RETURN, AVX512_RETURN.replace(
            "    return {bits};",
            "    const uint64_t q = in.y / (bits | 1);\n    __asm__ volatile(\"\" ::\"r\"(q));\n    return {bits};"))]),
}


def apply(name, source):
    for path, old, new in LEAKS[name]["edits"]:
        f = Path(source) / path
        text = f.read_text()
        if text.count(old) != 1:
            sys.exit(f"leaks.py: {name}: the text to replace occurs {text.count(old)} times in {path}, not once")
        f.write_text(text.replace(old, new))


def main(argv):
    if argv[1:2] == ["list"]:
        for name, leak in LEAKS.items():
            print(name, *leak["paths"])
    elif len(argv) == 4 and argv[1] == "apply" and argv[2] in LEAKS:
        apply(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "describe" and argv[2] in LEAKS:
        print(LEAKS[argv[2]]["about"])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
