// ZMODEM throughput: our sender to our receiver over a socketpair, beside lrzsz's sz to rz
// over a socketpair, for the same file. Run by hand: build/bench/bench_ZModemBench.

#include "kov/net/ZModemTransfer.h"
#include "tests/kov/net/TransferTestSupport.h"

#include <benchmark/benchmark.h>
#include <thread>

using namespace KovLibrary;

namespace
{
// 1,048,576 bytes, which is 1 MiB.
constexpr std::size_t fileSize = 1 << 20;

// The tightest host: it never sleeps, so that the engines' own pace is measured.
template <typename T> bool Spin(T& transfer, int fd)
{
    unsigned char chunk[16384];
    // Loops because the engine may have more to send once DataTransmitted tells it that the
    // present bytes are out.
    auto drain = [&]
    {
        while (transfer.BytesInBuffer() > 0)
        {
            WriteAll(fd, transfer.TxData(), transfer.BytesInBuffer());
            transfer.DataTransmitted();
        }
    };
    // A transfer that stalls ends after 60 seconds with false instead of holding up the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!transfer.Finished() && std::chrono::steady_clock::now() < end)
    {
        // Does not block: without data n is 0 or less, and the engine still gets its Execute call
        // below.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            transfer.DataReceived(chunk, static_cast<std::uint32_t>(n));
        // Chosen at compile time, since the engines differ in whether Execute takes a bool; the
        // branch that does not fit is never instantiated.
        if constexpr (std::is_invocable_v<decltype(&T::Execute), T&, bool>)
            transfer.Execute(true);
        else
            transfer.Execute();
        drain();
        if (n <= 0)
            std::this_thread::yield();
    }
    drain();
    return transfer.Finished();
}

void BM_ZModemEngineToEngine(benchmark::State& state)
{
    TTempFolder source, target;
    WriteFile(source / "bench.bin", RandomBytes(fileSize, 77));
    for (auto _ : state)
    {
        int fd[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd);
        {
            TZmodemTransfer sender((source / "bench.bin").c_str(), T_ZModemSettings{0});
            TZModemReceive receiver(target.Path().c_str(), T_ZModemSettings{0});
            // Each side waits for the other's answers, so the receiver runs on a thread of its
            // own.
            std::thread far([&] { Spin(receiver, fd[1]); });
            if (!Spin(sender, fd[0]))
                state.SkipWithError("transfer did not finish");
            // The thread uses receiver and fd by reference, so it must end before this scope does.
            far.join();
        }
        ::close(fd[0]);
        ::close(fd[1]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void BM_SzToRz(benchmark::State& state)
{
    const std::string sz = TPeerProgram::Find("sz");
    const std::string rz = TPeerProgram::Find("rz");
    // Checked before the loop, so a machine without the two programs reports an error and starts
    // no process.
    if (sz.empty() || rz.empty())
    {
        state.SkipWithError("lrzsz is not installed");
        return;
    }
    TTempFolder source, target;
    WriteFile(source / "bench.bin", RandomBytes(fileSize, 77));
    for (auto _ : state)
    {
        int fd[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd);
        {
            // The receiver is started first, on the other end of the socketpair from the sender.
            TPeerProgram receiver(rz, {"-y"}, target.Path(), fd[1]);
            TPeerProgram sender(sz, {"bench.bin"}, source.Path(), fd[0]);
            if (sender.Wait() != 0 || receiver.Wait() != 0)
                state.SkipWithError("sz or rz failed");
        }
        ::close(fd[0]);
        ::close(fd[1]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}
} // namespace

// Real time, because part of the work is done on another thread, which the CPU time of this one
// would leave out.
BENCHMARK(BM_ZModemEngineToEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SzToRz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
