/*
 * Supplies the display texts for a user's fields and options as tables of single-bit keys, each
 * closed by a row with key 0 and no text.
 */
#include "winvyn/model/kinds/VynUser.h"

// clang-format off
constinit const T_KeyedText UserLabels[] = {
    {1, "Opties"},
    {2, "Pincode"},
    {4, "Kaart nummer"},
    {8, "Toegangs methode"},
    {16, "Tijdschema's"},
    {32, "Looproutes"},
    {64, "Blokken"},
    {0, nullptr},
};

// Keys from 65536 up lie beyond 16 bits, so a mask over this table needs at least 20 bits: 524288
// is bit 19.
constinit const T_KeyedText UserOptionTextsA[] = {
    {1, "Overbruggen"},
    {2, "Uitgang sturen"},
    {4, "Inschakelen"},
    {8, "Uitschakelen"},
    {32, "Auto-in uitstellen"},
    {128, "Looptest starten"},
    {512, "Instellen bediendeel"},
    {4096, "Deel schakelen"},
    {8192, "Blok hoofdcode"},
    {16384, "Dwang code"},
    {32768, "Web site login toegestaan"},
    {65536, "Set inschakel vertraging"},
    {131072, "Uitstellen handmatig in/uitschakeling"},
    {262144, "Set temporary schedule"},
    {524288, "Set auto (dis)arming"},
    {0, nullptr},
};

// Its ten keys all occur in UserOptionTextsA too; only 4096 carries a different text.
constinit const T_KeyedText UserOptionTexts[] = {
    {1, "Overbruggen"},
    {2, "Uitgang sturen"},
    {4, "Inschakelen"},
    {8, "Uitschakelen"},
    {32, "Auto-in uitstellen"},
    {128, "Looptest starten"},
    {512, "Instellen bediendeel"},
    {4096, "Blokschakelen"},
    {8192, "Blok hoofdcode"},
    {16384, "Dwang code"},
    {0, nullptr},
};
// clang-format on
