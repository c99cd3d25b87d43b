#include "winvyn/model/kinds/VynSchedule.h"

// clang-format off
constinit const T_KeyedText ScheduleLabels[] = {
    {1, "Start datum"},
    {2, "Eind datum"},
    {4, "Start tijd"},
    {8, "Eind tijd"},
    {16, "Dagen v/d week"},
    {32, "Vakantie schema's"},
    {64, "Start taak"},
    {128, "Eind taak"},
    {256, "Blokken"},
    {0, nullptr},
};
// clang-format on
