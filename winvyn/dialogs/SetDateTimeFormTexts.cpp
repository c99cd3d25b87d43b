/*
 * Holds the time dialog's captions by object name and the outcome messages btnOKClick looks up by
 * key; a null text ends each table.
 */
#include "winvyn/dialogs/SetDateTimeForm.h"

// clang-format off
constinit const T_CaptionText SetDateTimeFormCaptions[] = {
    {"TSetDateTimeForm", "Set VYN time"},
    {"labDate", "Datum"},
    {"labTime", "Tijd"},
    {"btnSetCurrent", "Gebruik huidige tijd"},
    {"btnOK", "OK"},
    {"btnCancel", "Sluiten"},
    {nullptr, nullptr},
};

constinit const T_KeyedText SetDateTimeFormTexts[] = {
    {1, "No response from VYN"},
    {2, "Error setting VYN time"},
    {3, "VYN time successfully set"},
    {0, nullptr},
};
// clang-format on
