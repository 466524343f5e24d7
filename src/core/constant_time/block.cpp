// Compile-time checks of the constant-time transform's constants; the transform itself is inline in
// transform.h.
#include "core.h"

#include "tables.h"
#include "transform.h"

namespace talvern {
namespace {

// Every S-box entry, taken from the leaves (selected by hand, as the tree does) and sent through the
// P groups, must equal the table core's combined S-box/P entry, which is P of FIPS 46-3 done bit by bit.
constexpr bool leaves_match_sp_tables() {
    for (unsigned v = 0; v < 64; ++v) {
        const uint32_t leaf = detail::kLeaves.leaf[detail::reverse6(v)];
        for (int k = 0; k < 8; ++k) {
            const uint32_t own = leaf & (0xf0000000u >> (4 * k));
            if (detail::permute_p(own) != tables::sp_entry(k, v)) return false;
        }
    }
    return true;
}
static_assert(leaves_match_sp_tables());

// S1(row 0, column 0) = 14 = 1110b; nibble order {0, 2, 3, 1} puts output bits 0, 2, 3, 1 = 1, 1, 0, 1.
static_assert(detail::kLeaves.leaf[0] >> 28 == 0xd);

}  // namespace

}  // namespace talvern
