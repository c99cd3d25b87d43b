#include "winvyn/dialogs/HolidaySchedulesForm.h"

// clang-format off
constinit const T_CaptionText HolidaySchedulesFormCaptions[] = {
    {"HolidaySchedulesForm", "Vakantie schema"},
    {"LabStart1", "Start"},
    {"LabStart2", "Start"},
    {"LabEnd1", "End"},
    {"LabEnd2", "End"},
    {nullptr, nullptr},
};
// clang-format on
