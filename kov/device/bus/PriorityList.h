#pragma once

#include "kov/runtime/ElementList.h"

#include <array>
#include <cstdint>

namespace KovLibrary
{

class TMbusRs485Device;

// One connection's place in a polling level; its index is the serial number.
class TPolledDevice : public TListElement
{
public:
    static constexpr const char* className = "TPolledDevice";
    explicit TPolledDevice(TMbusRs485Device* device);
    TMbusRs485Device* Device() const { return m_device; }
    TPolledDevice* Next() const { return static_cast<TPolledDevice*>(TListElement::Next()); }

private:
    TMbusRs485Device* m_device;
};

// The connections polled at one level (its index), served round robin from the cursor.
class TPriority : public TElementList, public TListElement
{
public:
    static constexpr const char* className = "TPriority";
    explicit TPriority(std::uint8_t level);
    // The polled device after the one served last, wrapping to the first; null when empty.
    TMbusRs485Device* NextPolled();
    // Forgets the cursor when it is the element that leaves.
    void Drop(std::uint32_t serial);

private:
    TPolledDevice* m_cursor{nullptr};
};

// The levels of a bus and the weighted schedule that walks them. No lock of its own: the
// bus calls it under its lock.
class TPriorityList : public TElementList
{
public:
    static constexpr const char* className = "TPriorityList";
    // Level 1 has ten of the 25 turns, level 6 one; levels 0 and above 6 are never polled.
    static constexpr std::array<std::uint8_t, 25> schedule = {1, 2, 1, 3, 1, 2, 4, 1, 3, 5, 1, 2, 4,
                                                              6, 1, 3, 5, 1, 2, 4, 1, 3, 1, 2, 1};

    TPriorityList();

    // The level is made when missing; false when the connection is already on it.
    bool Join(TMbusRs485Device* device, std::uint8_t level);
    // Leaves the level; an emptied level is deleted only when asked.
    void Leave(std::uint32_t serial, std::uint8_t level, bool deleteEmpty);
    // The next connection to poll, trying at most one whole cycle of the schedule; null when
    // none of the cycle's levels has one.
    TMbusRs485Device* NextPolled();
    std::uint8_t Position() const { return m_position; }

private:
    std::uint8_t m_position{0};
};

} // namespace KovLibrary
