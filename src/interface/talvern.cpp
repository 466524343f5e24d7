// The exported operations and the one process-wide key state. Each export is a thin composition of
// the cipher core: key set-up screens then expands, ECB is one transform (three for TDEA,
// NIST SP 800-67), CBC adds the chaining XOR of FIPS 81 once around it.
#include "talvern.h"

#include "core.h"
#include "transform.h"  // of the core this build picked
#include "words.h"

namespace talvern {
namespace {

// The prepared keys: k1 serves single DES and is TDEA's first key. Zero at load (the schedule of any key
// whose 56 key bits are zero), constant-initialised so nothing runs at load, written only by set-up calls.
// The core keeps its own state beside them (CoreState, in its transform.h: nothing for the table core, the
// rounds it picked for this processor for the constant-time one); an empty base takes no room.
struct KeyState : CoreState {
    KeySchedule k1;
    KeySchedule k2;
    KeySchedule k3;

    CoreState& core() { return *this; }
};
constinit KeyState key_state{};

}  // namespace
}  // namespace talvern

using talvern::blockxor;
using talvern::des;
using talvern::key_state;
using talvern::load;
using talvern::store;
using talvern::tdea;

// Every block operation loads all of in (and chain) before it stores out, so out may be either.
extern "C" {

TALVERN_API int32_t TALVERN_CALL desinit(const unsigned char key[8]) {
    const int32_t result = talvern::keycheck(key);
    talvern::keysched(key, key_state.k1);
    talvern::prepare(key_state.core());
    return result;
}

// All three keys are screened before any is installed, and all three are installed whatever the result.
TALVERN_API int32_t TALVERN_CALL des3init(const unsigned char keys[24]) {
    const int32_t result = talvern::keycheck(keys) | talvern::keycheck(keys + 8) | talvern::keycheck(keys + 16);
    talvern::keysched(keys, key_state.k1);
    talvern::keysched(keys + 8, key_state.k2);
    talvern::keysched(keys + 16, key_state.k3);
    talvern::prepare(key_state.core());
    return result;
}

TALVERN_API int32_t TALVERN_CALL ecbencode(unsigned char out[8], const unsigned char in[8]) {
    store(out, des<false>(load(in), key_state.k1, key_state.core()));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbcencode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]) {
    store(out, des<false>(blockxor(load(in), load(chain)), key_state.k1, key_state.core()));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecb3encode(unsigned char out[8], const unsigned char in[8]) {
    store(out, tdea<false>(load(in), key_state.k1, key_state.k2, key_state.k3, key_state.core()));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbc3encode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]) {
    store(out, tdea<false>(blockxor(load(in), load(chain)), key_state.k1, key_state.k2, key_state.k3, key_state.core()));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecbdecode(unsigned char out[8], const unsigned char in[8]) {
    store(out, des<true>(load(in), key_state.k1, key_state.core()));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbcdecode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]) {
    const talvern::Words p = des<true>(load(in), key_state.k1, key_state.core());
    store(out, blockxor(p, load(chain)));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecb3decode(unsigned char out[8], const unsigned char in[8]) {
    store(out, tdea<true>(load(in), key_state.k1, key_state.k2, key_state.k3, key_state.core()));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbc3decode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]) {
    const talvern::Words p = tdea<true>(load(in), key_state.k1, key_state.k2, key_state.k3, key_state.core());
    store(out, blockxor(p, load(chain)));
    return 0;
}

}  // extern "C"
