#pragma once

#include "kov/runtime/BaseClass.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace KovLibrary
{

class TThreadMonitor;

// A system thread that runs ExecuteThread pass after pass until it is cancelled. A pass
// should return within a short time, so that Stop waits at most about one pass. A class
// derived from TThread stops its thread at the start of its own destructor. The first
// TThread object creates the thread monitor, the last one deletes it.
class TThread : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TThread";

    static TThreadMonitor* pThreadMonitor;
    // While false no library thread runs its pass; each sleeps 1 ms instead.
    static std::atomic<bool> enabled;

    TThread();

    // One pass of the thread's work.
    virtual void ExecuteThread() = 0;
    virtual void Aborted() {}
    // Stops the thread. Destroyed by code on its own thread, the object does not wait:
    // the thread ends by itself after the pass that destroyed it.
    ~TThread() override;

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Stops a thread started before, then starts a new one. Ignored on the object's own
    // thread, which is never started again by itself.
    void Start();
    // The thread ends after the pass it is in; a pass waiting in AwaitCancel or Interrupt's
    // wait ends at once.
    void Cancel();
    // Cancels and, from any other thread, waits without limit until the thread has
    // ended. From the thread itself it only cancels.
    void Stop();
    // Started and not cancelled.
    bool Running() const;
    static void Enable(bool on) { enabled.store(on); }

    // The system's id of the running thread; all bits set before the first start.
    std::uint32_t ThreadId() const { return m_threadId.load(); }
    // CPU time that the running thread has used; false when the system does not tell.
    bool ThreadTime(std::uint64_t& microseconds) const;
    static unsigned Instances() { return statics.instances(); }
    static TConsole* pConsole() { return statics.pConsole(); }

protected:
    // The thread's body: registers with the monitor, runs Execute, unregisters.
    static int ThreadProc(TThread* thread);
    void Execute();
    // Called on the cancelling thread each time the thread is told to end (Cancel, Stop, a
    // restart), after Running has turned false: a pass that waits for work without a time
    // bound ends that wait here. Not called by ~TThread: a derived class stops its thread in
    // its own destructor, while its override still runs.
    virtual void Interrupt() {}
    // Blocks the pass until the thread is cancelled: for a thread that has no work of its own.
    void AwaitCancel();

private:
    // Shared with the running thread, so that it outlives an object destroyed on it.
    struct T_Control
    {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> orphaned{false};
        std::atomic<bool> go{false};
        std::atomic<std::uint32_t> threadId{0};
        pthread_t handle{};
    };

    bool OnOwnThread() const;
    void Join();

    static TClassStatics statics;

    std::shared_ptr<T_Control> m_control;
    std::thread m_handle;
    std::atomic<std::uint32_t> m_threadId{0xFFFFFFFFu};
};

} // namespace KovLibrary
