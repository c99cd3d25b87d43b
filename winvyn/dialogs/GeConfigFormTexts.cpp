/*
 * Dutch texts for the GE device page: keyed rows for its two radio groups, and captions keyed by
 * object name.
 */
#include "winvyn/dialogs/GeConfigForm.h"

// clang-format off
constinit const T_KeyedText GeSensitivityTexts[] = {
    {0, "Normaal"},
    {1, "Klein"},
    {-1, nullptr},
};

// The end key is -1 because 0 is a real mode.
constinit const T_KeyedText GeModeTexts[] = {
    {0, "Ext. 16 ingangen"},
    {-1, nullptr},
};

// The form's own row must stay first: the constructor takes the window title from row 0.
constinit const T_CaptionText GeConfigFormCaptions[] = {
    {"TGeConfigForm", "Ge modules"},
    {"grpLongSupervTime", "Lange supervisie tijd"},
    {"grpShortSupervTime", "Korte supervisie tijd"},
    {"grpSmokeSupervTime", "Rook supervisie tijd"},
    {"labLongSupervHrs", "Uren"},
    {"labLongSupervMin", "Minuten"},
    {"labShortSupervHrs", "Uren"},
    {"labShortSupervMin", "Minuten"},
    {"labSmokeSupervHrs", "Uren"},
    {"labSmokeSupervMin", "Minuten"},
    {"rgRxSensivity", "Ontvangsgevoeligheid"},
    {"rgMode", "Mode"},
    {nullptr, nullptr},
};
// clang-format on
