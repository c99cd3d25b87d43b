// Messaging speed, each beside the same done with the standard library (a mutex, a condition
// variable and a deque per queue, a thread per scheduler): messages through one queue and
// handler; the median latency of cross-thread window delivery while the scheduler is busy
// (the "cost", in microseconds); and the idle CPU of ten schedulers and five timer lists
// ticking every 100 ms (the "cost", in percent of a core).
#include "BenchSupport.h"

#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace KovLibrary;
using Clock = std::chrono::steady_clock;

namespace
{
// The plain counterpart of a scheduler with one queue: a thread that runs each posted job.
class TPlainScheduler
{
public:
    TPlainScheduler()
        : m_thread(
              [this]
              {
                  std::unique_lock lock(m_lock);
                  for (;;)
                  {
                      // The predicate is checked before sleeping and after each wake, so a job
                      // posted before the thread waits is not missed and a spurious wake does
                      // nothing.
                      m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                      // An empty queue at this point means that m_stop is set. Because the queue
                      // is tested rather than the flag, jobs still waiting at shutdown are all run
                      // before the thread ends.
                      if (m_jobs.empty())
                          return;
                      std::function<void()> job = std::move(m_jobs.front());
                      m_jobs.pop_front();
                      // The job runs without the lock, so other threads can post meanwhile and a
                      // job may itself call Post without deadlock.
                      lock.unlock();
                      job();
                      lock.lock();
                  }
              })
    {
    }
    ~TPlainScheduler()
    {
        {
            // The flag is changed under the lock, so the thread cannot test it as false and then
            // miss the wake-up.
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard guard(m_lock);
            m_jobs.push_back(std::move(job));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // lock still held here.
        m_wake.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop{false};
    // Declared last because the thread starts in the constructor and uses the members above at
    // once; they must already be constructed.
    std::thread m_thread;
};

// Shared by both throughput benchmarks and never reset, so only differences between two readings
// mean anything.
std::atomic<std::uint64_t> handled{0};
void Count(TMessage*)
{
    handled.fetch_add(1, std::memory_order_relaxed);
}

// Posts state.range(0) messages a repetition and waits until all are handled.
template <typename Post> void PostAndWait(benchmark::State& state, Post&& post)
{
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state)
    {
        // The target is relative to the running total: with 20000 handled and a batch of 10000 it
        // is 30000. Each repetition waits for its whole batch, so nothing left over from the last
        // one can count towards this one.
        const std::uint64_t target = handled.load() + batch;
        for (std::uint64_t i = 0; i < batch; ++i)
            post(i);
        while (handled.load() < target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}

void BM_QueueThroughput(benchmark::State& state)
{
    TMessageScheduler scheduler("bench");
    TMessageQueue* queue = scheduler.AddMessageQueue(&Count);
    // Only the handling is counted, so the message carries no data, just its number within the
    // batch.
    PostAndWait(state, [&](std::uint64_t i)
                { queue->PostMessageA(1, static_cast<std::uint32_t>(i), nullptr, 0, nullptr); });
}
BENCHMARK(BM_QueueThroughput)
    ->Name("QueueThroughput/ours")
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PlainQueueThroughput(benchmark::State& state)
{
    TPlainScheduler scheduler;
    PostAndWait(state, [&](std::uint64_t)
                { scheduler.Post([] { handled.fetch_add(1, std::memory_order_relaxed); }); });
}
BENCHMARK(BM_PlainQueueThroughput)
    ->Name("QueueThroughput/std")
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The window of the benchmark's own (GUI) thread; it records how long each message travelled.
class TLatencyWindow : public Platform::TWindowProc
{
public:
    // Runs while the benchmark's thread pumps messages, the same thread that later sorts the
    // latencies, so the vector needs no lock. The payload must hold the sending time as a 64-bit
    // tick count; memcpy reads it without relying on alignment. Dividing by 1000 gives
    // microseconds where steady_clock counts nanoseconds.
    Platform::LRESULT WndProc(Platform::UINT, Platform::WPARAM, Platform::LPARAM lParam) override
    {
        auto* m = reinterpret_cast<TMessage*>(lParam);
        std::int64_t sent;
        std::memcpy(&sent, m->data.get(), sizeof sent);
        const auto now = Clock::now().time_since_epoch().count();
        latencies.push_back(static_cast<double>(now - sent) / 1000.0);
        return 0;
    }
    std::vector<double> latencies;
};

void BusyHandler(TMessage*)
{
    // Some work per message, so the scheduler is never idle while the test runs.
    volatile int x = 0;
    // Since x is volatile, the compiler must carry out all 200 additions instead of dropping the
    // loop.
    for (int i = 0; i < 200; ++i)
        x = x + i;
}

void BM_WindowLatencyWhileBusy(benchmark::State& state)
{
    TLatencyWindow window;
    Platform::HWND hwnd = Platform::CreateWindowHandle(&window);
    TMessageScheduler scheduler("mainForm");
    TMessageQueue* windowQueue = scheduler.AddMessageQueue(hwnd, 33768);
    TMessageQueue* busy = scheduler.AddMessageQueue(&BusyHandler);
    std::atomic<bool> stop{false};
    // Bursts of 100 messages with at least 200 microseconds between them, so at most about 500,000
    // a second are posted.
    std::thread flood(
        [&]
        {
            while (!stop)
            {
                for (int i = 0; i < 100; ++i)
                    busy->PostMessageA(1, 0, nullptr, 0, nullptr);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    std::thread poster(
        [&]
        {
            while (!stop)
            {
                // Stamped before posting, so the latency includes the wait in the scheduler's
                // queue behind the flood as well as the delivery to the window.
                const std::int64_t now = Clock::now().time_since_epoch().count();
                windowQueue->PostMessageA(7, 0, &now, sizeof now, nullptr);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    // An iteration only pumps messages; WndProc takes the samples. The number of samples therefore
    // follows the poster's pace and not the iteration count.
    for (auto _ : state)
    {
        Platform::WaitMessage(5);
        Platform::ProcessMessages();
    }
    // The order matters: both threads use the queues through plain pointers, so they are joined
    // before the window's queue is deleted. A last pump then handles what has already reached the
    // window, while its handle still exists.
    stop = true;
    flood.join();
    poster.join();
    scheduler.DeleteMessageQueue(windowQueue);
    Platform::ProcessMessages();
    Platform::DestroyWindowHandle(hwnd);
    auto& l = window.latencies;
    if (!l.empty())
    {
        // The percentiles are read by index from the sorted samples: with 1000 of them the median
        // is at 500 and the 99th percentile at 990. For any size above zero both indexes stay
        // inside the vector.
        std::sort(l.begin(), l.end());
        state.counters["cost"] = l[l.size() / 2];
        state.counters["p99_us"] = l[l.size() * 99 / 100];
        state.counters["samples"] = static_cast<double>(l.size());
    }
}
BENCHMARK(BM_WindowLatencyWhileBusy)->Name("WindowLatencyUs/ours")->Iterations(2000)->UseRealTime();

// The same load on a plain scheduler thread that hands the window's messages to this thread
// through a plain queue.
void BM_PlainLatencyWhileBusy(benchmark::State& state)
{
    // These four are declared outside the block because the scheduler's destructor still runs the
    // waiting jobs, which use the lock, the inbox and the condition variable.
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::int64_t> inbox;
    std::vector<double> latencies;
    {
        TPlainScheduler scheduler;
        std::atomic<bool> stop{false};
        std::thread flood(
            [&]
            {
                while (!stop)
                {
                    for (int i = 0; i < 100; ++i)
                        scheduler.Post([] { BusyHandler(nullptr); });
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        std::thread poster(
            [&]
            {
                while (!stop)
                {
                    const std::int64_t now = Clock::now().time_since_epoch().count();
                    // The time is captured by value because the local variable is gone by the time
                    // the job runs; the rest is captured by reference and outlives the scheduler.
                    scheduler.Post(
                        [&, now]
                        {
                            {
                                std::lock_guard guard(lock);
                                inbox.push_back(now);
                            }
                            arrived.notify_one();
                        });
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        for (auto _ : state)
        {
            std::unique_lock guard(lock);
            arrived.wait_for(guard, std::chrono::milliseconds(5), [&] { return !inbox.empty(); });
            // One arrival time serves for everything in the inbox. After a timeout the inbox is
            // empty and no sample is added.
            const auto now = Clock::now().time_since_epoch().count();
            for (const std::int64_t sent : inbox)
                latencies.push_back(static_cast<double>(now - sent) / 1000.0);
            inbox.clear();
        }
        // Both threads post to the scheduler, so they must end before it is destroyed at the end
        // of this block. Messages that reach the inbox after the last iteration are not sampled.
        stop = true;
        flood.join();
        poster.join();
    }
    if (!latencies.empty())
    {
        std::sort(latencies.begin(), latencies.end());
        state.counters["cost"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
        state.counters["samples"] = static_cast<double>(latencies.size());
    }
}
BENCHMARK(BM_PlainLatencyWhileBusy)->Name("WindowLatencyUs/std")->Iterations(2000)->UseRealTime();

void BM_IdleCpu(benchmark::State& state)
{
    std::vector<std::unique_ptr<TMessageScheduler>> schedulers;
    std::vector<std::unique_ptr<TTimerList>> lists;
    for (int i = 0; i < 10; ++i)
        schedulers.push_back(std::make_unique<TMessageScheduler>("idle"));
    for (int i = 0; i < 5; ++i)
        lists.push_back(std::make_unique<TTimerList>("idle", 100));
    // All the threads are started before the measurement and live until it returns; the vectors
    // then take them down.
    Bench::MeasureIdleCpu(state);
}
BENCHMARK(BM_IdleCpu)->Name("IdleCpuPercent/ours")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Ten plain schedulers waiting on their condition variables and five threads ticking every
// 100 ms.
void BM_PlainIdleCpu(benchmark::State& state)
{
    std::vector<std::unique_ptr<TPlainScheduler>> schedulers;
    for (int i = 0; i < 10; ++i)
        schedulers.push_back(std::make_unique<TPlainScheduler>());
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::vector<std::thread> tickers;
    for (int i = 0; i < 5; ++i)
        tickers.emplace_back(
            [&]
            {
                std::unique_lock guard(lock);
                // wait_for gives up the shared lock while it sleeps, so all five threads wait at
                // the same time. A timeout with stop unset returns false and starts the next 100
                // ms tick; stop ends the loop.
                while (!wake.wait_for(guard, std::chrono::milliseconds(100), [&] { return stop; }))
                {
                }
            });
    Bench::MeasureIdleCpu(state);
    {
        std::lock_guard guard(lock);
        stop = true;
    }
    // Every ticker has to wake and be joined before the lock, the condition variable and the flag,
    // which they use by reference, go out of scope.
    wake.notify_all();
    for (auto& t : tickers)
        t.join();
}
BENCHMARK(BM_PlainIdleCpu)
    ->Name("IdleCpuPercent/std")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    return Bench::Main(argc, argv);
}
