#pragma once

#include "kov/runtime/KnownAddresses.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace KovLibrary
{

// Slows the guessing of a password across connections. Ending a connection after a refusal
// costs a guesser nothing when reconnecting is free, so each guess is answered no sooner than
// a time set by the refusals before it: from an address past its first few refusals, later the
// more it has had; and while the refusals of all addresses come faster than the overall rate
// (loopback alone offers millions of addresses), one after the other at that rate. A right
// guess is answered as late as a wrong one would be, so that the time of an answer tells
// nothing. An address whose guess was right within the forget time is not held up by the
// overall rate: the strangers' guesses never queue up ahead of a client that has logged in
// before, while its own refusals still cost it. Times are milliseconds on any monotonic tick,
// handed in; not thread-safe.
class TGuessThrottle
{
public:
    struct T_Limits
    {
        // Refusals from one address that cost no wait: a mistyped password.
        unsigned free{3};
        // The wait after them, doubled at each further refusal up to longest.
        std::uint64_t firstMs{250};
        std::uint64_t longestMs{30000};
        // Refusals a second over all addresses, and how many may come at once before that holds.
        unsigned perSecond{5};
        unsigned burst{20};
        // An address without refusals for this long starts afresh.
        std::uint64_t forgetMs{600000};
        // Addresses remembered; past them the one whose wait ended longest ago is forgotten.
        std::size_t addresses{4096};
    };

    TGuessThrottle() : TGuessThrottle(T_Limits{}) {}
    explicit TGuessThrottle(const T_Limits& limits)
        : m_limits(limits), m_known(limits.addresses, limits.forgetMs)
    {
    }

    // A guess from the address was compared at tick now, right or not: the tick at which its
    // answer may go (now, or later).
    std::uint64_t Guessed(std::uint32_t address, bool refused, std::uint64_t now);
    // A right guess at tick now: the address's refusals are forgotten, and it is known until
    // the forget time has passed.
    void Accepted(std::uint32_t address, std::uint64_t now);
    const T_Limits& Limits() const { return m_limits; }

private:
    struct T_Address
    {
        unsigned refusals{0};
        // When the answer to its last guess goes.
        std::uint64_t next{0};
    };
    T_Address& Record(std::uint32_t address, std::uint64_t now);
    // The refusals of all addresses as a bucket that drains at perSecond: its level now.
    double Level(std::uint64_t now) const;
    std::uint64_t WaitMs(unsigned refusals) const;

    T_Limits m_limits;
    std::unordered_map<std::uint32_t, T_Address> m_addresses;
    // The addresses of right guesses.
    TKnownAddresses m_known;
    double m_level{0};
    std::uint64_t m_levelAt{0};
    // While the overall rate holds, no guess is answered before this.
    std::uint64_t m_next{0};
};

} // namespace KovLibrary
