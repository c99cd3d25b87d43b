#include "kov/device/drivers/MbusBandit.h"

namespace KovLibrary
{

// The fog generator's event codes: name, message to the owner, event for the agent. The door
// and tamper codes (22, 23, 28, 29) report a tamper contact instead.
const TMbusBandit::T_BanditEvent TMbusBandit::banditEvents[TMbusBandit::eventCodes] = {
    {"evBATTERY_LOW", 1200, 1600},
    {"evBATTERY_RESTORE", 1201, 1601},
    {"evBATTERY_OVERHEATED", 1202, 1602},
    {"evBATTERY_OVERHEAT_RESTORE", 1203, 1603},
    {"evHEATER_TEMP_LOW", 1204, 1604},
    {"evHEATER_RESTORE", 1205, 1605},
    {"evHEATER_OVERHEATED", 1206, 1606},
    {"evHEATER_SENSOR_FAIL", 1207, 1607},
    {"evHEATER_SENSOR_FAIL_RESTORE", 1208, 1608},
    {"evHY3_OVERHEATED", 1209, 1609},
    {"evHY3_OVERHEAT_RESTORE", 1210, 1610},
    {"evHY3_FLUID_LOW", 1211, 1611},
    {"evHY3_FLUID_OK", 1212, 1612},
    {"evPOWER_220_LOW", 1213, 1613},
    {"evPOWER_220_OK", 1214, 1614},
    {"evSTART_FOG_EMISSION", 1215, 1615},
    {"evEND_FOG_EMISSION", 1216, 1616},
    {"evARMING_BANDIT0", 1217, 1617},
    {"evARM_BANDIT", 1218, 1618},
    {"evDISARM_BANDIT0", 1219, 1619},
    {"evHEATER_WARMING_UP_FAIL", 1220, 1620},
    {"evHEATER_WARMING_UP_RESTORE", 1221, 1621},
    {"evHY3_DOOR_CLOSED", 0, 0},
    {"evHY3_DOOR_NOT_CLOSED", 0, 0},
    {"evHY3_TYPE_OK", 1222, 1624},
    {"evHY3_TYPE_NOK", 1223, 1625},
    {"evRED_JUMPER_OK", 1224, 1626},
    {"evRED_JUMPER_NOK", 1225, 1627},
    {"evTAMPER", 0, 0},
    {"evTAMPER_RESTORE", 0, 0},
    {"evFAN_NOT_RUNNING", 1226, 1630},
    {"evFAN_RUNNING", 1227, 1631},
    {"evLOW_VCC_BY_FOG_EMISSION", 1228, 1632},
    {"evLOW_VCC_BY_FOG_EMISSION_RESTORE", 1229, 1633},
    {"evFAN_RUNNING_0", 1230, 1634},
    {"evFAN_RUNNING_50", 1231, 1635},
    {"evFAN_RUNNING_100", 1232, 1636},
    {"evREBOOT_BANDIT", 440, 1637},
    {"evHY3_TYPE_IN_SERVICE", 1233, 1638},
    {"evHY3_TYPE_DEMO", 1234, 1639},
    {"evFAIL_2_ARM", 1235, 1640},
};

// Fail bit j: the code reported for its value in the initial state, clear then set; -1 none.
const std::int8_t TMbusBandit::initialStateCodes[16][2] = {
    {3, 2},  {1, -1},  {14, 13}, {-1, 4},  {-1, 6}, {12, 11}, {24, 25}, {22, 23},
    {10, 9}, {29, 28}, {26, 27}, {31, 30}, {8, 7},  {-1, -1}, {21, 20}, {33, 32},
};

} // namespace KovLibrary
