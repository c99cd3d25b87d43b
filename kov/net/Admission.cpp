/*
 * Keeps the books on a server's connections and decides who gets a place when places run out. A
 * link counts as a stranger until it logs in; Admit may push out one such link for a newcomer, and
 * Overdue removes those past their deadline. Nothing here closes a socket: the owner must close
 * the links that Admit and Overdue name. Times are milliseconds passed in by the caller and must
 * come from one clock, such as Now. No method takes a lock.
 */
#include "kov/net/Admission.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <limits>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <tuple>

namespace KovLibrary
{

// With a soft limit of 1024, a reserve of 64 and 2 descriptors per link the room is 960 / 2 = 480.
// It is at least 1, even when the reserve exceeds the limit, and the largest value when there is
// no limit or it cannot be read.
std::uint32_t TAdmission::DescriptorRoom(unsigned descriptorsPerLink, unsigned reserve)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint32_t>::max();
    const rlim_t room = limit.rlim_cur > reserve ? limit.rlim_cur - reserve : 1;
    return static_cast<std::uint32_t>(std::clamp<rlim_t>(room / std::max(1u, descriptorsPerLink), 1,
                                                         std::numeric_limits<std::uint32_t>::max()));
}

TAdmission::TAdmission(const T_Limits& limits, unsigned descriptorsPerLink, unsigned reserve)
    : m_limits(limits), m_known(limits.knownAddresses)
{
    const std::uint32_t room = DescriptorRoom(descriptorsPerLink, reserve);
    // The total is settled first because the other two are bounded by it: 1000 links and 600
    // strangers with room for 480 both become 480. A limit of zero becomes 1.
    m_limits.links = std::clamp(m_limits.links, 1u, room);
    m_limits.strangers = std::clamp(m_limits.strangers, 1u, m_limits.links);
    m_limits.perAddress = std::clamp(m_limits.perAddress, 1u, m_limits.links);
}

bool TAdmission::IsLoggedIn(T_Link link) const
{
    const auto found = m_links.find(link);
    return found != m_links.end() && found->second.loggedIn;
}

TAdmission::T_Link TAdmission::Quietest(const std::uint32_t* address, bool known, std::uint64_t now) const
{
    // Strangers from elsewhere before those from known addresses; the refused first; then
    // those never served; then those that never spoke; then, with a login, the one that came
    // first, else the one heard last longest ago.
    const auto key = [this](const T_Entry& e) {
        // The smallest tuple goes first and false sorts before true, hence the negated refused.
        // The order numbers are unique among links, so ties within one millisecond are settled
        // too.
        return std::tuple{e.known, !e.refused, e.served, e.spoke,
                          m_limits.logins ? e.cameOrder : e.heardOrder};
    };
    T_Link quietest = 0;
    const T_Entry* best = nullptr;
    for (const auto& [link, entry] : m_links)
    {
        if (entry.loggedIn || (address && entry.address != *address))
            continue;
        // Heard within the grace it stays, unless a known client comes for a stranger from
        // elsewhere. A client from a known address has the grace from when it came, as its
        // first bytes may not be read yet, against strangers from elsewhere only: from one
        // address they would keep each other.
        const bool from = entry.known;
        // With a grace of 5000, a link heard at 10000 is kept until 15000. If every candidate is
        // kept, the result stays 0, which is never a real link because Admit turns 0 away.
        if (m_limits.graceMs && entry.spoke && now < entry.heard + m_limits.graceMs && !(known && !from))
            continue;
        if (m_limits.graceMs && !entry.spoke && from && !known && now < entry.came + m_limits.graceMs)
            continue;
        if (!best || key(entry) < key(*best))
        {
            best = &entry;
            quietest = link;
        }
    }
    return quietest;
}

TAdmission::T_Verdict TAdmission::Admit(T_Link link, std::uint32_t address, std::uint64_t now)
{
    T_Verdict verdict;
    // A link already listed is turned away without touching its entry, so the counts stay right.
    if (link == 0 || m_links.contains(link))
        return verdict;
    // One newcomer takes one place: the one it needs of its address, else of all.
    const auto full = [this, address]
    {
        const auto same = m_perAddress.find(address);
        if (same != m_perAddress.end() && same->second >= m_limits.perAddress)
            return 1;
        if (m_links.size() >= m_limits.links || m_strangers >= m_limits.strangers)
            return 2;
        return 0;
    };
    if (const int cap = full())
    {
        // At the address limit only a link of that same address may go, so one busy address cannot
        // push out others. At the overall limits any link not logged in may.
        const T_Link quietest = Quietest(cap == 1 ? &address : nullptr, Known(address), now);
        if (quietest == 0)
            return verdict;
        Forget(quietest);
        // The evicted link has left the books by now, so the caller must close it even if the
        // newcomer is not admitted.
        verdict.evicted = quietest;
        if (full())
            return verdict;
    }
    ++m_order;
    m_links[link] = T_Entry{address, now, now, m_order, m_order, false, false, false, false, Known(address)};
    ++m_perAddress[address];
    ++m_strangers;
    verdict.admitted = true;
    return verdict;
}

