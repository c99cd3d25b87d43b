/*
 * Holds the Dutch texts with which an input is reported: labels by mask bit, option names by bit
 * value, and zone types and wiring modes by code. TVynInput's record picks the ModelSetA table or
 * the general one in its Print and looks a number up by key, up to the table's end key. Rows
 * shared by both models come from a macro, so that they are worded once, and each table adds its
 * own rows behind them.
 */
#include "winvyn/model/kinds/VynInput.h"

// clang-format off
constinit const T_KeyedText InputLabels[] = {
    {2, "Opties"},
    {4, "Aansluit nr"},
    {8, "Ingang type"},
    {16, "Ingang configuratie"},
    {32, "Ingang Alarm/Herstel"},
    {64, "Ingang Sabotage/Herstel"},
    {128, "Ingang Storing/Herstel"},
    {256, "Ingang Overbrugd/Herstel"},
    {512, "Ingang uitgeschakeld antimask/herstel"},
    {1024, "Ingang ingeschakeld antimask/herstel"},
    {4096, "Blokken"},
    {8192, "UVS Alarm/Herstel"},
    {16384, "UVS Sabotage/Herstel"},
    {32768, "UVS Storing/Herstel"},
    {65536, "UVS Overbrugd/Herstel"},
    {131072, "UVS uitgeschakeld Antimsk/Herstel"},
    {262144, "UVS Ingeschakeld Antimsk/Herstel"},
    {524288, "Ingang UVS mode"},
    {1048576, "Keypads to block"},
    {0, nullptr},
};

// Bits 64 and 65536 have no name in this list. Options 20 is 16 + 4 and stands for "Zoemer
// pulserende" and "Overbruggen toegestaan". The macro ends without a comma, since the table that
// uses it supplies one.
#define INPUT_OPTIONS_COMMON                                                                       \
    {1, "Sirene Continue"}, {2, "Pulserende sirene"}, {4, "Overbruggen toegestaan"},               \
    {8, "Zoemer continue"}, {16, "Zoemer pulserende"}, {32, "Geforceerd inschakelen"},             \
    {128, "Pac communicatie stop"}, {256, "Pac communicatie vertraging"},                          \
    {512, "Dubbele detectie"}, {1024, "Pac communicatie toegestaan"},                              \
    {2048, "Ext. communicatie toegestaan"}, {4096, "RMM communicatie toegestaan"},                 \
    {8192, "Looptest zone"}, {16384, "Flitslicht continue"}, {32768, "Flitslicht pulserend"},      \
    {131072, "Deurbel"}, {262144, "Stroombesparing uit"}

// From bit 524288 on, the same bit has another meaning per model: here it is "Antimask storing",
// in the general table "Zoemer antimask". Such a bit must therefore stay out of the common list.
constinit const T_KeyedText InputOptionTextsA[] = {
    INPUT_OPTIONS_COMMON,
    {524288, "Antimask storing"},
    {1048576, "Tx Uitgeschakeld antimask"},
    {2097152, "Tx Ingeschakeld antimask"},
    {4194304, "Geen PAC Communicatie"},
    {8388608, "Geen sirene"},
    {16777216, "Trigger voor idle auto in"},
    {33554432, "If open gebruik idle auto tijd 2"},
    {67108864, "Inactivity"},
    {0, nullptr},
};

// Bits above 1048576 have no row here, although Options can still hold them.
constinit const T_KeyedText InputOptionTexts[] = {
    INPUT_OPTIONS_COMMON,
    {524288, "Zoemer antimask"},
    {1048576, "Verzend alarm antimask"},
    {0, nullptr},
};
#undef INPUT_OPTIONS_COMMON

// Type 19 keeps its row but has no text, so the report shows an empty value for it. Key 0 is left
// to the tables themselves, because it has to come after their own rows.
#define ZONE_TYPES_COMMON                                                                          \
    {1, "Vertraagde zone 1"}, {2, "Vertraagde zone 2"}, {3, "Vertraagde zone 3"},                  \
    {4, "Directe zone"}, {5, "Interieur zone"}, {6, "Interieur vertraagd"},                        \
    {7, "Interieur afwezig"}, {8, "Interieur afwezig met vertraging"}, {9, "24h sabotage"},        \
    {10, "Standaard brand"}, {11, "Vertraagd brand"}, {12, "24h zone met sirene"},                 \
    {13, "24h zone met sirene / zoemer"}, {14, "24h zone met zoemer"},                             \
    {15, "Sleutelschakelaar puls"}, {16, "24h paniek"}, {17, "24h overval"}, {18, "24h stil"},    \
    {19, nullptr}, {20, "Sleutelschakelaar status"}, {21, "Deurbel"},                              \
    {22, "Sleutelsch. puls aanw. insch."}, {23, "Sleutelsch. status aanw. insch."}

// Key 0 is both a real zone type and the end of the search that Print makes, so a new type belongs
// above it. An eight-bit zone type cannot match the -1 behind it.
constinit const T_KeyedText ZoneTypeTextsA[] = {
    ZONE_TYPES_COMMON,
    {24, "24h Tx alleen"},
    {25, "Blokkeer bediendeel"},
    {26, "24h mist"},
    {0, "Geen functie"},
    {-1, nullptr},
};

// Types 24 to 26 exist for ModelSetA panels only and have no row here.
constinit const T_KeyedText ZoneTypeTexts[] = {
    ZONE_TYPES_COMMON,
    {0, "Geen functie"},
    {-1, nullptr},
};
#undef ZONE_TYPES_COMMON

// Rows are found by key, not by position, so 11 to 14 can stand before 7. Mode 4 has a row without
// text, and 15 and 16 have no row. A new input starts with mode 3, "5K6 Dubbele eindweerstand".
constinit const T_KeyedText InputModeTextsA[] = {
    {0, "Normaal gesloten"},
    {1, "Normaal open"},
    {2, "5K6 Enkele eindweerstand"},
    {3, "5K6 Dubbele eindweerstand"},
    {4, nullptr},
    {5, "4K7 Enkele eindweerstand"},
    {6, "4K7 Dubbele eindweerstand"},
    {11, "3K3 Enkele eindweerstand"},
    {12, "3K3 Dubbele eindweerstand"},
    {13, "2K7 Enkele eindweerstand"},
    {14, "2K7 Dubbele eindweerstand"},
    {7, "2K2 Enkele eindweerstand"},
    {8, "2K2 Dubbele eindweerstand"},
    {9, "1K Enkele eindweerstand"},
    {10, "1K Dubbele eindweerstand"},
    {17, "5K6 DEOL 2K2 antimask"},
    {18, "5K6 DEOL 3K3 antimask"},
    {19, "3K Enkele eindweerstand"},
    {20, "3K Dubbele eindweerstand"},
    {21, "4K7 DEOL 2K2"},
    {65535, nullptr},
};

// The codes listed here mean the same as in the ModelSetA table; 4 and the codes from 11 up are
// left out.
constinit const T_KeyedText InputModeTexts[] = {
    {0, "Normaal gesloten"},
    {1, "Normaal open"},
    {2, "5K6 Enkele eindweerstand"},
    {3, "5K6 Dubbele eindweerstand"},
    {5, "4K7 Enkele eindweerstand"},
    {6, "4K7 Dubbele eindweerstand"},
    {7, "2K2 Enkele eindweerstand"},
    {8, "2K2 Dubbele eindweerstand"},
    {9, "1K Enkele eindweerstand"},
    {10, "1K Dubbele eindweerstand"},
    {65535, nullptr},
};
// clang-format on
