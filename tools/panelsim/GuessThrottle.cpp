/*
 * Computes when the answer to each password guess may go, without sleeping itself. Guessed looks
 * up the address's record, applies that address's own wait, then the rate shared by all addresses,
 * and stores the later time for the next guess. The shared level is kept as a value with its time
 * and drained only when it is asked for.
 */
#include "tools/panelsim/GuessThrottle.h"

#include <algorithm>

TGuessThrottle::T_Address& TGuessThrottle::Record(std::uint32_t address, T_Clock::time_point now)
{
    if (m_addresses.size() >= m_limits.addresses && !m_addresses.contains(address))
    {
        // Forgetting an address frees its wait: the one whose wait ended longest ago goes.
        const auto stalest =
            std::min_element(m_addresses.begin(), m_addresses.end(),
                             [](const auto& a, const auto& b) { return a.second.next < b.second.next; });
        m_addresses.erase(stalest);
    }
    T_Address& record = m_addresses[address];
    if (record.refusals && now > record.next + m_limits.forget)
        record = {};
    return record;
}

double TGuessThrottle::Level(T_Clock::time_point now) const
{
    const double drained = std::chrono::duration<double>(now - m_levelAt).count() * m_limits.perSecond;
    return std::max(0.0, m_level - std::max(0.0, drained));
}

std::chrono::milliseconds TGuessThrottle::Wait(unsigned refusals) const
{
    // With the default limits, 2 refusals give no wait, 3 give 250 ms, 4 give 500 ms, and 10 give
    // 32 s, cut to 30 s. The cap of 16 doublings bounds the shift.
    if (refusals < m_limits.free)
        return std::chrono::milliseconds(0);
    const unsigned doublings = std::min(refusals - m_limits.free, 16u);
    return std::min<std::chrono::milliseconds>(m_limits.first * (1u << doublings), m_limits.longest);
}

TGuessThrottle::T_Clock::time_point TGuessThrottle::Guessed(std::uint32_t address, bool refused,
                                                            T_Clock::time_point now)
{
    T_Address& record = Record(address, now);
    T_Clock::time_point at = now;
    // Guesses from one address are answered one after the other, each its wait after the last.
    if (const auto wait = Wait(record.refusals); wait.count() > 0)
        at = std::max(at, record.next) + wait;
    const double level = Level(now);
    // At the default burst of 20, a level above 19 queues guesses 200 ms apart; right ones take a
    // slot too.
    if (level + 1 > m_limits.burst)
    {
        const auto spacing = std::chrono::duration_cast<T_Clock::duration>(
            std::chrono::duration<double>(1.0 / std::max(1u, m_limits.perSecond)));
        at = std::max(at, m_next);
        m_next = at + spacing;
    }
    record.next = at;
    if (refused)
    {
        ++record.refusals;
        m_level = level + 1;
        m_levelAt = now;
    }
    return at;
}
