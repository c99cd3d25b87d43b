#include "winvyn/dialogs/DateEditForm.h"

// clang-format off
constinit const T_CaptionText DateEditFormCaptions[] = {
    {"DateEditForm", "Datum"},
    {"gpbStart", "Start"},
    {"gpbEnd", "Eind"},
    {"btnOk", "OK"},
    {"btnCancel", "Annuleren"},
    {nullptr, nullptr},
};
// clang-format on
