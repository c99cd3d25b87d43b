// The virtual keypad on loopback: a key pressed in the picture keypad until the keypad driver
// of the device side (the code panelsim runs) reports it, and a display change of the driver
// until the window has shown and repainted it; beside a plain TCP round of the same bytes.
// Goal: each under 20 ms, median and 99th percentile (counters median_ms and p99_ms).

#include "BenchSupport.h"

#include "kov/device/drivers/MbusKeypad.h"
#include "kov/device/drivers/RemoteSpy.h"
#include "kov/runtime/MessageQueue.h"
#include "winvyn/views/VirtualKeypadFMNew.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace KovLibrary;
using TClock = std::chrono::steady_clock;

namespace
{
// The device side's owner: stamps each key report.
class TKeyOwner final : public TBaseClass
{
public:
    // The queue gets its owner right after it is made, because Handler is static and finds its
    // object only through message->Owner().
    TKeyOwner() : TBaseClass("TKeyOwner"), m_scheduler("KeypadBench")
    {
        m_queue = m_scheduler.AddMessageQueue(&Handler);
        m_queue->SetOwner(this);
    }
    // The queue goes back to the scheduler here, while the scheduler member still exists.
    ~TKeyOwner() override { m_scheduler.DeleteMessageQueue(m_queue); }
    TMessageQueue* Queue() const { return m_queue; }
    std::atomic<std::uint64_t> keys{0};
    std::atomic<TClock::rep> lastKey{0};

private:
    static void Handler(TMessage* message)
    {
        auto* self = static_cast<TKeyOwner*>(message->Owner());
        if (message->id != MSG_KEYPAD_KEY)
            return;
        // The stamp is stored before the count goes up. A thread that sees the new count therefore
        // reads the stamp of that key and not the one before it.
        self->lastKey.store(TClock::now().time_since_epoch().count());
        self->keys.fetch_add(1);
    }
    TMessageScheduler m_scheduler;
    TMessageQueue* m_queue;
};

struct TFixture
{
    // The window listens first, because the keypad needs the port that ListenPort() gives. The
    // version is sent only when both ends report the connection, and the constructor returns once
    // the window has it, so no measurement includes the set-up.
    TFixture()
    {
        window.show();
        window.Listen(0, {"127.0.0.1"});
        const unsigned char loopback[4] = {127, 0, 0, 1};
        keypad.OpenRemoteSpy(loopback, window.ListenPort());
        Await([&] { return window.PanelConnected() && keypad.RemoteSpy()->Connected(); });
        // The second and third bytes, 3 and 0x10, come back from the window as version 0x0310.
        const unsigned char version[4] = {1, 3, 0x10, 0};
        keypad.HandleData(version, 4);
        Await([&] { return window.KeypadVersion() == 0x0310; });
    }
    // Pumps the Qt events between tests, which the window needs to take in what the socket brings.
    // The test comes first, so a condition that already holds returns at once. There is no time
    // limit: pass only a condition that is bound to come true.
    template <typename F> static void Await(F done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // Declared before the keypad, whose initializer takes the owner's queue. Destruction runs the
    // other way round: window, keypad, then owner.
    TKeyOwner owner;
    TMbusKeypad keypad{0x03000001, owner.Queue()};
    TVirtualKeypadFMNew window;
};

TFixture& Fixture()
{
    // Allocated on the heap so that main decides when it goes. The first call builds a window and
    // so needs an existing QApplication.
    static auto* fixture = new TFixture;
    return *fixture;
}

// A connected loopback TCP pair without delay.
struct TPlainPair
{
    // One thread can make both ends: the kernel completes the connection into the listener's
    // backlog, so connect returns before accept is called. The address leaves the port at 0, and
    // getsockname fills in the port the system chose.
    TPlainPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address);
        b = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        // Without this option the kernel may hold back a small frame to join it with later ones.
        const int yes = 1;
        ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    ~TPlainPair()
    {
        ::close(a);
        ::close(b);
    }
    int a{-1};
    int b{-1};
};

// Sorts the caller's samples in place. With 300 samples the median is the one at index 150 and the
// 99th percentile the one at index 297. Without samples no counters are set.
void Report(benchmark::State& state, std::vector<double>& samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double Since(TClock::time_point start, TClock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void KeyPress_ours(benchmark::State& state)
{
    TFixture& f = Fixture();
    std::vector<double> samples;
    for (auto _ : state)
    {
        // Read before the key is sent, so that a report arriving at once still shows as a change.
        const std::uint64_t before = f.owner.keys.load();
        const auto start = TClock::now();
        f.window.VkSendKey(VK_KEY_0);
        while (f.owner.keys.load() == before)
            std::this_thread::yield();
        // The end is the handler's own stamp, so the time this loop takes to notice the key is not
        // counted.
        const TClock::time_point end{TClock::duration(f.owner.lastKey.load())};
        samples.push_back(Since(start, end));
        // Samples are in milliseconds and the library wants seconds: 2.5 becomes 0.0025.
        state.SetIterationTime(samples.back() / 1000);
    }
    Report(state, samples);
}

void KeyPress_socket(benchmark::State& state)
{
    TPlainPair pair;
    const unsigned char frame[4] = {2, 0x0B, 0x49, 3};
    unsigned char got[4];
    std::vector<double> samples;
    for (auto _ : state)
    {
        const auto start = TClock::now();
        ::send(pair.a, frame, sizeof frame, 0);
        ::recv(pair.b, got, sizeof got, MSG_WAITALL);
        samples.push_back(Since(start, TClock::now()));
        state.SetIterationTime(samples.back() / 1000);
    }
    Report(state, samples);
}

void DisplayChange_ours(benchmark::State& state)
{
    TFixture& f = Fixture();
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state)
    {
        // The number makes each text new, so the wait below cannot be met by the text of the round
        // before.
        const std::string text = "Blok 1 stap " + std::to_string(++round);
        std::string shown = text;
        // The window's line is compared at 20 characters: "Blok 1 stap 7" has 13 and gets 7
        // spaces.
        shown.resize(20, ' ');
        const auto start = TClock::now();
        f.keypad.UpdateDisplay(text.c_str(), nullptr, -1, -1);
        TFixture::Await([&] { return f.window.Line(1) == shown; });
        // repaint() paints before it returns, where update() would only queue the work and leave
        // it out of the sample.
        f.window.repaint();
        samples.push_back(Since(start, TClock::now()));
        state.SetIterationTime(samples.back() / 1000);
    }
    Report(state, samples);
}

void DisplayChange_socket(benchmark::State& state)
{
    TPlainPair pair;
    // The fourth byte, 11, equals the number of text characters that follow it.
    const unsigned char frame[16] = {2,   7,   0x10, 11,  'B', 'l', 'o', 'k',
                                     ' ', '1', ' ',  's', 't', 'a', 'p', 3};
    unsigned char got[16];
    std::vector<double> samples;
    for (auto _ : state)
    {
        const auto start = TClock::now();
        ::send(pair.a, frame, sizeof frame, 0);
        ::recv(pair.b, got, sizeof got, MSG_WAITALL);
        samples.push_back(Since(start, TClock::now()));
        state.SetIterationTime(samples.back() / 1000);
    }
    Report(state, samples);
}
} // namespace

// Manual time makes the library report the samples handed to SetIterationTime instead of the whole
// loop body.
BENCHMARK(KeyPress_ours)
    ->Name("KeyPress/ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK(KeyPress_socket)
    ->Name("KeyPress/socket")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK(DisplayChange_ours)
    ->Name("DisplayChange/ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK(DisplayChange_socket)
    ->Name("DisplayChange/socket")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

int main(int argc, char** argv)
{
    // The last argument, 0, keeps a platform already set in the environment. Qt reads the variable
    // when the application is constructed, so it has to be set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int result = Bench::Main(argc, argv);
    // The window must be destroyed while the application exists. If a filter left out every case
    // that uses the fixture, this call builds it first and then deletes it.
    delete &Fixture();
    return result;
}
