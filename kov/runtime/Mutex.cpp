#include "kov/runtime/Mutex.h"

#include <chrono>

namespace KovLibrary
{

TMutex::TMutex(bool systemMutex) : TBaseClass(className), m_kind(systemMutex) {}

void TMutex::Lock()
{
    if (m_kind)
    {
        m_mutex.lock();
        return;
    }
    while (!TryLock())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
