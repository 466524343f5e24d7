// The block transform's two out-of-line entry points, for callers outside the interface (the tests).
// The transform itself is inline in the picked core's transform.h, so that the exported operations
// compose it without calls.
#include "core.h"

#include "transform.h"  // of the core this build picked
#include "words.h"

namespace talvern {

void blockencode(const unsigned char in[8], unsigned char out[8], const KeySchedule& schedule) {
    store(out, des<false>(load(in), schedule));
}

void blockdecode(const unsigned char in[8], unsigned char out[8], const KeySchedule& schedule) {
    store(out, des<true>(load(in), schedule));
}

}  // namespace talvern
