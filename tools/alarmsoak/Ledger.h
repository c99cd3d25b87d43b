#pragma once

#include "tools/alarmsoak/SoakRecord.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace AlarmSoak
{

// What the caller was told, across the rounds, and what the starts showed against it.
class TLedger
{
public:
    // Checks a start's queue and counter against what the caller was told before it (a step a
    // kill cut short goes the way the start shows); whether it found anything new.
    bool Check(const T_Shared& shared);
    // What the round's child told its caller, and the steps it was killed in.
    void Told(const T_Shared& shared);
    // Distinct alarms (pairs of them for a shared reference; starts for out of order and counter
    // back) found wrong so far.
    std::size_t Findings() const;

    // One line: the counts, and the figures of the run given.
    void Print(unsigned kills, unsigned long failedCalls, unsigned killedInStart, unsigned long steps,
               unsigned long events) const;

    // The new findings' alarms, for a trace.
    std::set<std::uint32_t> Suspects() const;
    // Traces also the alarms queued again as the store said.
    void TraceSaid() { m_traceSaid = true; }

private:
    // Serials: queued and not acknowledged (with their references), acknowledged, refused.
    std::map<std::uint32_t, std::uint16_t> m_owed;
    std::set<std::uint32_t> m_acked;
    std::set<std::uint32_t> m_refused;
    // Acknowledged or refused where the store said a restart before a later write may queue
    // the alarm all the same: the next start that reads all its files may show it queued.
    std::set<std::uint32_t> m_unkept;
    // Adds and acknowledgements a kill cut short, until a start that read all its files shows
    // which way they went: one that could not may miss the alarm either way.
    std::map<std::uint32_t, std::uint16_t> m_adding;
    std::set<std::uint32_t> m_acking;
    // The latest reference that left the device, 0 none yet.
    std::uint16_t m_lastOut{0};

    std::set<std::uint32_t> m_lost;
    std::set<std::uint32_t> m_lostBack;
    // Missing at a start that said it could not read all its files: not lost unless a later
    // start that said nothing misses it too.
    std::set<std::uint32_t> m_heldBack;
    // Of those, the ones the first call after that start did not queue either.
    std::set<std::uint32_t> m_heldPast;
    // Queued again as the store said: after a step no file took (owed from then on), or at a
    // start that said it could not read a file that may hold the proof.
    std::set<std::uint32_t> m_backUnkept;
    std::set<std::uint32_t> m_backUnread;
    std::set<std::uint32_t> m_duplicated;
    std::set<std::uint32_t> m_ackedBack;
    std::set<std::uint32_t> m_refusedBack;
    std::set<std::uint32_t> m_unknown;
    std::set<std::set<std::uint32_t>> m_shared;
    unsigned m_outOfOrder{0};
    unsigned m_counterBack{0};
    // The first reference that left in a run whose start said it could not read a file and
    // whose mark could not take it, until a start that read all its files: a later such start
    // may jump to it again, as the store said.
    std::optional<std::uint16_t> m_unmarkedFrom;
    // The latest reference out before that one.
    std::uint16_t m_markedOut{0};
    unsigned m_counterBackSaid{0};
    unsigned m_starts{0};
    bool m_traceSaid{false};
    unsigned long m_added{0};
    unsigned long m_acks{0};
    unsigned long m_refusals{0};
};

} // namespace AlarmSoak
