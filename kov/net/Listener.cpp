/*
 * Serves socket descriptors from a few threads, each of which polls its own set and calls the
 * read, write, exception, time-out and close operations as they fall due. TListener::Add picks or
 * starts a thread, and that thread's Add lists the descriptor and wakes it. ExecuteThread then
 * runs one cycle under the cycle lock: Pass repeats while something was read, Expire handles due
 * time-outs, PrepareWait updates the epoll set, and once the lock is released Pause sleeps on that
 * set. The reference list and the handle array are guarded by m_setLock, while m_removals and the
 * serials let a cycle notice that a descriptor left while it was being served.
 */
#include "kov/net/Listener.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace KovLibrary
{
namespace
{
// What select would put in its read, write and exception sets for these poll results.
constexpr short readEvents = POLLIN | POLLHUP | POLLERR;
// POLLERR counts as both readable and writable, so a failed descriptor gets ExecuteRead first and,
// if that returns true, ExecuteWrite; a bare POLLHUP counts as readable alone.
constexpr short writeEvents = POLLOUT | POLLERR;
constexpr short exceptionEvents = POLLPRI;
constexpr std::uint8_t READ = 1, WRITE = 2, EXCEPTION = 4;
} // namespace

TListenThread::TListenThread(TBaseClass* owner, std::uint32_t id)
    : TBaseClass(className), TElementRefList(), TListElement(), TThread(), TMutex(true)
{
    // Before the thread runs: it reads them when it registers with the thread monitor.
    SetOwner(owner);
    SetIndex(id);
    m_wakeHandle = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll >= 0 && m_wakeHandle >= 0)
    {
        epoll_event e{};
        e.events = EPOLLIN;
        // Pause tells a wake from a ready descriptor by this number.
        e.data.fd = m_wakeHandle;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeHandle, &e);
    }
    Start();
}

TListenThread::~TListenThread()
{
    // The wake has to follow the cancel: the pause may have no time limit, and Stop would
    // otherwise wait for a thread asleep in epoll_wait. The handles are closed after Stop because
    // the thread uses them until then.
    Cancel();
    Wake();
    Stop();
    if (m_wakeHandle >= 0)
        ::close(m_wakeHandle);
    if (m_epoll >= 0)
        ::close(m_epoll);
    std::lock_guard set(m_setLock);
    for (TElementRef* node = GetFirst(); node; node = node->Next())
    {
        // The descriptors outlive the thread, so their pointers to it are cleared before it is
        // gone.
        static_cast<TDescriptorRef*>(node)->descriptor->m_listenThread.store(nullptr);
        static_cast<TDescriptorRef*>(node)->descriptor->m_lastThread.store(nullptr);
    }
    TElementList::Clear();
}

bool TListenThread::Add(TFileDescriptor* descriptor)
{
    if (!descriptor)
        return false;
    const int handle = descriptor->Handle();
    {
        std::lock_guard set(m_setLock);
        if (TElementRefList::Find(descriptor))
            return true;
        // Refused before anything of the descriptor changes.
        if (Size() >= maxDescriptors || descriptor->SetNonBlocking() != 0)
            return false;
        descriptor->SetIndex(static_cast<std::uint32_t>(handle));
        // The serial is new for each reference, so a descriptor that is removed and added again,
        // or another one at the same address, is not taken for the earlier one.
        TElementList::Append(new TDescriptorRef(descriptor, handle, ++m_serial));
        bool listed = false;
        // Two descriptors may share a handle; it then has one entry here and one poll slot. As a
        // reference adds at most one entry, m_count stays within maxDescriptors. A negative handle
        // gets a reference but no entry.
        for (std::uint32_t i = 0; i < m_count && !listed; ++i)
            listed = m_handles[i] == handle;
        if (!listed && handle >= 0)
        {
            m_handles[m_count++] = handle;
            if (static_cast<std::uint32_t>(handle) > m_highest)
                m_highest = static_cast<std::uint32_t>(handle);
        }
        descriptor->m_listenThread.store(this);
        descriptor->m_lastThread.store(this);
    }
    // A paused thread waits on the set of its last cycle, so it must run a new one to register
    // this descriptor.
    Wake();
    return true;
}

