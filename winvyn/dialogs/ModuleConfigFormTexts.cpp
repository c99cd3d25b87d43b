/*
 * Constant Dutch text tables for the module dialog: keyed rows for connection types, charge
 * currents and messages, plus rows that pair a control name with its caption.
 */
#include "winvyn/dialogs/ModuleConfigForm.h"

// clang-format off
constinit const T_KeyedText ModuleConnectionTypes[] = {
    {1, "Tavrobus 1"}, {2, "Tavrobus 2"}, {3, "IP connectie"}, {4, "I2C Kov"}, {5, "I2C Draadloos"},
    {6, "Pyronix"}, {7, "X10"}, {8, "GE"}, {9, "KOV_ARM_BRD"}, {0, "Ongeldig"},
    {-1, nullptr},
};

// A key only has meaning together with its table: key 2 is 1800 mA here but 1600 mA for the main
// board.
constinit const T_KeyedText ChargeCurrentsSupply[] = {
    {0, "500 mA"}, {1, "1000 mA"}, {2, "1800 mA"}, {3, "2400 mA"},
    {-1, nullptr},
};

constinit const T_KeyedText ChargeCurrentsMainBoard[] = {
    {0, "500 mA"}, {1, "1000 mA"}, {2, "1600 mA"}, {3, "1800 mA"},
    {-1, nullptr},
};

// Ends at key 0, so messages count from 1; the connection types use key 0 for a real row and end
// at -1.
constinit const T_KeyedText ModuleFormTexts[] = {
    {1, "Slechts 1 X10 module kan bestaan in het systeem."},
    {2, "Slechts 15 GE modules kunnen bestaan in het systeem."},
    {3, "GE en Pyronix modules kunnen niet naast elkaar bestaan in het systeem."},
    {4, "Slechts 2 Pyronix modules kunnen bestaan in the systeem."},
    {5, "Serienummer al in gebruik!"},
    {6, "Het aantal\r\n\r\n%s\r\nis meer dan is toegestaan in dit product.\r\nDe module wordt niet aangemaakt"},
    {7, "Ongeldig serienummer!"},
    {0, nullptr},
};

constinit const T_CaptionText ModuleConfigFormCaptions[] = {
    {"GroupBoxTampers", "Sabotage schakelaars"},
    {"GroupBoxSupervisionTime", "Supervisie tijd"},
    {"rgChargeCurrent", "Max. Laadstroom"},
    {nullptr, nullptr},
};
// clang-format on
