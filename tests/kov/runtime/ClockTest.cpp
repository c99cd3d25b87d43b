#include "kov/runtime/Clock.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// True when the future has not become ready within a short real-time look.
template <typename T> bool StillWaiting(std::future<T>& f)
{
    return f.wait_for(30ms) == std::future_status::timeout;
}
} // namespace

TEST(Clock, SystemClockIsTheDefault)
{
    TClock& clock = TClock::Current();
    EXPECT_NE(dynamic_cast<TSystemClock*>(&clock), nullptr);
    const auto real =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const T_TimeValue now = clock.Now();
    EXPECT_LE(std::abs(now.tv_sec - real), 2);
    EXPECT_GE(now.tv_usec, 0);
    EXPECT_LT(now.tv_usec, 1000000);
}

TEST(Clock, ScopedClocksNestAndRestore)
{
    TClock& system = TClock::Current();
    TFakeClock outer(T_TimeValue{1000, 0});
    {
        TScopedClock a(outer);
        EXPECT_EQ(&TClock::Current(), &outer);
        TFakeClock inner(T_TimeValue{2000, 0});
        {
            TScopedClock b(inner);
            EXPECT_EQ(&TClock::Current(), &inner);
            T_TimeValue t;
            EXPECT_EQ(gettimeofday(&t, nullptr), 0);
            EXPECT_EQ(t.tv_sec, 2000);
        }
        EXPECT_EQ(&TClock::Current(), &outer);
    }
    EXPECT_EQ(&TClock::Current(), &system);
}

TEST(Clock, FakeAdvancesWallTimeAndTickTogether)
{
    TFakeClock clock(T_TimeValue{100, 999500}, 7);
    clock.Advance(1);
    EXPECT_EQ(clock.Now(), (T_TimeValue{101, 500}));
    EXPECT_EQ(clock.Tick(), 8u);
    // Sub-millisecond steps add up to whole ticks.
    clock.AdvanceMicroseconds(600);
    EXPECT_EQ(clock.Tick(), 8u);
    clock.AdvanceMicroseconds(400);
    EXPECT_EQ(clock.Tick(), 9u);
    EXPECT_EQ(clock.Now(), (T_TimeValue{101, 1500}));
    clock.Advance(2500);
    EXPECT_EQ(clock.Now(), (T_TimeValue{103, 501500}));
    // Setting the wall time leaves the tick alone.
    clock.Set(5);
    EXPECT_EQ(clock.Now(), (T_TimeValue{5, 0}));
    EXPECT_EQ(clock.Tick(), 2509u);
}

TEST(Clock, FakeSleeperWakesOnlyWhenItsTickComes)
{
    TFakeClock clock;
    auto sleeper = std::async(std::launch::async, [&] { return clock.SleepFor(100); });
    // Asleep before the clock moves: a sleep that begins after it counts from the later tick.
    while (clock.Sleepers() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(StillWaiting(sleeper));
    clock.Advance(99);
    EXPECT_TRUE(StillWaiting(sleeper));
    clock.Advance(1);
    EXPECT_TRUE(sleeper.get());
    EXPECT_TRUE(clock.SleepUntil(50)); // already past: returns at once
}

TEST(Clock, StopRequestEndsASleep)
{
    TFakeClock fake;
    TSystemClock system;
    for (TClock* clock : {static_cast<TClock*>(&fake), static_cast<TClock*>(&system)})
    {
        std::stop_source stop;
        auto sleeper =
            std::async(std::launch::async, [&] { return clock->SleepFor(3600 * 1000, stop.get_token()); });
        EXPECT_TRUE(StillWaiting(sleeper));
        stop.request_stop();
        ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(sleeper.get());
    }
}

TEST(Clock, SystemSleepLastsAtLeastItsTicks)
{
    TSystemClock clock;
    const std::uint64_t start = clock.Tick();
    EXPECT_TRUE(clock.SleepFor(20));
    EXPECT_GE(clock.Tick(), start + 20);
}

// A timer list shared by the process outlives a test's fake clock: taking the clock out wakes
// the list's thread, which goes on with the clock put back, so the clock and the list can go.
TEST(Clock, ASleeperOnAClockTakenOutGoesOnWithTheClockBefore)
{
    const auto patience = std::chrono::steady_clock::now() + 20s;
    TTimerList list("outlives the clock", 10);
    {
        TFakeClock fake{{}, 1000};
        TScopedClock installed{fake};
        while (fake.Sleepers() == 0 && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(fake.Sleepers(), 1u);
    }
    const std::uint64_t passes = list.Passes();
    while (list.Passes() < passes + 2 && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(list.Passes(), passes + 2);
}

TEST(Clock, ASleeperOnAClockThatGoesWakesFirst)
{
    std::future<bool> sleeper;
    {
        TFakeClock fake;
        sleeper = std::async(std::launch::async, [&] { return fake.SleepFor(3600 * 1000); });
        while (fake.Sleepers() == 0)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(sleeper.wait_for(20s), std::future_status::ready);
}
