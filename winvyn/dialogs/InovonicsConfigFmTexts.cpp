/*
 * Supplies the captions of the receiver dialog, whose first row also serves as window title, and
 * the unit text.
 */
#include "winvyn/dialogs/InovonicsConfigFm.h"

// clang-format off
constinit const T_CaptionText InovonicsConfigFmCaptions[] = {
    {"TInovonicsConfigFm", "Inovonics"},
    {"grpSupervisionTime", "Supervisie tijd"},
    {"labReceiverSupervTime", "Receiver supervisie tijd"},
    {"labRepeaterSupervTime", "Repeater supervisie tijd"},
    {nullptr, nullptr},
};

constinit const char* const InovonicsSecondsText = "sec.";
// clang-format on
