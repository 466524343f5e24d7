// The exported operations and the one process-wide key state. Each export is a thin composition of
// the cipher core: key set-up screens then expands, ECB is one transform (three for TDEA,
// NIST SP 800-67), CBC adds the chaining XOR of FIPS 81 once around it.
#include "talvern.h"

#include "../core/core.h"

namespace talvern {
namespace {

// The prepared keys: k1 serves single DES and is TDEA's first key. Zero at load (the schedule of any key
// whose 56 key bits are zero), constant-initialised so nothing runs at load, written only by set-up calls.
struct KeyState {
    KeySchedule k1;
    KeySchedule k2;
    KeySchedule k3;
};
constinit KeyState key_state{};

// dst[i] = a[i] ^ b[i] for i = 0..7 in order; dst may be a or b.
inline void blockxor(const unsigned char a[8], const unsigned char b[8], unsigned char dst[8]) {
    for (int i = 0; i < 8; ++i) dst[i] = static_cast<unsigned char>(a[i] ^ b[i]);
}

}  // namespace
}  // namespace talvern

using talvern::blockdecode;
using talvern::blockencode;
using talvern::key_state;

extern "C" {

TALVERN_API int32_t TALVERN_CALL desinit(const unsigned char key[8]) {
    const int32_t result = talvern::keycheck(key);
    talvern::keysched(key, key_state.k1);
    return result;
}

// All three keys are screened before any is installed, and all three are installed whatever the result.
TALVERN_API int32_t TALVERN_CALL des3init(const unsigned char keys[24]) {
    const int32_t result = talvern::keycheck(keys) | talvern::keycheck(keys + 8) | talvern::keycheck(keys + 16);
    talvern::keysched(keys, key_state.k1);
    talvern::keysched(keys + 8, key_state.k2);
    talvern::keysched(keys + 16, key_state.k3);
    return result;
}

TALVERN_API int32_t TALVERN_CALL ecbencode(unsigned char out[8], const unsigned char in[8]) {
    blockencode(in, out, key_state.k1);
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbcencode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]) {
    unsigned char w[8];
    talvern::blockxor(in, chain, w);
    blockencode(w, out, key_state.k1);
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecbdecode(unsigned char out[8], const unsigned char in[8]) {
    blockdecode(in, out, key_state.k1);
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbcdecode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]) {
    unsigned char w[8];
    blockdecode(in, w, key_state.k1);
    talvern::blockxor(w, chain, out);
    return 0;
}

// TDEA: out is written only by the last step, so it may be in or chain.
TALVERN_API int32_t TALVERN_CALL ecb3encode(unsigned char out[8], const unsigned char in[8]) {
    unsigned char a[8], b[8];
    blockencode(in, a, key_state.k1);
    blockdecode(a, b, key_state.k2);
    blockencode(b, out, key_state.k3);
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbc3encode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]) {
    unsigned char a[8], b[8];
    talvern::blockxor(in, chain, a);
    blockencode(a, b, key_state.k1);
    blockdecode(b, a, key_state.k2);
    blockencode(a, out, key_state.k3);
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecb3decode(unsigned char out[8], const unsigned char in[8]) {
    unsigned char a[8], b[8];
    blockdecode(in, a, key_state.k3);
    blockencode(a, b, key_state.k2);
    blockdecode(b, out, key_state.k1);
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbc3decode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]) {
    unsigned char a[8], b[8];
    blockdecode(in, a, key_state.k3);
    blockencode(a, b, key_state.k2);
    blockdecode(b, a, key_state.k1);
    talvern::blockxor(a, chain, out);
    return 0;
}

}  // extern "C"
