/*
 * Looks up what a zone type starts with: ZoneTypeDefaults scans a fixed table of number ranges and
 * returns the matching row's option word and code family.
 */
#include "winvyn/dialogs/InputConfigForm.h"

// clang-format off
constinit const T_CaptionText InputConfigFormCaptions[] = {
    {"tbshUvs", "Urmol Video Server"},
    {"LabDeviceName", "Module"},
    {nullptr, nullptr},
};
// clang-format on

namespace
{
struct T_DefaultsRow
{
    int first;
    int last;
    T_ZoneTypeDefaults defaults;
};

// Any type without a row: no options, burglary codes.
constexpr T_DefaultsRow defaultsRows[] = {
    {1, 4, {0x30648D, 'B'}},   {5, 8, {0x3064AD, 'B'}},   {9, 9, {0x346409, 'T'}},
    {10, 11, {0x306412, 'F'}}, {12, 13, {0x346409, 'B'}}, {14, 14, {0x342408, 'B'}},
    {15, 15, {0x342000, 'B'}}, {20, 20, {0x342000, 'B'}}, {22, 23, {0x342000, 'B'}},
    {16, 16, {0x342400, 'P'}}, {17, 17, {0x342400, 'H'}}, {18, 18, {0x342400, 'B'}},
    {24, 24, {0x342400, 'B'}}, {19, 19, {0x342400, 'M'}}, {26, 26, {0x4409, 'P'}},
};
} // namespace

T_ZoneTypeDefaults ZoneTypeDefaults(int zoneType)
{
    // The ranges don't overlap, so the row order is free. Type 23 lies in 22 to 23 and gets
    // 0x342000 with 'B'; type 21 has no row and falls through.
    for (const T_DefaultsRow& row : defaultsRows)
        if (zoneType >= row.first && zoneType <= row.last)
            return row.defaults;
    return {0, 'B'};
}
