#include "platform/win/SpinWait.h"

#include <gtest/gtest.h>

using Platform::TSpinWait;

namespace
{
// The tests' clock: it moves only when told.
TSpinWait::Clock::time_point now{};
TSpinWait::Clock::time_point Now()
{
    return now;
}

// A wait that ended at once, as one does in the middle of a transfer.
void ShortWait(TSpinWait& spin)
{
    spin.Spin([] { return false; });
    spin.Woke();
}
} // namespace

TEST(SpinWait, NeverPollsWithoutCoresToSpare)
{
    TSpinWait spin(false, &Now);
    ShortWait(spin);
    int calls = 0;
    EXPECT_FALSE(spin.Spin([&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 0);
}

TEST(SpinWait, PollsOnlyAfterAShortWait)
{
    TSpinWait spin(true, &Now);
    int calls = 0;
    EXPECT_FALSE(spin.Spin([&] { return ++calls > 0; })) << "the first wait blocks";
    EXPECT_EQ(calls, 0);
    now += TSpinWait::shortWait - std::chrono::microseconds(1);
    spin.Woke();
    ASSERT_TRUE(spin.Hot());
    calls = 0;
    EXPECT_TRUE(spin.Spin([&] { return ++calls == 3; }));
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(spin.Hot()) << "a wait that polling ended keeps the next one polling";
}

TEST(SpinWait, PollsForItsBudgetThenALongWaitStopsThePolling)
{
    TSpinWait spin(true, &Now);
    ShortWait(spin);
    ASSERT_TRUE(spin.Hot());
    // Nothing comes: the poll gives up when its budget is spent.
    int calls = 0;
    const auto start = now;
    EXPECT_FALSE(spin.Spin(
        [&]
        {
            ++calls;
            now += std::chrono::microseconds(100);
            return false;
        }));
    EXPECT_EQ(now - start, TSpinWait::budget);
    EXPECT_EQ(calls, 3);
    // The blocking wait that follows is long.
    now = start + TSpinWait::shortWait;
    spin.Woke();
    EXPECT_FALSE(spin.Hot());
    calls = 0;
    EXPECT_FALSE(spin.Spin([&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 0);
}
