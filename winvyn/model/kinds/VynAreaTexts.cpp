/*
 * Holds the mostly Dutch texts with which an area is reported: one table of field labels keyed by
 * report mask bit, and two tables of option names keyed by option bit value. Each table closes
 * with a row of key 0 and a null text, so a new row goes before that one.
 */
#include "winvyn/model/kinds/VynArea.h"

// clang-format off
constinit const T_KeyedText AreaLabels[] = {
    {1, "Opties"},
    {2, "Uitloop vertraging"},
    {4, "Inloop vertraging 1"},
    {8, "Inloop vertraging 2"},
    {16, "Inloop vertraging 3"},
    {32, "Sirene tijd"},
    {128, "Dubbele detectie tijd"},
    {256, "Alarm Tx limiet"},
    {512, "Sabotage Tx limiet"},
    {1024, "Storing Tx limiet"},
    {2048, "Uitg. Antimask Tx limiet"},
    {4096, "Ing. Antimask Tx limiet"},
    {8192, "Pac connecties"},
    {16384, "Deact. auto ins. tijd 1"},
    {32768, "Deact. auto ins. tijd 2"},
    {65536, "Deact. auto ins. signaal"},
    {131072, "Account code"},
    {262144, "Inactivity time"},
    {0, nullptr},
};

// Bits 1 and 8 have no row in either option table: the default options value 106 is 2 + 8 + 32 +
// 64, and its 8 has no text.
constinit const T_KeyedText AreaOptionTextsA[] = {
    {2, "Reset TX stop iedere 24 uur"},
    {4, "Dubbele detectie / zelfde zone"},
    {16, "Sirene puls bij inschakelen"},
    {32, "Zoemer bij uitloop vertraging"},
    {64, "Zoemer bij inloop vertraging"},
    {128, "Sirene bij uitloop vertraging"},
    {256, "Sirene bij inloop vertraging"},
    {512, "Antimask storing"},
    {1024, "Tx uitgeschakeld antimask"},
    {2048, "Tx ingeschakeld antimask"},
    {0, nullptr},
};

// Bits 2 to 256 read as in the other table, but 512 and 1024 differ in meaning, so the tables
// can't be merged.
constinit const T_KeyedText AreaOptionTexts[] = {
    {2, "Reset TX stop iedere 24 uur"},
    {4, "Dubbele detectie / zelfde zone"},
    {16, "Sirene puls bij inschakelen"},
    {32, "Zoemer bij uitloop vertraging"},
    {64, "Zoemer bij inloop vertraging"},
    {128, "Sirene bij uitloop vertraging"},
    {256, "Sirene bij inloop vertraging"},
    {512, "Zoemer bij antimask"},
    {1024, "Verzend antimask alarm"},
    {0, nullptr},
};
// clang-format on
