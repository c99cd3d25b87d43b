// Messaging speed: messages per second through one queue and handler, cross-thread
// window-delivery latency while the scheduler is busy, and the idle CPU of a process with
// ten schedulers and five timer lists.
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace KovLibrary;
using Clock = std::chrono::steady_clock;

namespace
{
std::atomic<std::uint64_t> handled{0};
void Count(TMessage*)
{
    handled.fetch_add(1, std::memory_order_relaxed);
}

void BM_QueueThroughput(benchmark::State& state)
{
    TMessageScheduler scheduler("bench");
    TMessageQueue* queue = scheduler.AddMessageQueue(&Count);
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state)
    {
        const std::uint64_t target = handled.load() + batch;
        for (std::uint64_t i = 0; i < batch; ++i)
            queue->PostMessageA(1, static_cast<std::uint32_t>(i), nullptr, 0, nullptr);
        while (handled.load() < target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_QueueThroughput)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The window of the benchmark's own (GUI) thread; it records how long each message travelled.
class TLatencyWindow : public Platform::TWindowProc
{
public:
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
                const std::int64_t now = Clock::now().time_since_epoch().count();
                windowQueue->PostMessageA(7, 0, &now, sizeof now, nullptr);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    for (auto _ : state)
    {
        Platform::WaitMessage(5);
        Platform::ProcessMessages();
    }
    stop = true;
    flood.join();
    poster.join();
    scheduler.DeleteMessageQueue(windowQueue);
    Platform::ProcessMessages();
    Platform::DestroyWindowHandle(hwnd);
    auto& l = window.latencies;
    if (!l.empty())
    {
        std::sort(l.begin(), l.end());
        state.counters["median_us"] = l[l.size() / 2];
        state.counters["p99_us"] = l[l.size() * 99 / 100];
        state.counters["samples"] = static_cast<double>(l.size());
    }
}
BENCHMARK(BM_WindowLatencyWhileBusy)->Iterations(2000)->UseRealTime();

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_IdleCpu(benchmark::State& state)
{
    std::vector<std::unique_ptr<TMessageScheduler>> schedulers;
    std::vector<std::unique_ptr<TTimerList>> lists;
    for (int i = 0; i < 10; ++i)
        schedulers.push_back(std::make_unique<TMessageScheduler>("idle"));
    for (int i = 0; i < 5; ++i)
        lists.push_back(std::make_unique<TTimerList>("idle", 100));
    double percent = 0;
    for (auto _ : state)
    {
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        percent = 100.0 * (CpuSeconds() - cpu) / wall;
    }
    state.counters["cpu_percent_of_a_core"] = percent;
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