// The caller holds m_setLock and has already unlinked its own reference; otherwise the first loop
// would find that reference and keep the handle.
void TListenThread::RemoveHandle(int handle)
{
    for (TElementRef* node = GetFirst(); node; node = node->Next())
        if (static_cast<TDescriptorRef*>(node)->handle == handle)
            return; // another descriptor still uses it
    std::uint32_t i = 0;
    while (i < m_count && m_handles[i] != handle)
        ++i;
    if (i == m_count)
        return;
    // Closing the gap keeps the order of the rest, which Pass relies on to find slots quickly: 5,
    // 8, 9 without 8 becomes 5, 9.
    for (; i + 1 < m_count; ++i)
        m_handles[i] = m_handles[i + 1];
    --m_count;
    // Only the loss of the highest handle needs a new search: with 5, 9, 7, removing 9 gives 7,
    // while removing 5 leaves 9 in place.
    if (handle >= 0 && static_cast<std::uint32_t>(handle) == m_highest)
    {
        m_highest = 0;
        for (TElementRef* node = GetFirst(); node; node = node->Next())
        {
            const int h = static_cast<TDescriptorRef*>(node)->handle;
            if (h >= 0 && static_cast<std::uint32_t>(h) > m_highest)
                m_highest = static_cast<std::uint32_t>(h);
        }
    }
}

bool TListenThread::Delete(TFileDescriptor* descriptor)
{
    if (!descriptor)
        return false;
    // Tell the thread someone waits, so a busy thread lets go of its lock between cycles.
    ++m_waiting;
    // Taken before m_setLock, the same order as in a cycle. Holding it means that no other thread
    // is inside an operation of this descriptor.
    TLockGuard cycle(*this);
    --m_waiting;
    {
        std::lock_guard set(m_setLock);
        auto* node = static_cast<TDescriptorRef*>(TElementRefList::Find(descriptor));
        if (!node)
            return false;
        // Copied because the node is deleted before RemoveHandle needs the number.
        const int handle = node->handle;
        if (node->registered && m_epoll >= 0)
        {
            epoll_event e{};
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, handle, &e);
        }
        TElementList::Disconnect(node);
        delete node;
        RemoveHandle(handle);
        // Raised under m_setLock, so a cycle that noted the count with its snapshot sees that the
        // snapshot may be out of date.
        ++m_removals;
        TListenThread* self = this;
        // Cleared only if it still names this thread. m_lastThread is left as it is.
        descriptor->m_listenThread.compare_exchange_strong(self, nullptr);
    }
    descriptor->SetBlocking();
    Wake();
    return true;
}

std::uint32_t TListenThread::Count()
{
    std::lock_guard set(m_setLock);
    return Size();
}

std::uint32_t TListenThread::Highest()
{
    std::lock_guard set(m_setLock);
    return m_highest;
}

bool TListenThread::Lists(int handle)
{
    std::lock_guard set(m_setLock);
    std::uint32_t times = 0;
    for (std::uint32_t i = 0; i < m_count; ++i)
        times += m_handles[i] == handle;
    return times == 1;
}

void TListenThread::Wake()
{
    // The flag merges wakes: after the first write, further calls write nothing until Pause clears
    // it.
    if (m_wakeHandle >= 0 && !m_wakePending.exchange(true))
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeHandle, &one, sizeof one);
    }
}

// Tells whether a descriptor from a snapshot may still be touched. An unchanged removal count
// answers without the lock; otherwise the serial is looked up, since the pointer may already be
// dangling and must not be followed.
bool TListenThread::StillWatched(const T_Watched& watched, std::uint64_t removals)
{
    if (m_removals.load() == removals)
        return true;
    std::lock_guard set(m_setLock);
    for (TElementRef* node = GetFirst(); node; node = node->Next())
        if (static_cast<TDescriptorRef*>(node)->serial == watched.serial)
            return true;
    return false;
}

