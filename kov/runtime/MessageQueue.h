#pragma once

#include "kov/console/Diagnostics.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Message.h"
#include "kov/runtime/Observer.h"
#include "kov/runtime/Thread.h"
#include "platform/win/SpinWait.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace KovLibrary
{

class TMessageScheduler;
class TMessageSchedulerDiagnostics;

// A handler function of a queue; it finds the object it serves as the message's owner.
using TQueueHandler = void (*)(TMessage* message);

// One object's inbox on a scheduler. Delivers either to a handler function on the delivering
// thread or to a window (as the queue's window message). Made and destroyed by its scheduler.
class TMessageQueue : public TObserver, public TMessageList, public TListElement
{
public:
    static constexpr const char* className = "TMessageQueue";

    TMessageQueue(TQueueHandler handler);
    TMessageQueue(Platform::HWND window, Platform::UINT windowMessage);
    ~TMessageQueue() override;

    TMessageScheduler* Scheduler() const;
    void Clear();
    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                               TBaseClass* sender) override;
    using TObserver::PostMessageA;
    using TObserver::SendMessageA;
    // Posts a message made by the caller (one that owns more than a plain message does); the
    // queue stamps its owner. 0, and the message deleted, when the queue is disabled.
    std::uint32_t PostMessageA(std::unique_ptr<TMessage> message);
    std::uint32_t DeleteMessages(const TBaseClass* sender) override;
    // Delivers everything pending in the calling thread (waits for the run lock); 0 when disabled.
    std::uint32_t FlushMessages(const TBaseClass* sender) override;
    // Delivers one message (the given one, or the first pending); called with the run lock held.
    bool HandleMessage(TMessage* message);

    // The last delivered message's id, param, sender and instance name; id 0 while none.
    const TMessage& LastMessage() const { return m_last; }
    TMutex& RunLock() { return m_runLock; }
    bool IsWindowQueue() const { return m_window != nullptr; }

private:
    friend class TMessageScheduler;
    class TMessageSchedulerDiagnostics;
    void Record(const TMessage& message);

    TMessage m_last{0, 0, nullptr, nullptr};
    TMutex m_runLock{true};
    TQueueHandler m_handler{nullptr};
    Platform::HWND m_window{nullptr};
    Platform::UINT m_windowMessage{0};
};

// A named thread that serves its queues fairly: sweeps of at most one message per queue,
// repeated while any queue delivered, then a pause. An idle pause has no time bound: a post
// to any of its queues, Wake, and a cancel (Cancel, Stop, destruction) end it. A sweep that
// found a queue or the scheduler locked by another thread looks again within 1 ms. While
// posts come in quick succession it polls for the next one before it blocks (TSpinWait).
// Owns its queues. Starts at construction, stops at destruction.
//
// Lock order: the diagnostics page's lock, the scheduler's lock, a queue's run lock, that
// queue's list lock, the wake lock. A window delivery holds none of them.
class TMessageScheduler : public TElementList, public TThread, public TMutex
{
public:
    static constexpr const char* className = "TMessageScheduler";
    static TClassStatics statics;
    // The page of all schedulers: made by the first scheduler, deleted by the last.
    static TMessageSchedulerDiagnostics* pDiagnostics;

    explicit TMessageScheduler(const char* name);
    ~TMessageScheduler() override;

    // The scheduler owns the queue; the caller sets its owner.
    TMessageQueue* AddMessageQueue(TQueueHandler handler);
    TMessageQueue* AddMessageQueue(Platform::HWND window, Platform::UINT windowMessage);
    // Deletes a queue of this scheduler with its messages; others are left alone. A queue
    // that is being delivered on this scheduler's thread goes as soon as that delivery ends.
    void DeleteMessageQueue(TMessageQueue* queue);
    void Clear(TMessageQueue* queue);
    // Disabling drops the pending messages; posts are refused until Enable.
    void Disable(TMessageQueue* queue);
    void Enable(TMessageQueue* queue);
    void ExecuteThread() override;

    TMessageQueue* GetFirst() const { return static_cast<TMessageQueue*>(TElementList::GetFirst()); }
    // Ends the idle pause (called by a queue when a message is posted).
    void Wake();
    // Deletes a scheduler (null: nothing), from a thread of its own when called on the
    // scheduler's thread, which it cannot wait for. The one way shared schedulers are freed:
    // the last user takes the pointer out under its class lock and retires it after.
    static void Retire(TMessageScheduler* scheduler);

protected:
    void Interrupt() override { Wake(); }

private:
    bool Sweep(bool& skipped);
    void DeleteQueue(TMessageQueue* queue);

    friend class TMessageQueue;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_posted{false};
    Platform::TSpinWait m_spin;
    // Posts between their queue's lock and the end of their Wake.
    std::atomic<int> m_waking{0};
    TMessageQueue* m_delivering{nullptr};
    bool m_deleteDelivering{false};
};

// The page of all schedulers on the scheduler console.
class TMessageSchedulerDiagnostics : public TDiagnostics, public TElementRefList
{
public:
    static constexpr const char* className = "TMessageSchedulerDiagnostics";

    TMessageSchedulerDiagnostics();
    void Show(TBuffer* buffer) override;
    void HandleKey(char key) override;
    void AddScheduler(TMessageScheduler* scheduler);
    void RemoveScheduler(TMessageScheduler* scheduler);

    std::uint8_t Current() const { return m_current; }

private:
    TMutex m_lock{true};
    std::uint8_t m_current{1};
};

} // namespace KovLibrary
