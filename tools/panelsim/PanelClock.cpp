/*
 * Keeps a settable clock as an offset in seconds from the machine's clock, and converts between
 * date-time fields, seconds since 1970 and text. Set stores the difference once, and Now adds it
 * to each fresh reading, so the set time keeps running.
 */
#include "tools/panelsim/PanelClock.h"

#include <cstdio>
#include <ctime>

using namespace KovLibrary;

bool ParsePanelDateTime(const char* text, T_DateTime& value)
{
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    char rest = 0;
    // The final %c matches only when something follows the seconds, making the count 7 instead of
    // 6, so trailing text is refused.
    if (!text || std::sscanf(text, "%4u-%2u-%2u %2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second,
                             &rest) != 6)
        return false;
    value = {static_cast<std::uint16_t>(year),
             static_cast<std::uint8_t>(month),
             static_cast<std::uint8_t>(day),
             static_cast<std::uint8_t>(hour),
             static_cast<std::uint8_t>(minute),
             static_cast<std::uint8_t>(second),
             0};
    return year >= 1970 && CheckValidDateTime(value);
}

std::int64_t UtcSeconds(const T_DateTime& value)
{
    // Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
    const std::int64_t year = std::int64_t{value.year} - (value.month <= 2 ? 1 : 0);
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // The year is counted from March, which puts the leap day last. For 1970-01-01 the year is
    // 1969, the era 4, the year of era 369 and the day of year 306; the day of era is 135080, and
    // 584388 + 135080 - 719468 gives 0 days.
    const std::int64_t dayOfYear = (153 * (value.month + (value.month > 2 ? -3 : 9)) + 2) / 5 + value.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + value.hour * 3600 + value.minute * 60 + value.second;
}

bool TPanelClock::Set(const T_DateTime& value, bool utc)
{
    if (!CheckValidDateTime(value))
        return false;
    const std::int64_t seconds = utc ? UtcSeconds(value) : Timeval(value).tv_sec;
    // For a local time -1 means the conversion failed; as UTC it is a real second, the last of
    // 1969.
    if (seconds == -1 && !utc)
        return false;
    // Measured against the machine's clock and not the panel's, so a second Set replaces the
    // first.
    m_offsetSeconds = seconds - TClock::Current().Now().tv_sec;
    return true;
}

T_TimeValue TPanelClock::Now() const
{
    T_TimeValue now = TClock::Current().Now();
    now.tv_sec += m_offsetSeconds;
    return now;
}

std::string TPanelClock::Text(const T_TimeValue& time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.tv_sec);
    std::tm broken{};
    ::gmtime_r(&seconds, &broken);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", broken.tm_year + 1900,
                  broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
    return text;
}
