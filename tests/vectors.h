// Test data helpers: hex blocks, and the NIST CAVP .rsp files read from the folder given at configure
// time (TALVERN_VECTORS_DIR). Tests that need the files skip when it was not given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vectors {

using Block = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

// Hex digits, spaces allowed between them ("0123 4567 89ab cdef").
Bytes bytes(std::string_view hex);
Block block(std::string_view hex);
std::string hex(const std::uint8_t* data, std::size_t size);
inline std::string hex(const Block& b) { return hex(b.data(), b.size()); }

// One record of a CAVP TDES response file. KEYs records fill all three keys; iv is empty for ECB.
struct Record {
    bool encrypt;
    int count;
    Block key1, key2, key3;
    Bytes iv;
    Bytes input, output;  // PLAINTEXT then CIPHERTEXT when encrypting, the reverse when decrypting
};

// The folder of vectors, or empty when the tests were configured without one.
std::string folder();
#define SKIP_WITHOUT_VECTORS()                                                                 \
    if (::vectors::folder().empty())                                                           \
    GTEST_SKIP() << "NIST vectors not configured: reconfigure with "                           \
                    "-DTALVERN_VECTORS_DIR=<folder holding cavp/ and examples/> to run this test"

// All records of cavp/<name>; fails the calling test if the file cannot be read.
std::vector<Record> read_rsp(const std::string& name);

// One case of NIST's TDES "examples with intermediate values" (examples/TDES_ECB.txt, TDES_CBC.txt).
struct Example {
    std::string title;  // "CBC-TDES (Encryption)" and so on
    bool cbc, encrypt;
    Block key1, key2, key3;
    Bytes iv, plaintext, ciphertext;
};

// All cases of examples/<name>; fails the calling test if the file cannot be read.
std::vector<Example> read_example(const std::string& name);

}  // namespace vectors
