/*
 * Pairs each component name of one form with its Dutch text, ended by a null pair.
 */
#include "winvyn/shell/VkCntctForm.h"

const T_CaptionText VkCntctFormTexts[] = {
    {"VkCntctForm", "Virtueel bediendeel connectie"},
    {"labIp", "Uw publieke IP adres"},
    {"labPort", "Virtueel bediendeel poort (Moet geforward zijn naar uw lokale IP adres)"},
    {"chbForce", "Forceren"},
    {"btnOK", "OK"},
    {nullptr, nullptr},
};
