// The time-zone tables the system dialog lists: the offsets in their order and the zone names
// sorted, each with a rule.

#include "kov/runtime/TimeZones.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace KovLibrary;

namespace
{
TEST(TimeZones, OffsetsRunFromPlusThirteenToMinusTwelve)
{
    int count = 0;
    // An entry without a name ends the table and is not counted among the 37.
    while (_tblTimeZone[count].name)
        ++count;
    ASSERT_EQ(count, 37);
    EXPECT_STREQ(_tblTimeZone[0].name, "+13");
    EXPECT_STREQ(_tblTimeZone[1].name, "+12.45");
    // Values are in minutes while the name writes hours and minutes: "+12.45" is 12 x 60 + 45 =
    // 765.
    EXPECT_EQ(_tblTimeZone[1].value, 12 * 60 + 45);
    EXPECT_STREQ(_tblTimeZone[22].name, "+0");
    EXPECT_STREQ(_tblTimeZone[36].name, "-12");
    EXPECT_EQ(_tblTimeZone[36].value, -12 * 60);
    // Strictly falling, so no offset may appear twice.
    for (int i = 1; i < count; ++i)
        EXPECT_LT(_tblTimeZone[i].value, _tblTimeZone[i - 1].value) << _tblTimeZone[i].name;
}

TEST(TimeZones, ZoneNamesAreSortedAndEachHasARule)
{
    int count = 0;
    for (; _tblTimeZoneEntries[count].name; ++count)
    {
        EXPECT_NE(_tblTimeZoneEntries[count].rule, nullptr);
        EXPECT_GT(std::strlen(_tblTimeZoneEntries[count].rule), 2u) << _tblTimeZoneEntries[count].name;
        if (count > 0)
        {
            // The std::string on the left makes this compare characters and not addresses. Being
            // strict, it refuses duplicates too.
            EXPECT_LT(std::string(_tblTimeZoneEntries[count - 1].name), _tblTimeZoneEntries[count].name);
        }
    }
    EXPECT_GT(count, 390);
    EXPECT_STREQ(_tblTimeZoneEntries[0].name, "Africa/Abidjan");
    EXPECT_STREQ(_tblTimeZoneEntries[count - 1].name, "Pacific/Wallis");
    bool amsterdam = false;
    // The flag stays false when the name is missing. In this POSIX notation -1 means one hour
    // ahead of UTC, with summer time from the last Sunday of March to the last Sunday of October.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(_tblTimeZoneEntries[i].name, "Europe/Amsterdam") == 0)
            amsterdam = std::strcmp(_tblTimeZoneEntries[i].rule, "CET-1CEST,M3.5.0,M10.5.0/3") == 0;
    EXPECT_TRUE(amsterdam);
}
} // namespace
