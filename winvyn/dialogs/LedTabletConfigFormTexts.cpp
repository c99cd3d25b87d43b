#include "winvyn/dialogs/LedTabletConfigForm.h"

// clang-format off
constinit const T_KeyedText LedTabletFormTexts[] = {
    {2, "Kleur achtrg"},
    {0, nullptr},
};

// The colour button's caption comes with the dialog, not from here.
constinit const T_CaptionText LedTabletConfigFormCaptions[] = {
    {"TLedTabletConfigForm", "Tablets config."},
    {nullptr, nullptr},
};
// clang-format on
