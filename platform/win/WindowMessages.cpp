#include "platform/win/WindowMessages.h"

#include "platform/win/SpinWait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace Platform
{
namespace
{
using Clock = std::chrono::steady_clock;

// The shared fate of one cross-thread send.
struct TSendState
{
    std::mutex lock;
    std::condition_variable done;
    bool finished{false};
    bool handled{false};
    bool abandoned{false};
    LRESULT result{0};
    std::function<void()> release;
};

struct TEntry
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<TSendState> send;
    // A post's owner of lParam, run when the post is never handled.
    std::function<void()> dropped;
};

class TThreadQueue
{
public:
    TThreadQueue() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~TThreadQueue()
    {
        for (auto& entry : entries)
            if (entry.dropped)
                entry.dropped();
        if (fd >= 0)
            close(fd);
    }

    // Wakes the owner after letting go of the lock, so it does not wake only to block on it.
    // The descriptor is written only on the step from no pending wake to one: it stays
    // readable until the owner finds the queue empty.
    void Push(TEntry entry)
    {
        bool signal;
        bool notify;
        {
            std::lock_guard guard(lock);
            entries.push_back(std::move(entry));
            signal = !wakePending;
            wakePending = true;
            notify = waiting;
        }
        if (signal)
        {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = write(fd, &one, sizeof one);
        }
        if (notify)
            arrived.notify_all();
    }

    // Takes the next entry; only sent ones when sentOnly.
    bool Pop(TEntry& entry, bool sentOnly)
    {
        std::lock_guard guard(lock);
        lastDrain = Clock::now();
        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            if (sentOnly && !it->send)
                continue;
            entry = std::move(*it);
            entries.erase(it);
            ClearWakeIfEmpty();
            return true;
        }
        ClearWakeIfEmpty();
        return false;
    }

    bool Hung(Clock::duration threshold)
    {
        std::lock_guard guard(lock);
        return !waiting && Clock::now() - lastDrain > threshold;
    }

    // Called with the lock held. A pusher may write its wake after we read: the descriptor
    // then stays readable over an empty queue until the next drain clears it, a spurious
    // wake but never a lost one.
    void ClearWakeIfEmpty()
    {
        if (entries.empty())
        {
            std::uint64_t value;
            [[maybe_unused]] auto n = read(fd, &value, sizeof value);
            wakePending = false;
        }
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::deque<TEntry> entries;
    int fd;
    bool wakePending{false};
    bool waiting{false};
    Clock::time_point lastDrain{Clock::now()};
};

struct TWindowRecord
{
    TWindowProc* procedure;
    std::shared_ptr<TThreadQueue> queue;
    std::intptr_t instance{0};
    std::intptr_t userData{0};
};

// The process-wide tables of the stand-in, as the system keeps them for every process.
struct TRegistry
{
    std::mutex lock;
    std::unordered_map<HWND, TWindowRecord> windows;
    std::uintptr_t nextHandle{0x10};
    std::map<std::string, UINT> messages;
    UINT nextMessage{0xC000};
    std::atomic<int> hungThresholdMs{5000};
};

TRegistry& Registry()
{
    static TRegistry registry;
    return registry;
}

std::shared_ptr<TThreadQueue>& CurrentQueue()
{
    thread_local std::shared_ptr<TThreadQueue> queue = std::make_shared<TThreadQueue>();
    return queue;
}

bool Lookup(HWND window, TWindowRecord& record)
{
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end())
        return false;
    record = it->second;
    return true;
}

// Queues the entry for its window's thread; false, the entry left as it was, for a dead handle.
// Looked up and queued under the registry's lock: a window destroyed meanwhile then finds the
// entry in its queue and drops it, where otherwise it would wait there for a window never handled.
bool PushIfAlive(TEntry& entry)
{
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto it = registry.windows.find(entry.window);
    if (it == registry.windows.end())
        return false;
    it->second.queue->Push(std::move(entry));
    return true;
}

void Finish(const std::shared_ptr<TSendState>& send, bool handled, LRESULT result)
{
    std::function<void()> release;
    {
        std::lock_guard guard(send->lock);
        send->finished = true;
        send->handled = handled;
        send->result = result;
        if (send->abandoned)
            release = std::move(send->release);
    }
    // The caller keeps the state alive; a waiter woken outside the lock does not block on it.
    send->done.notify_all();
    if (release)
        release();
}

void Dispatch(TEntry& entry)
{
    TWindowRecord record{};
    const bool alive = Lookup(entry.window, record);
    LRESULT result = 0;
    if (alive)
        result = record.procedure->WndProc(entry.message, entry.wParam, entry.lParam);
    else if (entry.dropped)
        entry.dropped();
    if (entry.send)
        Finish(entry.send, alive, result);
}
} // namespace

HWND CreateWindowHandle(TWindowProc* procedure)
{
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto window = reinterpret_cast<HWND>(registry.nextHandle += 4);
    registry.windows[window] = TWindowRecord{procedure, CurrentQueue(), 0, 0};
    return window;
}

