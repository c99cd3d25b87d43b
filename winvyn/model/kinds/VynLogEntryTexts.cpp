#include "winvyn/model/kinds/VynLogEntry.h"

// clang-format off
constinit const T_KeyedText LogEntryLabels[] = {
    {1, "Tijdstip"},
    {2, "Gebeurtenis"},
    {4, "Veroorzaker"},
    {8, "Geeffecteerde"},
    {16, "Omschrijving"},
    {0, nullptr},
};
// clang-format on
