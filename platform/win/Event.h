#pragma once

// The system's event object: a flag that one thread sets and another waits for or polls.

#include <condition_variable>
#include <mutex>

namespace Platform
{

// An auto-reset event hands each Set to one successful Wait; a manual-reset event stays set
// until Reset. Thread-safe.
class TEvent
{
public:
    explicit TEvent(bool manualReset = false, bool initialState = false)
        : m_manualReset(manualReset), m_set(initialState)
    {
    }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void Set();
    void Reset();
    // Waits up to timeoutMs (0 polls); true when the event was set.
    bool Wait(int timeoutMs);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    const bool m_manualReset;
    bool m_set;
};

} // namespace Platform
