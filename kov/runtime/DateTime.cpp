/*
 * Turns clock values into broken-down local date-times and back, moves date-times by hours and
 * minutes, and tests dates, times and periods. The conversions leave zone and summer-time rules to
 * the C library, whereas the shifts and GetDstPeriod work by calendar arithmetic alone.
 * GetDateTime joins the two: it reads the clock, converts, applies the difference and then decides
 * about the extra hour. TTimevalCache carries the start of one hour from call to call.
 */
#include "kov/runtime/DateTime.h"

#include <ctime>
#include <mutex>

namespace KovLibrary
{

namespace
{
// A month outside 1 to 12 counts 31 days, so CheckValidDate tests the month itself first.
int DaysInMonth(int month, int year)
{
    switch (month)
    {
    case FEBRUARY:
        return IsLeapYear(static_cast<std::uint16_t>(year)) ? 29 : 28;
    case APRIL:
    case JUNE:
    case SEPTEMBER:
    case NOVEMBER:
        return 30;
    default:
        return 31;
    }
}

// The day fits in the low byte, so comparing the ints gives calendar order: 31 March is 3 * 256 +
// 31 = 799, below 1 April at 1025.
int Packed(T_Date date)
{
    return date.month * 256 + date.day;
}

int Packed(T_Time time)
{
    return time.hour * 256 + time.minute;
}

// Works in int so that sums past a field's width are seen before they are stored.
struct TFields
{
    explicit TFields(const T_DateTime& d)
        : year(d.year), month(d.month), day(d.day), hour(d.hour), minute(d.minute)
    {
    }
    // Seconds and milliseconds stay as they are in the target, since shifts are in whole minutes.
    void StoreInto(T_DateTime* d) const
    {
        d->year = static_cast<std::uint16_t>(year);
        d->month = static_cast<std::uint8_t>(month);
        d->day = static_cast<std::uint8_t>(day);
        d->hour = static_cast<std::uint8_t>(hour);
        d->minute = static_cast<std::uint8_t>(minute);
    }
    int year, month, day, hour, minute;
};
} // namespace

int gettimeofday(T_TimeValue* time, T_TimeZone* zone)
{
    if (time)
        *time = TClock::Current().Now();
    if (zone)
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { tzset(); });
        // The C library counts seconds west of UTC, so a zone one hour east gives -3600 / 60 =
        // -60.
        zone->tz_minuteswest = static_cast<std::int32_t>(::timezone / 60);
        // Non-zero when the zone has summer-time rules at all, not when summer time is in force
        // now.
        zone->tz_dsttime = ::daylight;
    }
    return 0;
}

T_DateTime DateTime(T_TimeValue time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.tv_sec);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return {};
    T_DateTime result;
    result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    result.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    result.day = static_cast<std::uint8_t>(local.tm_mday);
    result.hour = static_cast<std::uint8_t>(local.tm_hour);
    result.minute = static_cast<std::uint8_t>(local.tm_min);
    result.second = static_cast<std::uint8_t>(local.tm_sec);
    // Cuts off the part below a millisecond, so converting there and back loses up to 999
    // microseconds.
    result.milliseconds = static_cast<std::uint16_t>(time.tv_usec / 1000);
    return result;
}

T_TimeValue Timeval(const T_DateTime& dateTime)
{
    std::tm local{};
    local.tm_year = dateTime.year - 1900;
    local.tm_mon = dateTime.month - 1;
    local.tm_mday = dateTime.day;
    local.tm_hour = dateTime.hour;
    local.tm_min = dateTime.minute;
    local.tm_sec = dateTime.second;
    // A negative flag makes mktime find out whether summer time applies; 0 would have the fields
    // read as standard time.
    local.tm_isdst = -1;
    return {static_cast<std::int64_t>(std::mktime(&local)),
            static_cast<std::int32_t>(dateTime.milliseconds) * 1000};
}