bool TListenThread::Pass()
{
    std::uint32_t watched = 0;
    std::uint32_t handles = 0;
    std::uint64_t removals = 0;
    {
        // The set is copied under the lock and polled without it, so Add is not held up and the
        // operations called below may themselves add or remove descriptors.
        std::lock_guard set(m_setLock);
        handles = m_count;
        for (std::uint32_t i = 0; i < handles; ++i)
            m_poll[i] = pollfd{m_handles[i], POLLIN | POLLOUT | POLLPRI, 0};
        // The set keeps the references' order, so the slot of each is found walking forward.
        std::uint32_t cursor = 0;
        for (TElementRef* node = GetFirst(); node; node = node->Next())
        {
            auto* ref = static_cast<TDescriptorRef*>(node);
            int slot = -1;
            // With references on handles 4, 4, 7 and the array 4, 7, the first takes slot 0, the
            // second does not match 7 and finds slot 0 by the search, and the third takes slot 1.
            // The search also covers an order that removals of shared handles have changed.
            if (cursor < handles && m_handles[cursor] == ref->handle)
                slot = static_cast<int>(cursor++);
            else
                for (std::uint32_t i = 0; i < handles && slot < 0; ++i)
                    if (m_handles[i] == ref->handle)
                        slot = static_cast<int>(i);
            m_watched[watched++] = T_Watched{ref->descriptor, ref->serial, slot};
        }
        removals = m_removals.load();
    }
    // A time-out of 0 reports what is ready now; a failed poll ends the passes just as an idle one
    // does.
    if (watched == 0 || ::poll(m_poll, handles, 0) <= 0)
        return false;
    for (std::uint32_t i = 0; i < handles; ++i)
    {
        const short events = m_poll[i].revents;
        m_ready[i] = static_cast<std::uint8_t>(((events & readEvents) ? READ : 0) |
                                               ((events & writeEvents) ? WRITE : 0) |
                                               ((events & exceptionEvents) ? EXCEPTION : 0));
    }
    bool again = false;
    for (std::uint32_t i = 0; i < watched; ++i)
    {
        const T_Watched& w = m_watched[i];
        // Checked for each descriptor, because one served earlier in this pass may have removed a
        // later one.
        if (w.slot < 0 || !m_ready[w.slot] || !StillWatched(w, removals))
            continue;
        std::uint8_t& ready = m_ready[w.slot];
        bool result = true;
        if (ready & READ)
        {
            // Each bit is cleared as it is used, so of two descriptors sharing a slot the second
            // does not get an event the first has already served.
            ready &= ~READ;
            // A write does not ask for another pass: a connected socket is writable most of the
            // time, and counting it would use up maxPasses in nearly every cycle.
            again = true;
            result = w.descriptor->ExecuteRead();
            // A descriptor that closed itself is gone from the thread, and maybe from memory.
            if (!StillWatched(w, removals))
                continue;
        }
        if (result && (ready & WRITE))
        {
            ready &= ~WRITE;
            result = w.descriptor->ExecuteWrite();
            if (!StillWatched(w, removals))
                continue;
        }
        if (result && (ready & EXCEPTION))
        {
            ready &= ~EXCEPTION;
            result = w.descriptor->ExecuteException();
            if (!StillWatched(w, removals))
                continue;
        }
        // Reached only while the descriptor is still watched, so the pointer is valid here.
        if (!result)
            w.descriptor->Close();
    }
    return again;
}

void TListenThread::Expire()
{
    std::uint32_t due = 0;
    std::uint64_t removals = 0;
    {
        std::lock_guard set(m_setLock);
        for (TElementRef* node = GetFirst(); node; node = node->Next())
        {
            auto* ref = static_cast<TDescriptorRef*>(node);
            // Only 0 means due; a negative value means no time-out. The calls come after the lock
            // is released, because a descriptor leaving the thread takes m_setLock in Delete and
            // that lock is not recursive.
            if (ref->handle >= 0 && ref->descriptor->MillisecondsToTimeout() == 0)
                m_watched[due++] = T_Watched{ref->descriptor, ref->serial, -1};
        }
        removals = m_removals.load();
    }
    for (std::uint32_t i = 0; i < due; ++i)
    {
        const T_Watched& w = m_watched[i];
        if (!StillWatched(w, removals))
            continue;
        const bool result = w.descriptor->ExecuteTimeout();
        if (!result && StillWatched(w, removals))
            w.descriptor->Close();
    }
}

// Runs with m_setLock held, so MillisecondsToTimeout and WaitEvents must not add or remove
// descriptors.
bool TListenThread::PrepareWait()
{
    m_timeoutMs = -1;
    if (m_epoll < 0)
        return false;
    bool all = m_wakeHandle >= 0;
    std::lock_guard set(m_setLock);
    for (TElementRef* node = GetFirst(); node; node = node->Next())
    {
        auto* ref = static_cast<TDescriptorRef*>(node);
        if (ref->handle >= 0)
        {
            const std::int64_t timeout = ref->descriptor->MillisecondsToTimeout();
            // Keeps the nearest: 250, -1 and 40 give 40.
            if (timeout >= 0 && (m_timeoutMs < 0 || timeout < m_timeoutMs))
                m_timeoutMs = timeout;
        }
        // A descriptor with no handle or nothing to wait for makes the result false, which limits
        // the pause to pauseMs.
        short events = ref->handle < 0 ? 0 : ref->descriptor->WaitEvents();
        if (events)
            events = static_cast<short>(events | POLLPRI);
        // The kernel is called only when the wanted events differ from those registered.
        if (events != ref->registered)
        {
            // The poll bits are the epoll bits for these events.
            epoll_event e{};
            e.events = static_cast<std::uint32_t>(events);
            e.data.fd = ref->handle;
            int result;
            if (ref->registered == 0)
                result = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, ref->handle, &e);
            else if (events == 0)
                result = ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, ref->handle, &e);
            else
                result = ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, ref->handle, &e);
            // A refused registration is recorded as 0, so the next cycle tries again and this
            // pause stays short. This happens to the second descriptor on a shared handle, as
            // epoll takes a handle once.
            ref->registered = result == 0 ? events : 0;
        }
        all = all && events != 0 && ref->registered == events;
    }
    return all;
}

