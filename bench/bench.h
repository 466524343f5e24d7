// Single-block DES/TDEA benchmark: every contestant's public API timed per 8-byte block, key already
// set up, as a dependent chain (each output is the next input), so a figure is the latency a caller sees.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The operations, named after the library's own calls.
enum class Op { ecbencode, ecbdecode, cbcencode, cbcdecode, ecb3encode, ecb3decode, cbc3encode, cbc3decode, desinit, des3init };
inline constexpr Op kOps[] = {Op::ecbencode,  Op::ecbdecode,  Op::cbcencode,  Op::cbcdecode, Op::ecb3encode,
                              Op::ecb3decode, Op::cbc3encode, Op::cbc3decode, Op::desinit,   Op::des3init};
const char* name(Op op);

// The keys and chaining blocks every contestant uses. DES: the FIPS 81 key and CBC IV. TDEA: the three
// keys of NIST SP 800-67 and NIST's TDES CBC example, whose IV serves as the chaining block.
inline constexpr std::uint8_t kKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
inline constexpr std::uint8_t kKeys3[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x23, 0x45, 0x67, 0x89,
                                            0xab, 0xcd, 0xef, 0x01, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
inline constexpr std::uint8_t kChain[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
inline constexpr std::uint8_t kChain3[8] = {0xf6, 0x9f, 0x24, 0x45, 0xdf, 0x4f, 0x9b, 0x17};

// A block operation: out = op(in), chaining block (CBC) and keys fixed by the contestant's set-up.
// A key set-up: prepares kKey or kKeys3 (in is unused) and screens it where the library can.
using Runner = std::function<void(std::int64_t iterations)>;

struct Entry {
    Op op;
    std::string library;
    Runner run;
};

class Registry {
public:
    // Checks f against the published answer for op, then records a runner that calls it in a chain.
    template <class F>
    void block(Op op, const std::string& library, F f);
    template <class F>
    void setup(Op op, const std::string& library, F f);
    const std::vector<Entry>& entries() const { return entries_; }

private:
    bool check(Op op, const std::string& library, const std::function<void(std::uint8_t*, const std::uint8_t*)>& f);
    std::vector<Entry> entries_;
};

template <class F>
void Registry::block(Op op, const std::string& library, F f) {
    if (!check(op, library, f)) return;
    entries_.push_back({op, library, [f](std::int64_t n) mutable {
                            alignas(8) std::uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
                            for (std::int64_t i = 0; i < n; i += 2) {
                                f(b, a);
                                f(a, b);
                            }
                            asm volatile("" : : "r"(a) : "memory");
                        }});
}

template <class F>
void Registry::setup(Op op, const std::string& library, F f) {
    entries_.push_back({op, library, [f](std::int64_t n) mutable {
                            for (std::int64_t i = 0; i < n; ++i) {
                                f();
                                asm volatile("" : : : "memory");
                            }
                        }});
}

void register_peers(Registry& r);

}  // namespace bench
