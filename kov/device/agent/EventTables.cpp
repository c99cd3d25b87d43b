/*
 * Holds the constant tables that tie the agent's XML words to token numbers and its event numbers
 * to names. The keyword, attribute and command tables share one numbering without overlap: 1 to
 * 35, 36 to 40 and 41 to 47. None carries a length, so a reader has to walk each one until its
 * closing row.
 */
#include "kov/device/agent/EventTables.h"

namespace KovLibrary
{

// Tokens 1 to 7 and 30 to 35 also stand in E_RmsToken, and both places must agree: "EXECUTE" is 31
// here and RMS_EXECUTE there. The row with 65535 and a null name closes the table, so new words go
// before it.
const T_XmlInfo rmsKeywords[] = {
    {0, "  "},
    {1, "QUERY"},
    {2, "INFO"},
    {3, "STATUS"},
    {4, "CONFIG"},
    {5, "KEEP_ALIVE"},
    {6, "KEEP_ALIVE_ACK"},
    {7, "INTERVAL"},
    {8, "MAC_ETH0"},
    {9, "MAC_ETH1"},
    {10, "IP_ETH0"},
    {11, "SUBNET_ETH0"},
    {12, "DGW_ETH0"},
    {13, "DHCP_ETH0"},
    {14, "IP_ETH1"},
    {15, "SUBNET_ETH1"},
    {16, "DGW_ETH1"},
    {17, "DHCP_ETH1"},
    {18, "PUBLIC_IP"},
    {19, "RUN_MODE"},
    {20, "CONFIG_MODE"},
    {21, "SERIAL_NUMBER"},
    {22, "PRODUCT_NAME"},
    {23, "OEM"},
    {24, "MANUFACTURE_DATE"},
    {25, "PCB_REVISION"},
    {26, "KERNEL_VERSION"},
    {27, "BINARY1_VERSION"},
    {28, "BINARY2_VERSION"},
    {29, "HTTP_VERSION"},
    {30, "PROGRAM"},
    {31, "EXECUTE"},
    {32, "EVENT"},
    {33, "NAME"},
    {34, "SNMP"},
    {35, "TEXT"},
    {65535, nullptr},
};

// Numbers go on where the keywords end, so a token names one word whichever table it came from.
const T_XmlInfo rmsAttributes[] = {
    {0, "  "}, {36, "global"}, {37, "class"}, {38, "type"}, {39, "id"}, {40, "command"}, {65535, nullptr},
};

// These texts are matched as the values of a command, not as element names, and their numbers
// equal RMS_RESET to RMS_GET_POLL_DELAY.
const T_XmlInfo rmsCommands[] = {
    {0, "  "},         {41, "reset"},         {42, "set_boot_mode"},      {43, "test_rct"},
    {44, "test_leds"}, {45, "update_kernel"}, {46, "update_application"}, {47, "get_poll_delay"},
    {65535, nullptr},
};

namespace
{
// The one mask that every event row carries; the closing row has 0 instead.
constexpr std::uint32_t on = 0xF0000;
}

// Rows are not sorted by number, and a number may occur more than once, so their order matters to
// a search that takes the first match: 801 then gives PAC_CONNECT_IND, not the later PAC_CONNECT.
// The class column is part of the match when an event is looked up for a client.
const T_EventRow rmsEvents[] = {
    {800, "TPacDialer", on, "PAC_CONNECT_REQ"},
    {801, "TPacDialer", on, "PAC_CONNECT_IND"},
    {65, "TPacDialer", on, "PAC_FTC_SET"},
    {66, "TPacDialer", on, "PAC_FTC_CLEAR"},
    {800, "TPacDialer", on, "PAC_CONNECT_REQ"},
    {801, "TPacDialer", on, "PAC_CONNECT"},
    {802, "TPacDialer", on, "PAC_DISCONNECT_REQ"},
    {803, "TPacDialer", on, "PAC_DISCONNECT_IND"},
    {804, "TPacDialer", on, "PAC_RESTART_IND"},
    {805, "TPacDialer", on, "PAC_NON_ZERO_CLEAR_IND"},
    {806, "TPacDialer", on, "PAC_NON_ZERO_CLEAR_REQ"},
    {807, "TPacDialer", on, "PAC_KISSOFF_RECEIVED"},
    {808, "TPacDialer", on, "ALARM_PAC_POLL_TX_TIME"},
    {809, "TPacDialer", on, "PAC_Q_ERROR"},
    {67, "TPacDialer", on, "PAC_AL2_SHUTDOWN"},
    {550, "TVyn", on, "ZONE_ALARM"},
    {551, "TVyn", on, "ZONE_ALARM_RESTORE"},
    {552, "TVyn", on, "ZONE_TROUBLE"},
    {553, "TVyn", on, "ZONE_TROUBLE_RESTORE"},
    {554, "TVyn", on, "ZONE_TAMPER"},
    {555, "TVyn", on, "ZONE_TAMPER_RESTORE"},
    {1706, "TVyn", on, "TAMPER"},
    {1707, "TVyn", on, "TAMPER_RESTORE"},
    {1708, "TVyn", on, "220V_FAIL"},
    {1709, "TVyn", on, "220V_RESTORE"},
    {1716, "TVyn", on, "BATTERY_TEST_FAIL"},
    {1717, "TVyn", on, "BATTERY_TEST_RESTORE"},
    {1722, "TVyn", on, "DEVICE_DISCONNECTED"},
    {1723, "TVyn", on, "DEVICE_CONNECTED"},
    {1800, "TGprs", on, "GPRS_CONNECT"},
    {1801, "TGprs", on, "GPRS_DISCONNECT"},
    {1808, "TGprs", on, "GPRS_POWER_UP"},
    {1809, "TGprs", on, "GPRS_POWER_DOWN"},
    {1804, "TGprs", on, "GPRS_REGISTRATION_OK"},
    {1805, "TGprs", on, "GRPS_REGISTRATION_FAIL"},
    {1802, "TGprs", on, "GPRS_RSSI_OK"},
    {1803, "TGprs", on, "GPRS_RSSI_FAIL"},
    {1806, "TGprs", on, "GPRS_SIMCARD_OK"},
    {1807, "TGprs", on, "GPRS_SIMCARD_FAIL"},
    {1812, "TGprs", on, "GPRS_PUK_REQUIRED"},
    {1810, "TCypressKeypad", on, "TEST_LEDS_KEY_PRESSED"},
    {1811, "TCypressKeypad", on, "TEST_LEDS_KEY_RELEASED"},
    {40, "TUpdate", on, "FLASH_UPDATE_SUCCESS"},
    {41, "TUpdate", on, "FLASH_UPDATE_FAILED"},
    {-1, nullptr, 0, nullptr},
};

} // namespace KovLibrary
