/*
 * Holds the combo texts and captions of the Inovonics button dialog. The type rows are not in key
 * order, so items must be found by key and not by position.
 */
#include "winvyn/dialogs/InovonicsBtnCfgForm.h"

// clang-format off
constinit const T_KeyedText InovonicsButtonTypeTexts[] = {
    {0, "Onbekend"},
    {1, "EE1235D"},
    {3, "EE1235S"},
    {2, "EE1236D"},
    {-1, nullptr},
};

constinit const T_KeyedText InovonicsButtonFunctionTexts[] = {
    {0, "Niet gebruikt"},
    {1, "24h paniek stil"},
    {-1, nullptr},
};

// The dialog takes its window title from row 0, so the form's own row must stay first.
constinit const T_CaptionText InovonicsBtnCfgFormCaptions[] = {
    {"TInovonicsBtnCfgForm", "Inovonics button"},
    {"grpButtonParams", "Button parameters"},
    {"labUid", "UID"},
    {"labSupervTime", "Supervisie tijd"},
    {"labType", "Type"},
    {"grpAlarms", "Functie"},
    {"labAlarm1", "Functie 1"},
    {"labAlarm2", "Functie 2"},
    {"labAlarm3", "Functie 3"},
    {"labAlarm4", "Functie 4"},
    {"labUsers", "Gebruikers in het systeem"},
    {"btnSetUser", "Toevoegen"},
    {"gpbKeyfobUser", "Inovonics button gebruiker"},
    {nullptr, nullptr},
};
// clang-format on
