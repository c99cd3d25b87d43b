#include "kov/runtime/Mutex.h"

#include <pthread.h>

namespace KovLibrary
{

TMutex::TMutex(bool systemMutex) : TBaseClass(className), m_kind(systemMutex) {}

TMutex::~TMutex()
{
    // The standard destructors do not tell the system the locks are gone, so a checker of lock
    // order (ThreadSanitizer) would take a later lock at the same address for this one.
    ::pthread_mutex_destroy(m_mutex.native_handle());
    ::pthread_mutex_destroy(m_section.native_handle());
}

void TMutex::Lock()
{
    if (m_kind)
    {
        m_mutex.lock();
        return;
    }
    m_section.lock();
    m_sectionOwner.store(std::this_thread::get_id());
}

bool TMutex::TryLock()
{
    if (m_kind)
        return m_mutex.try_lock();
    if (m_sectionOwner.load() == std::this_thread::get_id())
        return false;
    if (!m_section.try_lock())
        return false;
    m_sectionOwner.store(std::this_thread::get_id());
    return true;
}

bool TMutex::TryLockFor(std::chrono::milliseconds wait)
{
    // Against the system clock, which is the system's plain timed lock (the one checkers such as
    // ThreadSanitizer know); a clock step only lengthens or shortens this one wait.
    const auto until = std::chrono::system_clock::now() + wait;
    if (m_kind)
        return m_mutex.try_lock_until(until);
    if (m_sectionOwner.load() == std::this_thread::get_id())
        return false;
    if (!m_section.try_lock_until(until))
        return false;
    m_sectionOwner.store(std::this_thread::get_id());
    return true;
}

void TMutex::Unlock()
{
    if (m_kind)
    {
        m_mutex.unlock();
        return;
    }
    m_sectionOwner.store(std::thread::id());
    m_section.unlock();
}

} // namespace KovLibrary
