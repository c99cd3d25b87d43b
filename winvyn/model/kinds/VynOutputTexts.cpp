/*
 * Holds the Dutch texts with which output reports label their fields and name options, functions
 * and X10 types. Label and option keys are single bits, whereas function and type keys are plain
 * values. A row with a null text closes each table.
 */
#include "winvyn/model/kinds/VynOutput.h"

// clang-format off
constinit const T_KeyedText OutputLabels[] = {
    {2, "Opties"},
    {4, "Aansluit nr"},
    {8, "Uitgang functie"},
    {16, "Uitschakel vertraging"},
    {32, "Uitgang conditie"},
    {64, "Blokken"},
    {1024, "ID voor triggering met een extern commando"},
    {0, nullptr},
};

// Several texts can apply at once: Options 33 is 1 + 32, so it stands for "Geinverteerd" and
// "Bewaakt".
constinit const T_KeyedText OutputOptionTexts[] = {
    {1, "Geinverteerd"},
    {16, "Handmatig schakelen"},
    {32, "Bewaakt"},
    {256, "Deurbel"},
    {512, "Of functionaliteit"},
    {1024, "Altijd continue"},
    {0, nullptr},
};

// The rows both function tables share. The last one has no trailing comma, so the place of use
// supplies it. Function 18 is left out because its text differs between the tables.
#define OUTPUT_FUNCTIONS_COMMON                                                                    \
    {1, "Flitslicht"}, {2, "Sirene"}, {3, "Reset Detector"}, {4, "Volg in / uitloop tijd"},        \
    {5, "Volg inloop tijd"}, {6, "Volg uitloop tijd"}, {7, "Blok veilig"},                         \
    {8, "Volg functietoets"}, {9, "Systeem storing"}, {10, "MBUS module storing"},                 \
    {11, "PAC fout"}, {13, "Zone alarm"}, {14, "Zone storing"}, {15, "Zone sabotage"},             \
    {16, "Volg zone"}, {17, "Volg zoemer"}, {19, "Tijdschema actief"}, {21, "Extern alarm"},       \
    {22, "Aanwezig ingeschakeld"}, {23, "Brand alarm"}, {24, "Looptest led"},                      \
    {25, "Brand en Sirene"}, {26, "Reset Antimask"}, {0, "Geen functie"}

constinit const T_KeyedText OutputFunctionTextsA[] = {
    OUTPUT_FUNCTIONS_COMMON,
    {18, "Afwezig ingeschakeld"},
    {29, "Input veroorzaakt alarm"},
    {31, "Deur opslot"},
    {32, "Permanent aan"},
    {33, "Aan/afwezig ingeschakeld"},
    {34, "Functie verlichting "},
    {35, "Zone antimask or alarm"},
    {36, "PoE Router"},
    {37, "NVR power switch"},
    {38, "NVR power button"},
    {39, "NVR reset"},
    {40, "10W mobitex modem"},
    {-1, nullptr},
};

// Functions 20 and 30 have a text here but not in OutputFunctionTextsA.
constinit const T_KeyedText OutputFunctionTexts[] = {
    OUTPUT_FUNCTIONS_COMMON,
    {18, "Blok ingeschakeld"},
    {20, "Bediendeel geblokkeerd"},
    {30, "GPRS modem power"},
    {-1, nullptr},
};
#undef OUTPUT_FUNCTIONS_COMMON

// The keys equal the mask bits of x10Fields, such as 128 for 0x80, so both must change together.
constinit const T_KeyedText X10OutputLabels[] = {
    {128, "Dim waarde"},
    {256, "Type uitgang"},
    {512, "Huis code"},
    {1024, "Module code"},
    {0, nullptr},
};

constinit const T_KeyedText X10OutputTypeTexts[] = {
    {1, "Schakel uitgang"},
    {2, "Dimmer"},
    {0, nullptr},
};
// clang-format on
