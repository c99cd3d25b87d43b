#include "winvyn/model/kinds/VynInovonics.h"

// clang-format off
constinit const T_KeyedText InovonicsLabels[] = {
    {1, "Receiver time"},
    {2, "Repeater time"},
    {0, nullptr},
};
// clang-format on
