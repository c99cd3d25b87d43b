#include "winvyn/dialogs/LedColorForm.h"

// clang-format off
constinit const T_CaptionText LedColorFormCaptions[] = {
    {"ledColorForm", "Color"},
    {"labR", "Rood"},
    {"labG", "Groen"},
    {"labB", "Blauw"},
    {"btnOk", "OK"},
    {"btnCancel", "Annuleren"},
    {nullptr, nullptr},
};
// clang-format on
