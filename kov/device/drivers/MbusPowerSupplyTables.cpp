#include "kov/device/drivers/MbusPowerSupply.h"

namespace KovLibrary
{

// The names of the power supply's event codes, padded to 24 characters as the module's
// firmware lists them.
const char* const TMbusPowerSupply::eventNames[TMbusPowerSupply::eventCodes] = {
    "evZONE_1_ALARM          ", "evZONE_1_RESTORE        ", "evZONE_1_TROUBLE        ",
    "evZONE_1_TAMPER         ", "evZONE_1_TROUBLE_RESTORE", "evZONE_1_TAMPER_RESTORE ",
    "evZONE_2_ALARM          ", "evZONE_2_RESTORE        ", "evZONE_2_TROUBLE        ",
    "evZONE_2_TAMPER         ", "evZONE_2_TROUBLE_RESTORE", "evZONE_2_TAMPER_RESTORE ",
    "evZONE_3_ALARM          ", "evZONE_3_RESTORE        ", "evZONE_3_TROUBLE        ",
    "evZONE_3_TAMPER         ", "evZONE_3_TROUBLE_RESTORE", "evZONE_3_TAMPER_RESTORE ",
    "evZONE_4_ALARM          ", "evZONE_4_RESTORE        ", "evZONE_4_TROUBLE        ",
    "evZONE_4_TAMPER         ", "evZONE_4_TROUBLE_RESTORE", "evZONE_4_TAMPER_RESTORE ",
    "evZONE_5_ALARM          ", "evZONE_5_RESTORE        ", "evZONE_5_TROUBLE        ",
    "evZONE_5_TAMPER         ", "evZONE_5_TROUBLE_RESTORE", "evZONE_5_TAMPER_RESTORE ",
    "evZONE_6_ALARM          ", "evZONE_6_RESTORE        ", "evZONE_6_TROUBLE        ",
    "evZONE_6_TAMPER         ", "evZONE_6_TROUBLE_RESTORE", "evZONE_6_TAMPER_RESTORE ",
    "evZONE_7_ALARM          ", "evZONE_7_RESTORE        ", "evZONE_7_TROUBLE        ",
    "evZONE_7_TAMPER         ", "evZONE_7_TROUBLE_RESTORE", "evZONE_7_TAMPER_RESTORE ",
    "evZONE_8_ALARM          ", "evZONE_8_RESTORE        ", "evZONE_8_TROUBLE        ",
    "evZONE_8_TAMPER         ", "evZONE_8_TROUBLE_RESTORE", "evZONE_8_TAMPER_RESTORE ",
    "evTAMPER_1              ", "evTAMPER_1_RESTORE      ", "evTAMPER_2              ",
    "evTAMPER_2_RESTORE      ", "evTAMPER_3              ", "evTAMPER_3_RESTORE      ",
    "evSW_POWER_LOW          ", "evSW_POWER_RESTORE      ", "evDC_POWER_LOW          ",
    "evDC_POWER_RESTORE      ", "evAC_DETECTED           ", "evNO_AC_DETECTED        ",
    "evOUTPUT_LOW            ", "evOUTPUT_RESTORE        ", "evVOLTAGE_TAMPER_SW1    ",
    "evVOLTAGE_TAMPER_SW2    ", "evVOLTAGE_TROUBLE_SW1   ", "evVOLTAGE_TROUBLE_SW2   ",
    "evVOLTAGE_RESTORE_SW1   ", "evVOLTAGE_RESTORE_SW2   ", "evCURRENT_TROUBLE_EXT1  ",
    "evCURRENT_TROUBLE_EXT2  ", "evCURRENT_TROUBLE_SW1   ", "evCURRENT_TROUBLE_SW2   ",
    "evCURRENT_HIGH_EXT1     ", "evCURRENT_HIGH_EXT2     ", "evCURRENT_HIGH_SW1      ",
    "evCURRENT_HIGH_SW2      ", "evCURRENT_RESTORE_EXT1  ", "evCURRENT_RESTORE_EXT2  ",
    "evCURRENT_RESTORE_SW1   ", "evCURRENT_RESTORE_SW2   ", "evBATTERY_CURRENT_HIGH  ",
    "evBATTERY_CURRENTRESTORE", "evBATTERY_TEST_FAIL     ", "evBATTERY_TEST_RESTORE  ",
    "evBATTERY_TEMP_HIGH     ", "evBATTERY_TEMP_RESTORE  ", "evREBOOT                ",
    "evVCC_LOW               ", "evSERIAL_CONNECTED      ", "evSERIAL_DISCONNECTED   ",
    "evOVERFLOW              ",
};

} // namespace KovLibrary
