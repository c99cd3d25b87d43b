/*
 * Follows TThread objects through start, repeated passes, stop, cancel, restart and deletion from
 * their own thread, and checks the monitor page that lists the running ones. The test classes
 * count their passes in atomics, which the tests poll with WaitFor because a pass runs on another
 * thread. The monitor is shared by all thread objects: the first object creates it and the last
 * one deletes it, so a test that looks at it keeps an object alive. Several checks count the
 * listed threads or the objects and therefore need earlier tests to have left none behind.
 */
#include "kov/runtime/Thread.h"
#include "kov/console/Console.h"
#include "kov/console/Monitor.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/ThreadMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 2000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the time is checked, so it is evaluated at least once, and a
    // condition met late still counts as met.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class TCounter : public TThread
{
public:
    static constexpr const char* className = "TCounter";
    TCounter() : TBaseClass(className) { SetInstanceName("counter"); }
    // Stop has to be called here and not left to a base class: once this destructor is done, the
    // counters are gone and a virtual call no longer reaches this ExecuteThread.
    ~TCounter() override { Stop(); }

    void ExecuteThread() override
    {
        ++passes;
        if (stopInPass)
        {
            // Called on the thread's own pass, where waiting for the thread to end would never
            // finish. Stop must return, and the rest of the pass then still runs up to afterStop.
            Stop();
            stoppedInside = true;
            std::this_thread::sleep_for(20ms);
            afterStop = true;
        }
        std::this_thread::sleep_for(1ms);
    }

    std::atomic<int> passes{0};
    std::atomic<bool> stopInPass{false};
    std::atomic<bool> stoppedInside{false};
    std::atomic<bool> afterStop{false};
};

// The number of threads the monitor lists, read under its lock.
std::uint32_t Registered()
{
    // Needs a living TThread object, as the monitor is dereferenced without a test for null; Page
    // does make that test.
    TLockGuard guard(*TThread::pThreadMonitor);
    return TThread::pThreadMonitor->Size();
}

std::string Page()
{
    TBuffer page(128);
    if (TThread::pThreadMonitor)
        TThread::pThreadMonitor->Show(&page);
    // An empty buffer gives an empty string without its data pointer being used.
    return page.Count() ? std::string(reinterpret_cast<const char*>(page.Data()), page.Len()) : std::string();
}
} // namespace

TEST(Thread, StartsRunsPassesAndStops)
{
    TCounter thread;
    EXPECT_FALSE(thread.Running());
    // The id of an object that has not been started yet.
    EXPECT_EQ(thread.ThreadId(), 0xFFFFFFFFu);
    thread.Start();
    EXPECT_TRUE(thread.Running());
    EXPECT_NE(thread.ThreadId(), 0xFFFFFFFFu);
    ASSERT_TRUE(WaitFor([&] { return thread.passes >= 3; }));
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    const int passes = thread.passes;
    std::this_thread::sleep_for(10ms);
    // At about one pass per millisecond, a thread still running would have raised the count during
    // the sleep.
    EXPECT_EQ(thread.passes, passes);
    thread.Stop(); // idle: nothing happens
}

TEST(Thread, CancelEndsRunningAtOnce)
{
    TCounter thread;
    thread.Start();
    thread.Cancel();
    EXPECT_FALSE(thread.Running());
    thread.Stop();
}

TEST(Thread, StartOnARunningObjectRestartsIt)
{
    TCounter thread;
    thread.Start();
    const std::uint32_t first = thread.ThreadId();
    ASSERT_TRUE(WaitFor([&] { return thread.passes > 0; }));
    thread.Start();
    EXPECT_TRUE(thread.Running());
    EXPECT_NE(thread.ThreadId(), first);
    ASSERT_TRUE(WaitFor([&] { return Page().find("TCounter") != std::string::npos; }));
    const std::string page = Page();
    // First and last occurrence are the same, so the class name stands on the page once: the entry
    // of the replaced thread is gone.
    EXPECT_EQ(page.find("TCounter"), page.rfind("TCounter")) << page;
    EXPECT_EQ(Registered(), 1u);
}

