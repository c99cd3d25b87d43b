#include "kov/runtime/GuessThrottle.h"

#include <algorithm>

namespace KovLibrary
{

TGuessThrottle::T_Address& TGuessThrottle::Record(std::uint32_t address, std::uint64_t now)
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
    if (record.refusals && now > record.next + m_limits.forgetMs)
        record = {};
    return record;
}

double TGuessThrottle::Level(std::uint64_t now) const
{
    const double drained =
        static_cast<double>(now > m_levelAt ? now - m_levelAt : 0) * m_limits.perSecond / 1000.0;
    return std::max(0.0, m_level - drained);
}

std::uint64_t TGuessThrottle::WaitMs(unsigned refusals) const
{
    if (refusals < m_limits.free)
        return 0;
    const unsigned doublings = std::min(refusals - m_limits.free, 16u);
    return std::min<std::uint64_t>(m_limits.firstMs << doublings, m_limits.longestMs);
}

void TGuessThrottle::Accepted(std::uint32_t address, std::uint64_t now)
{
    m_addresses.erase(address);
    m_known.Remember(address, now);
}

std::uint64_t TGuessThrottle::Guessed(std::uint32_t address, bool refused, std::uint64_t now)
{
    T_Address& record = Record(address, now);
    std::uint64_t at = now;
    // Guesses from one address are answered one after the other, each its wait after the last.
    if (const std::uint64_t wait = WaitMs(record.refusals))
        at = std::max(at, record.next) + wait;
    const double level = Level(now);
    // An address never seen to log in waits its turn with the strangers even when its guess
    // is right: were it answered sooner, the time of the answer would tell a right guess.
    if (level + 1 > m_limits.burst && !m_known.Knows(address, now))
    {
        at = std::max(at, m_next);
        m_next = at + 1000 / std::max(1u, m_limits.perSecond);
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

} // namespace KovLibrary
