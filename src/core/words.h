// A block as the transforms see it: two 32-bit words loaded big-endian, whatever the host's byte order,
// and the 8-byte XOR of CBC (FIPS 81) on that form. Shared by both cipher cores.
#pragma once

#include <stdint.h>

// The whole transform must be inlined into each operation: a call would keep the two words in memory.
#if defined(__GNUC__) || defined(__clang__)
#define TALVERN_INLINE inline __attribute__((always_inline))
#else
#define TALVERN_INLINE inline
#endif

namespace talvern {

// A block as loaded: left = bytes 0-3, right = bytes 4-7, each big-endian, whatever the host's order.
struct Words {
    uint32_t left;
    uint32_t right;
};

// Where the compiler tells the host's byte order, each word is loaded and stored whole (and byte-swapped
// on a little-endian host) rather than byte by byte; the bytes are the same. Compilers do not always merge
// the byte form: clang-cl's 32-bit x86 build loaded a block as eight byte loads joined by shifts and ORs,
// and GCC merges the eight byte stores of a block into one 64-bit store whose value it builds byte by
// byte in a serial chain of shifts (measured: about 15 cycles added to every call).
TALVERN_INLINE uint32_t load_be(const unsigned char* p) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return __builtin_bswap32(v);
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
#else
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
#endif
}

TALVERN_INLINE void store_be(unsigned char* p, uint32_t v) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
    __builtin_memcpy(p, &v, 4);
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    __builtin_memcpy(p, &v, 4);
#else
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
#endif
}

TALVERN_INLINE Words load(const unsigned char block[8]) { return {load_be(block), load_be(block + 4)}; }

TALVERN_INLINE void store(unsigned char block[8], Words w) {
    store_be(block, w.left);
    store_be(block + 4, w.right);
}

// Byte i of the result is byte i of a XOR byte i of b.
TALVERN_INLINE Words blockxor(Words a, Words b) { return {a.left ^ b.left, a.right ^ b.right}; }

}  // namespace talvern
