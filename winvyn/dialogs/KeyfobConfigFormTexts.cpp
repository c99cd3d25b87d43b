/*
 * Holds the Dutch texts of the key fob dialog, each table closed by an end row: key -1 or a null
 * name.
 */
#include "winvyn/dialogs/KeyfobConfigForm.h"

// clang-format off
constinit const T_KeyedText KeyfobFunctionTexts[] = {
    {0, "Niet gebruikt"},
    {1, "24h paniek luid"},
    {2, "24h paniek"},
    {3, "24h medisch"},
    {4, "INSCH. AANWEZIG"},
    {-1, nullptr},
};

// The constructor takes the window title from row 0, so the form's own caption has to stay first.
constinit const T_CaptionText KeyfobConfigFormCaptions[] = {
    {"TKeyfobConfigForm", "Keyfobs"},
    {"labUsers", "Gebruikers in het systeem"},
    {"btnSetUser", "Toevoegen"},
    {"gpbKeyfobUser", "Keyfob gebruiker"},
    {"gpbDeviceNr", "Device nr"},
    {"grpbBtnFnct", "Toets functies"},
    {"labBtn1Fnct", "I"},
    {"labBtn2Fnct", "II"},
    {"labBtn1and2Fnct", "I + II"},
    {nullptr, nullptr},
};
// clang-format on
