/*
 * Drives TSchedule through the start and end of its period and reads the outcome as message ids
 * from an attached queue: 20 when the schedule becomes active, 21 when it ends. Some tests call
 * UpdateState with a chosen moment and hold TByHand so that the schedule thread stays out of the
 * way. The others let that thread run on a fake clock: they move the clock, wait for the thread's
 * pass count to rise and then drain the queue. The messages travel from the queue through Record
 * into the fixture's event list.
 */
#include "kov/runtime/Schedule.h"

#include "kov/runtime/MessageQueue.h"
#include "tests/support/ScopedZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// Record is a plain function without access to the fixture, so it reaches the running test's
// events through this pointer. SetUp has to set it before the queue is flushed.
std::vector<std::pair<int, std::uint32_t>>* received = nullptr;

void Record(TMessage* message)
{
    received->emplace_back(message->id, message->param);
}

// Nothing is checked here: month 0 or 13 passes straight through, and tests use such dates on
// purpose.
T_ScheduleDate At(int month, int day, int hour = 0, int minute = 0)
{
    return T_ScheduleDate{T_Date{static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)},
                          T_Time{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)}};
}

T_DateTime When(int year, int month, int day, int hour, int minute)
{
    // Value-initialised, so a field not set below is zero instead of random.
    T_DateTime t{};
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint8_t>(month);
    t.day = static_cast<std::uint8_t>(day);
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    return t;
}

// Keeps the schedule thread from updating schedules while a test drives them by hand: a
// schedule that never runs keeps the thread alive, and its lock makes every pass skip them.
class TByHand
{
    // The order of the two members matters: the lock dereferences the schedule thread, which
    // exists because keeper was built first. On the way out the lock is released before keeper is
    // destroyed.
    TSchedule keeper{At(0, 0), At(0, 0), 0};
    TLockGuard hold{*TSchedule::pScheduleThread};
};

// Observes one schedule through a queue that is emptied by hand.
class ScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        received = &events;
        queue.SetOwner(&owner);
    }
    std::vector<int> Drain()
    {
        // Clearing first means that the result holds just what came in since the last drain. The
        // events stay in place after the return, so a caller can still look at their parameters.
        events.clear();
        queue.FlushMessages(nullptr);
        std::vector<int> ids;
        for (auto& e : events)
            ids.push_back(e.first);
        return ids;
    }
    std::vector<std::pair<int, std::uint32_t>> events;
    TBaseClass owner{"TOwner"};
    TMessageQueue queue{&Record};
};
} // namespace

TEST_F(ScheduleTest, ContinuousPeriodStartsAndEnds)
{
    TByHand byHand;
    TSchedule schedule(At(10, 1, 8, 0), At(10, 3, 17, 0), 0);
    schedule.Attach(&queue);
    struct Step
    {
        T_DateTime now;
        bool active;
        std::vector<int> messages;
    };
    // The start minute belongs to the period and the end minute does not: 08:00 on the 1st is
    // active, 16:59 on the 3rd still is, 17:00 is not. Messages mark the changes, so a step that
    // stays active or inactive expects none.
    const Step steps[] = {
        {When(2024, 10, 1, 7, 59), false, {}},   {When(2024, 10, 1, 8, 0), true, {20}},
        {When(2024, 10, 2, 3, 0), true, {}},     {When(2024, 10, 3, 16, 59), true, {}},
        {When(2024, 10, 3, 17, 0), false, {21}}, {When(2024, 10, 4, 9, 0), false, {}},
    };
    for (const Step& step : steps)
    {
        schedule.UpdateState(step.now);
        EXPECT_EQ(schedule.Active(), step.active) << int(step.now.day) << " " << int(step.now.hour);
        EXPECT_EQ(Drain(), step.messages);
        // The parameter names the sender: it carries the schedule's index, by which a queue shared
        // by several schedules can tell them apart.
        for (auto& e : events)
            EXPECT_EQ(e.second, schedule.Index());
    }
}

