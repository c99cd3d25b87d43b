/*
 * Holds the schedule dialog's Dutch texts as constant-initialised tables, so they are ready before
 * any dynamic initialisation runs. The task and caption tables end in a row with a null text,
 * which stops a loop over them.
 */
#include "winvyn/dialogs/ScheduleConfigForm.h"

// clang-format off
constinit const T_KeyedText DutyScheduleTaskTexts[] = {
    {9, "Automatisch inschakelen"},
    {4, "Automatisch uitschakelen"},
    {1, "Uitgang activeren"},
    {2, "Uitgang deactiveren"},
    {17, "Handmatig inschakelen"},
    {18, "Handmatig uitschakelen"},
    {0, "Niet gebruikt"},
    {-1, nullptr},
};

// There is no end row: a loop runs to dayCount.
constinit const char* const DutyScheduleDayTexts[TScheduleConfigForm::dayCount] = {
    "Maandag", "Dinsdag", "Woensdag", "Donderdag", "Vrijdag", "Zaterdag", "Zondag",
};

constinit const T_CaptionText ScheduleConfigFormCaptions[] = {
    {"TScheduleConfigForm", "Tijd schema's"},
    {"LabStartDate", "Start"},
    {"LabEndDate", "Eind"},
    {"LabStartTime", "Start tijd"},
    {"LabEndTime", "Eind tijd"},
    {"GroupBoxDays", "Dagen v/d week"},
    {"chbWholePeriod", "Hele periode"},
    {"GroupBoxHolidaySchedules", "Vakantie schema's"},
    {"labTemporary", "Tijdelijk tijdschema"},
    {nullptr, nullptr},
};
// clang-format on
