#include "winvyn/dialogs/CardConfigForm.h"

// clang-format off
constinit const T_CaptionText CardConfigFormCaptions[] = {
    {"TCardConfigForm", "Kaart configuratie"},
    {"gpbCardNr", "Kaart Id nummer"},
    {"btnChangeCardNr", "Verander"},
    {"gpbCardUser", "Kaart gebruiker"},
    {"labUsers", "Gebruikers in het systeem"},
    {"btnSetUser", "<-toevoegen"},
    {nullptr, nullptr},
};
// clang-format on
