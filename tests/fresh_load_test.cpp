// The built shared library loaded by file name at run time, as legacy applications load it, into a
// process that has not loaded it before (this program does not link it): before any set-up call every
// operation runs DES under the all-zero key state, and unloading then loading again starts from zero.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "reference_des.h"
#include "talvern.h"
#include "vectors.h"

namespace {

using vectors::Block;

class FreshLibrary {
public:
    FreshLibrary() : handle_(dlopen(TALVERN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~FreshLibrary() {
        if (handle_) EXPECT_EQ(dlclose(handle_), 0);
    }
    FreshLibrary(const FreshLibrary&) = delete;
    FreshLibrary& operator=(const FreshLibrary&) = delete;

    template <class Fn>
    Fn get(const char* name) const {
        void* symbol = handle_ ? dlsym(handle_, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Fn>(symbol);
    }

private:
    void* handle_;
};

// The header's pointer types; the ECB operations share one signature, the CBC operations another.
using Init = talvern_desinit_fn;
using Ecb = talvern_ecbencode_fn;
using Cbc = talvern_cbcencode_fn;

const Block kPlain = vectors::block("4e6f772069732074");
const Block kZeroKey{};

// Each of the eight block operations once on kPlain (CBC with a zero chaining block), single-key first.
std::array<Block, 8> all_operations(const FreshLibrary& lib) {
    std::array<Block, 8> out{};
    const Block zero_chain{};
    const char* ecb[] = {"ecbencode", "ecbdecode", "ecb3encode", "ecb3decode"};
    const char* cbc[] = {"cbcencode", "cbcdecode", "cbc3encode", "cbc3decode"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lib.get<Ecb>(ecb[i])(out[i].data(), kPlain.data()), 0) << ecb[i];
        EXPECT_EQ(lib.get<Cbc>(cbc[i])(zero_chain.data(), out[4 + i].data(), kPlain.data()), 0) << cbc[i];
    }
    return out;
}

// A library whose key state is all zero: every operation is DES under the all-zero key, a weak key,
// so encryption and decryption coincide and TDEA reduces to single DES.
void expect_zero_key_state(const FreshLibrary& lib) {
    const Block expected = reference::encrypt(kZeroKey, kPlain);
    for (const Block& out : all_operations(lib)) EXPECT_EQ(vectors::hex(out), vectors::hex(expected));
    Block twice;
    lib.get<Ecb>("ecbencode")(twice.data(), expected.data());
    EXPECT_EQ(twice, kPlain);
}

TEST(FreshLoad, KeyStateIsZeroBeforeAnySetUp) {
    FreshLibrary lib;
    expect_zero_key_state(lib);
}

TEST(FreshLoad, ReloadStartsFromZeroAgain) {
    const Block key = vectors::block("0123456789abcdef");
    {
        FreshLibrary lib;
        EXPECT_EQ(lib.get<Init>("desinit")(key.data()), 0);
        Block out;
        lib.get<Ecb>("ecbencode")(out.data(), kPlain.data());
        EXPECT_EQ(out, vectors::block("3fa40e8a984d4815"));
    }
    FreshLibrary again;
    expect_zero_key_state(again);
}

// After only desinit, k2 and k3 are still equal (zero), so TDEA is single DES under the new key.
TEST(FreshLoad, AfterOnlyDesinitTripleEqualsSingle) {
    FreshLibrary lib;
    const Block key = vectors::block("133457799bbcdff1");
    EXPECT_EQ(lib.get<Init>("desinit")(key.data()), 0);
    const auto out = all_operations(lib);
    EXPECT_EQ(out[0], reference::encrypt(key, kPlain));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[2 + i], out[i]) << "ECB " << i;
        EXPECT_EQ(out[6 + i], out[4 + i]) << "CBC " << i;
    }
}

}  // namespace