void TListenThread::Pause()
{
    if (m_epoll < 0)
    {
        ::poll(nullptr, 0, pauseMs);
        return;
    }
    // Unbounded only while every wake-up that matters reaches the wait set: the readiness of
    // every descriptor (a pending send or connect included) or the wake handle, which Add,
    // Delete (every close), a queued send and the destructor write.
    epoll_event ready[8];
    int count = 0;
    // The spin ends on an error as well as on an event, since both make the count differ from 0.
    if (!m_allWaited || !m_spin.Spin([&] { return (count = ::epoll_wait(m_epoll, ready, 8, 0)) != 0; }))
    {
        int timeout = m_allWaited ? -1 : pauseMs;
        // A nearer time-out shortens the wait: with no limit, 250 gives 250 ms; with the 10 ms
        // limit, 250 leaves 10. A time-out that has come since Expire gives 1 rather than 0, so
        // the thread still sleeps briefly.
        if (m_timeoutMs >= 0 && (timeout < 0 || m_timeoutMs < timeout))
            timeout =
                static_cast<int>(std::clamp<std::int64_t>(m_timeoutMs, 1, std::numeric_limits<int>::max()));
        count = ::epoll_wait(m_epoll, ready, 8, timeout);
        if (m_allWaited)
            m_spin.Woke();
    }
    // Ready descriptors need nothing here, as the next cycle polls them again. The wake handle
    // must be read or it would end each later wait at once; if it did not fit among the 8 entries,
    // it stays readable and ends the next one.
    for (int i = 0; i < count; ++i)
    {
        if (ready[i].data.fd == m_wakeHandle)
        {
            std::uint64_t value;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeHandle, &value, sizeof value);
        }
    }
    // A wake that comes between the read above and this finds the flag still set and writes
    // nothing; it is not lost, as the cycle that follows sees what it announced.
    m_wakePending.store(false);
}

void TListenThread::ExecuteThread()
{
    // Someone waits in Delete: let it have the lock before this thread takes it again.
    for (int spins = 0; m_waiting.load() > 0 && spins < 1000; ++spins)
        std::this_thread::yield();
    {
        TLockGuard cycle(*this);
        if (Count() > 0)
        {
            // The limit lets the lock go even when data keeps arriving, so a caller in Delete gets
            // its turn.
            for (int pass = 0; pass < maxPasses && Running(); ++pass)
                if (!Pass())
                    break;
            // After the passes, so that a descriptor whose data has arrived is read before its
            // time-out is judged.
            Expire();
        }
        m_allWaited = PrepareWait();
        // Counted before the lock goes: whoever holds it next sees this cycle's calls and
        // its count together.
        ++m_cycles;
    }
    if (Running())
        Pause();
}

TListener::TListener() : TBaseClass(className), TElementList(true) {}

TListener::~TListener()
{
    std::lock_guard lock(m_lock);
    TElementList::Clear();
}

bool TListener::Add(TFileDescriptor* descriptor)
{
    if (!descriptor)
        return false;
    std::lock_guard lock(m_lock);
    TListenThread* thread = descriptor->ListenThread();
    // A descriptor already watched by this listener goes back to its own thread, whose Add then
    // returns true; it is not listed in two threads.
    if (!thread || thread->ListPtr() != this)
    {
        thread = First();
        // Under m_lock no other Add of this listener can take the room found here. When the first
        // thread has 64, the 65th descriptor starts a second one.
        while (thread && thread->Count() >= TListenThread::maxDescriptors)
            thread = thread->Next();
    }
    if (!thread)
    {
        auto fresh = std::make_unique<TListenThread>(this, GetLast() ? GetLast()->Index() + 1 : 1);
        // A thread the system would not start would never serve what it was given.
        if (!fresh->Running())
            return false;
        thread = fresh.release();
        TElementList::Append(thread);
    }
    return thread->Add(descriptor);
}

std::uint32_t TListener::Delete(TFileDescriptor* descriptor)
{
    if (!descriptor)
        return 0;
    // m_lock is not taken: a descriptor served in the cycle may be waiting for it in Add, while
    // this call waits for that cycle to end.
    TListenThread* thread = descriptor->ListenThread();
    if (!thread || thread->ListPtr() != this || !thread->Delete(descriptor))
        return 0;
    return thread->Count();
}

std::uint32_t TListener::Threads()
{
    std::lock_guard lock(m_lock);
    return Size();
}

} // namespace KovLibrary
