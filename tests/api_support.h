// Driving the exported operations as a caller does: one block per call, the caller carrying the CBC
// chaining block (the output just made when encrypting, the input just decrypted when decrypting).
#pragma once

#include <cstdint>

#include "talvern.h"
#include "vectors.h"

namespace api {

using Ecb = std::int32_t (*)(unsigned char*, const unsigned char*);
using Cbc = std::int32_t (*)(const unsigned char*, unsigned char*, const unsigned char*);

// The four block operations of one key form.
struct Family {
    const char* name;
    Ecb ecb_encode, ecb_decode;
    Cbc cbc_encode, cbc_decode;
};
inline constexpr Family kSingle{"single", ecbencode, ecbdecode, cbcencode, cbcdecode};
inline constexpr Family kTriple{"triple", ecb3encode, ecb3decode, cbc3encode, cbc3decode};

// A message of whole blocks in ECB (iv empty) or CBC.
inline vectors::Bytes message(const Family& f, bool encrypt, const vectors::Bytes& iv, const vectors::Bytes& in) {
    vectors::Bytes out(in.size());
    const unsigned char* chain = iv.data();
    for (std::size_t i = 0; i + 8 <= in.size(); i += 8) {
        if (iv.empty()) {
            (encrypt ? f.ecb_encode : f.ecb_decode)(&out[i], &in[i]);
        } else {
            (encrypt ? f.cbc_encode : f.cbc_decode)(chain, &out[i], &in[i]);
            chain = encrypt ? &out[i] : &in[i];
        }
    }
    return out;
}

inline vectors::Block block_call(Ecb op, const vectors::Block& in) {
    vectors::Block out;
    op(out.data(), in.data());
    return out;
}

inline vectors::Block block_call(Cbc op, const vectors::Block& chain, const vectors::Block& in) {
    vectors::Block out;
    op(chain.data(), out.data(), in.data());
    return out;
}

}  // namespace api
