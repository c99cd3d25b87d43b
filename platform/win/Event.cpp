/*
 * Builds a waitable flag from a bool that is read and changed under a mutex.
 */
#include "platform/win/Event.h"

#include <chrono>

namespace Platform
{

void TEvent::Set()
{
    {
        std::lock_guard guard(m_lock);
        m_set = true;
    }
    m_changed.notify_all();
}

void TEvent::Reset()
{
    std::lock_guard guard(m_lock);
    m_set = false;
}

bool TEvent::Wait(int timeoutMs)
{
    std::unique_lock guard(m_lock);
    // The flag is tested before any waiting, so a timeout of 0 or less polls.
    if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                            [this] { return m_set; }))
        return false;
    if (!m_manualReset)
        m_set = false;
    return true;
}

} // namespace Platform
