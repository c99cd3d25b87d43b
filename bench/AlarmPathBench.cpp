// Alarm reporting over one path against arcsim on loopback: the time from queueing an alarm to
// its acknowledgement (median and 99th percentile as counters, alarms a second as the rate),
// beside a plain UDP datagram echoed back on loopback; and 10,000 alarms through a relay that
// drops 5% of the datagrams each way, with a fake clock driven whenever the traffic stalls,
// counting the alarms lost (goal: none); and ten alarms queued at once, each handed on while
// others wait, judged against this disk's own limit: each acknowledgement's sync stays before
// the next alarm is sent, so the median from queueing to kissoff is set beside five times the
// median from one kissoff to the next (goal: ratio at most 1.5), and beside five single
// fdatasyncs of the same folder.
#include "BenchSupport.h"

#include "kov/device/agent/EventManager.h"
#include "kov/device/alarm/PacManager.h"
#include "kov/net/UdpConnection.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Timer.h"
#include "tests/kov/net/UdpTestSupport.h"
#include "tools/arcsim/ArcSim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using namespace KovLibrary;
using Clock = std::chrono::steady_clock;

namespace
{
const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 1};

std::array<unsigned char, 32> Key()
{
    std::array<unsigned char, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(i * 3 + 1);
    return key;
}

// Counts the kissoffs and the FTCs the application hears of.
class TAcks : public TBaseClass
{
public:
    TAcks() : TBaseClass("TAcks"), m_scheduler("bench")
    {
        m_queue = m_scheduler.AddMessageQueue(&Handler);
        m_queue->SetOwner(this);
    }
    ~TAcks() override { m_scheduler.DeleteMessageQueue(m_queue); }
    TMessageQueue* Queue() const { return m_queue; }
    // When each kissoff came, from the start on.
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard guard(m_lock);
        return m_times;
    }
    void ClearTimes()
    {
        std::lock_guard guard(m_lock);
        m_times.clear();
    }
    std::atomic<std::uint64_t> acks{0};
    std::atomic<std::uint64_t> ftcs{0};

private:
    static void Handler(TMessage* m)
    {
        auto* self = static_cast<TAcks*>(m->Owner());
        if (m->id == MSG_PAC_TEST_ACKED)
        {
            {
                std::lock_guard guard(self->m_lock);
                self->m_times.push_back(Clock::now());
            }
            self->acks++;
        }
        else if (m->id == MSG_PAC_FTC_SET)
            static_cast<TAcks*>(m->Owner())->ftcs++;
    }
    TMessageScheduler m_scheduler;
    TMessageQueue* m_queue{nullptr};
    std::mutex m_lock;
    std::vector<Clock::time_point> m_times;
};

// A manager with one primary path of connection type 2 (its session stays open).
struct T_Path
{
    explicit T_Path(std::uint16_t port)
    {
        char pattern[] = "/tmp/kov-alarm-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        flashA = folder + "/a";
        flashB = folder + "/b";
        files[0] = flashA.c_str();
        files[1] = flashB.c_str();
        TPacAlarmDB::SetDataRoot(folder);
        TAccount::SetReceiverPorts(port, port);
        manager = std::make_unique<TPacManager>(acks.Queue(), files, 250);
        T_PacCfg cfg;
        cfg.ip[0] = 127;
        cfg.ip[3] = 1;
        cfg.account = 0x1234;
        cfg.active = cfg.standby = {2, 1};
        cfg.accountCodeSize = 4;
        cfg.connectionType = CONNECTION_AL2;
        dialer = manager->AddDialer(1, mac, &cfg);
    }
    ~T_Path()
    {
        manager.reset();
        TPacAlarmDB::SetDataRoot("/var/log");
        std::filesystem::remove_all(folder);
    }
    std::string folder, flashA, flashB;
    const char* files[2]{};
    TAcks acks;
    std::unique_ptr<TPacManager> manager;
    TPacDialer* dialer{nullptr};
};

T_ArcSimSettings Quiet()
{
    T_ArcSimSettings settings;
    settings.port = settings.port2 = 0;
    settings.key = Key();
    settings.log = [](const std::string&) {};
    return settings;
}

void InstallKey()
{
    T_EventManagerSettings settings;
    settings.key = Key();
    settings.keyConfigured = true;
    TEventManager::SetSettings(settings);
}

