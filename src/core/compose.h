// DES and TDEA composed from a core's sixteen rounds and the shared frame. Included by each core's
// transform.h after its detail::rounds<Decrypt>(left, right, schedule), which runs the sixteen rounds
// on the two words in the round layout, from K1 (or from K16 when decrypting), with no final swap.
#pragma once

#include "frame.h"
#include "words.h"

namespace talvern {

// TDEA's three passes of sixteen rounds, unless the core runs them itself (TALVERN_CORE_TDEA_PASSES)
// to keep its own form of the halves across the hand-overs.
#if !defined(TALVERN_CORE_TDEA_PASSES)
namespace detail {
template <bool Decrypt>
TALVERN_INLINE void tdea_passes(uint32_t& l, uint32_t& r, const KeySchedule& k1, const KeySchedule& k2,
                                const KeySchedule& k3) {
    rounds<Decrypt>(l, r, Decrypt ? k3 : k1);
    rounds<!Decrypt>(r, l, k2);
    rounds<Decrypt>(l, r, Decrypt ? k1 : k3);
}
}  // namespace detail
#endif

// DES encipherment (Decrypt = false) or decipherment of one block under one schedule.
template <bool Decrypt>
TALVERN_INLINE Words des(Words in, const KeySchedule& ks) {
    uint32_t l = in.left, r = in.right;
    detail::initial_permutation(l, r);
    detail::rounds<Decrypt>(l, r, ks);
    detail::final_permutation(l, r);
    return {r, l};  // the pre-output block is R16 L16
}

// TDEA (NIST SP 800-67): encryption E_k3(D_k2(E_k1(x))), decryption D_k1(E_k2(D_k3(x))). Between the
// stages the final permutation of one and the initial permutation of the next cancel, so they are left
// out: the next stage starts with L0 = R16 and R0 = L16 of the last, already in the round layout.
template <bool Decrypt>
TALVERN_INLINE Words tdea(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3) {
    uint32_t l = in.left, r = in.right;
    detail::initial_permutation(l, r);
    detail::tdea_passes<Decrypt>(l, r, k1, k2, k3);
    detail::final_permutation(l, r);
    return {r, l};
}

}  // namespace talvern
