/*
 * Holds the fixed texts of the output dialog as constant tables: two lists of output functions,
 * the two X10 code lists and the captions by control name. The tables carry no length. A keyed
 * table ends at key -1 and the caption table at a null pair, so a new row must go before that end
 * row. Including the header matters, because its extern declarations give these const arrays the
 * external linkage that other files need.
 */
#include "winvyn/dialogs/OutputConfigForm.h"

// clang-format off
constinit const T_KeyedText OutputFunctionsA[] = {
    {1, "Flitslicht"}, {2, "Sirene"}, {3, "Reset Detector"}, {4, "Volg in / uitloop tijd"},
    {5, "Volg inloop tijd"}, {6, "Volg uitloop tijd"}, {7, "Blok veilig"}, {8, "Volg functietoets"},
    {9, "Systeem storing"}, {10, "MBUS module storing"}, {11, "PAC fout"}, {13, "Zone alarm"},
    {14, "Zone storing"}, {15, "Zone sabotage"}, {16, "Volg zone"}, {17, "Volg zoemer"},
    {18, "Afwezig ingeschakeld"}, {19, "Tijdschema actief"}, {21, "Extern alarm"},
    {22, "Aanwezig ingeschakeld"}, {23, "Brand alarm"}, {24, "Looptest led"}, {25, "Brand en Sirene"},
    {26, "Reset Antimask"}, {29, "Input veroorzaakt alarm"}, {31, "Deur opslot"}, {32, "Permanent aan"},
    {33, "Aan/afwezig ingeschakeld"}, {34, "Functie verlichting "}, {35, "Zone antimask or alarm"},
    {36, "PoE Router"}, {37, "NVR power switch"}, {38, "NVR power button"}, {39, "NVR reset"},
    {40, "10W mobitex modem"}, {0, "Geen functie"},
    {-1, nullptr},
};

// Keys shared with OutputFunctionsA mostly have the same text, but key 18 reads differently here.
// Keys 20 and 30 exist only in this table, and 29 and 31 to 40 only in the other. Key 0 is a real
// choice, so a loop over the rows must stop at -1 and not at 0.
constinit const T_KeyedText OutputFunctions[] = {
    {1, "Flitslicht"}, {2, "Sirene"}, {3, "Reset Detector"}, {4, "Volg in / uitloop tijd"},
    {5, "Volg inloop tijd"}, {6, "Volg uitloop tijd"}, {7, "Blok veilig"}, {8, "Volg functietoets"},
    {9, "Systeem storing"}, {10, "MBUS module storing"}, {11, "PAC fout"}, {13, "Zone alarm"},
    {14, "Zone storing"}, {15, "Zone sabotage"}, {16, "Volg zone"}, {17, "Volg zoemer"},
    {18, "Blok ingeschakeld"}, {19, "Tijdschema actief"}, {20, "Bediendeel geblokkeerd"},
    {21, "Extern alarm"}, {22, "Aanwezig ingeschakeld"}, {23, "Brand alarm"}, {24, "Looptest led"},
    {25, "Brand en Sirene"}, {26, "Reset Antimask"}, {30, "GPRS modem power"}, {0, "Geen functie"},
    {-1, nullptr},
};

// House codes A to P and device codes 1 to 16 by their X10 code.
constinit const T_KeyedText X10HouseCodes[] = {
    {6, "A"}, {14, "B"}, {2, "C"}, {10, "D"}, {1, "E"}, {9, "F"}, {5, "G"}, {13, "H"},
    {7, "I"}, {15, "J"}, {3, "K"}, {11, "L"}, {0, "M"}, {8, "N"}, {4, "O"}, {12, "P"},
    {-1, nullptr},
};

// The codes run in the same order as in X10HouseCodes, so code 6 is both house A and device 1, and
// code 12 both house P and device 16. Code 0 is valid, for M and 13, and cannot stand for "not
// set".
constinit const T_KeyedText X10DeviceCodes[] = {
    {6, "1"}, {14, "2"}, {2, "3"}, {10, "4"}, {1, "5"}, {9, "6"}, {5, "7"}, {13, "8"},
    {7, "9"}, {15, "10"}, {3, "11"}, {11, "12"}, {0, "13"}, {8, "14"}, {4, "15"}, {12, "16"},
    {-1, nullptr},
};

// The first text of a row is the object name of a control, the second its caption.
constinit const T_CaptionText OutputConfigFormCaptions[] = {
    {"LabPinNr", "Aansluit nr"},
    {"LabDeviceName", "Module"},
    {"GroupBoxFunction", "Uitgang functie"},
    {"GroupBoxSwitchTime", "Uitschakel vertraging"},
    {"LabSeconds", "Seconden"},
    {"GroupBoxX10Type", "Type uitgang"},
    {"GroupBoxX10Code", "Huis code"},
    {"GroupBoxDimValue", "Dim waarde"},
    {"gpbExtCmdId", "ID voor triggering met een extern commando"},
    {"gpbUid", ""},
    {"bsSkinSpeedButton1", "Edit output UId-s"},
    {"grpbColorOn", "Kleur AAN"},
    {"grpbColorOff", "Kleur UIT"},
    {"btnColorOn", ""},
    {"btnColorOff", ""},
    {"labTransitionTime", "Overgangstijd"},
    {nullptr, nullptr},
};

// clang-format on
