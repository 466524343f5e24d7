// Key preparation: screening against the DES weak and semi-weak keys (NIST SP 800-67) and the
// FIPS 46-3 key schedule, packed for the block transform.
#include "core.h"

#include "tables.h"
#include "talvern.h"

namespace talvern {
namespace {

// The four weak keys (C and D each all zeros or all ones under PC-1, so all sixteen round keys are
// equal) and the six pairs of semi-weak keys (each key's schedule is its partner's in reverse order),
// as NIST SP 800-67 lists them, parity bits included.
constexpr int kWeakCount = 4;
constexpr unsigned char kWeakKeyTable[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

bool equal_key(const unsigned char a[8], const unsigned char b[8]) {
    for (int i = 0; i < 8; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Bit n (1..64, FIPS numbering) of an 8-byte string.
unsigned bit(const unsigned char key[8], int n) { return (key[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1; }

}  // namespace

std::int32_t keycheck(const unsigned char key[8]) {
    for (int i = 0; i < 16; ++i)
        if (equal_key(key, kWeakKeyTable[i])) return i < kWeakCount ? KEY_WEAK : KEY_SEMIWEAK;
    return KEY_OK;
}

void keysched(const unsigned char key[8], KeySchedule& schedule) {
    using namespace tables;
    unsigned char cd[56];  // one bit per byte, CD bit i at cd[i-1]
    for (int i = 0; i < 56; ++i) cd[i] = static_cast<unsigned char>(bit(key, kPC1[i]));

    for (int r = 0; r < 16; ++r) {
        // Each 28-bit half of CD rotated left by the round's total shift.
        const int s = kShiftTotal[r];
        unsigned char rotated[56];
        for (int p = 0; p < 28; ++p) {
            rotated[p] = cd[(p + s) % 28];
            rotated[28 + p] = cd[28 + (p + s) % 28];
        }
        // PC-2, packing each 6-bit group into the upper six bits of its byte.
        unsigned char group[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int b = 0; b < 48; ++b)
            group[b / 6] = static_cast<unsigned char>(group[b / 6] | rotated[kPC2[b] - 1] << (5 - b % 6));
        auto pack = [](unsigned g1, unsigned g2, unsigned g3, unsigned g4) {
            return std::uint32_t{(g1 << 24 | g2 << 16 | g3 << 8 | g4) << 2};
        };
        schedule.round[r].odd = pack(group[0], group[2], group[4], group[6]);
        schedule.round[r].even = pack(group[1], group[3], group[5], group[7]);
    }
}

}  // namespace talvern