TEST_F(ScheduleTest, TableOfRules)
{
    TByHand byHand;
    struct Case
    {
        T_ScheduleDate start, end;
        T_Recurrence recurrence;
        T_DateTime now;
        bool active;
    };
    // Bits 0 to 4, one for each day from Monday to Friday; by the same count Sunday is bit 6, the
    // 0x40 in the table.
    const std::uint8_t weekdays = 0x1F;
    // With recurrence 0 the period runs unbroken from start to end. With 0x80 whole days count and
    // the times are ignored, so 26 December 23:59 is active although the end says 09:00. With day
    // bits the two times bound each chosen day: Friday 16:59 is active, Friday 17:00 and Saturday
    // noon are not.
    const Case cases[] = {
        // over the year end
        {At(12, 20), At(1, 5), 0, When(2024, 12, 31, 12, 0), true},
        {At(12, 20), At(1, 5), 0, When(2025, 1, 1, 0, 0), true},
        {At(12, 20), At(1, 5), 0, When(2025, 1, 6, 0, 0), false},
        // every day, all day
        {At(12, 24, 10, 0), At(12, 26, 9, 0), 0x80, When(2024, 12, 24, 0, 0), true},
        {At(12, 24, 10, 0), At(12, 26, 9, 0), 0x80, When(2024, 12, 26, 23, 59), true},
        {At(12, 24, 10, 0), At(12, 26, 9, 0), 0x80, When(2024, 12, 27, 0, 0), false},
        // Monday to Friday, 08:00 to 17:00 (3 January 2025 is a Friday)
        {At(1, 1, 8, 0), At(12, 31, 17, 0), weekdays, When(2025, 1, 3, 8, 0), true},
        {At(1, 1, 8, 0), At(12, 31, 17, 0), weekdays, When(2025, 1, 3, 16, 59), true},
        {At(1, 1, 8, 0), At(12, 31, 17, 0), weekdays, When(2025, 1, 3, 17, 0), false},
        {At(1, 1, 8, 0), At(12, 31, 17, 0), weekdays, When(2025, 1, 3, 7, 59), false},
        {At(1, 1, 8, 0), At(12, 31, 17, 0), weekdays, When(2025, 1, 4, 12, 0), false},
        {At(1, 1, 8, 0), At(12, 31, 17, 0), 0x40, When(2025, 1, 5, 12, 0), true}, // Sunday bit
        // start and end on the same day and minute
        {At(5, 5, 10, 0), At(5, 5, 10, 0), 0, When(2024, 5, 5, 10, 0), false},
        // an invalid month
        {At(13, 1, 0, 0), At(12, 31, 0, 0), 0, When(2024, 6, 1, 12, 0), false},
    };
    for (const Case& c : cases)
    {
        // A fresh schedule for each row, so no active state carries over from the row before.
        TSchedule schedule(c.start, c.end, c.recurrence);
        schedule.UpdateState(c.now);
        EXPECT_EQ(schedule.Active(), c.active)
            << int(c.start.date.month) << "/" << int(c.start.date.day) << " rec " << int(c.recurrence)
            << " at " << int(c.now.month) << "/" << int(c.now.day) << " " << int(c.now.hour) << ":"
            << int(c.now.minute);
    }
}

TEST_F(ScheduleTest, SuspendEndsAtOnceAndReconfigureRepairs)
{
    TByHand byHand;
    TSchedule schedule(At(1, 1, 0, 0), At(12, 31, 0, 0), 0x80);
    schedule.Attach(&queue);
    schedule.UpdateState(When(2024, 6, 1, 12, 0));
    EXPECT_EQ(Drain(), std::vector<int>{20});
    // Suspend reports the end by itself, without an UpdateState in between.
    schedule.Suspend();
    EXPECT_EQ(Drain(), std::vector<int>{21});
    // The date still lies in the period, but a suspended schedule stays silent until Resume and
    // the next update, which reports a new start.
    schedule.UpdateState(When(2024, 6, 1, 12, 1));
    EXPECT_EQ(Drain(), std::vector<int>{});
    schedule.Resume();
    schedule.UpdateState(When(2024, 6, 1, 12, 2));
    EXPECT_EQ(Drain(), std::vector<int>{20});
    // Month 13 makes the schedule invalid, and as it was active, the end is reported at once. The
    // valid dates given next make it usable again, and the following update starts it.
    schedule.Reconfigure(At(13, 1), At(12, 31), 0);
    EXPECT_TRUE(schedule.Invalid());
    EXPECT_EQ(Drain(), std::vector<int>{21});
    schedule.Reconfigure(At(6, 1), At(6, 2), 0x80);
    schedule.UpdateState(When(2024, 6, 1, 12, 3));
    EXPECT_EQ(Drain(), std::vector<int>{20});
}