void BM_AlarmToAck(benchmark::State& state)
{
    InstallKey();
    TArcSim centre(Quiet());
    T_Path path(centre.Port2());
    TBaseClass sender("bench");
    std::vector<double> micros;
    for (auto _ : state)
    {
        const std::uint64_t before = path.acks.acks;
        const auto start = Clock::now();
        path.manager->QueueAlarm(path.dialer, "S000[#1234|NBA01]", 0x1234, true, &sender);
        while (path.acks.acks == before)
            std::this_thread::yield();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AlarmToAck)->Name("alarm_to_ack/ours")->Iterations(2000)->UseRealTime();

// The median of one fdatasync of a small record appended in the folder.
double SyncMicros(const std::string& folder)
{
    const std::string file = folder + "/sync-yardstick";
    const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (handle < 0)
        return 0;
    std::vector<double> micros;
    const char record[108] = {};
    for (int n = 0; n < 200; ++n)
    {
        if (::write(handle, record, sizeof record) != static_cast<ssize_t>(sizeof record))
            break;
        const auto start = Clock::now();
        ::fdatasync(handle);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(handle);
    ::unlink(file.c_str());
    if (micros.empty())
        return 0;
    std::sort(micros.begin(), micros.end());
    return micros[micros.size() / 2];
}

// Ten alarms queued at once, so that each hand-off leaves others pending: the time from
// queueing each to its kissoff (on average the alarm waits for four or five before it), the
// time from one kissoff to the next (what one alarm costs once the session is up: mostly its
// acknowledgement's sync), and the ratio the goal is judged by.
void BM_TenQueued(benchmark::State& state)
{
    constexpr int burst = 10;
    InstallKey();
    TArcSim centre(Quiet());
    T_Path path(centre.Port2());
    const double sync = SyncMicros(path.folder);
    TBaseClass sender("bench");
    std::vector<double> micros, gaps;
    for (auto _ : state)
    {
        path.acks.ClearTimes();
        const std::uint64_t before = path.acks.acks;
        Clock::time_point queued[burst];
        for (auto& when : queued)
        {
            when = Clock::now();
            path.manager->QueueAlarm(path.dialer, "S000[#1234|NBA01]", 0x1234, true, &sender);
        }
        while (path.acks.acks < before + burst)
            std::this_thread::yield();
        const auto acked = path.acks.Times();
        for (int i = 0; i < burst; ++i)
            micros.push_back(std::chrono::duration<double, std::micro>(acked[i] - queued[i]).count());
        for (int i = 1; i < burst; ++i)
            gaps.push_back(std::chrono::duration<double, std::micro>(acked[i] - acked[i - 1]).count());
    }
    std::sort(micros.begin(), micros.end());
    std::sort(gaps.begin(), gaps.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    const double median = micros[micros.size() / 2];
    const double gap = gaps[gaps.size() / 2];
    state.counters["next_ack_p50_us"] = gap;
    state.counters["fdatasync_p50_us"] = sync;
    state.counters["yardstick_us"] = 5 * gap;
    state.counters["ratio"] = gap > 0 ? median / (5 * gap) : 0;
    state.counters["ratio_to_fdatasync"] = sync > 0 ? median / (5 * sync) : 0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * burst);
}
BENCHMARK(BM_TenQueued)->Name("ten_queued_to_ack/ours")->Iterations(200)->UseRealTime();

// The buffer's own part of one alarm, without the network: queued, handed to the dialer and
// acknowledged, with its record files and flash entries.
void BM_BufferCycle(benchmark::State& state)
{
    char pattern[] = "/tmp/kov-alarm-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string flashA = folder + "/a", flashB = folder + "/b";
    const char* files[2] = {flashA.c_str(), flashB.c_str()};
    TPacAlarmDB::SetDataRoot(folder);
    std::vector<double> micros;
    {
        TPacAlarmDB db(files, 250);
        unsigned short ref = 0;
        for (auto _ : state)
        {
            ref = static_cast<unsigned short>(ref % 65535 + 1);
            const auto start = Clock::now();
            TPacAlarm* alarm = db.AddAlarm(1, "S000[#1234|NBA01]", 0x1234, nullptr, ref, true);
            alarm->status = TPacAlarm::transmitting;
            T_AlarmEntry copy = alarm->entry;
            if (!db.TransmittingAlarm(1, 1, &copy))
            {
                state.SkipWithError("the transmitting record could not be written");
                break;
            }
            delete db.AckAlarm(1, 1, ref);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    TPacAlarmDB::SetDataRoot("/var/log");
    std::filesystem::remove_all(folder);
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BufferCycle)->Name("alarm_buffer_cycle/ours")->Iterations(2000)->UseRealTime();

// A store's folder in memory where there is such a folder (the calls' own cost, not the disk's
// syncs), the data root while it lives; removed with it.
class TMemoryStoreFolder
{
public:
    TMemoryStoreFolder()
    {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/kov-alarm-bench-XXXXXX"
                                                                        : "/tmp/kov-alarm-bench-XXXXXX";
        m_folder = ::mkdtemp(pattern.data());
        m_flashA = m_folder + "/a";
        m_flashB = m_folder + "/b";
        m_files[0] = m_flashA.c_str();
        m_files[1] = m_flashB.c_str();
        TPacAlarmDB::SetDataRoot(m_folder);
    }
    ~TMemoryStoreFolder()
    {
        TPacAlarmDB::SetDataRoot("/var/log");
        std::filesystem::remove_all(m_folder);
    }
    TMemoryStoreFolder(const TMemoryStoreFolder&) = delete;
    TMemoryStoreFolder& operator=(const TMemoryStoreFolder&) = delete;
    const char** Files() { return m_files; }

private:
    std::string m_folder, m_flashA, m_flashB;
    const char* m_files[2]{};
};

// The same cycle, 3,000 times, with the pending file unreadable all along (a folder in its place):
// the history's records at the end against its bound, and the cost of the first and the last
// hundred cycles, which a history growing with the fault would set apart.
void BM_BufferCycleFileUnread(benchmark::State& state)
{
    constexpr unsigned char capacity = 10;
    constexpr int cycles = 3000;
    for (auto _ : state)
    {
        TMemoryStoreFolder folder;
        const char** files = folder.Files();
        std::filesystem::create_directory(TPacAlarmDB::PendingFile(1));
        std::vector<double> micros;
        {
            TPacAlarmDB db(files, capacity);
            for (int cycle = 0; cycle < cycles; ++cycle)
            {
                const auto ref = static_cast<unsigned short>(cycle + 1);
                const auto start = Clock::now();
                TPacAlarm* alarm = db.AddAlarm(1, "S000[#1234|NBA01]", 0x1234, nullptr, ref, true);
                if (!alarm)
                {
                    state.SkipWithError("the alarm was not queued");
                    break;
                }
                alarm->status = TPacAlarm::transmitting;
                T_AlarmEntry copy = alarm->entry;
                static_cast<void>(db.TransmittingAlarm(1, 1, &copy));
                delete db.AckAlarm(1, 1, ref);
                db.FlushHistory();
                micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        }
        const auto size = std::filesystem::file_size(TPacAlarmDB::HistoryFile(1));
        state.counters["history_records"] = static_cast<double>(size / T_AlarmEntry::size);
        state.counters["history_bound"] = capacity * 3;
        if (micros.size() == cycles)
        {
            state.counters["first100_us"] = std::accumulate(micros.begin(), micros.begin() + 100, 0.0) / 100;
            state.counters["last100_us"] = std::accumulate(micros.end() - 100, micros.end(), 0.0) / 100;
        }
    }
}
BENCHMARK(BM_BufferCycleFileUnread)
    ->Name("alarm_buffer_cycle/pending_unread_3000")
    ->Iterations(1)
    ->UseRealTime();

// A start of a store whose flash holds two partitions of entries (reports acknowledged, ten
// alarms queued) and a full history: what opening the store costs before its first call.
void BM_StoreStart(benchmark::State& state)
{
    constexpr unsigned char capacity = 10;
    TMemoryStoreFolder folder;
    const char** files = folder.Files();
    {
        TPacAlarmDB db(files, capacity);
        const int reports = 2 * db.Flash()->EntriesPerPartition() - 20;
        for (int n = 0; n < reports; ++n)
            static_cast<void>(
                db.StoreAckedAlarm(1, "report", 0x1234, nullptr, static_cast<unsigned short>(n + 1)));
        for (int n = 0; n < 10; ++n)
            static_cast<void>(db.AddAlarm(1, "S000[#1234|NBA01]", 0x1234, nullptr,
                                          static_cast<unsigned short>(reports + n + 1), true));
        db.FlushHistory();
    }
    for (auto _ : state)
    {
        TPacAlarmDB db(files, capacity);
        benchmark::DoNotOptimize(db.List(1));
    }
}
BENCHMARK(BM_StoreStart)->Name("alarm_store_start/full_flash")->Iterations(200)->UseRealTime();

// The floor: one datagram to an echoing socket and back.
void BM_UdpEcho(benchmark::State& state)
{
    const int echo = BoundSocket(SOCK_DGRAM), client = BoundSocket(SOCK_DGRAM);
    std::atomic<bool> stop{false};
    std::thread server(
        [&]
        {
            char buffer[512];
            timeval tv{0, 20000};
            ::setsockopt(echo, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            while (!stop)
            {
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n =
                    ::recvfrom(echo, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
                if (n > 0)
                    ::sendto(echo, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                             size);
            }
        });
    const sockaddr_in to = Loopback(LocalPort(echo));
    char message[200] = {};
    std::vector<double> micros;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        ::sendto(client, message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::recv(client, message, sizeof message, 0);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    stop = true;
    server.join();
    ::close(echo);
    ::close(client);
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_UdpEcho)->Name("alarm_to_ack/udp_echo")->Iterations(2000)->UseRealTime();

// One tick of 100 ms for the dialers' and the sessions' timer lists, waiting for both passes.
void TickBoth(TFakeClock& fake)
{
    TTimerList* lists[] = {TPacDialer::TimerList(), TUdpConnection::TimerList()};
    std::uint64_t passes[2]{};
    for (int i = 0; i < 2; ++i)
        passes[i] = lists[i] ? lists[i]->Passes() : 0;
    fake.Advance(100);
    for (int i = 0; i < 2; ++i)
        while (lists[i] && lists[i]->Passes() <= passes[i])
            std::this_thread::yield();
}

// 10,000 alarms through 5% loss each way; the fake clock moves whenever the traffic stands.
void BM_LossyAlarms(benchmark::State& state)
{
    InstallKey();
    constexpr unsigned alarms = 10000;
    for (auto _ : state)
    {
        TFakeClock fake{T_TimeValue{1700000000, 0}, 1000};
        TScopedClock installed{fake};
        TArcSim centre(Quiet());
        TLossyRelay relay(centre.Port2(), {0.05, 0, 0}, 7);
        T_Path path(relay.Port());
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> ticks{0};
        // Fake time stands while datagrams move; once they have stood still for a while (a
        // datagram lost, an answer awaited) it runs on, one pass of both timer lists at a
        // time, until they move again: a retransmission comes after its own ticks, not after
        // the wall-clock time of as many quiet checks.
        std::thread driver(
            [&]
            {
                std::uint64_t seen = relay.Passed();
                auto moved = Clock::now();
                while (!done)
                {
                    const std::uint64_t passed = relay.Passed();
                    const auto now = Clock::now();
                    if (passed != seen)
                    {
                        seen = passed;
                        moved = now;
                    }
                    else if (now - moved > std::chrono::milliseconds(3))
                    {
                        TickBoth(fake);
                        ++ticks;
                        continue;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
        TBaseClass sender("bench");
        unsigned queued = 0;
        const auto end = Clock::now() + std::chrono::minutes(5);
        while (path.acks.acks < alarms && Clock::now() < end)
        {
            while (queued < alarms && queued - path.acks.acks < 200)
                if (path.manager->QueueAlarm(path.dialer, "S000[#1234|BA001]", 0x1234, true, &sender) != 0)
                    ++queued;
                else
                    break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
        driver.join();
        std::set<unsigned> refs;
        for (const T_ArcAlarm& alarm : centre.Alarms())
            refs.insert(alarm.ref);
        TPacAlarmList* queue = path.manager->AlarmBuffer()->List(1);
        const std::size_t waiting = queue ? queue->Size() : 0;
        state.counters["acked"] = static_cast<double>(path.acks.acks.load());
        state.counters["received"] = static_cast<double>(refs.size());
        state.counters["still_queued"] = static_cast<double>(waiting);
        // Queued but neither at the centre nor still in the buffer.
        state.counters["lost"] =
            static_cast<double>(queued - std::min<std::size_t>(queued, refs.size() + waiting));
        state.counters["dropped_datagrams"] = static_cast<double>(relay.Dropped());
        state.counters["fake_ticks"] = static_cast<double>(ticks.load());
        state.counters["ftc_raised"] = static_cast<double>(path.acks.ftcs.load());
    }
}
BENCHMARK(BM_LossyAlarms)->Name("lossy_10000/ours")->Iterations(1)->Repetitions(1)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    return Bench::Main(argc, argv);
}
