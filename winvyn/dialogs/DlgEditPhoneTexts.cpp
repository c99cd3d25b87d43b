#include "winvyn/dialogs/DlgEditPhone.h"

// clang-format off
constinit const T_CaptionText DlgEditPhoneCaptions[] = {
    {"dlgEditPhone", "Phone book entry"},
    {"labName", "Name (must be unique)"},
    {"labPhoneNr", "Phone number"},
    {"btnOK", "OK"},
    {"btnCancel", "Cancel"},
    {nullptr, nullptr},
};
// clang-format on
