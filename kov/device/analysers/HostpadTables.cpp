/*
 * Holds the name tables for host-pad message and value types, and the lookup that THostpad uses on
 * them. HostpadName walks a table from its start to the entry with a null name, so the tables need
 * no sorting but must keep that last entry.
 */
#include "kov/device/analysers/HostpadTables.h"

namespace KovLibrary
{

const T_HostpadName hostpadChannel0Types[] = {
    {8, "NETWORK_OK"},    {9, "NETWORK_FAIL"}, {15, "HEARTBEAT"}, {37, "ALL_CONNECTIONS_LOST"},
    {41, "RELEASE_INFO"}, {0, nullptr},
};

// Code 0 is a real entry here and in hostpadValueTypes, so the null name marks the end, not the
// zero code.
const T_HostpadName hostpadChannelTypes[] = {
    {0, "TRANSPARENT"},
    {4, "CONNECT_INDICATION"},
    {5, "DISCONNECT_INDICATION"},
    {20, "EEPROM_DATA"},
    {21, "STATUS"},
    {22, "TRAP"},
    {23, "TRACE_DATA"},
    {24, "RELEASE_DATA"},
    {25, "EE_ACK"},
    {26, "EE_NAK"},
    {27, "FLASH_ERASE_OK"},
    {43, "FLASH_ERASE_FAIL"},
    {28, "FLASH_CONTINUE"},
    {29, "FLASH_SEGMENT_OK"},
    {30, "FLASH_SEGMENT_KO"},
    {31, "FLASH_DOWNLOAD_OK"},
    {32, "FLASH_DOWNLOAD_KO"},
    {33, "DEBUG_INFO"},
    {34, "TIME_REQUEST"},
    {35, "BUFFER_DATA"},
    {36, "IMAGE_CHANGE_RESULT"},
    {39, "FLASH_PROG_REJECT"},
    {40, "SNMP_REQUEST"},
    {41, "SNMP_RESPONSE"},
    {45, "SNMP_TRAP"},
    {61, "INVALID_REQUEST"},
    {46, "START_STATUS"},
    {47, "EXTENDED_STATUS"},
    {51, "DATA_INDICATION"},
    {0, nullptr},
};

// A type added here gets just its name; how its bytes are printed is decided in
// THostpad::ShowValue.
const T_HostpadName hostpadValueTypes[] = {
    {0, "Empty"},
    {1, "Null"},
    {18, "Char"},
    {8, "String"},
    {14, "Decimal"},
    {5, "Double"},
    {7, "Date"},
    {9, "Bool"},
    {2, "Short"},
    {3, "Integer"},
    {100, "8-bit Counter"},
    {101, "16-bit Counter"},
    {102, "8-bit hex"},
    {103, "16-bit hex"},
    {104, "Hex array"},
    {105, "8-bit decimal"},
    {106, "16-bit decimal"},
    {107, "Decimal array"},
    {108, "Bcd"},
    {109, "Bcd array"},
    {110, "Binary"},
    {0, nullptr},
};

const char* HostpadName(const T_HostpadName* table, std::uint8_t code)
{
    for (; table->name; ++table)
        if (table->code == code)
            return table->name;
    // Null tells the caller to print the number instead.
    return nullptr;
}

} // namespace KovLibrary
