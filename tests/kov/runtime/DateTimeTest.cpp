/*
 * Checks the date and time functions with fixed cases and, over long ranges, against the calendar
 * of std::chrono as an independent answer. Dt, ToChrono and FromChrono move between T_DateTime and
 * chrono, and Text gives results a form that can be compared and read. Tests of local time set a
 * zone before their first conversion and are skipped where the zone files are missing. The last
 * test replaces the clock as well, so that its result does not depend on when it runs.
 */
#include "kov/runtime/DateTime.h"

#include "tests/support/ScopedZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

using namespace KovLibrary;
namespace chr = std::chrono;

namespace
{
// Leaves the milliseconds at zero and checks nothing, so it also builds dates that do not exist,
// such as 30 February, for the tests that need them.
T_DateTime Dt(int year, int month, int day, int hour, int minute, int second = 0)
{
    T_DateTime d;
    d.year = static_cast<std::uint16_t>(year);
    d.month = static_cast<std::uint8_t>(month);
    d.day = static_cast<std::uint8_t>(day);
    d.hour = static_cast<std::uint8_t>(hour);
    d.minute = static_cast<std::uint8_t>(minute);
    d.second = static_cast<std::uint8_t>(second);
    return d;
}

std::string Text(const T_DateTime& d)
{
    char s[40];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u.%03u", d.year, d.month, d.day, d.hour, d.minute,
                  d.second, d.milliseconds);
    return s;
}

// Drops the milliseconds and needs a real date, as it relies on chrono to count the days.
chr::sys_seconds ToChrono(const T_DateTime& d)
{
    const chr::year_month_day ymd{chr::year(d.year), chr::month(d.month), chr::day(d.day)};
    return chr::sys_days(ymd) + chr::hours(d.hour) + chr::minutes(d.minute) + chr::seconds(d.second);
}

T_DateTime FromChrono(chr::sys_seconds t)
{
    // Rounds down and not towards zero, which matters before 1970, where the count is negative:
    // one second before 1970 belongs to 31 December 1969 at 23:59:59.
    const auto days = chr::floor<chr::days>(t);
    const chr::year_month_day ymd(days);
    const chr::hh_mm_ss hms(t - days);
    return Dt(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
              hms.minutes().count(), static_cast<int>(hms.seconds().count()));
}

} // namespace

// The sizes are checked when compiling, so a member that widens a record stops the build.
TEST(DateTime, RecordsKeepTheirWidths)
{
    static_assert(sizeof(T_Date) == 2 && sizeof(T_Time) == 2 && sizeof(T_TimeDiff) == 2);
    static_assert(sizeof(T_TimePeriod) == 4 && sizeof(T_DatePeriod) == 4);
    T_DateTime d;
    d.milliseconds = 999; // the full range of a millisecond count fits
    EXPECT_EQ(d.milliseconds, 999);
    EXPECT_EQ(T_DateTime{}, Dt(0, 0, 0, 0, 0));
}

