/*
 * Pairs the area dialog's control names with the captions they show; the texts mix Dutch and
 * English.
 */
#include "winvyn/dialogs/AreaConfigForm.h"

// The null pair ends the table, so new rows belong above it.
constinit const T_CaptionText AreaConfigFormCaptions[] = {
    {"GroupBoxTxLimits", "Tx limieten"},
    {"GroupBoxPacs", "Pac connecties"},
    {"GroupBoxEntryExitDelay", "In / Uitloop vertragingen"},
    {"GroupBoxTimers", "Timers"},
    {"labVersionWarning1", "Inactivity time supported from VYN version 2.64"},
    {"LabSeconds1", "sec."},
    {"LabSeconds2", "sec."},
    {"LabSeconds3", "sec."},
    {"LabSeconds4", "sec."},
    {"LabSeconds5", "sec."},
    {"LabMinutes1", "Minuten"},
    {"LabMinutes2", "Minuten"},
    {"LabMinutes3", "Minuten"},
    {"LabMinutes4", "Minuten"},
    {"labMin", "min"},
    {nullptr, nullptr},
};
