// Guesses of a password on a clock of their own: one address waits longer at each refusal past
// the first few, a right guess as long as a wrong one; and guessers with as many addresses as
// they like get no more answers a second than the overall rate.

#include "kov/runtime/GuessThrottle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <queue>
#include <vector>

namespace
{
using KovLibrary::TGuessThrottle;
using T_Time = std::uint64_t;

constexpr T_Time hour = 3600000;
constexpr T_Time start = hour;
constexpr std::uint32_t home = 0x0100007F;
constexpr std::uint32_t other = 0x0200007F;

TEST(GuessThrottle, AnAddressWaitsLongerAtEachRefusalPastTheFirstFew)
{
    TGuessThrottle throttle;
    const auto& limits = throttle.Limits();
    // A guesser that sends its next guess once the last one is answered.
    T_Time now = start;
    std::vector<T_Time> waits;
    for (int i = 0; i < 8; ++i)
    {
        const T_Time at = throttle.Guessed(home, true, now);
        waits.push_back(at - now);
        now = at;
    }
    for (unsigned i = 0; i < limits.free; ++i)
        EXPECT_EQ(waits[i], 0u) << i;
    EXPECT_EQ(waits[limits.free], limits.firstMs);
    for (std::size_t i = limits.free + 1; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], 2 * waits[i - 1]) << i;
    // The right password waits as long as a wrong one: the time of an answer tells nothing.
    TGuessThrottle twin;
    for (T_Time at = start; at != now;)
        at = twin.Guessed(home, true, at);
    EXPECT_EQ(throttle.Guessed(home, false, now) - now, twin.Guessed(home, true, now) - now);
    // Another address is not held up by them; one that gave both passwords starts afresh.
    EXPECT_EQ(throttle.Guessed(other, true, now), now);
    throttle.Accepted(home, now);
    EXPECT_EQ(throttle.Guessed(home, true, now + hour), now + hour);
    // So does one that has been quiet for long.
    const T_Time quiet = now + limits.longestMs * 100 + limits.forgetMs + 1000;
    EXPECT_EQ(twin.Guessed(home, true, quiet), quiet);
}

// A hundred links that each guess again as soon as their answer comes, each guess from an
// address of its own: over ten minutes they get the global rate and no more.
TEST(GuessThrottle, GuessesFromEveryAddressAreBoundedBySecond)
{
    TGuessThrottle throttle;
    const auto& limits = throttle.Limits();
    constexpr T_Time span = 10 * 60000;
    std::priority_queue<T_Time, std::vector<T_Time>, std::greater<>> links;
    for (int i = 0; i < 100; ++i)
        links.push(start);
    std::uint32_t address = 1;
    std::uint64_t answered = 0;
    while (links.top() < start + span)
    {
        const T_Time now = links.top();
        links.pop();
        const T_Time at = throttle.Guessed(address++, true, now);
        EXPECT_GE(at, now);
        answered += at < start + span ? 1 : 0;
        links.push(at);
    }
    const T_Time seconds = span / 1000;
    EXPECT_LE(answered, limits.perSecond * seconds + limits.burst + 100);
    EXPECT_GE(answered, limits.perSecond * seconds / 2);
}

// Strangers from fresh addresses fill the overall rate for a minute ahead: an address that
// logged in before is answered at once all the same, a right guess and a wrong one alike, and
// its own refusals still cost it its waits.
TEST(GuessThrottle, StrangersAtTheOverallRateDoNotHoldUpAnAddressThatLoggedInBefore)
{
    TGuessThrottle throttle;
    const auto& limits = throttle.Limits();
    T_Time now = start;
    ASSERT_EQ(throttle.Guessed(home, false, now), now);
    throttle.Accepted(home, now);
    for (std::uint32_t address = 100; address < 100 + limits.burst + 60 * limits.perSecond; ++address)
        throttle.Guessed(address, true, now);
    EXPECT_GT(throttle.Guessed(other, true, now), now + 50000) << "a stranger waits its turn";
    EXPECT_EQ(throttle.Guessed(home, false, now), now);
    EXPECT_EQ(throttle.Guessed(home, true, now), now);
    for (unsigned i = 1; i < limits.free; ++i)
        now = throttle.Guessed(home, true, now);
    EXPECT_EQ(throttle.Guessed(home, true, now), now + limits.firstMs);
    // Once the forget time has passed it is a stranger again.
    const T_Time later = now + limits.forgetMs + limits.longestMs + 1;
    for (std::uint32_t address = 100000; address < 100000 + limits.burst + 60 * limits.perSecond; ++address)
        throttle.Guessed(address, true, later);
    EXPECT_GT(throttle.Guessed(home, false, later), later + 50000);
}

// What it remembers is bounded: past its addresses the stalest is forgotten.
TEST(GuessThrottle, RemembersABoundedNumberOfAddresses)
{
    TGuessThrottle::T_Limits limits;
    limits.addresses = 4;
    limits.burst = 1000;
    TGuessThrottle throttle(limits);
    T_Time now = start;
    for (int i = 0; i < 4; ++i)
        now = throttle.Guessed(home, true, now);
    EXPECT_GT(throttle.Guessed(home, true, now), now);
    for (std::uint32_t address = 10; address < 20; ++address)
        throttle.Guessed(address, true, now + hour);
    EXPECT_EQ(throttle.Guessed(home, true, now + hour), now + hour);
}
} // namespace
