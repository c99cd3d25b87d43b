// panelsim's clock: set as UTC or as the machine's local time, and refusing what is no
// date-time.

#include "tools/panelsim/PanelClock.h"
#include "kov/runtime/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
using KovLibrary::T_DateTime;

TEST(PanelClock, UtcSecondsOfDateTimes)
{
    const struct
    {
        T_DateTime value;
        std::int64_t seconds;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0},
        {{2000, 3, 1, 0, 0, 0, 0}, 951868800},
        {{2024, 2, 29, 23, 59, 59, 0}, 1709251199},
        {{2031, 5, 6, 7, 8, 9, 0}, 1935817689},
    };
    // The second row falls just after 29 February 2000, a leap day that a plain century rule would
    // miss: 11017 days of 86400 seconds.
    for (const auto& c : cases)
        EXPECT_EQ(UtcSeconds(c.value), c.seconds) << c.seconds;
}

TEST(PanelClock, TakesUtcOrLocalTimeAndRunsOn)
{
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned. The time zone
    // belongs to the whole process, so it is put back at the end for the tests that follow.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    KovLibrary::TFakeClock clock{{1768472430, 0}, 1};
    KovLibrary::TScopedClock scoped{clock};

    TPanelClock panel;
    T_DateTime value;
    ASSERT_TRUE(ParsePanelDateTime("2031-05-06 07:08:09", value));
    ASSERT_TRUE(panel.Set(value, true));
    EXPECT_EQ(TPanelClock::Text(panel.Now()), "2031-05-06 07:08:09 UTC");
    // 61000 ms is 61 seconds: 07:08:09 becomes 07:09:10.
    clock.Advance(61000);
    EXPECT_EQ(TPanelClock::Text(panel.Now()), "2031-05-06 07:09:10 UTC");

    // Local time in May is summer time here: two hours ahead of UTC.
    ASSERT_TRUE(panel.Set(value, false));
    EXPECT_EQ(TPanelClock::Text(panel.Now()), "2031-05-06 05:08:09 UTC");

    for (const char* text : {"2031-02-30 07:08:09", "2031-05-06 24:00:00", "2031-05-06",
                             "06-05-2031 07:08:09", "2031-05-06 07:08:09x", ""})
    {
        EXPECT_FALSE(ParsePanelDateTime(text, value)) << text;
    }
    // Built by hand, this value has not passed the parser, so Set must itself refuse month 13 and
    // leave the running time as it was.
    T_DateTime impossible{2031, 13, 1, 0, 0, 0, 0};
    EXPECT_FALSE(panel.Set(impossible, true));
    EXPECT_EQ(TPanelClock::Text(panel.Now()), "2031-05-06 05:08:09 UTC");

    if (saved.empty())
        ::unsetenv("TZ");
    else
        ::setenv("TZ", saved.c_str(), 1);
    ::tzset();
}
} // namespace