void DestroyWindowHandle(HWND window)
{
    std::shared_ptr<TThreadQueue> queue;
    {
        auto& registry = Registry();
        std::lock_guard guard(registry.lock);
        auto it = registry.windows.find(window);
        if (it == registry.windows.end())
            return;
        queue = it->second.queue;
        registry.windows.erase(it);
    }
    // Sends still queued for it will never be handled: let their senders go now.
    std::deque<TEntry> dropped;
    {
        std::lock_guard guard(queue->lock);
        for (auto it = queue->entries.begin(); it != queue->entries.end();)
        {
            if (it->window == window)
            {
                dropped.push_back(std::move(*it));
                it = queue->entries.erase(it);
            }
            else
                ++it;
        }
        queue->ClearWakeIfEmpty();
    }
    for (auto& entry : dropped)
    {
        if (entry.send)
            Finish(entry.send, false, 0);
        if (entry.dropped)
            entry.dropped();
    }
}

bool IsWindow(HWND window)
{
    TWindowRecord record{};
    return Lookup(window, record);
}

std::intptr_t SetWindowLongPtr(HWND window, int index, std::intptr_t value)
{
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end())
        return 0;
    std::intptr_t* slot = index == GWLP_HINSTANCE  ? &it->second.instance
                          : index == GWLP_USERDATA ? &it->second.userData
                                                   : nullptr;
    if (!slot)
        return 0;
    return std::exchange(*slot, value);
}

std::intptr_t GetWindowLongPtr(HWND window, int index)
{
    TWindowRecord record{};
    if (!Lookup(window, record))
        return 0;
    return index == GWLP_HINSTANCE ? record.instance : index == GWLP_USERDATA ? record.userData : 0;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TEntry entry{window, message, wParam, lParam, nullptr, nullptr};
    return PushIfAlive(entry);
}

bool PostMessageThen(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::function<void()> dropped)
{
    TEntry entry{window, message, wParam, lParam, nullptr, std::move(dropped)};
    if (PushIfAlive(entry))
        return true;
    if (entry.dropped)
        entry.dropped();
    return false;
}

LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, std::uintptr_t* result)
{
    return SendMessageTimeoutThen(window, message, wParam, lParam, flags, timeoutMs, result, nullptr);
}

LRESULT SendMessageTimeoutThen(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                               UINT timeoutMs, std::uintptr_t* result, std::function<void()> release)
{
    TWindowRecord record{};
    if (!Lookup(window, record))
    {
        if (release)
            release();
        return 0;
    }
    if (record.queue == CurrentQueue())
    {
        const LRESULT r = record.procedure->WndProc(message, wParam, lParam);
        if (result)
            *result = static_cast<std::uintptr_t>(r);
        if (release)
            release();
        return 1;
    }

    auto send = std::make_shared<TSendState>();
    send->release = std::move(release);
    TEntry entry{window, message, wParam, lParam, send, nullptr};
    if (!PushIfAlive(entry))
    {
        if (send->release)
            send->release();
        return 0;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto slice = std::chrono::milliseconds(5);
    const auto hungAfter = std::chrono::milliseconds(Registry().hungThresholdMs.load());
    // A window usually answers within microseconds: then it need not wake us.
    thread_local TSpinWait spin;
    const bool blocks = (flags & SMTO_BLOCK) && !spin.Spin(
                                                    [&]
                                                    {
                                                        std::lock_guard finished(send->lock);
                                                        return send->finished;
                                                    });
    std::unique_lock guard(send->lock);
    while (!send->finished)
    {
        if (Clock::now() >= deadline && (!(flags & SMTO_NOTIMEOUTIFNOTHUNG) || record.queue->Hung(hungAfter)))
        {
            send->abandoned = true;
            return 0;
        }
        if (flags & SMTO_BLOCK)
        {
            send->done.wait_for(guard, slice);
            continue;
        }
        // Without SMTO_BLOCK, messages sent to this thread's windows are handled while it waits.
        guard.unlock();
        TEntry entry;
        while (CurrentQueue()->Pop(entry, true))
            Dispatch(entry);
        guard.lock();
        if (!send->finished)
            send->done.wait_for(guard, std::chrono::milliseconds(1));
    }
    if (blocks)
        spin.Woke();
    const bool handled = send->handled;
    if (result)
        *result = static_cast<std::uintptr_t>(send->result);
    auto done = std::move(send->release);
    guard.unlock();
    if (done)
        done();
    return handled ? 1 : 0;
}

UINT RegisterWindowMessage(const char* name)
{
    if (!name || !*name)
        return 0;
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto [it, added] = registry.messages.emplace(name, registry.nextMessage);
    if (added)
    {
        if (registry.nextMessage == 0xFFFF)
        {
            registry.messages.erase(it);
            return 0;
        }
        ++registry.nextMessage;
    }
    return it->second;
}

int ProcessMessages()
{
    auto queue = CurrentQueue();
    std::size_t pending;
    {
        std::lock_guard guard(queue->lock);
        pending = queue->entries.size();
        queue->ClearWakeIfEmpty();
    }
    // Only what was queued at entry: a handler that posts to itself does not keep us here.
    int handled = 0;
    TEntry entry;
    while (pending-- > 0 && queue->Pop(entry, false))
    {
        Dispatch(entry);
        ++handled;
    }
    return handled;
}

bool WaitMessage(int timeoutMs)
{
    auto queue = CurrentQueue();
    std::unique_lock guard(queue->lock);
    queue->waiting = true;
    const bool any = queue->arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                             [&] { return !queue->entries.empty(); });
    queue->waiting = false;
    queue->lastDrain = Clock::now();
    return any;
}

int MessageQueueDescriptor()
{
    return CurrentQueue()->fd;
}

void SetHungThreshold(int milliseconds)
{
    Registry().hungThresholdMs = milliseconds;
}

} // namespace Platform
