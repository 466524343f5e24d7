// The built shared library loaded by file name into a link-map namespace of its own, as a fresh
// process would see it: before any set-up call every operation runs DES under the all-zero key state,
// and unloading then loading again starts from zero once more.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "reference_des.h"
#include "vectors.h"

namespace {

using vectors::Block;

class FreshLibrary {
public:
    FreshLibrary() : handle_(dlmopen(LM_ID_NEWLM, TALVERN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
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

using Init = std::int32_t (*)(const unsigned char*);
using Ecb = std::int32_t (*)(unsigned char*, const unsigned char*);
using Cbc = std::int32_t (*)(const unsigned char*, unsigned char*, const unsigned char*);

const Block kPlain = vectors::block("4e6f772069732074");
const Block kZeroKey{};

// Single-key operations of a library whose key state is all zero.
void expect_zero_key_state(const FreshLibrary& lib) {
    const Block expected = reference::encrypt(kZeroKey, kPlain);
    Block enc, dec, twice, zero_chain{};
    EXPECT_EQ(lib.get<Ecb>("ecbencode")(enc.data(), kPlain.data()), 0);
    EXPECT_EQ(lib.get<Ecb>("ecbdecode")(dec.data(), kPlain.data()), 0);
    EXPECT_EQ(enc, expected);
    EXPECT_EQ(dec, expected);  // the all-zero key is weak: encryption is its own inverse
    lib.get<Ecb>("ecbencode")(twice.data(), enc.data());
    EXPECT_EQ(twice, kPlain);
    Block cbc_enc, cbc_dec;
    EXPECT_EQ(lib.get<Cbc>("cbcencode")(zero_chain.data(), cbc_enc.data(), kPlain.data()), 0);
    EXPECT_EQ(lib.get<Cbc>("cbcdecode")(zero_chain.data(), cbc_dec.data(), kPlain.data()), 0);
    EXPECT_EQ(cbc_enc, expected);
    EXPECT_EQ(cbc_dec, expected);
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

}  // namespace
