#include "winvyn/dialogs/TamperConfigForm.h"

// clang-format off
constinit const T_CaptionText TamperConfigFormCaptions[] = {
    {"TTamperConfigForm", "Tamper"},
    {"chbTampActive", "Active"},
    {"chbCancelAtRestore", "Cancel alarm at restore"},
    {nullptr, nullptr},
};
// clang-format on
