/*
 * Holds the user dialog's texts: the access methods by key, the prompts and messages by key, and
 * the captions by object name.
 */
#include "winvyn/dialogs/UserConfigForm.h"

// clang-format off
constinit const T_KeyedText UserAccessMethods[] = {
    {1, "Alleen pin"},
    {2, "Kaart eerst"},
    {3, "Kaart en pin"},
    {4, "Alleen kaart"},
    {5, "Kaart of pin"},
    {0, nullptr},
};

// Row 1 is formatted with a string and row 4 with an int, so a reworded text must keep its %s or
// %d.
constinit const T_KeyedText UserFormTexts[] = {
    {1, "The user has no valid access method assigned. Assuming %s."},
    {2, "Gebruikers pincode"},
    {3, "Geef nieuwe pincode"},
    {4, "Pincode must be %d digits long"},
    {0, nullptr},
};

constinit const T_CaptionText UserConfigFormCaptions[] = {
    {"TUserConfigForm", "Gebruikers"},
    {"GroupBoxPinCode", "Pincode"},
    {"GroupBoxAccessMethod", "Toegangs methode"},
    {"GroupBoxCardNr", "Kaart nummer"},
    {"labPin0", "(*) - Alleen toegangsverlening (pin 0)"},
    {nullptr, nullptr},
};
// clang-format on
