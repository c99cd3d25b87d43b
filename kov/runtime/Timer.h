#pragma once

#include "kov/runtime/Clock.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace KovLibrary
{

class TKovTimer;
class TTimerList;
class TTimerDiagnostics;

using TTimerCallback = void (*)(TKovTimer* timer);

// A named timer counted in ticks of its list. At expiry it posts message 1 (param: its
// element id, sender: the timer, data: a mark for IsCurrent) to its queue, or runs its
// callback on a new thread (when the system refuses a thread, that expiry's callback is left
// out and traced). Start, Stop and Set may be called from any thread, so an expiry may still be
// on its way when its owner stops or restarts the timer: the owner acts on an expiry only while
// IsCurrent says so, under the lock it stops and starts the timer with.
class TKovTimer : public TListElement, public TMutex
{
public:
    static constexpr const char* className = "TKovTimer";
    static TClassStatics statics;

    TKovTimer(const char* name, TMessageQueue* queue, std::uint16_t id);
    TKovTimer(const char* name, TTimerCallback callback, std::uint16_t id);
    // Withdraws its pending expiry messages; waits for a running callback to end.
    ~TKovTimer() override;

    void Init(const char* name);
    // Sets the count and stops the timer; false when the value is unchanged (nothing stops).
    bool Set(std::uint32_t ticks);
    // Runs from the set count; a timer never set stays stopped.
    void Start(bool periodic);
    void Stop();
    void Expire();
    static void RunTimerFnc(TKovTimer* timer);

    bool Running();
    bool Expired();
    // True for this timer's expiry message while the timer has been neither set to another
    // value, started nor stopped since, nor has run out again: what it timed is still undone.
    bool IsCurrent(const TMessage& message);
    std::uint32_t TicksLeft();
    // While running the time until expiry, otherwise the value.
    T_TimeValue TimeLeft();
    T_TimeValue Value();
    std::uint16_t Id() const { return m_id; }
    TTimerList* TimerList() const;

private:
    friend class TTimerList;
    // Counts one tick down; true when the timer falls due. It then expires under its lock, and
    // a periodic one (periodic true) runs again at once: a Stop from another thread is never
    // undone by the restart.
    // mark: the expiry's, for its message.
    bool Tick(bool& periodic, std::uint32_t& mark);
    // Loads the count and runs; under the timer's lock.
    void Arm(bool periodic);
    // Under the timer's lock: a start, stop or expiry leaves every expiry posted before stale.
    std::uint32_t Remark() { return ++m_mark; }
    // Posts the expiry with its mark or starts the callback's thread.
    void Notify(std::uint32_t mark);
    void TraceStart(bool periodic);

    TMessageQueue* m_queue{nullptr};
    std::uint32_t m_ticksLeft{0};
    std::uint32_t m_ticks{0};
    std::uint64_t m_expiryTick{0};
    T_TimeValue m_value{};
    TTimerCallback m_callback{nullptr};
    std::uint16_t m_id;
    std::uint8_t m_flags{0};
    std::uint32_t m_mark{0};
    // Callbacks whose threads run now; the destructor waits for them to end.
    std::mutex m_callbackLock;
    std::condition_variable m_callbackDone;
    int m_callbacksRunning{0};
};

// Owns named timers and a thread that ticks them at the list's resolution. Ticks and the
// pause between passes come from the installed clock.
//
// Lock order: the diagnostics page's lock, the list's lock, a timer's lock, then the lock of
// the queue an expiry is posted to. A timer's callback lock is taken alone.
class TTimerList : public TElementList, public TThread, public TMutex
{
public:
    static constexpr const char* className = "TTimerList";
    static TClassStatics statics;
    static TTimerDiagnostics* pDiagnostics;

    TTimerList(const char* name, std::uint16_t resolutionMs);
    ~TTimerList() override;

    // A new timer owned by the list; the caller keeps the pointer until Delete.
    TKovTimer* Add(const char* name, TMessageQueue* queue);
    TKovTimer* Add(const char* name, TTimerCallback callback);
    // Deletes a timer of this list; others are left alone.
    void Delete(TKovTimer* timer);
    T_TimeValue Resolution() const;
    std::uint16_t ResolutionMs() const { return m_resolutionMs; }
    void ShowDiagnostics(TBuffer* buffer);
    void ExecuteThread() override;

    // Passes done so far, so a test driving a fake clock can wait for each.
    std::uint64_t Passes() const { return m_passes; }
    // The pause chosen at the end of the last pass, in milliseconds.
    std::uint64_t LastPause() const { return m_sleep; }

private:
    TKovTimer* Added(TKovTimer* timer);

    std::uint64_t m_now{0};
    std::uint64_t m_nextTick{0};
    std::atomic<std::uint64_t> m_sleep{0};
    std::uint16_t m_resolutionMs;
    std::atomic<std::uint64_t> m_passes{0};
    std::stop_source m_stop;
};

// The page of all timer lists.
class TTimerDiagnostics : public TDiagnostics, public TElementRefList
{
public:
    static constexpr const char* className = "TTimerDiagnostics";

    TTimerDiagnostics();
    void Show(TBuffer* buffer) override;
    void HandleKey(char key) override;
    void AddList(TTimerList* list);
    void RemoveList(TTimerList* list);

private:
    TMutex m_lock{true};
    std::uint32_t m_current{1};
};

} // namespace KovLibrary