// A null difference means one hour. The sign of the hours holds for the minutes too: {-3, 30} is
// three and a half hours back, from 12:00 to 8:30, while {0, 30} goes forwards.
TEST(DateTime, IncrementAcrossDaysMonthsAndYears)
{
    const T_TimeDiff oneHour{1, 0};
    struct Case
    {
        T_DateTime from;
        const T_TimeDiff* diff;
        T_DateTime to;
    };
    const T_TimeDiff minus3h30{-3, 30};
    const T_TimeDiff plus30m{0, 30};
    const T_TimeDiff plus5h45m{5, 45};
    // The cases cross the ends of months with 28, 29, 30 and 31 days and of years. 1900 has no 29
    // February and 2000 has one. In the last, 20:30 plus 5:45 is 26:15, which is 2:15 on the first
    // day of 2025.
    const Case cases[] = {
        {Dt(2024, 1, 30, 23, 30), &oneHour, Dt(2024, 1, 31, 0, 30)},
        {Dt(2024, 1, 31, 23, 30), &oneHour, Dt(2024, 2, 1, 0, 30)},
        {Dt(2023, 2, 28, 23, 10), &oneHour, Dt(2023, 3, 1, 0, 10)},
        {Dt(2024, 2, 28, 23, 10), &oneHour, Dt(2024, 2, 29, 0, 10)},
        {Dt(2024, 2, 29, 23, 10), nullptr, Dt(2024, 3, 1, 0, 10)},
        {Dt(1900, 2, 28, 23, 0), nullptr, Dt(1900, 3, 1, 0, 0)},
        {Dt(2000, 2, 28, 23, 0), nullptr, Dt(2000, 2, 29, 0, 0)},
        {Dt(2023, 4, 30, 23, 0), nullptr, Dt(2023, 5, 1, 0, 0)},
        {Dt(2023, 12, 31, 23, 0), &oneHour, Dt(2024, 1, 1, 0, 0)},
        {Dt(2024, 6, 1, 12, 0), &minus3h30, Dt(2024, 6, 1, 8, 30)},
        {Dt(2024, 6, 1, 12, 45), &plus30m, Dt(2024, 6, 1, 13, 15)},
        {Dt(2024, 12, 31, 20, 30), &plus5h45m, Dt(2025, 1, 1, 2, 15)},
    };
    for (const Case& c : cases)
    {
        T_DateTime d = c.from;
        IncDateTime(&d, c.diff);
        EXPECT_EQ(Text(d), Text(c.to)) << "from " << Text(c.from);
    }
}

// DecDateTime steps one hour back for null but otherwise follows the sign of the hours, so {2, 0}
// moves forwards. It differs from IncDateTime at zero hours, where {0, 30} goes back. From 2:15,
// {-3, 30} leads to 22:45 on the day before.
TEST(DateTime, DecrementAcrossDaysMonthsAndYears)
{
    const T_TimeDiff oneHourBack{-1, 0};
    const T_TimeDiff minus3h30{-3, 30};
    const T_TimeDiff zeroH30m{0, 30};
    const T_TimeDiff plus2h{2, 0};
    struct Case
    {
        T_DateTime from;
        const T_TimeDiff* diff;
        T_DateTime to;
    };
    const Case cases[] = {
        {Dt(2024, 1, 1, 0, 30), nullptr, Dt(2023, 12, 31, 23, 30)},
        {Dt(2024, 1, 1, 0, 30), &oneHourBack, Dt(2023, 12, 31, 23, 30)},
        {Dt(2024, 3, 1, 0, 10), nullptr, Dt(2024, 2, 29, 23, 10)},
        {Dt(2023, 3, 1, 0, 10), nullptr, Dt(2023, 2, 28, 23, 10)},
        {Dt(2023, 5, 1, 0, 0), nullptr, Dt(2023, 4, 30, 23, 0)},
        {Dt(2023, 8, 1, 0, 0), nullptr, Dt(2023, 7, 31, 23, 0)},
        {Dt(2024, 6, 1, 12, 0), &minus3h30, Dt(2024, 6, 1, 8, 30)},
        {Dt(2024, 6, 1, 12, 0), &zeroH30m, Dt(2024, 6, 1, 11, 30)}, // zero hours: backwards
        {Dt(2024, 6, 1, 12, 0), &plus2h, Dt(2024, 6, 1, 14, 0)},    // positive hours: forwards
        {Dt(2024, 1, 1, 2, 15), &minus3h30, Dt(2023, 12, 31, 22, 45)},
    };
    for (const Case& c : cases)
    {
        T_DateTime d = c.from;
        DecDateTime(&d, c.diff);
        EXPECT_EQ(Text(d), Text(c.to)) << "from " << Text(c.from);
    }
}

