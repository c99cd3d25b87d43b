/*
 * Supplies the identifier form's captions by object name, up to the null pair.
 */
#include "winvyn/dialogs/OutputUidForm.h"

constinit const T_CaptionText OutputUidFormCaptions[] = {
    {"TOutputUidForm", "Output Uid-s"}, {"btnOk", "OK"},         {"labOutputs", "Uitgangen"},
    {"labGroups", "Groepen"},           {"chbExpand", "Expand"}, {nullptr, nullptr},
};
