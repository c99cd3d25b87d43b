#pragma once

#include "kov/net/FileDescriptor.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Thread.h"
#include "platform/win/SpinWait.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <poll.h>

namespace KovLibrary
{

// One watching thread of the socket engine: up to 64 descriptors, served in cycles. A cycle
// takes the thread's lock and makes up to 5 zero-time-out polls; each pass serves every
// ready descriptor once, read before write before exception, and another pass follows only
// when some descriptor was read. Between cycles, outside the lock, the thread pauses; the
// pause ends when a descriptor is ready for what it waits for (WaitEvents), a descriptor is
// added or removed, or Wake is called. It has no bound while every descriptor has events to
// wait for, so an idle thread costs nothing; otherwise it lasts at most 10 ms. It ends too when
// the nearest time-out a descriptor asks for (MillisecondsToTimeout) comes; each cycle serves
// those that have come. While
// descriptors become ready in quick succession it polls before it blocks (TSpinWait).
//
// The reference list is guarded by a small lock of its own, so adding never waits for a
// cycle; removing does wait for the cycle in progress, so that once Delete has returned no
// operation of the descriptor runs any more and its owner may destroy it.
//
// Lock order: the cycle lock (held while descriptors are served, so their own locks and the
// queues they post to come after it), then the reference list's lock, which is held only
// briefly and around nothing else.
class TListenThread : public TElementRefList, public TListElement, public TThread, public TMutex
{
public:
    static constexpr const char* className = "TListenThread";
    static constexpr std::uint32_t maxDescriptors = 64;
    static constexpr int maxPasses = 5;
    static constexpr int pauseMs = 10;

    // Starts the thread at once, owner and element id set first.
    explicit TListenThread(TBaseClass* owner = nullptr, std::uint32_t id = 0);
    // Stops the thread after the cycle in progress; the descriptors are left alone.
    ~TListenThread() override;

    // Watches the descriptor: its index becomes its handle and the handle non-blocking.
    // True when watched (also when it was already); false, nothing changed, when full or when
    // the handle cannot be made non-blocking.
    bool Add(TFileDescriptor* descriptor);
    // Stops watching and makes the handle blocking again; false when not watched here.
    bool Delete(TFileDescriptor* descriptor);
    TListenThread* Next() const { return static_cast<TListenThread*>(TListElement::Next()); }
    void ExecuteThread() override;

    std::uint32_t Count();
    // The highest watched handle, 0 when none.
    std::uint32_t Highest();
    // True when the handle is listed once in the set.
    bool Lists(int handle);
    // Cycles done so far; a cycle is counted before it lets go of the lock, so a holder of
    // the lock sees the calls of every cycle counted and of no other.
    std::uint64_t Cycles() const { return m_cycles.load(); }
    // Callers inside Delete, waiting for the cycle in progress.
    int Waiting() const { return m_waiting.load(); }
    void Wake();

    // Offers the watched descriptors in reference order to claim until it returns true; returns
    // that descriptor, or null. Runs under the reference lock: claim must not add or remove.
    template <typename F> TFileDescriptor* Find(F&& claim)
    {
        std::lock_guard set(m_setLock);
        for (TElementRef* node = GetFirst(); node; node = node->Next())
        {
            TFileDescriptor* descriptor = static_cast<TDescriptorRef*>(node)->descriptor;
            if (claim(descriptor))
                return descriptor;
        }
        return nullptr;
    }

private:
    // A reference that also keeps what a pass needs without touching the descriptor.
    class TDescriptorRef : public TElementRef
    {
    public:
        TDescriptorRef(TFileDescriptor* d, int h, std::uint64_t s)
            : TElementRef(d), descriptor(d), handle(h), serial(s)
        {
        }
        TFileDescriptor* descriptor;
        int handle;
        std::uint64_t serial;
        // The events the pause waits for, as registered.
        short registered{0};
    };

    struct T_Watched
    {
        TFileDescriptor* descriptor;
        std::uint64_t serial;
        int slot;
    };

    bool Pass();
    // Serves every descriptor whose time-out has come (ExecuteTimeout).
    void Expire();
    bool StillWatched(const T_Watched& watched, std::uint64_t removals);
    // Brings the pause's wait set up to date; true when it covers every descriptor.
    bool PrepareWait();
    void Pause();
    void RemoveHandle(int handle);

    std::mutex m_setLock;
    std::uint32_t m_count{0};
    int m_handles[maxDescriptors]{};
    std::uint32_t m_highest{0};
    std::uint64_t m_serial{0};
    std::atomic<std::uint64_t> m_removals{0};

    // Per-cycle work areas, so that a cycle allocates nothing.
    T_Watched m_watched[maxDescriptors]{};
    pollfd m_poll[maxDescriptors]{};
    std::uint8_t m_ready[maxDescriptors]{};
    bool m_allWaited{false};
    // The nearest descriptor time-out as the pause began, -1 when none.
    std::int64_t m_timeoutMs{-1};
    Platform::TSpinWait m_spin;

    int m_wakeHandle{-1};
    // The pause's wait set, kept registered between cycles.
    int m_epoll{-1};
    std::atomic<bool> m_wakePending{false};
    std::atomic<int> m_waiting{0};
    std::atomic<std::uint64_t> m_cycles{0};
};

// The engine: listen threads in a list, a new one for each further 64 descriptors. Threads
// that become empty stay until the listener is destroyed. Safe to use from any thread.
// Lock order: the thread list's lock, then a thread's reference list lock; the thread list's
// lock is never held while waiting for a cycle.
class TListener : public TElementList
{
public:
    static constexpr const char* className = "TListener";

    TListener();
    // Stops and deletes every listen thread; the descriptors are left alone.
    ~TListener() override;
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    // Gives the descriptor to the first thread with room, or to a new thread; false when that
    // thread refuses it or the system will not start a new thread.
    bool Add(TFileDescriptor* descriptor);
    // The number of descriptors the thread that watched it still watches; 0 when none did.
    std::uint32_t Delete(TFileDescriptor* descriptor);

    TListenThread* First() const { return static_cast<TListenThread*>(GetFirst()); }
    std::uint32_t Threads();

protected:
    // Guards the thread list; never held while waiting for a cycle.
    std::mutex m_lock;
};

} // namespace KovLibrary
