#pragma once

#include "kov/runtime/Clock.h"
#include "kov/runtime/DateTime.h"

#include <cstdint>
#include <string>

// The panel's clock: the machine's time moved by what the program last set. The panel takes a
// date-time either as UTC or as its local time, which here is the machine's zone.
class TPanelClock
{
public:
    // False, and the clock unchanged, for a date-time that is no real one (or a local time the
    // zone cannot convert).
    bool Set(const KovLibrary::T_DateTime& value, bool utc);
    // The panel's time now, UTC.
    KovLibrary::T_TimeValue Now() const;
    // "YYYY-MM-DD hh:mm:ss UTC".
    static std::string Text(const KovLibrary::T_TimeValue& time);

private:
    std::int64_t m_offsetSeconds{0};
};

// Seconds since 1970-01-01 00:00 UTC of a date-time read as UTC.
std::int64_t UtcSeconds(const KovLibrary::T_DateTime& value);
// Reads "YYYY-MM-DD hh:mm:ss" (as the link writes a date-time); false for anything else.
bool ParsePanelDateTime(const char* text, KovLibrary::T_DateTime& value);
