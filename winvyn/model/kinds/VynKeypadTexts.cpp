/*
 * Holds the Dutch texts for reporting a keypad, as constant tables that pair a number with a text.
 * In the label and option tables the number is a mask bit; in the function and card reader tables
 * it is the stored value itself. Rows shared by both panel groups come from a macro, so an edit
 * there changes both tables. The header's extern declarations give these const arrays the external
 * linkage they would otherwise lack.
 */
#include "winvyn/model/kinds/VynKeypad.h"

// clang-format off
constinit const T_KeyedText KeypadLabels[] = {
    {2, "Opties"},
    {4, "Toets Brand/Herstel"},
    {16, "Toets Paniek/Herstel"},
    {32, "Functie toets1"},
    {64, "Functie toets2"},
    {128, "Functie toets3"},
    {1024, "Contrast"},
    {4096, "Kaartlezer"},
    {8192, "Zoemer blokken"},
    {16384, "Zoemer frequentie"},
    {32768, "Doof vertraging"},
    {65536, "Kleur toets actief"},
    {131072, "Kleur toets rust"},
    {262144, "Kleur achtrg actief"},
    {524288, "Kleur achtrg rust"},
    {1048576, "Blokken"},
    {2097152, "Geblok vertraging"},
    {0, nullptr},
};

// The list ends without a comma, so each table that uses it adds one.
#define KEYPAD_FUNCTIONS_COMMON                                                                    \
    {1, "Aanwezig inschakelen"}, {2, "Afwezig inschakelen"}, {3, "Inschakelen zonder inloop"},     \
    {4, "Deurbel (bediendeel)"}, {5, nullptr}, {6, nullptr}, {7, nullptr}, {8, "Storing menu"},    \
    {9, nullptr}, {10, "Reset Detector"}, {11, nullptr}, {12, "Uitgang sturen"}, {13, nullptr},    \
    {14, "Overbrug menu"}, {15, "Alarm geheugen"}, {16, nullptr}, {17, "Looptest led"},           \
    {18, "Deurbel (system)"}

// Key 0 carries a text here, so the closing row has key -1. A stored 8 reads "Storing menu".
constinit const T_KeyedText KeypadFunctionTextsA[] = {
    KEYPAD_FUNCTIONS_COMMON,
    {20, "Medisch alarm"},
    {21, "Schakel uitgangen"},
    {22, "Puls uitgangen"},
    {0, "Niet gebruikt"},
    {-1, nullptr},
};

constinit const T_KeyedText KeypadFunctionTexts[] = {
    KEYPAD_FUNCTIONS_COMMON,
    {0, "Niet gebruikt"},
    {-1, nullptr},
};
#undef KEYPAD_FUNCTIONS_COMMON

#define KEYPAD_OPTIONS_COMMON                                                                      \
    {1, "Overbruggen"}, {2, "Uitgangen sturen"}, {4, "Inschakelen"}, {8, "Uitschakelen"},         \
    {32, "Stop auto inschakelen"}, {512, "Bediendeel instellen"}, {4096, "Blokschakelen"},        \
    {8192, "Inschakelen zonder code"}, {16384, "[B] toets actief"}, {32768, "[H] toets actief"},  \
    {65536, "[P] toets actief"}, {8388608, "Status doven"}, {16777216, "Datum/Tijd"}

// Options are bits that combine: 5 is 1 + 4, which means "Overbruggen" and "Inschakelen".
constinit const T_KeyedText KeypadOptionTextsA[] = {
    KEYPAD_OPTIONS_COMMON,
    {134217728, "Uitstellen handmatig in/uitschakelen"},
    {0, nullptr},
};

constinit const T_KeyedText KeypadOptionTexts[] = {
    KEYPAD_OPTIONS_COMMON,
    {33554432, "AUTO IN INST."},
    {0, nullptr},
};
#undef KEYPAD_OPTIONS_COMMON

// None of these bits occurs in KeypadOptionTextsA, so no option has a text in both tables.
constinit const T_KeyedText KeypadMoreOptionTextsA[] = {
    {524288, "LCD altijd verl."},
    {1048576, "Toets altijd verl."},
    {2097152, "Zoemer actief"},
    {4194304, "Zoemer comm. fout"},
    {67108864, "Deurbel (bediendeel)"},
    {0, nullptr},
};

constinit const T_KeyedText KeypadMoreOptionTexts[] = {
    {524288, "LCD altijd verl."},
    {2097152, "Zoemer actief"},
    {4194304, "Zoemer comm. fout"},
    {67108864, "Deurbel (bediendeel)"},
    {0, nullptr},
};

// Value 0 has a text, so 255 closes this table.
constinit const T_KeyedText CardreaderTexts[] = {
    {0, "Geen"},
    {1, "Type1"},
    {2, "Type2"},
    {255, nullptr},
};
// clang-format on