TEST_F(ScheduleTest, ThreadReadsTheShiftedClock)
{
    TScopedZone utc("UTC");
    // 2024-07-01 06:00:00 UTC; a zone of +1 h and summer time make it 08:00.
    TFakeClock clock(T_TimeValue{1719813600, 0}, 5000);
    TScopedClock installed(clock);
    {
        TSchedule schedule(At(7, 1, 8, 0), At(7, 1, 9, 0), 0);
        schedule.Attach(&queue);
        // Gives up after 5000 polls without reporting it; a pass that never came shows in the
        // check of the drained messages.
        auto waitPass = [&](std::uint64_t n)
        {
            for (int i = 0; i < 5000 && TSchedule::pScheduleThread->Passes() < n; ++i)
                std::this_thread::sleep_for(100us);
        };
        waitPass(1);
        EXPECT_EQ(Drain(), std::vector<int>{});
        TSchedule::SetTimeZone(T_TimeDiff{1, 0}, true);
        // Read before the clock moves: a pass released by Advance could otherwise be counted
        // already, and the wait would be for one too many.
        auto passes = TSchedule::pScheduleThread->Passes();
        clock.Advance(100);
        waitPass(passes + 1);
        EXPECT_EQ(Drain(), std::vector<int>{20});
        clock.Advance(3600 * 1000);
        passes = TSchedule::pScheduleThread->Passes();
        waitPass(passes + 1);
        EXPECT_EQ(Drain(), std::vector<int>{21});
        // The zone belongs to the class and not to one schedule, so it is put back for the tests
        // that follow.
        TSchedule::SetTimeZone(T_TimeDiff{0, 0}, false);
    }
}

TEST_F(ScheduleTest, SummerTimeStartsAnHourLaterOnTheLastSundayOfMarch)
{
    TScopedZone utc("UTC");
    // 2024-03-31 00:59 UTC is 01:59 in the panel's zone of +1 h, still winter time.
    TFakeClock clock(T_TimeValue{1711846740, 0}, 5000);
    TScopedClock installed(clock);
    TSchedule::SetTimeZone(T_TimeDiff{1, 0}, true);
    {
        TSchedule schedule(At(3, 31, 4, 0), At(3, 31, 5, 0), 0);
        schedule.Attach(&queue);
        // Moves the clock, waits until the pass count has risen above its earlier value and
        // returns the ids that arrived. The steps below take UTC from 00:59 to 01:00, 02:00 and
        // 03:00.
        auto step = [&](std::uint64_t ms)
        {
            const auto passes = TSchedule::pScheduleThread->Passes();
            clock.Advance(ms);
            for (int i = 0; i < 5000 && TSchedule::pScheduleThread->Passes() <= passes; ++i)
                std::this_thread::sleep_for(100us);
            return Drain();
        };
        EXPECT_EQ(step(0), std::vector<int>{});
        // 01:00 UTC: 02:00 in the zone, the hour of the switch, still winter time.
        EXPECT_EQ(step(60 * 1000), std::vector<int>{});
        // 02:00 UTC: 03:00 in the zone is summer time, so the panel's clock reads 04:00.
        EXPECT_EQ(step(60 * 60 * 1000), std::vector<int>{20});
        // 03:00 UTC: 05:00 on the panel's clock, the end.
        EXPECT_EQ(step(60 * 60 * 1000), std::vector<int>{21});
    }
    TSchedule::SetTimeZone(T_TimeDiff{0, 0}, false);
}