TEST(Thread, DisabledThreadsRunNoPass)
{
    TCounter thread;
    // The switch is static and works for threads started later too. The thread is started but
    // makes no pass, and it begins once the switch is back on, without another Start.
    TThread::Enable(false);
    thread.Start();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(thread.passes, 0);
    TThread::Enable(true);
    EXPECT_TRUE(WaitFor([&] { return thread.passes > 0; }));
}

TEST(Thread, StopFromItsOwnPassDoesNotWaitForItself)
{
    TCounter thread;
    thread.stopInPass = true;
    thread.Start();
    ASSERT_TRUE(WaitFor([&] { return thread.afterStop.load(); }));
    EXPECT_TRUE(thread.stoppedInside);
    EXPECT_FALSE(thread.Running());
    // The flag was set before Start, so the first pass already stopped the thread and no second
    // one may follow.
    EXPECT_EQ(thread.passes, 1);
    // The thread has ended by itself; another thread closes it.
    ASSERT_TRUE(WaitFor([] { return Registered() == 0; }));
    thread.Stop();
    EXPECT_EQ(thread.passes, 1);
}

TEST(Thread, ObjectDestroyedOnItsOwnThreadDoesNotWait)
{
    class TSelfDeleting : public TThread
    {
    public:
        TSelfDeleting(std::atomic<bool>& done) : TBaseClass("TSelfDeleting"), m_done(done) {}
        ~TSelfDeleting() override { Stop(); }
        void ExecuteThread() override
        {
            // The reference is copied to the stack first, because m_done is gone after the delete;
            // the atomic it refers to belongs to the test and lives on.
            std::atomic<bool>& done = m_done;
            delete this;
            done = true;
        }

    private:
        std::atomic<bool>& m_done;
    };
    TCounter keeper; // keeps the monitor alive to look at it
    std::atomic<bool> done{false};
    auto* thread = new TSelfDeleting(done);
    thread->Start();
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    // The keeper was never started, so it is not listed here, though it does count as the one
    // instance left.
    EXPECT_EQ(Registered(), 0u);
    EXPECT_EQ(TThread::Instances(), 1u);
}

namespace
{
// A thread without work of its own waits in AwaitCancel, and one waiting for work without a
// time bound in its own wait, ended by Interrupt: Cancel, Stop and a restart end both waits.
class TIdler : public TThread
{
public:
    TIdler(bool own) : TBaseClass("TIdler"), m_own(own) {}
    ~TIdler() override { Stop(); }

    void ExecuteThread() override
    {
        ++passes;
        if (!m_own)
        {
            AwaitCancel();
            return;
        }
        std::unique_lock guard(m_lock);
        // The flag covers an Interrupt that comes before the wait has begun: the wait then returns
        // at once. It is cleared afterwards so that a restarted thread waits again.
        m_changed.wait(guard, [this] { return m_interrupted; });
        m_interrupted = false;
    }

    std::atomic<int> passes{0};
    std::atomic<int> interrupts{0};

protected:
    void Interrupt() override
    {
        ++interrupts;
        // Setting the flag under the lock keeps it from slipping in between the waiter's test of
        // the flag and its going to sleep, where the notification would be lost.
        std::lock_guard guard(m_lock);
        m_interrupted = true;
        m_changed.notify_all();
    }

private:
    const bool m_own;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_interrupted{false};
};
} // namespace

TEST(Thread, CancelStopAndRestartEndAnUnboundedWait)
{
    for (const bool own : {false, true})
    {
        TIdler thread(own);
        // Each pass blocks until it is interrupted, so 20 starts make exactly 20 passes.
        // Interrupts come from 19 restarts, one cancel and one stop, 21 in all.
        for (int round = 1; round <= 20; ++round)
        {
            thread.Start(); // from the second round on, ends the waiting thread first
            ASSERT_TRUE(WaitFor([&] { return thread.passes == round; }));
        }
        std::thread([&] { thread.Cancel(); }).join();
        thread.Stop(); // returns: the cancelled thread has ended
        EXPECT_FALSE(thread.Running());
        EXPECT_EQ(thread.passes, 20);
        // One for each restart, the cancel and the stop.
        EXPECT_EQ(thread.interrupts, 21);
    }
}

