/*
 * Dutch texts for the door group dialog: option texts keyed by single bits, one format text, and
 * captions keyed by control name.
 */
#include "winvyn/dialogs/DoorGroupCfgForm.h"

// clang-format off
constinit const T_KeyedText DoorGroupOptionTexts[] = {
    {1, "Log geautoriseerde toegang"},
    {2, "Log niet geautoriseerde toegang"},
    {4, "Rapporteer geautoriseerde toegang"},
    {8, "Rapporteer niet geautoriseerde toegang"},
    {-1, nullptr},
};

// Key 0 ends this table, where the option table ends at -1, so each needs its own end key when
// read.
constinit const T_KeyedText DoorGroupFormTexts[] = {
    {1, "Deur hoort bij %s"},
    {0, nullptr},
};

constinit const T_CaptionText DoorGroupCfgFormCaptions[] = {
    {"TDoorGroupCfgForm", "Deurgroep configuratie"},
    {"labOptions", "Opties"},
    {"labSchedules", "Tijdschema's"},
    {"labPacs", "PACs"},
    {"labAllDoors", "Deuren in het systeem"},
    {"btnAddDoors", "<-- Toevoegen"},
    {"btnRemoveDoors", "--> Verwijderen"},
    {"btnClearDoorGroup", "Wissen"},
    {nullptr, nullptr},
};
// clang-format on
