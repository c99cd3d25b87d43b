#pragma once

#include "winvyn/model/TextTables.h"

// The link's own messages about files it read: damaged event-log records set aside, parts of
// a configuration file that could not be read or that this version does not know; a
// configuration file that does not read (its first line), then what stays or the good copy offered;
// a damaged event-log file kept aside; why the link ended a link as failed.
enum T_LinkText : int
{
    LT_LOG_RECORDS_DAMAGED = 1,
    LT_CONFIGURATION_PARTS_UNREADABLE,
    LT_CONFIGURATION_PARTS_UNKNOWN,
    LT_CONFIGURATION_DAMAGED,
    LT_CONFIGURATION_UNREADABLE,
    LT_CONFIGURATION_KEPT,
    LT_CONFIGURATION_OFFER_COPY,
    LT_LOG_FILE_KEPT,
    LT_CONFIGURATION_PARTS_DAMAGED,
    LT_CONFIGURATION_CHANGED,
    LT_CONFIGURATION_OFFER_COPY_OR_READ,
    LT_CONFIGURATION_KEPT_ASIDE,
    LT_CONFIGURATION_COPY_ASIDE,
    LT_CONFIGURATION_NO_GOOD_COPY,
    LT_CONFIGURATION_READ_AS_IT_IS,
    LT_LINK_ANSWER_TOO_LARGE,
    LT_LINK_NO_ANSWER,
};
extern const T_KeyedText LinkTexts[];

inline const char* LinkText(int key)
{
    return FindText(LinkTexts, key);
}
