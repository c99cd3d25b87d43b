/*
 * Keeps the connections of a bus in polling levels and picks the one to poll next. The list's
 * NextPolled walks the fixed schedule to find a level, and that level's NextPolled then moves a
 * cursor round its connections, so both keep their place between calls. Leave goes through Drop,
 * so the cursor is moved off an element before it is removed.
 */
#include "kov/device/bus/PriorityList.h"

#include "kov/device/bus/MbusRs485.h"

namespace KovLibrary
{

TPolledDevice::TPolledDevice(TMbusRs485Device* device) : TBaseClass(className), m_device(device)
{
    SetIndex(device->Index());
}

TPriority::TPriority(std::uint8_t level) : TBaseClass(className), TElementList(false)
{
    SetIndex(level);
}

TMbusRs485Device* TPriority::NextPolled()
{
    TPolledDevice* next = m_cursor ? m_cursor->Next() : nullptr;
    if (!next)
        next = static_cast<TPolledDevice*>(GetFirst());
    m_cursor = next;
    return next ? next->Device() : nullptr;
}

void TPriority::Drop(std::uint32_t serial)
{
    // Stepping back keeps the order: with 5, 7, 9 and the cursor on 7, dropping 7 leaves it on 5
    // and 9 is served next. It must precede Remove, while the element is still linked.
    if (m_cursor && m_cursor->Index() == serial)
        m_cursor = static_cast<TPolledDevice*>(m_cursor->Prev());
    Remove(serial);
}

TPriorityList::TPriorityList() : TBaseClass(className), TElementList(false) {}

bool TPriorityList::Join(TMbusRs485Device* device, std::uint8_t level)
{
    auto* priority = static_cast<TPriority*>(Get(level));
    if (!priority)
    {
        priority = new TPriority(level);
        Add(priority);
    }
    // Only this level is searched, so a connection that changes level has to leave the old one
    // first.
    if (priority->Get(device->Index()))
        return false;
    priority->Add(new TPolledDevice(device));
    return true;
}

void TPriorityList::Leave(std::uint32_t serial, std::uint8_t level, bool deleteEmpty)
{
    auto* priority = static_cast<TPriority*>(Get(level));
    if (!priority)
        return;
    priority->Drop(serial);
    if (deleteEmpty && priority->Size() == 0)
        Remove(level);
}

TMbusRs485Device* TPriorityList::NextPolled()
{
    for (std::size_t tries = 0; tries < schedule.size(); ++tries)
    {
        auto* priority = static_cast<TPriority*>(Get(schedule[m_position]));
        // The position moves on even when the level is missing or empty, so such a turn is passed
        // on. With only level 6 filled and the position at 0, the fourteenth try finds it.
        m_position = static_cast<std::uint8_t>((m_position + 1) % schedule.size());
        if (TMbusRs485Device* device = priority ? priority->NextPolled() : nullptr)
            return device;
    }
    return nullptr;
}

} // namespace KovLibrary