TEST(DateTime, HourStepsAgreeWithTheCalendarOverEveryHour)
{
    // Both signs, zero hours and the longest steps below a day, so that a step crosses at most one
    // midnight.
    const T_TimeDiff diffs[] = {{0, 0}, {1, 0}, {2, 45}, {23, 59}, {-1, 0}, {-7, 15}, {-23, 59}, {0, 59}};
    for (int year : {1900, 2023, 2024, 2100})
    {
        const auto first = chr::sys_days(chr::year(year) / 1 / 1);
        const auto last = chr::sys_days(chr::year(year + 1) / 1 / 1);
        // With steps of 61 minutes the minute moves on by one each time, so different minutes meet
        // the ends of hours and days without a run over each minute of the year.
        for (chr::sys_seconds t = first; t < last; t += chr::minutes(61))
        {
            for (const T_TimeDiff& diff : diffs)
            {
                // The minutes of a difference have no sign of their own, so they take that of the
                // hours: {-7, 15} becomes minus 7 hours and minus 15 minutes.
                const auto minutes = chr::minutes(diff.hours >= 0 ? diff.minutes : -diff.minutes);
                const auto step = chr::hours(diff.hours) + minutes;
                T_DateTime d = FromChrono(t);
                IncDateTime(&d, &diff);
                ASSERT_EQ(Text(d), Text(FromChrono(t + step))) << Text(FromChrono(t));
                d = FromChrono(t);
                DecDateTime(&d, &diff);
                // Zero hours go backwards here; a sign goes its own way in both calls.
                const auto back = diff.hours == 0 ? -step : step;
                ASSERT_EQ(Text(d), Text(FromChrono(t + back))) << Text(FromChrono(t));
            }
            T_DateTime d = FromChrono(t);
            IncDateTime(&d, nullptr);
            ASSERT_EQ(ToChrono(d), t + chr::hours(1));
            // Starts an hour after t, so two steps back must end an hour before it.
            DecDateTime(&d, nullptr);
            DecDateTime(&d, nullptr);
            ASSERT_EQ(ToChrono(d), t - chr::hours(1));
        }
    }
}

