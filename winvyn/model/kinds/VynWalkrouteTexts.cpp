#include "winvyn/model/kinds/VynWalkroute.h"

// clang-format off
constinit const T_KeyedText WalkrouteLabels[] = {
    {1, "Looptijd"},
    {2, "Ingangen"},
    {0, nullptr},
};
// clang-format on
