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
struct KeyState {
    KeySchedule k1;
    KeySchedule k2;
    KeySchedule k3;
#if defined(TALVERN_CORE_PATHS)
    // A core with several implementations of the rounds: the one set-up picked (0, the general one, at
    // load), and the processor's answer as that core caches it.
    uint32_t path;
    uint32_t processor;
#endif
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

// The block operations pass the recorded path to a core that has several.
#if defined(TALVERN_CORE_PATHS)
#define TALVERN_PATH , key_state.path
#define TALVERN_CHOOSE_PATH() key_state.path = talvern::ct::choose_path(key_state.processor)
#else
#define TALVERN_PATH
#define TALVERN_CHOOSE_PATH() (void)0
#endif

// Every block operation loads all of in (and chain) before it stores out, so out may be either.
extern "C" {

TALVERN_API int32_t TALVERN_CALL desinit(const unsigned char key[8]) {
    const int32_t result = talvern::keycheck(key);
    talvern::keysched(key, key_state.k1);
    TALVERN_CHOOSE_PATH();
    return result;
}

// All three keys are screened before any is installed, and all three are installed whatever the result.
TALVERN_API int32_t TALVERN_CALL des3init(const unsigned char keys[24]) {
    const int32_t result = talvern::keycheck(keys) | talvern::keycheck(keys + 8) | talvern::keycheck(keys + 16);
    talvern::keysched(keys, key_state.k1);
    talvern::keysched(keys + 8, key_state.k2);
    talvern::keysched(keys + 16, key_state.k3);
    TALVERN_CHOOSE_PATH();
    return result;
}

TALVERN_API int32_t TALVERN_CALL ecbencode(unsigned char out[8], const unsigned char in[8]) {
    store(out, des<false>(load(in), key_state.k1 TALVERN_PATH));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbcencode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]) {
    store(out, des<false>(blockxor(load(in), load(chain)), key_state.k1 TALVERN_PATH));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecb3encode(unsigned char out[8], const unsigned char in[8]) {
    store(out, tdea<false>(load(in), key_state.k1, key_state.k2, key_state.k3 TALVERN_PATH));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbc3encode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]) {
    store(out, tdea<false>(blockxor(load(in), load(chain)), key_state.k1, key_state.k2, key_state.k3 TALVERN_PATH));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecbdecode(unsigned char out[8], const unsigned char in[8]) {
    store(out, des<true>(load(in), key_state.k1 TALVERN_PATH));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbcdecode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]) {
    const talvern::Words p = des<true>(load(in), key_state.k1 TALVERN_PATH);
    store(out, blockxor(p, load(chain)));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL ecb3decode(unsigned char out[8], const unsigned char in[8]) {
    store(out, tdea<true>(load(in), key_state.k1, key_state.k2, key_state.k3 TALVERN_PATH));
    return 0;
}

TALVERN_API int32_t TALVERN_CALL cbc3decode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]) {
    const talvern::Words p = tdea<true>(load(in), key_state.k1, key_state.k2, key_state.k3 TALVERN_PATH);
    store(out, blockxor(p, load(chain)));
    return 0;
}

}  // extern "C"
