#pragma once

#include "kov/runtime/BaseClass.h"

#include <atomic>
#include <chrono>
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
    ~TMutex() override;
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    // Waits without limit, on the system lock itself (a critical section taken again by the
    // thread that holds it never returns).
    void Lock();
    bool TryLock();
    // Waits at most the time for the lock (a critical section refuses its holder at once).
    bool TryLockFor(std::chrono::milliseconds wait);
    void Unlock();
    // The standard names, so that std::unique_lock and std::scoped_lock can hold a TMutex.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

    bool IsSystemMutex() const { return m_kind; }

private:
    std::recursive_timed_mutex m_mutex;
    std::timed_mutex m_section;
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

// Scoped Unlock/Lock of a TMutex the calling thread holds once: lets go of it around a call
// that must not run under it, and takes it again however the scope is left.
class TUnlockGuard
{
public:
    explicit TUnlockGuard(TMutex& mutex) : m_mutex(mutex) { m_mutex.Unlock(); }
    ~TUnlockGuard() { m_mutex.Lock(); }
    TUnlockGuard(const TUnlockGuard&) = delete;
    TUnlockGuard& operator=(const TUnlockGuard&) = delete;

private:
    TMutex& m_mutex;
};

} // namespace KovLibrary
