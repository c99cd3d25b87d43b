/*
 * Keeps a bounded map from each address to the tick of its latest proof. Age is judged only on
 * lookup, so an expired entry holds its place until renewed or evicted.
 */
#include "kov/runtime/KnownAddresses.h"

#include <algorithm>

namespace KovLibrary
{

void TKnownAddresses::Remember(std::uint32_t address, std::uint64_t now)
{
    if (m_capacity == 0)
        return;
    if (m_seen.size() >= m_capacity && !m_seen.contains(address))
    {
        // Rare: only a proof adds an address, never an attacker's try.
        const auto stalest = std::min_element(
            m_seen.begin(), m_seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        m_seen.erase(stalest);
    }
    m_seen[address] = now;
}

bool TKnownAddresses::Knows(std::uint32_t address, std::uint64_t now) const
{
    const auto found = m_seen.find(address);
    // With m_forgetMs 1000, an address remembered at tick 5000 is known through 6000 and unknown
    // from 6001.
    return found != m_seen.end() && (m_forgetMs == 0 || now <= found->second + m_forgetMs);
}

} // namespace KovLibrary
