/*
 * Supplies the items of the speed and parity combos; each text's position is the stored value, so
 * the order must stay.
 */
#include "winvyn/dialogs/DoorCtrlConfigForm.h"

// clang-format off
constinit const char* const DoorCtrlSpeedTexts[14] = {
    "110", "150", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600",
    "115200",
};

constinit const char* const DoorCtrlParityTexts[3] = {"None", "Odd", "Even"};
// clang-format on
