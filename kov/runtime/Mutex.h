#pragma once

#include "kov/runtime/BaseClass.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace KovLibrary
{

// The library's lock. A system mutex (true) is recursive: the owning thread may take it
// again and must release it once per take. A critical section (false) is not re-entrant:
// its TryLock refuses the thread that already holds it.
class TMutex : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TMutex";

    explicit TMutex(bool systemMutex = true);
    ~TMutex() override = default;
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    // Waits without limit; a critical section retries TryLock every millisecond.
    void Lock();
    bool TryLock();
    void Unlock();

    bool IsSystemMutex() const { return m_kind; }

private:
    std::recursive_mutex m_mutex;
    std::mutex m_section;
    std::atomic<std::thread::id> m_sectionOwner{};
    bool m_kind;
};

// Scoped Lock/Unlock of a TMutex.
class TLockGuard
{
public:
    explicit TLockGuard(TMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~TLockGuard() { m_mutex.Unlock(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    TMutex& m_mutex;
};

} // namespace KovLibrary
