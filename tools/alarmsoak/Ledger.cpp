#include "tools/alarmsoak/Ledger.h"

#include <algorithm>
#include <cstdio>

namespace AlarmSoak
{

bool TLedger::Check(const T_Shared& shared)
{
    const std::size_t before = Findings();
    const std::size_t saidBefore = m_backUnkept.size() + m_backUnread.size();
    std::map<std::uint32_t, unsigned> seen;
    std::map<std::uint16_t, std::set<std::uint32_t>> byRef;
    for (std::uint32_t i = 0; i < shared.queuedCount; ++i)
    {
        ++seen[shared.queued[i].serial];
        byRef[shared.queued[i].ref].insert(shared.queued[i].serial);
    }
    // A start that read all its files: what it shows settles what the store said it may not.
    const bool full = !shared.unseen && !shared.unseenProof;
    // The steps a kill cut short go the way a start that read all its files shows: one that
    // could not may miss the record, or the proof that the step went through.
    for (auto adding = m_adding.begin(); adding != m_adding.end();)
    {
        if (!full)
        {
            ++adding;
            continue;
        }
        if (seen.count(adding->first))
            m_owed[adding->first] = adding->second;
        else
            m_refused.insert(adding->first);
        adding = m_adding.erase(adding);
    }
    for (auto acking = m_acking.begin(); acking != m_acking.end();)
    {
        if (m_owed.count(*acking) && !full)
        {
            ++acking;
            continue;
        }
        if (m_owed.count(*acking) && !seen.count(*acking))
        {
            m_owed.erase(*acking);
            m_acked.insert(*acking);
        }
        acking = m_acking.erase(acking);
    }
    // Queued again at a start that read all its files, it is owed from then on; one that could
    // not may still find the proof later.
    for (const std::uint32_t serial : m_unkept)
        if (seen.count(serial))
        {
            m_backUnkept.insert(serial);
            if (!full)
                continue;
            m_acked.erase(serial);
            m_refused.erase(serial);
            for (std::uint32_t i = 0; i < shared.queuedCount; ++i)
                if (shared.queued[i].serial == serial)
                    m_owed[serial] = shared.queued[i].ref;
        }
    for (const auto& [serial, ref] : m_owed)
    {
        const auto found = seen.find(serial);
        // A start that said it could not read all its files may miss what only they hold; a
        // later start that reads them must show it. One whose acknowledgement a kill cut short
        // is settled by a start that read all its files.
        if (found == seen.end() && m_acking.count(serial))
            continue;
        if (found == seen.end())
        {
            (shared.unseen ? m_heldBack : m_lost).insert(serial);
            if (shared.unseen && std::find(shared.next, shared.next + shared.nextCount, serial) ==
                                     shared.next + shared.nextCount)
                m_heldPast.insert(serial);
        }
        else if (found->second > 1)
            m_duplicated.insert(serial);
        else if (m_lost.count(serial))
            m_lostBack.insert(serial);
    }
    for (const auto& [serial, count] : seen)
    {
        if (m_owed.count(serial) || m_unkept.count(serial) || m_adding.count(serial))
            continue;
        // Its proof in a file this start said it could not read: it is queued again, as said.
        if (m_acked.count(serial) && shared.unseenProof)
            m_backUnread.insert(serial);
        else if (m_acked.count(serial))
            m_ackedBack.insert(serial);
        else if (m_refused.count(serial))
            m_refusedBack.insert(serial);
        else
            m_unknown.insert(serial);
    }
    if (full)
        m_unkept.clear();
    for (const auto& [ref, serials] : byRef)
        if (serials.size() > 1)
            m_shared.insert(serials);
    for (std::uint32_t i = 1; i < shared.queuedCount; ++i)
        if (After(shared.queued[i - 1].ref, shared.queued[i].ref))
        {
            ++m_outOfOrder;
            break;
        }
    if (m_lastOut && !After(shared.counter, m_lastOut))
    {
        // Between the last reference out before that run and its first, none left: a start that
        // read less than the one before it lands there, and comes to the same one.
        if (!full && m_unmarkedFrom && After(shared.counter, m_markedOut))
            ++m_counterBackSaid;
        else
            ++m_counterBack;
    }
    if (full)
        m_unmarkedFrom.reset();
    ++m_starts;
    return Findings() != before || (m_traceSaid && m_backUnkept.size() + m_backUnread.size() != saidBefore);
}

void TLedger::Told(const T_Shared& shared)
{
    for (std::uint32_t i = 0; i < shared.loggedCount; ++i)
    {
        const T_Logged& logged = shared.logged[i];
        switch (logged.what)
        {
        case T_Step::Added:
            m_owed[logged.serial] = logged.ref;
            ++m_added;
            break;
        case T_Step::RefusedUnwithdrawn:
            m_unkept.insert(logged.serial);
            [[fallthrough]];
        case T_Step::Refused:
            m_refused.insert(logged.serial);
            ++m_refusals;
            break;
        case T_Step::AckedUnkept:
            m_unkept.insert(logged.serial);
            [[fallthrough]];
        case T_Step::Acked:
            // Settled by the acknowledgement, whatever a start showed of them.
            m_adding.erase(logged.serial);
            m_acking.erase(logged.serial);
            m_owed.erase(logged.serial);
            m_acked.insert(logged.serial);
            ++m_acks;
            break;
        default:
            break;
        }
    }
    if (shared.adding)
        m_adding[shared.adding] = shared.addingRef;
    if (shared.acking)
        m_acking.insert(shared.acking);
    if (shared.lastOut)
        m_lastOut = shared.lastOut;
    if (shared.unmarked && (shared.unseen || shared.unseenProof) && !m_unmarkedFrom)
    {
        m_unmarkedFrom = shared.unmarked;
        m_markedOut = shared.markedOut;
    }
}

std::size_t TLedger::Findings() const
{
    return m_lost.size() + m_ackedBack.size() + m_refusedBack.size() + m_shared.size() + m_counterBack +
           m_duplicated.size() + m_unknown.size() + m_outOfOrder;
}

std::set<std::uint32_t> TLedger::Suspects() const
{
    std::set<std::uint32_t> all;
    for (const auto* set : {&m_lost, &m_ackedBack, &m_refusedBack, &m_duplicated, &m_unknown})
        all.insert(set->begin(), set->end());
    if (m_traceSaid)
        for (const auto* set : {&m_backUnkept, &m_backUnread})
            all.insert(set->begin(), set->end());
    for (const auto& serials : m_shared)
        all.insert(serials.begin(), serials.end());
    return all;
}
void TLedger::Print(unsigned kills, unsigned long failedCalls, unsigned killedInStart, unsigned long steps,
                    unsigned long events) const
{
    std::printf(
        "kills %u, failed calls %lu, starts checked %u (killed in %u more); lost %zu, acknowledged "
        "back %zu, refused back %zu, shared references %zu, counter back %u; duplicated %zu, out "
        "of order %u, unknown %zu, lost and back later %zu; missing at a start that said so %zu (and at "
        "its first call %zu); "
        "acknowledged or refused back as the store said: after a step no file took %zu, at a "
        "start that could not read the proof %zu; counter back to a reference a jump the mark "
        "could not take handed out, at a start that could not read it, as the store said %u; steps "
        "%lu, alarms queued %lu, "
        "acknowledged %lu, refused %lu, events raised %lu\n",
        kills, failedCalls, m_starts, killedInStart, m_lost.size(), m_ackedBack.size(), m_refusedBack.size(),
        m_shared.size(), m_counterBack, m_duplicated.size(), m_outOfOrder, m_unknown.size(),
        m_lostBack.size(), m_heldBack.size(), m_heldPast.size(), m_backUnkept.size(), m_backUnread.size(),
        m_counterBackSaid, steps, m_added, m_acks, m_refusals, events);
}

} // namespace AlarmSoak
