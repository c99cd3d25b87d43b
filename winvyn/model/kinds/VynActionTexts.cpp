#include "winvyn/model/kinds/VynAction.h"

// clang-format off
constinit const T_KeyedText ActionLabels[] = {
    {1, "Actie type"},
    {0, nullptr},
};
// clang-format on
