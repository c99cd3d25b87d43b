// The RS-485 bus master with 16 modules played by bussim on a pty at 38,400 baud: polled
// exchanges beside the line's own limit for the same frames (a poll and its empty answer, 7
// bytes each, 10 bits a byte), and the time from an input opened at a module to its report
// at the owner (median and 99th percentile as counters, in ms) beside the line time of the
// poll and the answer that carries the event. The modules are found first; then discovery is
// turned off, as on a configured bus.
#include "kov/device/bus/DeviceManager.h"
#include "kov/device/bus/MbusRs485.h"
#include "kov/device/bus/ReportDispatcher.h"
#include "kov/device/drivers/MbusModule.h"
#include "kov/net/Comport.h"
#include "kov/runtime/Config.h"

#include "BenchSupport.h"
#include "tests/kov/device/BussimProcess.h"

#include <algorithm>

using namespace KovLibrary;

namespace
{
constexpr unsigned char busPort = 234;
constexpr double bitsPerByte = 10;
constexpr double baud = 38400;

std::vector<std::string> Serials()
{
    std::vector<std::string> serials;
    for (int k = 1; k <= 6; ++k)
        serials.push_back(std::to_string(0x01000000 + k));
    for (int k = 1; k <= 4; ++k)
        serials.push_back(std::to_string(0x0A000000 + k));
    for (int k = 1; k <= 6; ++k)
        serials.push_back(std::to_string(0x02000000 + k));
    return serials;
}

// Sixteen modules found and connected, and the owner's view of the input reports.
class TWorld
{
public:
    TWorld()
    {
        TConfig::SetConfigFile("/tmp/kov-bench-modbus-config.txt");
        TComport::SetDevicePath(busPort, sim.pty);
        dispatcher.SetManager(&manager);
        dispatcher.SetCreated(
            [this](TBusDevice* device)
            {
                for (unsigned char i = 0; i < 8; ++i)
                    device->AssignInput(i, &input);
            });
        dispatcher.SetListener(
            [this](const TMessage& message)
            {
                std::lock_guard guard(lock);
                if (message.id == MSG_CONNECT_INDICATION)
                    ++connected;
                if (message.id == MSG_INPUT_STATE || message.id == MSG_INPUT_STATE + 1)
                    ++inputReports;
                changed.notify_all();
            });
        bus = static_cast<TMbusRs485*>(manager.AddRs485Bus(busPort));
        for (std::uint32_t slot : {0x01FFFFFFu, 0x02FFFFFFu, 0x0AFFFFFFu})
            manager.Enable(slot);
        {
            std::unique_lock guard(lock);
            changed.wait_for(guard, std::chrono::seconds(120), [this] { return connected >= 16; });
        }
        // A configured bus: every module found, discovery off. Left on, each discovery turn
        // that nobody answers costs the 300 ms response time.
        for (std::uint32_t slot : {0x01FFFFFFu, 0x02FFFFFFu, 0x0AFFFFFFu})
            manager.Disable(slot);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ~TWorld() { TComport::SetDevicePath(busPort, ""); }

    TBussimProcess sim{Serials()};
    TBusReportDispatcher dispatcher{"ModuleBusBench"};
    TDeviceManager manager{dispatcher.Queue()};
    TMbusRs485* bus{nullptr};
    TBaseClass input{"Input"};
    std::mutex lock;
    std::condition_variable changed;
    int connected{0};
    std::uint64_t inputReports{0};
};

TWorld& World()
{
    static TWorld world;
    return world;
}

void PollOurs(benchmark::State& state)
{
    TWorld& world = World();
    for (auto _ : state)
    {
        const std::uint64_t before = world.bus->Exchanges();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t exchanges = world.bus->Exchanges() - before;
        state.SetIterationTime(exchanges ? wall / static_cast<double>(exchanges) : wall);
        state.counters["per_second"] = static_cast<double>(exchanges) / wall;
    }
}

void PollLine(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime((7 + 7) * bitsPerByte / baud);
    state.counters["per_second"] = baud / ((7 + 7) * bitsPerByte);
}

void LatencyOurs(benchmark::State& state)
{
    TWorld& world = World();
    std::vector<double> samples;
    bool open = true;
    for (auto _ : state)
    {
        std::uint64_t before;
        {
            std::lock_guard guard(world.lock);
            before = world.inputReports;
        }
        const auto start = std::chrono::steady_clock::now();
        world.sim.Command(std::string(open ? "open " : "close ") + std::to_string(0x01000003) + " 5");
        std::unique_lock guard(world.lock);
        world.changed.wait_for(guard, std::chrono::seconds(5), [&] { return world.inputReports > before; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e3);
        open = !open;
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
    {
        state.counters["p50_ms"] = samples[samples.size() / 2];
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
}

void LatencyLine(benchmark::State& state)
{
    // The poll (7 bytes) and the DATA answer with the event: flags, len, id, type, the leading
    // byte, four header bytes, padding to five payload bytes, CRC (16 bytes).
    for (auto _ : state)
        state.SetIterationTime((7 + 16) * bitsPerByte / baud);
}
} // namespace

BENCHMARK(PollOurs)
    ->Name("poll_exchange/ours")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PollLine)
    ->Name("poll_exchange/line")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LatencyOurs)
    ->Name("key_to_report/ours")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LatencyLine)
    ->Name("key_to_report/line")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Bench::Main(argc, argv);
}
