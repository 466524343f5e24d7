// A textbook DES for cross-checking the library: FIPS 46-3 followed bit by bit, one bit per array
// element, with its own copy of the tables. Slow and obvious on purpose; shares nothing with src/.
#pragma once

#include <array>
#include <cstdint>

namespace reference {

using Block = std::array<std::uint8_t, 8>;

// K1..K16, each the 48 bits of the round key, bit 1 the most significant of the 48.
std::array<std::uint64_t, 16> round_keys(const Block& key);

// The packed schedule the library's keysched must write, by the bit-by-bit definition: PC-1 into 56
// one-bit flags, each round's halves rotated by the running shift total, PC-2, then each 6-bit group
// times 4 in one byte, groups 1, 3, 5, 7 in the first word and 2, 4, 6, 8 in the second.
struct PackedRoundKey {
    std::uint32_t odd, even;
};
std::array<PackedRoundKey, 16> packed_schedule(const Block& key);

// Weak-key screening from the structure of the key schedule rather than a list: 1 (weak) when C and D
// are each all zeros or all ones, 2 (semi-weak) when each is constant or alternating but not both
// constant, 0 otherwise; and in either non-zero case only if every byte has odd parity, as the
// published weak and semi-weak keys do (NIST SP 800-67).
int screen(const Block& key);

Block encrypt(const Block& key, const Block& in);
Block decrypt(const Block& key, const Block& in);

// TDEA (NIST SP 800-67): E_k3(D_k2(E_k1(x))) and its inverse.
Block encrypt3(const Block& k1, const Block& k2, const Block& k3, const Block& in);
Block decrypt3(const Block& k1, const Block& k2, const Block& k3, const Block& in);

}  // namespace reference
