#include "winvyn/dialogs/SmokeConfigForm.h"

// clang-format off
constinit const T_CaptionText SmokeConfigFormCaptions[] = {
    {"grpbSmokeTime", "Mist emissie tijd [s]"},
    {"grpbPanicSmokeTime", "Paniek mist emissie tijd [s]"},
    {"grpbUid", "Unieke identifier"},
    {"btnFirstFreeUid", "Eerste vrije UID"},
    {nullptr, nullptr},
};
// clang-format on
