#include "winvyn/dialogs/InputConfigForm.h"

// clang-format off
#define ZONE_TYPES_COMMON                                                                          \
    {1, "Vertraagde zone 1"}, {2, "Vertraagde zone 2"}, {3, "Vertraagde zone 3"},                  \
    {4, "Directe zone"}, {5, "Interieur zone"}, {6, "Interieur vertraagd"},                        \
    {7, "Interieur afwezig"}, {8, "Interieur afwezig met vertraging"}, {9, "24h sabotage"},        \
    {10, "Standaard brand"}, {11, "Vertraagd brand"}, {12, "24h zone met sirene"},                 \
    {13, "24h zone met sirene / zoemer"}, {14, "24h zone met zoemer"},                             \
    {15, "Sleutelschakelaar puls"}, {16, "24h paniek"}, {17, "24h overval"}, {18, "24h stil"},    \
    {19, nullptr}, {20, "Sleutelschakelaar status"}, {21, "Deurbel"},                              \
    {22, "Sleutelsch. puls aanw. insch."}, {23, "Sleutelsch. status aanw. insch."}

constinit const T_KeyedText InputZoneTypesA[] = {
    ZONE_TYPES_COMMON,
    {24, "24h Tx alleen"},
    {25, "Blokkeer bediendeel"},
    {26, "24h mist"},
    {0, "Geen functie"},
    {-1, nullptr},
};

constinit const T_KeyedText InputZoneTypes[] = {
    ZONE_TYPES_COMMON,
    {0, "Geen functie"},
    {-1, nullptr},
};
#undef ZONE_TYPES_COMMON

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
    for (const T_DefaultsRow& row : defaultsRows)
        if (zoneType >= row.first && zoneType <= row.last)
            return row.defaults;
    return {0, 'B'};
}