void TAdmission::Heard(T_Link link, std::uint64_t now)
{
    if (const auto found = m_links.find(link); found != m_links.end())
    {
        found->second.heard = now;
        found->second.heardOrder = ++m_order;
        found->second.spoke = true;
    }
}

// A second call does nothing, as it would lower m_strangers twice. Without logins only the address
// is remembered, and every link stays a stranger. A logged-in link can no longer be evicted, and
// renewing heard starts its idle time now.
void TAdmission::LoggedIn(T_Link link, std::uint64_t now)
{
    const auto found = m_links.find(link);
    if (found == m_links.end() || found->second.loggedIn)
        return;
    m_known.Remember(found->second.address, now);
    if (!m_limits.logins)
        return;
    found->second.loggedIn = true;
    found->second.heard = now;
    --m_strangers;
}

void TAdmission::Served(T_Link link, std::uint64_t now)
{
    const auto found = m_links.find(link);
    if (found == m_links.end())
        return;
    // Helps later connections from this address only: an entry's own known flag is fixed when it
    // is admitted.
    m_known.Remember(found->second.address, now);
    found->second.refused = false;
    found->second.served = true;
    Heard(link, now);
}

// The link stays open but is among the first to be evicted, until Served clears the mark.
void TAdmission::Refused(T_Link link)
{
    if (const auto found = m_links.find(link); found != m_links.end())
        found->second.refused = true;
}

void TAdmission::Closed(T_Link link)
{
    Forget(link);
}

// Undoes what Admit counted. An unlisted link is ignored, so Closed may follow an eviction or
// Overdue without counting twice. An address is erased at zero, so the map holds only addresses
// with links.
void TAdmission::Forget(T_Link link)
{
    const auto found = m_links.find(link);
    if (found == m_links.end())
        return;
    if (!found->second.loggedIn)
        --m_strangers;
    if (const auto same = m_perAddress.find(found->second.address);
        same != m_perAddress.end() && --same->second == 0)
        m_perAddress.erase(same);
    m_links.erase(found);
}

// 0 means no deadline. Before login the time runs from arrival, and traffic does not extend it:
// came at 5000 with a time-out of 10000 is due at 15000. Otherwise each Heard moves the deadline
// on.
std::uint64_t TAdmission::DueAt(const T_Entry& entry) const
{
    if (m_limits.logins && !entry.loggedIn)
        return m_limits.loginTimeoutMs ? entry.came + m_limits.loginTimeoutMs : 0;
    return m_limits.idleTimeoutMs ? entry.heard + m_limits.idleTimeoutMs : 0;
}

std::vector<TAdmission::T_Link> TAdmission::Overdue(std::uint64_t now)
{
    std::vector<T_Link> overdue;
    for (const auto& [link, entry] : m_links)
    {
        if (const std::uint64_t due = DueAt(entry); due && due <= now)
            overdue.push_back(link);
    }
    // Removed in a second pass, since Forget erases from the map that the first loop walks.
    for (const T_Link link : overdue)
        Forget(link);
    return overdue;
}

int TAdmission::MillisecondsToOverdue(std::uint64_t now) const
{
    std::uint64_t soonest = 0;
    for (const auto& [link, entry] : m_links)
    {
        if (const std::uint64_t due = DueAt(entry); due && (!soonest || due < soonest))
            soonest = due;
    }
    if (!soonest)
        return -1;
    // Capped at 2^30 ms, about 12 days, to fit an int. A wait that ends early only means asking
    // again. -1 stands for no deadline, as poll takes it.
    return soonest <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(soonest - now, 1u << 30));
}

std::uint64_t TAdmission::Now()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// In host byte order, the first octet on top. A failure or a peer that is not IPv4 gives 0, so
// such links count as one address if this value is passed to Admit.
std::uint32_t TAdmission::PeerOf(int handle)
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET)
        return 0;
    return ntohl(peer.sin_addr.s_addr);
}

} // namespace KovLibrary
