/*
 * Runs a derived class's ExecuteThread in a loop on its own system thread, with start, cancel and
 * stop from outside. Start and ThreadProc shake hands through T_Control: the new thread publishes
 * its id, then waits for go before it registers with the monitor and enters Execute. The control
 * block is shared, so the loop can still read its flags after a pass has destroyed the TThread
 * object.
 */
#include "kov/runtime/Thread.h"

#include "kov/runtime/ThreadMonitor.h"

#include <chrono>
#include <ctime>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace KovLibrary
{

TClassStatics TThread::statics{TThread::className};
TThreadMonitor* TThread::pThreadMonitor = nullptr;
std::atomic<bool> TThread::enabled{true};

TThread::TThread() : TBaseClass(className), m_control(std::make_shared<T_Control>())
{
    statics.Enter([] { pThreadMonitor = new TThreadMonitor; });
}

TThread::~TThread()
{
    if (m_handle.joinable())
    {
        if (OnOwnThread())
        {
            // The pass that destroys this object is still running on the thread: it
            // cannot be waited for. The thread leaves this object alone from now on.
            m_control->cancelled = true;
            m_control->orphaned = true;
            // Done here because ThreadProc skips its own Unregister once orphaned is set.
            if (pThreadMonitor)
                pThreadMonitor->Unregister(this);
            m_handle.detach();
        }
        else
        {
            Join();
        }
    }
    statics.Leave(
        []
        {
            delete pThreadMonitor;
            pThreadMonitor = nullptr;
        });
}

bool TThread::OnOwnThread() const
{
    return m_handle.joinable() && m_handle.get_id() == std::this_thread::get_id();
}

void TThread::Join()
{
    m_control->cancelled = true;
    m_control->cancelled.notify_all();
    if (m_handle.joinable())
        m_handle.join();
}

void TThread::Start()
{
    if (OnOwnThread())
        return;
    if (m_handle.joinable())
        Cancel();
    // The old thread must be gone before the flags are reset, or it would see cancelled turn false
    // and carry on.
    Join();
    // A copy: the new thread may destroy this object as soon as it runs.
    const std::shared_ptr<T_Control> control = m_control;
    control->cancelled = false;
    control->go = false;
    control->threadId = 0;
    try
    {
        m_handle = std::thread(ThreadProc, this);
    }
    catch (const std::system_error&)
    {
        // A failed start throws nothing; the caller can tell by Running, which stays false.
        control->cancelled = true;
        return;
    }
    control->handle = m_handle.native_handle();
    // The id is known and both handles are stored before go is set, so the first pass can already
    // rely on OnOwnThread and ThreadTime.
    control->threadId.wait(0);
    control->go = true;
    control->go.notify_all();
}

void TThread::Cancel()
{
    m_control->cancelled = true;
    m_control->cancelled.notify_all();
    Interrupt();
}

void TThread::Stop()
{
    if (!m_handle.joinable())
        return;
    Cancel();
    // A thread cannot join itself; the handle stays joinable for a later Stop, Start or
    // destructor.
    if (!OnOwnThread())
        m_handle.join();
}

void TThread::AwaitCancel()
{
    m_control->cancelled.wait(false);
}

bool TThread::Running() const
{
    return m_handle.joinable() && !m_control->cancelled;
}

bool TThread::ThreadTime(std::uint64_t& microseconds) const
{
    if (!m_handle.joinable())
        return false;
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(m_control->handle, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return false;
    // For example, 2 s and 345678 ns give 2000345; the rest below a microsecond is dropped.
    microseconds =
        static_cast<std::uint64_t>(used.tv_sec) * 1000000u + static_cast<std::uint64_t>(used.tv_nsec) / 1000u;
    return true;
}

int TThread::ThreadProc(TThread* thread)
{
    const std::shared_ptr<T_Control> control = thread->m_control;
    const auto id = static_cast<std::uint32_t>(::gettid());
    thread->m_threadId = id;
    control->threadId = id;
    control->threadId.notify_all();
    control->go.wait(false);
    TThreadMonitor* monitor = pThreadMonitor;
    if (monitor)
        monitor->Register(thread);
    thread->Execute();
    // Once orphaned, thread points to a destroyed object, and the monitor may be deleted too; only
    // the local control may be used.
    if (control->orphaned)
        return 0;
    if (monitor)
        monitor->Unregister(thread);
    return 0;
}

void TThread::Execute()
{
    const std::shared_ptr<T_Control> control = m_control;
    while (!control->cancelled)
    {
        if (enabled)
            ExecuteThread();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (control->orphaned)
            return;
    }
}

} // namespace KovLibrary