T_TimeValue TTimevalCache::Timeval(const T_DateTime& dateTime)
{
    // One number per hour: the factors leave 4 bits for the month and 5 each for day and hour.
    // 14:00 on 5 March 2024 gives ((2024 * 16 + 3) * 32 + 5) * 32 + 14 = 33164462.
    const std::int64_t hour =
        ((std::int64_t{dateTime.year} * 16 + dateTime.month) * 32 + dateTime.day) * 32 + dateTime.hour;
    if (hour != m_hour && dateTime.minute < 60 && dateTime.second < 60)
    {
        T_DateTime start = dateTime;
        start.minute = start.second = 0;
        m_hourStart = KovLibrary::Timeval(start).tv_sec;
        // Keys are not negative, so -1 matches none and a failed conversion is not kept.
        m_hour = m_hourStart == -1 ? -1 : hour;
    }
    if (hour == m_hour)
    {
        const std::time_t seconds =
            static_cast<std::time_t>(m_hourStart + dateTime.minute * 60 + dateTime.second);
        // Only where the hour is whole: not one summer time begins or ends in, nor out of range.
        std::tm local{};
        if (localtime_r(&seconds, &local) && local.tm_year + 1900 == dateTime.year &&
            local.tm_mon + 1 == dateTime.month && local.tm_mday == dateTime.day &&
            local.tm_hour == dateTime.hour && local.tm_min == dateTime.minute &&
            local.tm_sec == dateTime.second)
            return {static_cast<std::int64_t>(seconds),
                    static_cast<std::int32_t>(dateTime.milliseconds) * 1000};
    }
    // Reached for minutes or seconds of 60 and above, a failed hour start, or a sum that does not
    // convert back to the same fields.
    return KovLibrary::Timeval(dateTime);
}

void GetDateTime(T_DateTime* dateTime, const T_TimeDiff* difference, bool dst)
{
    if (!dateTime)
        return;
    T_TimeValue now;
    gettimeofday(&now, nullptr);
    *dateTime = DateTime(now);
    // The test matters: IncDateTime takes a null difference as one hour, which is what the
    // summer-time step below relies on.
    if (difference)
        IncDateTime(dateTime, difference);
    if (dst && IsSummerTime(*dateTime))
        IncDateTime(dateTime, nullptr);
}

