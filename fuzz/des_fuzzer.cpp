// libFuzzer harness: every exported operation against the textbook DES of the tests.
// Input: a selector byte, three TDEA keys, a fourth key, a chaining block and a block (49 bytes).
//   selector bits 0-2: the block operation (ecb, ecb dec, cbc, cbc dec, then the three-key four)
//   bit 3: after des3init, desinit with the fourth key (which then is key 1)
//   bits 4-5: layout: 0 or 3 separate blocks, 1 out == in, 2 out == chain (CBC only)
// Checks screening results, outputs, and that inputs not shared with out stay as they were.
#include <cstdint>
#include <cstring>

#include "reference_des.h"
#include "talvern.h"

namespace {

using reference::Block;

Block take(const std::uint8_t* p) {
    Block b;
    std::memcpy(b.data(), p, 8);
    return b;
}

Block x(Block a, const Block& b) {
    for (int i = 0; i < 8; ++i) a[i] ^= b[i];
    return a;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 49) return 0;
    const unsigned selector = data[0];
    Block k1 = take(data + 1);
    const Block k2 = take(data + 9), k3 = take(data + 17), k4 = take(data + 25);
    const Block chain = take(data + 33), in = take(data + 41);

    check(des3init(data + 1) == (reference::screen(k1) | reference::screen(k2) | reference::screen(k3)));
    if (selector & 8) {
        check(desinit(k4.data()) == reference::screen(k4));
        k1 = k4;
    }

    const int op = selector & 7;
    const bool cbc = op == 2 || op == 3 || op == 6 || op == 7;
    Block expected;
    switch (op) {
        case 0: expected = reference::encrypt(k1, in); break;
        case 1: expected = reference::decrypt(k1, in); break;
        case 2: expected = reference::encrypt(k1, x(in, chain)); break;
        case 3: expected = x(reference::decrypt(k1, in), chain); break;
        case 4: expected = reference::encrypt3(k1, k2, k3, in); break;
        case 5: expected = reference::decrypt3(k1, k2, k3, in); break;
        case 6: expected = reference::encrypt3(k1, k2, k3, x(in, chain)); break;
        default: expected = x(reference::decrypt3(k1, k2, k3, in), chain); break;
    }

    // Blocks at odd offsets in one buffer, so misaligned access is exercised too.
    unsigned char buffer[3 * 8 + 3];
    unsigned char *c = buffer + 1, *i = buffer + 10, *o = buffer + 19;
    std::memcpy(c, chain.data(), 8);
    std::memcpy(i, in.data(), 8);
    const int layout = (selector >> 4) & 3;
    if (layout == 1) o = i;
    if (layout == 2 && cbc) o = c;

    using Ecb = std::int32_t (*)(unsigned char*, const unsigned char*);
    using Cbc = std::int32_t (*)(const unsigned char*, unsigned char*, const unsigned char*);
    static const Ecb ecb[8] = {ecbencode, ecbdecode, nullptr, nullptr, ecb3encode, ecb3decode, nullptr, nullptr};
    static const Cbc cbcs[8] = {nullptr, nullptr, cbcencode, cbcdecode, nullptr, nullptr, cbc3encode, cbc3decode};
    check((cbc ? cbcs[op](c, o, i) : ecb[op](o, i)) == 0);
    check(std::memcmp(o, expected.data(), 8) == 0);
    if (o != i) check(std::memcmp(i, in.data(), 8) == 0);
    if (o != c) check(std::memcmp(c, chain.data(), 8) == 0);
    return 0;
}
