/*
 * Maps the numbers in a module record to display texts through three constant tables: field
 * labels, module types and connection types. The label table ends in a row with a null text; the
 * other two have no such row, so code that walks them needs their length.
 */
#include "winvyn/model/TextTables.h"

constinit const T_KeyedText DeviceLabels[] = {
    {1, "ESN (Electronisch Serie Nummer)"},
    {2, "Module type"},
    {4, "Connectie type"},
    {8, "IP adres"},
    {0, nullptr},
};

// Number 0 is a module type here, not an end mark, and numbers such as 5 and 21 have no row.
constinit const T_KeyedText DeviceTypeTexts[] = {
    {0, "Mistmachine"},
    {1, "Ingangs Module"},
    {2, "Uitgangs Module 8xOC"},
    {3, "Bediendeel"},
    {4, "Voeding"},
    {6, "Sia kiezer"},
    {9, "Uitgangs module 4xrelais"},
    {10, "Ing.6 Uitg.4 Module"},
    {11, "Mifare kaartlezer"},
    {12, "Door Controller"},
    {13, "Pyronix Mbus module"},
    {14, "Mbus PSTN kiezer"},
    {15, "Indicatiepaneel"},
    {16, "Vyn1460 voeding"},
    {17, "Duzaz Odadidur"},
    {18, "Vyn8890 module"},
    {19, "Vyn8830K module"},
    {20, "Vyn1320K module"},
    {22, "Vyn1490 module"},
    {128, "Cypress Module"},
    {134, "X.10"},
    {135, "GE Module"},
    {136, "Pyronix"},
    {137, "KOV ARM board"},
    {255, "Onbekend"},
};

constinit const T_KeyedText DeviceConnectionTypeTexts[] = {
    {1, "Tavrobus 1"}, {2, "Tavrobus 2"}, {3, "IP connectie"}, {4, "I2C Kov"},     {5, "I2C Draadloos"},
    {6, "Pyronix"},    {7, "X10"},        {8, "GE"},           {9, "KOV_ARM_BRD"}, {0, "Ongeldig"},
};
