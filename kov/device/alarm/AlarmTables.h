/*
 * Numbers the keywords of the alarm XML, so that the parser's row tables and message builders can
 * name an element or a DATA type by token. Row tables end with token 0, so no keyword may have
 * that number.
 */
#pragma once

#include "kov/runtime/XmlParser.h"

#include <cstdint>

namespace KovLibrary
{

// Tokens of the alarm XML protocol's keyword table.
enum E_AlarmToken : std::uint16_t
{
    ALARM_REF = 1,
    ALARM_STATUS = 2,
    ALARM_INFO = 3,
    ALARM_REQUEST = 4,
    ALARM_RESPONSE = 5,
    ALARM_QMX_ACK_TIME = 6,
    ALARM_QMX_TX_TIME = 7,
    ALARM_FE_ACK_TIME = 8,
    ALARM_SIA_RADIONICS = 9,
    ALARM_ENCRYPTED_ACK_REQUEST = 10,
    ALARM_ACCOUNT_CODE = 11,
    ALARM_TEST_REQUEST = 12,
    ALARM_TEST_RESPONSE = 13,
    ALARM_TEST_TIMER = 14,
    ALARM_DISCONNECT = 15,
    ALARM_DATA = 16,
    ALARM_IP = 17,
    ALARM_TAVRO_ID = 18,
    ALARM_BYTES = 19,
    ALARM_HASH = 20,
    ALARM_RND = 21,
    // As a DATA type: the content is sealed with the fixed key.
    ALARM_RAW = 22,
    ALARM_KEY = 23,
    ALARM_RELAY = 24,
    ALARM_KEY_REQUEST = 25,
    ALARM_SESSION_KEY = 26,
    ALARM_SEQUENCE_NR = 27,
    // As a DATA type: the content is sealed with the current session cipher.
    ALARM_ALARM = 28,
    ALARM_ACCOUNT_LIST = 29,
    ALARM_ACCOUNT_STATUS = 30,
    ALARM_TYPE = 31,
    ALARM_ACCOUNT = 32,
    ALARM_MAC = 33,
    ALARM_ASSOCIATE_ACCOUNT_CODE = 34,
    ALARM_BACKUP = 35,
    // The table ends at a row whose keyword is null.
    ALARM_ACCOUNT_CODE_SIZE = 36,
    ALARM_CONNECTION_TYPE = 37,
    ALARM_COMMAND = 38,
    ALARM_CMD_VALUE = 39,
};

// The keyword table both ends of the protocol write and read with.
extern const T_XmlInfo alarmKeywords[];

} // namespace KovLibrary
