#pragma once

#include <cstdint>

namespace KovLibrary
{

// A fixed offset from UTC: its name ("+5.30") and the offset in minutes east of UTC.
struct T_TimeZoneOffset
{
    const char* name;
    std::int32_t value;
};

// A zone of the IANA time-zone database and its rule as a POSIX TZ text.
struct T_TimeZoneEntry
{
    const char* name;
    const char* rule;
};

// The 37 offsets from "+13" down to "-12", ended by a row with a null name.
extern const T_TimeZoneOffset _tblTimeZone[];
// The zone names in alphabetical order, ended by a row with a null name.
extern const T_TimeZoneEntry _tblTimeZoneEntries[];

} // namespace KovLibrary