TEST(Thread, LastObjectDeletesTheMonitor)
{
    ASSERT_EQ(TThread::Instances(), 0u);
    EXPECT_EQ(TThread::pThreadMonitor, nullptr);
    {
        TCounter a;
        TCounter b;
        EXPECT_NE(TThread::pThreadMonitor, nullptr);
        EXPECT_EQ(TThread::Instances(), 2u);
    }
    EXPECT_EQ(TThread::pThreadMonitor, nullptr);
    TCounter c;
    EXPECT_NE(TThread::pThreadMonitor, nullptr);
    // A newly created monitor is also hooked to its console again as the diagnostics page.
    EXPECT_EQ(TThreadMonitor::pConsole()->Diagnostics(), TThread::pThreadMonitor);
}

TEST(ThreadMonitor, PageListsRunningThreads)
{
    TCounter a;
    TCounter b;
    b.SetInstanceName("second");
    a.Start();
    b.Start();
    ASSERT_TRUE(WaitFor([] { return Registered() == 2; }));
    const std::string page = Page();
    int lines = 0;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line); ++lines)
    {
        char prefix[80];
        // The order of the lines is left open, so the instance name decides which thread a line
        // belongs to.
        const TCounter& thread = line.find("second") != std::string::npos ? b : a;
        std::snprintf(prefix, sizeof prefix, "Thread [%05u] %-20s (%-20s):", thread.ThreadId(), "TCounter",
                      thread.InstanceName());
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        unsigned hours, minutes, seconds, rest;
        char tail;
        // Four conversions mean that the numbers were read and no character followed them. The
        // size check then pins the width: a space, four digits, a colon, two digits, a point and
        // two digits make 11.
        EXPECT_EQ(std::sscanf(line.c_str() + std::strlen(prefix), " %2u%2u:%2u.%2u%c", &hours, &minutes,
                              &seconds, &rest, &tail),
                  4)
            << line;
        EXPECT_EQ(line.size(), std::strlen(prefix) + 11) << line;
    }
    EXPECT_EQ(lines, 2) << page;
    char id[16];
    std::snprintf(id, sizeof id, "[%05u]", a.ThreadId());
    EXPECT_NE(page.find(id), std::string::npos);
    b.Stop();
    EXPECT_EQ(Page().find("second"), std::string::npos);
    a.Stop();
    EXPECT_EQ(Page(), "");
}

TEST(ThreadMonitor, StartAndStopAreTraced)
{
    class TCapture : public TMonitorOutput
    {
    public:
        void TextOutA(const char*, const char* t) override
        {
            std::lock_guard g(lock);
            text += t;
        }
        std::mutex lock;
        std::string text;
    } capture;
    TMonitor::AttachOutput(&capture);
    TCounter owner;
    TCounter thread;
    thread.SetOwner(&owner);
    TThreadMonitor::pConsole()->SetDebugLevel(1);
    thread.Start();
    thread.Stop();
    TThreadMonitor::pConsole()->SetDebugLevel(0);
    // The capture is a local object, so it has to be detached before it goes out of scope.
    TMonitor::DetachOutput(&capture);
    char expected[160];
    // The id is read after Stop and must still equal the one in the started line, so stopping
    // keeps it.
    std::snprintf(expected, sizeof expected,
                  "Thread started: [%u] TCounter\nThread Owner: TCounter\nThread stopped: [%u] TCounter\n"
                  "Thread Owner: TCounter\n",
                  thread.ThreadId(), thread.ThreadId());
    EXPECT_EQ(capture.text, expected);
}
