// Socket engine speed, each beside a plain baseline in the same run: TCP throughput of one
// connection carrying 1 MB messages beside blocking sockets read 1 KiB at a time (the engine's
// read size) and 64 KiB at a time (an ordinary one), so the real gap shows; the connect-accept
// rate beside blocking sockets; the CPU an idle engine costs (getrusage over two seconds, the
// "cost", and "listen_cost" of the listen threads alone) beside one plain epoll loop with a
// 10 ms time-out watching as many sockets; and how long a small message takes from a socket
// to the far owner beside idle connections.
#include "BenchSupport.h"

#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"
#include "kov/net/SocketListener.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr std::uint32_t messageSize = 1 << 20;
constexpr std::uint64_t inFlight = 4ull * messageSize;

// An owner whose queue counts the bytes and events its sockets report.
class TCounter : public TBaseClass
{
public:
    TCounter() : TBaseClass("TCounter"), m_scheduler("bench")
    {
        m_queue = m_scheduler.AddMessageQueue(&Handler);
        m_queue->SetOwner(this);
    }
    ~TCounter() override { m_scheduler.DeleteMessageQueue(m_queue); }
    TMessageQueue* Queue() const { return m_queue; }

    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint32_t> connected{0}, accepted{0}, closed{0};

private:
    static void Handler(TMessage* m)
    {
        auto* self = static_cast<TCounter*>(m->Owner());
        switch (m->id)
        {
        case MSG_SOCKET_DATA:
            self->bytes.fetch_add(m->param, std::memory_order_relaxed);
            break;
        case MSG_SOCKET_CONNECTED:
            ++self->connected;
            break;
        case MSG_SOCKET_ACCEPTED:
            ++self->accepted;
            break;
        case MSG_SOCKET_CLOSED:
            ++self->closed;
            break;
        default:
            break;
        }
    }

    TMessageScheduler m_scheduler;
    TMessageQueue* m_queue;
};

template <typename F> bool WaitUntil(F&& condition, int seconds = 10)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::uint16_t PortOf(int handle)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// One connection through the engine at both ends: a client socket sends, the server's
// connection receives and its events reach the owner through the server's relay.
void BM_EngineTcpThroughput(benchmark::State& state)
{
    TCounter serverSide, clientSide;
    TServerSocket server(serverSide.Queue(), "bench");
    server.Open("127.0.0.1", 0);
    unsigned char address[4];
    TSocket client(clientSide.Queue(), "bench");
    client.Open("127.0.0.1", server.OwnAddress(address));
    if (!WaitUntil([&] { return clientSide.connected.load() == 1 && serverSide.accepted.load() == 1; }))
    {
        state.SkipWithError("no connection");
        return;
    }
    TBuffer message;
    std::vector<unsigned char> bytes(messageSize, 0x5A);
    message.Append(bytes.data(), messageSize);
    std::uint64_t sent = 0;
    for (auto _ : state)
    {
        client.Write(&message);
        sent += messageSize;
        WaitUntil([&] { return sent - serverSide.bytes.load() <= inFlight; });
    }
    WaitUntil([&] { return serverSide.bytes.load() >= sent; });
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
}
BENCHMARK(BM_EngineTcpThroughput)
    ->Name("TcpThroughput/ours")
    ->UseRealTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

// The same transfer with plain blocking sockets and a reading thread that reads up to
// readSize bytes a call.
void BM_BlockingTcpThroughput(benchmark::State& state, std::size_t readSize)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = Loopback(0);
    ::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(listening, 8);
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(PortOf(listening));
    ::connect(sender, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int receiver = ::accept(listening, nullptr, nullptr);
    std::atomic<std::uint64_t> received{0};
    std::thread reader(
        [&]
        {
            std::vector<char> buffer(readSize);
            for (;;)
            {
                const ssize_t n = ::recv(receiver, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
            }
        });
    std::vector<unsigned char> bytes(messageSize, 0x5A);
    std::uint64_t sent = 0;
    for (auto _ : state)
    {
        for (std::size_t at = 0; at < bytes.size();)
            at += static_cast<std::size_t>(::send(sender, bytes.data() + at, bytes.size() - at, 0));
        sent += messageSize;
    }
    WaitUntil([&] { return received.load() >= sent; });
    ::shutdown(sender, SHUT_RDWR);
    reader.join();
    ::close(sender);
    ::close(receiver);
    ::close(listening);
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
}
BENCHMARK_CAPTURE(BM_BlockingTcpThroughput, kib, 1024)
    ->Name("TcpThroughput/blocking, 1 KiB reads")
    ->UseRealTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockingTcpThroughput, ordinary, 65536)
    ->Name("TcpThroughput/blocking, 64 KiB reads")
    ->UseRealTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

