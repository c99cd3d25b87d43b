#pragma once

#include "kov/runtime/KnownAddresses.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace KovLibrary
{

// Whom a server lets in, so that strangers cannot fill it. Links are counted overall, those
// not logged in (strangers) apart, and per peer address. When a cap is full a newcomer still
// comes in: the stranger that has gone longest without logging in goes for it, those that have
// sent nothing first; on a server without a login every link is a stranger, and the one quiet
// longest goes. A link that has logged in never goes for a newcomer: while such links alone
// fill a cap, newcomers are refused. A link heard within the grace does not go either, so that
// a one-link server is not taken from a client at work.
//
// A client that has been here before is not crowded out by strangers: the addresses whose links
// logged in (or, without a login, were served) are remembered, and strangers from them go only
// when no other is left, those refused (a wrong login, a request that could not be used) first
// of all, those served last. A newcomer from such an address takes the place of a stranger
// from elsewhere even within the grace, and has that grace itself from when it came. A link
// counts as from such an address when the address had proved itself as it came: a stranger
// served on its own link (a relay carries any byte) does not outrank that client's newcomer.
//
// It also times the links out: a stranger at the login time-out after it came, a link that
// has logged in (any link, without a login) at the idle time-out after its last byte.
//
// Links are the server's own handles (any value but 0); times are milliseconds on any monotonic
// tick, handed in. Not thread-safe: one thread uses it, or its owner's lock covers it.
class TAdmission final
{
public:
    using T_Link = std::uintptr_t;

    struct T_Limits
    {
        // Links at once, and strangers among them; never above what the descriptors allow.
        std::uint32_t links{256};
        std::uint32_t strangers{64};
        // Links at once from one address.
        std::uint32_t perAddress{16};
        // A stranger is closed this long after it came; 0: never.
        std::uint64_t loginTimeoutMs{10000};
        // A link that has logged in (any link, without a login) is closed this long after its
        // last byte; 0: never.
        std::uint64_t idleTimeoutMs{0};
        // A link heard within this long is not closed for a newcomer.
        std::uint64_t graceMs{0};
        // Whether links log in; without, every link is a stranger timed by its last byte.
        bool logins{true};
        // Addresses remembered as those of clients that proved themselves.
        std::size_t knownAddresses{4096};
    };

    struct T_Verdict
    {
        bool admitted{false};
        // The link to close for the newcomer; 0: none.
        T_Link evicted{0};
        friend bool operator==(const T_Verdict&, const T_Verdict&) = default;
    };

    // descriptorsPerLink: what one link holds (a relay two); reserve: the descriptors the
    // process keeps for itself besides its links.
    explicit TAdmission(const T_Limits& limits, unsigned descriptorsPerLink = 1, unsigned reserve = 64);

    // A newcomer from the address (IPv4, host order). When admitted it is counted from now on,
    // and the evicted link is no longer: the caller closes it.
    T_Verdict Admit(T_Link link, std::uint32_t address, std::uint64_t now);
    // A byte came from the link.
    void Heard(T_Link link, std::uint64_t now);
    // The link has logged in: it no longer goes for newcomers, and its address is known.
    void LoggedIn(T_Link link, std::uint64_t now);
    // A request of the link's was served (on a server without a login: the proof it has):
    // its address is known.
    void Served(T_Link link, std::uint64_t now);
    // The link's login or request was refused: it goes before the others.
    void Refused(T_Link link);
    // Whether links from the address proved themselves before.
    bool Known(std::uint32_t address) const { return m_known.Knows(address, 0); }
    // The link has gone (closed by either side); unknown links are ignored.
    void Closed(T_Link link);

    // The links past their time-out, each once: they are no longer counted, the caller closes them.
    std::vector<T_Link> Overdue(std::uint64_t now);
    // Milliseconds until the next time-out; -1 when none is due.
    int MillisecondsToOverdue(std::uint64_t now) const;

    std::size_t Links() const { return m_links.size(); }
    std::size_t Strangers() const { return m_strangers; }
    bool Contains(T_Link link) const { return m_links.contains(link); }
    bool IsLoggedIn(T_Link link) const;
    // The limits as they hold: the caps lowered to what the descriptor limit allows.
    const T_Limits& Limits() const { return m_limits; }
    // Links the process's descriptor limit leaves room for.
    static std::uint32_t DescriptorRoom(unsigned descriptorsPerLink, unsigned reserve);
    // The steady clock in milliseconds, the servers' tick for Admit, Heard and Overdue.
    static std::uint64_t Now();
    // The IPv4 address of a connected socket's peer in host order; 0 when it has none.
    static std::uint32_t PeerOf(int handle);

private:
    struct T_Entry
    {
        std::uint32_t address{0};
        std::uint64_t came{0};
        std::uint64_t heard{0};
        // The order in which links came, and were last heard, within one tick too.
        std::uint64_t cameOrder{0};
        std::uint64_t heardOrder{0};
        bool spoke{false};
        bool loggedIn{false};
        bool refused{false};
        bool served{false};
        // Its address had proved itself when it came: a link's own proof counts for those after it.
        bool known{false};
    };
    // The tick at which the link times out; 0: never.
    std::uint64_t DueAt(const T_Entry& entry) const;
    // The stranger to go for a newcomer (known: from a known address), of the address or of
    // any; 0 when none may.
    T_Link Quietest(const std::uint32_t* address, bool known, std::uint64_t now) const;
    void Forget(T_Link link);

    T_Limits m_limits;
    std::unordered_map<T_Link, T_Entry> m_links;
    std::unordered_map<std::uint32_t, std::uint32_t> m_perAddress;
    std::size_t m_strangers{0};
    std::uint64_t m_order{0};
    TKnownAddresses m_known;
};

} // namespace KovLibrary
