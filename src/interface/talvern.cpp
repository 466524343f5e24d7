// The exported operations and the one process-wide key state. Each export is a thin composition of
// the cipher core: key set-up screens then expands, ECB is one transform, CBC adds the chaining XOR
// of FIPS 81 around it.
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

}  // extern "C"
