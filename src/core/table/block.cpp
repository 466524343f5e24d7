// The byte-indexed S-box/P tables of the table-driven transform, defined once here, with compile-time checks
// of their content; the transform itself is inline in transform.h.
#include "core.h"

#include "tables.h"
#include "transform.h"

namespace talvern {

#if UINTPTR_MAX > 0xffffffffu
constexpr tables::SpTables kSpTables = tables::make_sp_tables();
#else
// 32-bit builds read the 32-bit tables; the 64-bit ones are still built here, at compile time only, for
// the checks below.
constexpr tables::SpTables32 kSpTables32 = tables::make_sp_tables32();
namespace {
constexpr tables::SpTables kSpTables = tables::make_sp_tables();

// Every 32-bit entry is the round-layout half of the 64-bit entry for the same byte.
constexpr bool tables32_match() {
    for (int j = 0; j < 8; ++j)
        for (unsigned v = 0; v < 256; ++v)
            if (kSpTables32.table[j][v] != tables::single(kSpTables.table[j][v])) return false;
    return true;
}
static_assert(tables32_match());
}  // namespace
#endif

namespace {

// Hand-worked anchors. Table 1 entry 0: S1(row 0, column 0) = 14 sits at bits 1-3 (0xe0000000);
// P carries bits 1, 2, 3 to bits 9, 17, 23 (0x00808200); rotated left by 3 that is 0x04041000.
// Telling entries of each S-box's table: inputs 0, 1, 32 and 63, and the OR of all 64 (the table of
// byte j holds S-box kBoxOfByte[j]; input v is at byte values 4v to 4v + 3).
struct Anchor {
    uint32_t e0, e1, e32, e63, all;
};
constexpr Anchor kAnchors[8] = {
    {0x04041000, 0x00000000, 0x00040000, 0x04040010, 0x04041010},
    {0x00420082, 0x00020002, 0x00000000, 0x00420000, 0x00420082},
    {0x00000820, 0x20080800, 0x20080800, 0x00080800, 0x20080820},
    {0x02008004, 0x00008204, 0x02000200, 0x02008200, 0x02008204},
    {0x00000400, 0x08200400, 0x00200000, 0x00000401, 0x08200401},
    {0x80000040, 0x81000000, 0x80010000, 0x80010040, 0x81010040},
    {0x00800000, 0x10800008, 0x10000000, 0x00800008, 0x10802008},
    {0x40004100, 0x00004000, 0x00104100, 0x40104000, 0x40104100},
};
constexpr bool anchors_hold() {
    for (int j = 0; j < 8; ++j) {
        const auto& t = kSpTables.table[j];
        auto at = [&t](unsigned v) { return tables::single(t[4 * v]); };
        uint32_t all = 0;
        for (uint64_t e : t) all |= tables::single(e);
        const Anchor& a = kAnchors[tables::kBoxOfByte[j]];
        if (at(0) != a.e0 || at(1) != a.e1 || at(32) != a.e32 || at(63) != a.e63 || all != a.all) return false;
    }
    return true;
}
static_assert(kSpTables.table[3][0] == (uint64_t{0x04041000} << 32 | 0x00404100));
static_assert(anchors_hold());
static_assert(tables::sp_tables_well_formed(kSpTables));

}  // namespace

}  // namespace talvern
