#pragma once

#include "kov/runtime/Clock.h"

#include <cstdint>

namespace KovLibrary
{

// A broken-down local date and time. The milliseconds are 0 to 999.
struct T_DateTime
{
    std::uint16_t year{0};
    std::uint8_t month{0};
    std::uint8_t day{0};
    std::uint8_t hour{0};
    std::uint8_t minute{0};
    std::uint8_t second{0};
    std::uint16_t milliseconds{0};

    friend bool operator==(const T_DateTime&, const T_DateTime&) = default;
};

// Compared as month * 256 + day.
struct T_Date
{
    std::uint8_t month{0};
    std::uint8_t day{0};

    friend bool operator==(const T_Date&, const T_Date&) = default;
};

// Compared as hour * 256 + minute.
struct T_Time
{
    std::uint8_t hour{0};
    std::uint8_t minute{0};

    friend bool operator==(const T_Time&, const T_Time&) = default;
};

// Year, month and day, as the XML values carry a full date.
struct T_FullDate
{
    std::uint16_t year{0};
    std::uint8_t month{0};
    std::uint8_t day{0};

    friend bool operator==(const T_FullDate&, const T_FullDate&) = default;
};

// Less than 24 hours; the sign of the hours is the direction and the minutes go the same way.
struct T_TimeDiff
{
    std::int8_t hours{0};
    std::uint8_t minutes{0};
};

struct T_TimePeriod
{
    T_Time start;
    T_Time end;
};

struct T_DatePeriod
{
    T_Date start;
    T_Date end;
};

enum MONTH : std::uint8_t
{
    JANUARY = 1,
    FEBRUARY,
    MARCH,
    APRIL,
    MAY,
    JUNE,
    JULY,
    AUGUST,
    SEPTEMBER,
    OCTOBER,
    NOVEMBER,
    DECEMBER
};

// The local zone as the C library's time-zone settings give it.
struct T_TimeZone
{
    std::int32_t tz_minuteswest{0};
    std::int32_t tz_dsttime{0};
};

// The current UTC time from the installed clock (TClock::Current) and the local zone;
// either pointer may be null. Always 0.
int gettimeofday(T_TimeValue* time, T_TimeZone* zone);

// Local date-time of a time value by the system's time-zone rules; all zero when the
// system cannot convert it.
T_DateTime DateTime(T_TimeValue time);
// Inverse of DateTime; the system decides whether summer time applies. Seconds are -1
// when the system cannot convert the date-time.
T_TimeValue Timeval(const T_DateTime& dateTime);

// Timeval for many date-times in a row, without the system reading its zone rules again for
// each one: the start of the hour last met is kept. Gives what Timeval gives, except that in
// the hour repeated when summer time ends either of its two moments may come out (as from
// Timeval itself). For one run of conversions: a change of zone meanwhile is not seen.
class TTimevalCache
{
public:
    T_TimeValue Timeval(const T_DateTime& dateTime);

private:
    std::int64_t m_hour{-1};
    std::int64_t m_hourStart{0};
};
// Local date-time now, moved by the difference (may be null), plus one hour in the
// panels' summer time when dst is set.
void GetDateTime(T_DateTime* dateTime, const T_TimeDiff* difference, bool dst);

bool IsLeapYear(std::uint16_t year);
// The panels' summer time: last Sunday of March to last Sunday of October.
void GetDstPeriod(std::uint16_t year, T_DatePeriod* period);
// From 03:00 of the first day up to 01:59 of the last day.
bool IsSummerTime(const T_DateTime& dateTime);
// Move by the difference (one hour when null), across days, months and years.
void IncDateTime(T_DateTime* dateTime, const T_TimeDiff* difference);
void DecDateTime(T_DateTime* dateTime, const T_TimeDiff* difference);

bool CheckValidDate(T_Date date, std::uint16_t year);
bool CheckValidTime(T_Time time);
bool CheckValidDateTime(const T_DateTime& dateTime);
// 0 Sunday, 1 Monday, ..., 6 Saturday; 0 for a month outside 1 to 12.
std::uint8_t GetCurrentDay(std::uint16_t year, MONTH month, std::uint8_t day);
// Start included, end excluded, an end of 00:00 meaning midnight; never past midnight.
bool TimeWithinPeriod(T_TimePeriod period, T_Time time);
// Both ends included; never past the end of the year.
bool DateWithinPeriod(T_DatePeriod period, T_Date date);

} // namespace KovLibrary