// Open a connection through the engine, see it connected and accepted, close it and see the
// server's relay report it closed.
void BM_EngineConnectAccept(benchmark::State& state)
{
    TCounter serverSide, clientSide;
    TServerSocket server(serverSide.Queue(), "bench");
    server.Open("127.0.0.1", 0);
    unsigned char address[4];
    const std::uint16_t port = server.OwnAddress(address);
    TSocket client(clientSide.Queue(), "bench");
    std::uint32_t rounds = 0;
    for (auto _ : state)
    {
        client.Open("127.0.0.1", port);
        ++rounds;
        if (!WaitUntil(
                [&]
                { return clientSide.connected.load() == rounds && serverSide.accepted.load() == rounds; }))
        {
            state.SkipWithError("no connection (out of ports?)");
            break;
        }
        client.Close();
        WaitUntil([&] { return serverSide.closed.load() == rounds; });
    }
    state.SetItemsProcessed(rounds);
}
BENCHMARK(BM_EngineConnectAccept)
    ->Name("ConnectAccept/ours")
    ->UseRealTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);

void BM_BlockingConnectAccept(benchmark::State& state)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = Loopback(0);
    ::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(listening, 64);
    const sockaddr_in to = Loopback(PortOf(listening));
    std::uint32_t rounds = 0;
    for (auto _ : state)
    {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const int peer = ::accept(listening, nullptr, nullptr);
        ::close(client);
        char byte;
        ::recv(peer, &byte, 1, 0); // the close arrives
        ::close(peer);
        ++rounds;
    }
    ::close(listening);
    state.SetItemsProcessed(rounds);
}
BENCHMARK(BM_BlockingConnectAccept)
    ->Name("ConnectAccept/blocking")
    ->UseRealTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);

// A server with as many connections from client sockets, the engine at both ends.
struct TConnections
{
    TConnections(std::uint32_t count, const char* name) : server(serverSide.Queue(), name)
    {
        server.Open("127.0.0.1", 0);
        unsigned char address[4];
        const std::uint16_t port = server.OwnAddress(address);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            clients.push_back(std::make_unique<TSocket>(clientSide.Queue(), name));
            clients.back()->Open("127.0.0.1", port);
        }
        ready = WaitUntil(
            [&] { return clientSide.connected.load() == count && serverSide.accepted.load() == count; });
    }

    TCounter serverSide, clientSide;
    TServerSocket server;
    std::vector<std::unique_ptr<TSocket>> clients;
    bool ready{false};
};

// An idle engine: a server with state.range(0) idle connections (two sockets each), all
// watched, nothing moving.
void BM_IdleEngineCpu(benchmark::State& state)
{
    TConnections idle(static_cast<std::uint32_t>(state.range(0)), "idle");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The listen threads' own share, apart from the process's other threads (the owners'
    // and the relay's message schedulers).
    auto listenMicroseconds = []
    {
        std::uint64_t total = 0;
        for (TListenThread* thread = TBaseSocket::Listener()->First(); thread; thread = thread->Next())
        {
            std::uint64_t used = 0;
            if (thread->ThreadTime(used))
                total += used;
        }
        return total;
    };
    const std::uint64_t before = listenMicroseconds();
    const auto start = Clock::now();
    Bench::MeasureIdleCpu(state);
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    state.counters["listen_cost"] = 100.0 * static_cast<double>(listenMicroseconds() - before) / wall;
    state.counters["listen_threads"] = TBaseSocket::Listener()->Threads();
}
BENCHMARK(BM_IdleEngineCpu)
    ->Name("IdleCpuPercent/ours")
    ->Arg(0)
    ->Arg(100)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Delivery latency beside state.range(0) idle connections: a small message from a client
// socket until the server's owner has it, each sent once the last has arrived.
void BM_EngineMessageLatency(benchmark::State& state)
{
    TConnections link(static_cast<std::uint32_t>(state.range(0)) + 1, "latency");
    if (!link.ready)
    {
        state.SkipWithError("no connections");
        return;
    }
    const unsigned char message[64] = {};
    std::uint64_t sent = 0;
    for (auto _ : state)
    {
        link.clients.front()->Write(message, sizeof message);
        sent += sizeof message;
        WaitUntil([&] { return link.serverSide.bytes.load() >= sent; });
    }
}
BENCHMARK(BM_EngineMessageLatency)
    ->Name("MessageLatency/ours")
    ->Arg(0)
    ->Arg(100)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);

// The floor under an idle engine: one thread in an epoll loop with a 10 ms time-out, watching
// both ends of as many idle connections.
void BM_EpollFloorCpu(benchmark::State& state)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = Loopback(0);
    ::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(listening, 128);
    const sockaddr_in to = Loopback(PortOf(listening));
    const int watcher = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> handles{listening};
    for (int i = 0; i < state.range(0); ++i)
    {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        handles.push_back(client);
        handles.push_back(::accept(listening, nullptr, nullptr));
    }
    for (int handle : handles)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = handle;
        ::epoll_ctl(watcher, EPOLL_CTL_ADD, handle, &event);
    }
    std::atomic<bool> stop{false};
    std::thread loop(
        [&]
        {
            epoll_event events[64];
            while (!stop)
                ::epoll_wait(watcher, events, 64, 10);
        });
    Bench::MeasureIdleCpu(state);
    stop = true;
    loop.join();
    for (int handle : handles)
        ::close(handle);
    ::close(watcher);
}
BENCHMARK(BM_EpollFloorCpu)
    ->Name("IdleCpuPercent/epoll loop")
    ->Arg(0)
    ->Arg(100)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    return Bench::Main(argc, argv);
}