bool IsLeapYear(std::uint16_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

void GetDstPeriod(std::uint16_t year, T_DatePeriod* period)
{
    if (!period)
        return;
    // The year plus its leap days, which shifts the weekday from year to year. For 2024 it is
    // 2530: (2530 + 4) % 7 = 0 gives 31 March, and (2530 + 1) % 7 = 4 gives 27 October. There is
    // no century term, so the dates are Sundays for 1900 to 2099.
    const int quarter = 5 * static_cast<int>(year) / 4;
    period->start = {MARCH, static_cast<std::uint8_t>(31 - (quarter + 4) % 7)};
    period->end = {OCTOBER, static_cast<std::uint8_t>(31 - (quarter + 1) % 7)};
}

bool IsSummerTime(const T_DateTime& dateTime)
{
    T_DatePeriod period;
    GetDstPeriod(dateTime.year, &period);
    const int today = Packed(T_Date{dateTime.month, dateTime.day});
    // The two boundary days depend on the hour and are settled first; the strict comparison at the
    // end leaves both out.
    if (today == Packed(period.start))
        return dateTime.hour > 2;
    if (today == Packed(period.end))
        return dateTime.hour < 2;
    return today > Packed(period.start) && today < Packed(period.end);
}

void IncDateTime(T_DateTime* dateTime, const T_TimeDiff* difference)
{
    if (!dateTime)
        return;
    // Each of the two functions hands over only the opposite sign, so they cannot call each other
    // endlessly. Zero hours stay here: 0:30 goes forward in IncDateTime and back in DecDateTime.
    if (difference && difference->hours < 0)
    {
        DecDateTime(dateTime, difference);
        return;
    }
    TFields d(*dateTime);
    if (!difference)
    {
        d.hour += 1;
    }
    else
    {
        // Moving 23:50 on 31 December 2023 by 1:20 gives minute 70 and hour 24, then 10 and 25,
        // and finally 01:10 on 1 January 2024.
        d.minute += difference->minutes;
        d.hour += difference->hours;
        // A difference keeps its minutes below 60; the loop only keeps a bad one in range.
        while (d.minute >= 60)
        {
            d.hour += 1;
            d.minute -= 60;
        }
    }
    while (d.hour >= 24)
    {
        d.hour -= 24;
        d.day += 1;
        if (d.day > DaysInMonth(d.month, d.year))
        {
            d.day = 1;
            d.month += 1;
            if (d.month > 12)
            {
                d.month = 1;
                d.year += 1;
            }
        }
    }
    d.StoreInto(dateTime);
}

void DecDateTime(T_DateTime* dateTime, const T_TimeDiff* difference)
{
    if (!dateTime)
        return;
    if (difference && difference->hours > 0)
    {
        IncDateTime(dateTime, difference);
        return;
    }
    TFields d(*dateTime);
    if (!difference)
    {
        d.hour -= 1;
    }
    else
    {
        // The minutes carry no sign and go the way of the hours. Taking 0:20 from 00:10 on 1 March
        // 2024 gives minute -10, then 23:50 on 29 February.
        d.minute -= difference->minutes;
        d.hour += difference->hours; // zero or negative here
        while (d.minute < 0)
        {
            d.minute += 60;
            d.hour -= 1;
        }
    }
    while (d.hour < 0)
    {
        d.hour += 24;
        d.day -= 1;
        if (d.day <= 0)
        {
            // The month steps back before its length is looked up, because the new day is the last
            // one of the month before.
            d.month -= 1;
            if (d.month <= 0)
            {
                d.month = 12;
                d.year -= 1;
                d.day = 31;
            }
            else
            {
                d.day = DaysInMonth(d.month, d.year);
            }
        }
    }
    d.StoreInto(dateTime);
}

bool CheckValidDate(T_Date date, std::uint16_t year)
{
    return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= DaysInMonth(date.month, year);
}

bool CheckValidTime(T_Time time)
{
    return time.hour < 24 && time.minute < 60;
}

bool CheckValidDateTime(const T_DateTime& dateTime)
{
    return CheckValidDate(T_Date{dateTime.month, dateTime.day}, dateTime.year) &&
           CheckValidTime(T_Time{dateTime.hour, dateTime.minute}) && dateTime.second < 60;
}

std::uint8_t GetCurrentDay(std::uint16_t year, MONTH month, std::uint8_t day)
{
    // Days before each month in a common year, modulo 7: March has 31 + 28 = 59 before it, and 59
    // % 7 = 3.
    static constexpr int offsets[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
    if (month < JANUARY || month > DECEMBER)
        return 0;
    int w = year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day - 1;
    if (IsLeapYear(year))
    {
        // The year terms already count this year's leap day, which January and February come
        // before, so both go back one day; 6 equals -1 modulo 7. For 1 January 2024, 2515 + 6 =
        // 2521 leaves 1, a Monday.
        if (month == JANUARY)
            w += 6;
        else if (month == FEBRUARY)
            w -= 1;
    }
    return static_cast<std::uint8_t>((w % 7 + 7) % 7);
}

bool TimeWithinPeriod(T_TimePeriod period, T_Time time)
{
    const int now = Packed(time);
    if (now < Packed(period.start))
        return false;
    // 24 * 256 = 6144 lies above 23:59 at 5947, so the whole evening counts. A period from 22:00
    // to 06:00 contains no time.
    const int end = Packed(period.end) == 0 ? 24 * 256 : Packed(period.end);
    return now < end;
}

bool DateWithinPeriod(T_DatePeriod period, T_Date date)
{
    // A period whose start lies after its end, such as December to February, contains no date.
    const int today = Packed(date);
    return today >= Packed(period.start) && today <= Packed(period.end);
}

} // namespace KovLibrary
