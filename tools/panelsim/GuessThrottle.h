#pragma once
// Slows the guessing of the panel's passwords across links. Ending a link after a few refusals
// costs a guesser nothing when reconnecting is free, so each LOGIN or PASSWORD is answered no
// sooner than a time set by the refusals before it: from an address with refusals
// past the first few, later the more it has had; and while the refusals of all addresses come
// faster than the global rate (loopback alone offers millions of addresses), one after the other
// at that rate. A right password is answered as late as a wrong one would be, so that the
// time of an answer tells nothing. Time is handed in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class TGuessThrottle
{
public:
    using T_Clock = std::chrono::steady_clock;
    struct T_Limits
    {
        // Refusals from one address that cost no wait: a mistyped password.
        unsigned free{3};
        // The wait after them, doubled at each further refusal up to longest.
        std::chrono::milliseconds first{250};
        std::chrono::milliseconds longest{std::chrono::seconds(30)};
        // Refusals a second over all addresses, and how many may come at once before that holds.
        unsigned perSecond{5};
        unsigned burst{20};
        // An address without refusals for this long starts afresh.
        std::chrono::milliseconds forget{std::chrono::minutes(10)};
        // Addresses remembered; past them the stalest is forgotten.
        std::size_t addresses{4096};
    };

    TGuessThrottle() = default;
    explicit TGuessThrottle(const T_Limits& limits) : m_limits(limits) {}

    // A guess from the address was compared, right or not: when its answer may go (now, or
    // later), set by the refusals before it.
    T_Clock::time_point Guessed(std::uint32_t address, bool refused, T_Clock::time_point now);
    // The address gave the login and the installer's password: its refusals are forgotten.
    void Accepted(std::uint32_t address) { m_addresses.erase(address); }
    const T_Limits& Limits() const { return m_limits; }

private:
    struct T_Address
    {
        unsigned refusals{0};
        // When the answer to its last guess goes.
        T_Clock::time_point next{};
    };
    T_Address& Record(std::uint32_t address, T_Clock::time_point now);
    // The refusals of all addresses as a bucket that drains at perSecond: its level now, in
    // refusals.
    double Level(T_Clock::time_point now) const;
    std::chrono::milliseconds Wait(unsigned refusals) const;

    T_Limits m_limits;
    std::unordered_map<std::uint32_t, T_Address> m_addresses;
    double m_level{0};
    T_Clock::time_point m_levelAt{};
    // Under the global bound, no guess is answered before this.
    T_Clock::time_point m_next{};
};