// Years divisible by 100 are leap years only if 400 divides them too, which parts 1900 and 2100
// from 2000 and 2400.
TEST(DateTime, LeapYears)
{
    struct Case
    {
        std::uint16_t year;
        bool leap;
    };
    for (Case c : {Case{1900, false}, Case{2000, true}, Case{2023, false}, Case{2024, true},
                   Case{2100, false}, Case{2400, true}})
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(DateTime, DstPeriodIsTheLastSundaysOfMarchAndOctober)
{
    T_DatePeriod p;
    GetDstPeriod(2024, &p);
    EXPECT_EQ(p.start, (T_Date{3, 31}));
    EXPECT_EQ(p.end, (T_Date{10, 27}));
    GetDstPeriod(2023, &p);
    EXPECT_EQ(p.start, (T_Date{3, 26}));
    EXPECT_EQ(p.end, (T_Date{10, 29}));
    for (int year = 2000; year < 2100; ++year)
    {
        GetDstPeriod(static_cast<std::uint16_t>(year), &p);
        // March and October both have 31 days, so a Sunday is the last one exactly when a week
        // later is past 31. That makes 25 the earliest possible day.
        for (T_Date d : {p.start, p.end})
        {
            const chr::year_month_day ymd{chr::year(year), chr::month(d.month), chr::day(d.day)};
            EXPECT_EQ(chr::weekday(chr::sys_days(ymd)), chr::Sunday) << year;
            EXPECT_GT(d.day + 7, 31) << year;
        }
    }
}

TEST(DateTime, SummerTimeHours)
{
    struct Case
    {
        T_DateTime at;
        bool summer;
    };
    // Summer time starts at 3:00, so 2:30 on that day, which the clock skips, counts as winter. It
    // ends at 2:00, so the hour that occurs twice in October counts as winter as well.
    const Case cases[] = {
        {Dt(2024, 3, 30, 23, 59), false}, {Dt(2024, 3, 31, 2, 30), false}, {Dt(2024, 3, 31, 3, 0), true},
        {Dt(2024, 7, 1, 12, 0), true},    {Dt(2024, 10, 27, 1, 59), true}, {Dt(2024, 10, 27, 2, 0), false},
        {Dt(2024, 10, 28, 0, 0), false},  {Dt(2024, 1, 15, 12, 0), false}, {Dt(2024, 12, 31, 23, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSummerTime(c.at), c.summer) << Text(c.at);
}

TEST(DateTime, Validity)
{
    struct DateCase
    {
        T_Date date;
        std::uint16_t year;
        bool valid;
    };
    // T_Date holds no year, so the year is passed beside it and decides about 29 February.
    const DateCase dates[] = {
        {{2, 29}, 2024, true},  {{2, 29}, 2023, false}, {{2, 28}, 2023, true}, {{0, 10}, 2024, false},
        {{13, 1}, 2024, false}, {{1, 0}, 2024, false},  {{1, 31}, 2024, true}, {{4, 31}, 2024, false},
        {{12, 31}, 2024, true}, {{6, 30}, 2024, true},  {{2, 29}, 2000, true}, {{2, 29}, 1900, false},
    };
    for (const DateCase& c : dates)
        EXPECT_EQ(CheckValidDate(c.date, c.year), c.valid) << int(c.date.month) << "-" << int(c.date.day);

    EXPECT_TRUE(CheckValidTime({23, 59}));
    EXPECT_FALSE(CheckValidTime({24, 0}));
    EXPECT_FALSE(CheckValidTime({12, 60}));

    // The last moment of a leap day passes. A second of 60 is then refused, so leap seconds are
    // not accepted.
    T_DateTime d = Dt(2024, 2, 29, 23, 59, 59);
    d.milliseconds = 999;
    EXPECT_TRUE(CheckValidDateTime(d));
    d.second = 60;
    EXPECT_FALSE(CheckValidDateTime(d));
    // The date and the time are both checked: here the day is wrong, below it the hour.
    EXPECT_FALSE(CheckValidDateTime(Dt(2023, 2, 29, 0, 0)));
    EXPECT_FALSE(CheckValidDateTime(Dt(2024, 1, 1, 24, 0)));
}

// Sunday is 0 and Saturday 6, as in chrono's c_encoding. A month of 13 gives 0 too, so a caller
// cannot tell it from a Sunday.
TEST(DateTime, WeekdaysMatchTheCalendar)
{
    EXPECT_EQ(GetCurrentDay(2024, JANUARY, 1), 1);
    EXPECT_EQ(GetCurrentDay(2024, FEBRUARY, 29), 4);
    EXPECT_EQ(GetCurrentDay(2024, MONTH(13), 1), 0);
    for (auto day = chr::sys_days(chr::year(1901) / 1 / 1); day < chr::sys_days(chr::year(2101) / 1 / 1);
         day += chr::days(1))
    {
        const chr::year_month_day ymd(day);
        const auto weekday = GetCurrentDay(static_cast<std::uint16_t>(int(ymd.year())),
                                           static_cast<MONTH>(unsigned(ymd.month())),
                                           static_cast<std::uint8_t>(unsigned(ymd.day())));
        ASSERT_EQ(weekday, chr::weekday(day).c_encoding()) << int(ymd.year()) << "-" << unsigned(ymd.month());
    }
}

// The start belongs to the period and the end does not: 8:00 is within 8:00 to 17:00, and 17:00 is
// not. An end of 0:00 stands for the midnight that closes the day, so 22:00 to 0:00 holds 23:59,
// and 0:00 to 0:00 is the whole day.
TEST(DateTime, TimeWithinPeriod)
{
    struct Case
    {
        T_TimePeriod period;
        T_Time time;
        bool within;
    };
    const Case cases[] = {
        {{{22, 0}, {0, 0}}, {23, 59}, true}, {{{22, 0}, {0, 0}}, {21, 59}, false},
        {{{22, 0}, {0, 0}}, {22, 0}, true},  {{{22, 0}, {0, 0}}, {0, 0}, false},
        {{{8, 0}, {17, 0}}, {17, 0}, false}, {{{8, 0}, {17, 0}}, {16, 59}, true},
        {{{8, 0}, {17, 0}}, {8, 0}, true},   {{{8, 0}, {17, 0}}, {7, 59}, false},
        {{{22, 0}, {6, 0}}, {23, 0}, false},                                    // does not run past midnight
        {{{22, 0}, {6, 0}}, {5, 0}, false},  {{{0, 0}, {0, 0}}, {12, 0}, true}, // the whole day
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeWithinPeriod(c.period, c.time), c.within)
            << int(c.period.start.hour) << "-" << int(c.period.end.hour) << " at " << int(c.time.hour) << ":"
            << int(c.time.minute);
}

// Unlike the times, both end days belong to the period, so one from 4 July to 4 July holds that
// day. A start after the end matches no date, as the winter period shows.
TEST(DateTime, DateWithinPeriodNeverWraps)
{
    const T_DatePeriod winter{{12, 20}, {1, 5}};
    const T_DatePeriod spring{{3, 1}, {5, 31}};
    for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= 31; ++day)
        {
            const T_Date d{static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
            EXPECT_FALSE(DateWithinPeriod(winter, d)) << month << "-" << day;
            EXPECT_EQ(DateWithinPeriod(spring, d), month >= 3 && month <= 5) << month << "-" << day;
        }
    EXPECT_TRUE(DateWithinPeriod({{7, 4}, {7, 4}}, {7, 4}));
}

TEST(DateTime, LocalConversionsRoundTripInSummerAndWinter)
{
    // Without the zone file the C library would not apply the Amsterdam rules, and correct code
    // would fail here.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Amsterdam"))
        GTEST_SKIP() << "no time-zone database (/usr/share/zoneinfo/Europe/Amsterdam) on this machine";
    TScopedZone zone("Europe/Amsterdam");

    struct Case
    {
        std::int64_t utc;
        T_DateTime local;
    };
    // The third and fourth cases are one second apart, across the jump from 1:59:59 to 3:00. No
    // case lies in the repeated hour of October, as such a local time stands for two moments and
    // could not be converted back with certainty.
    const Case cases[] = {
        {1719835200, Dt(2024, 7, 1, 14, 0)},      // 2024-07-01 12:00 UTC, summer
        {1705320000, Dt(2024, 1, 15, 13, 0)},     // 2024-01-15 12:00 UTC, winter
        {1711846800, Dt(2024, 3, 31, 3, 0)},      // first summer minute
        {1711846799, Dt(2024, 3, 31, 1, 59, 59)}, // last winter second
        {1729994400, Dt(2024, 10, 27, 3, 0)},     // an hour after the repeated hour
    };
    for (const Case& c : cases)
    {
        // 456789 microseconds are cut to 456 milliseconds, not rounded to 457, so the way back
        // gives 456000.
        const T_DateTime local = DateTime(T_TimeValue{c.utc, 456789});
        T_DateTime expected = c.local;
        expected.milliseconds = 456;
        EXPECT_EQ(Text(local), Text(expected)) << c.utc;
        const T_TimeValue back = Timeval(local);
        EXPECT_EQ(back.tv_sec, c.utc);
        EXPECT_EQ(back.tv_usec, 456000);
    }

    // Counts minutes west of UTC, so a zone one hour east gives -60. That is the winter offset
    // whatever the season, and tz_dsttime tells that the zone has summer time. A null time pointer
    // is allowed.
    T_TimeZone tz;
    EXPECT_EQ(gettimeofday(nullptr, &tz), 0);
    EXPECT_EQ(tz.tz_minuteswest, -60);
    EXPECT_EQ(tz.tz_dsttime, 1);
}

// Minute by minute over the days summer time begins and ends, and an ordinary one, the cache
// gives what Timeval gives; in the repeated hour, a moment that is that local time.
TEST(DateTime, CachedConversionsEqualTimeval)
{
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Amsterdam"))
        GTEST_SKIP() << "no time-zone database (/usr/share/zoneinfo/Europe/Amsterdam) on this machine";
    TScopedZone zone("Europe/Amsterdam");
    // One cache serves the three days in turn, so a value kept from an earlier hour or day would
    // show as a wrong result.
    TTimevalCache cache;
    for (const T_DateTime day : {Dt(2024, 3, 31, 0, 0), Dt(2024, 10, 27, 0, 0), Dt(2024, 7, 1, 0, 0)})
        for (int minute = 0; minute < 24 * 60; minute += 1)
        {
            T_DateTime local = day;
            local.hour = static_cast<std::uint8_t>(minute / 60);
            local.minute = static_cast<std::uint8_t>(minute % 60);
            // Lets the seconds vary from 0 to 52 in a cycle that does not match the hour.
            local.second = static_cast<std::uint8_t>(minute % 53);
            local.milliseconds = 250;
            const T_TimeValue cached = cache.Timeval(local);
            const T_TimeValue direct = Timeval(local);
            EXPECT_EQ(cached.tv_usec, 250000);
            // Between 2:00 and 3:00 on this day a local time stands for two moments an hour apart.
            // The cache and Timeval may pick different ones, so both are turned back into local
            // time and compared there.
            if (day.month == 10 && local.hour == 2)
                EXPECT_EQ(Text(DateTime(cached)), Text(DateTime(direct))) << Text(local);
            else
                EXPECT_EQ(cached.tv_sec, direct.tv_sec) << Text(local);
        }
    // Out of range or not a day at all: as Timeval normalises or refuses them.
    for (const T_DateTime odd : {Dt(2024, 2, 30, 12, 0), Dt(2024, 7, 1, 12, 61), Dt(2024, 13, 1, 0, 0)})
        EXPECT_EQ(cache.Timeval(odd).tv_sec, Timeval(odd).tv_sec) << Text(odd);
}

TEST(DateTime, NowComesFromTheInstalledClock)
{
    // In this zone local time is UTC, so the shifts seen below come from the difference and the
    // summer hour alone.
    TScopedZone zone("UTC0");
    TFakeClock clock(T_TimeValue{1719835200, 250000}); // 2024-07-01 12:00:00.250 UTC
    // Declared after the clock, so it is destroyed first and the clock outlives its use.
    TScopedClock installed(clock);

    T_DateTime d;
    GetDateTime(&d, nullptr, false);
    EXPECT_EQ(Text(d), "2024-07-01 12:00:00.250");

    // In July this gives 12:00 plus 1 hour plus the summer hour, 14:00; in January the summer hour
    // does not apply and it is 13:00.
    const T_TimeDiff cet{1, 0};
    GetDateTime(&d, &cet, true); // shifted, then one more hour of summer time
    EXPECT_EQ(Text(d), "2024-07-01 14:00:00.250");

    // Sets whole seconds, so the 250 milliseconds of the first moment are gone from the texts
    // below.
    clock.Set(1705320000); // 2024-01-15 12:00 UTC
    GetDateTime(&d, &cet, true);
    EXPECT_EQ(Text(d), "2024-01-15 13:00:00.000");

    // Five and a half hours back, as the minutes follow the sign of the hours: 12:00 becomes 6:30.
    const T_TimeDiff west{-5, 30};
    GetDateTime(&d, &west, false);
    EXPECT_EQ(Text(d), "2024-01-15 06:30:00.000");
}
