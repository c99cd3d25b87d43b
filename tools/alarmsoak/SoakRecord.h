#pragma once
// What a round's child and the soak share: the child's failing-step flag, what its start showed
// and what each of its steps told the caller. In memory mapped by both before the fork.

#include "kov/device/alarm/FlashAlarm.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace AlarmSoak
{

// The steps a round may log (a full log ends it) and the queue a start may show.
constexpr std::size_t mostLogged = 8192;
constexpr std::size_t mostQueued = 4096;

enum class T_Step : std::uint8_t
{
    Added,
    Refused,
    HandedOn,
    Acked,
    NotAcked,
    PutBack,
    Reports,
    // As Acked and Refused, with the store's event that a restart before a later write may
    // queue the alarm all the same.
    AckedUnkept,
    RefusedUnwithdrawn,
};

struct T_Logged
{
    std::uint32_t step;
    T_Step what;
    std::uint8_t failing;
    std::uint16_t dialer;
    std::uint32_t serial;
    std::uint16_t ref;
};

struct T_Queued
{
    std::uint32_t serial;
    std::uint16_t ref;
};

// Shared by the parent and a round's child. The child's failing-step flag is read by the parent
// while the child is stopped at a call, so a plain write before the call is seen.
struct T_Shared
{
    std::atomic<std::uint32_t> failing;
    std::atomic<std::int32_t> error;
    std::uint32_t step;
    // Each alarm's text carries its serial, counted on across the rounds.
    std::uint32_t nextSerial;
    // The latest reference that left the device (an alarm queued, a report reserved), 0 none.
    std::uint16_t lastOut;
    // What the start showed.
    std::uint32_t started;
    std::uint16_t counter;
    std::uint32_t queuedCount;
    T_Queued queued[mostQueued];
    // The queue at the first call after the start, which reads again what the start could not.
    std::uint32_t nextCount;
    std::uint32_t next[mostQueued];
    // What the caller was told since.
    std::uint32_t loggedCount;
    T_Logged logged[mostLogged];
    // Killed in them, the caller told nothing.
    std::uint32_t adding;
    std::uint16_t addingRef;
    std::uint32_t acking;
    // The store said that what it was told of the alarm of this step may not outlive a restart.
    std::uint32_t unkept;
    std::uint32_t events;
    // The start said that it could not read all that may hold queued alarms, or all that may
    // prove acknowledgements.
    std::uint32_t unseen;
    std::uint32_t unseenProof;
    // The first reference an alarm of this run was queued under that the mark could not take
    // (ReferenceNotReserved), 0 none; and the latest reference out before it.
    std::uint16_t unmarked;
    std::uint16_t markedOut;
};

const char* StepName(T_Step step);
// The serial an alarm's text carries, 0 for none.
std::uint32_t SerialOf(const KovLibrary::T_AlarmEntry& record);
// Whether reference a lies after b (less than half the count apart).
bool After(std::uint16_t a, std::uint16_t b);

} // namespace AlarmSoak
