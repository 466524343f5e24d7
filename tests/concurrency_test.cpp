// Block operations only read the key state, so many threads may run them at once on one set of keys.
// Several threads run all eight operations over precomputed cases and check every result; run under
// ThreadSanitizer this also shows that the block path writes nothing shared.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "api_support.h"
#include "reference_des.h"
#include "talvern.h"
#include "vectors.h"

namespace {

using vectors::Block;

struct Case {
    Block in, chain;
    std::array<Block, 8> expected;  // ecb, ecb dec, cbc, cbc dec, then the three-key four
};

TEST(Concurrency, EightOperationsFromManyThreadsOnOneKeyState) {
    const Block k1 = vectors::block("0123456789abcdef"), k2 = vectors::block("23456789abcdef01"),
                k3 = vectors::block("456789abcdef0123");
    unsigned char keys[24];
    std::memcpy(keys, k1.data(), 8);
    std::memcpy(keys + 8, k2.data(), 8);
    std::memcpy(keys + 16, k3.data(), 8);
    ASSERT_EQ(des3init(keys), 0);  // the one set-up call, before any thread starts

    std::mt19937_64 rng(99);
    std::vector<Case> cases(64);
    for (auto& c : cases) {
        for (auto& b : c.in) b = static_cast<std::uint8_t>(rng());
        for (auto& b : c.chain) b = static_cast<std::uint8_t>(rng());
        auto x = [&](Block v) {
            for (int i = 0; i < 8; ++i) v[i] ^= c.chain[i];
            return v;
        };
        c.expected = {reference::encrypt(k1, c.in), reference::decrypt(k1, c.in),
                      reference::encrypt(k1, x(c.in)), x(reference::decrypt(k1, c.in)),
                      reference::encrypt3(k1, k2, k3, c.in), reference::decrypt3(k1, k2, k3, c.in),
                      reference::encrypt3(k1, k2, k3, x(c.in)), x(reference::decrypt3(k1, k2, k3, c.in))};
    }

    const api::Ecb ecb[] = {ecbencode, ecbdecode, nullptr, nullptr, ecb3encode, ecb3decode, nullptr, nullptr};
    const api::Cbc cbc[] = {nullptr, nullptr, cbcencode, cbcdecode, nullptr, nullptr, cbc3encode, cbc3decode};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case& c = cases[(i + t * 7) % cases.size()];
                    const int op = (round + t + static_cast<int>(i)) % 8;
                    Block out;
                    if (ecb[op]) ecb[op](out.data(), c.in.data());
                    else cbc[op](c.chain.data(), out.data(), c.in.data());
                    if (out != c.expected[op]) ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
