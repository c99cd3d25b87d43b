#pragma once

#include "kov/runtime/Timer.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace KovLibrary
{

// The timer list a bus class shares among its instances: made by the first bus and dropped
// by the last, both under the class lock. Others than the buses take a share under its own
// lock, so a watcher on another thread never reads it half made or freed; the list lasts as
// long as the last share. Make one with new and never delete it, so that a bus deleted by a
// static at exit still finds it.
class TClassTimerList
{
public:
    TClassTimerList(const char* name, std::uint16_t resolutionMs) : m_name(name), m_resolution(resolutionMs)
    {
    }
    TClassTimerList(const TClassTimerList&) = delete;
    TClassTimerList& operator=(const TClassTimerList&) = delete;

    // For the first bus, under the class lock.
    void Make()
    {
        std::shared_ptr<TTimerList> made(new TTimerList(m_name, m_resolution));
        std::lock_guard guard(m_lock);
        m_list = std::move(made);
    }
    // For the last bus, under the class lock. The list goes here, after the lock, unless a
    // share still holds it: Share() never waits for the list's thread to stop.
    void Drop()
    {
        std::shared_ptr<TTimerList> last;
        {
            std::lock_guard guard(m_lock);
            last.swap(m_list);
        }
    }
    // A share, null while no bus exists.
    std::shared_ptr<TTimerList> Share() const
    {
        std::lock_guard guard(m_lock);
        return m_list;
    }
    // For a bus, which counts itself in: no one makes or drops the list meanwhile.
    TTimerList* operator->() const { return m_list.get(); }

private:
    const char* m_name;
    std::uint16_t m_resolution;
    mutable std::mutex m_lock;
    std::shared_ptr<TTimerList> m_list;
};

} // namespace KovLibrary
