/*
 * Holds the constant tables behind a location's version questions: the firmware each module type
 * needs, the firmware at which a version range starts, and the entity kinds that make up access
 * control. Each table closes with an end marker in its first column, so it can be walked without a
 * count.
 */
#include "winvyn/shell/Location.h"

namespace
{
// The hex digits read like the decimal text of a version: V(0x02, 0x45) is firmware 02.45.
constexpr T_VynProductVersion V(std::uint8_t major, std::uint8_t minor)
{
    return {major, minor, {}};
}
constexpr T_VynProductVersion never = V(0xFE, 0xFE);
} // namespace

// clang-format off
constinit const T_ModuleMinimum ModuleMinimumVersions[moduleMinimumRows] = {
    {0, V(0x02, 0x06), V(0x01, 0x10)},
    {1, V(0x00, 0x00), V(0x00, 0x00)},
    {2, V(0x00, 0x00), V(0x00, 0x00)},
    {3, V(0x00, 0x00), V(0x00, 0x00)},
    {15, never, V(0x02, 0x40)},
    {16, never, V(0x02, 0x60)},
    {4, V(0x00, 0x00), V(0x00, 0x00)},
    {5, never, never},
    {6, never, never},
    {7, never, never},
    {8, never, never},
    {9, V(0x02, 0x10), V(0x01, 0x14)},
    {10, never, V(0x01, 0x40)},
    {11, never, V(0x01, 0x40)},
    {128, never, V(0x00, 0x00)},
    {129, never, V(0x00, 0x00)},
    {130, never, never},
    {131, never, never},
    {132, never, never},
    {134, never, V(0x00, 0x00)},
    {135, never, V(0x01, 0x40)},
    {136, never, V(0x00, 0x00)},
    {13, never, V(0x00, 0x00)},
    {14, never, V(0x02, 0x20)},
    {17, never, V(0x02, 0x45)},
    {18, never, V(0x02, 0x45)},
    {254, never, never},
    {255, V(0x00, 0x00), V(0x00, 0x00)},
};

// A version belongs to the last row whose minimum it reaches: 02.44 gives range 1, 02.45 gives 2.
constinit const T_VersionRangeRow VersionRanges[] = {
    {1, V(0x00, 0x00)},
    {2, V(0x02, 0x45)},
    {-1, V(0x00, 0x00)},
};

constinit const std::uint8_t AccessControlKinds[] = {26, 27, 28, 29, 30, 0};
// clang-format on
