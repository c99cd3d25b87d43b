#pragma once

#include "kov/console/Monitor.h"
#include "kov/net/BaseSocket.h"
#include "kov/net/SocketListener.h"
#include "kov/runtime/MessageQueue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// What an owner's queue received, in order.
// Polls the condition until it holds; false when it still does not after the time.
inline bool WaitUntilHolds(const std::function<bool()>& condition, int ms = 4000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Has every listen thread of the engine do the number of whole cycles, begun after the call; an
// idle thread sleeps until woken, so each cycle is asked for. False when one does not come.
inline bool RunEngineCycles(std::uint64_t cycles)
{
    if (KovLibrary::TSocketListener* listener = KovLibrary::TBaseSocket::Listener())
        for (KovLibrary::TListenThread* thread = listener->First(); thread; thread = thread->Next())
        {
            const std::uint64_t start = thread->Cycles();
            for (std::uint64_t cycle = 1; cycle <= cycles; ++cycle)
            {
                thread->Wake();
                if (!WaitUntilHolds([&] { return thread->Cycles() >= start + cycle; }))
                    return false;
            }
        }
    return true;
}

struct T_Event
{
    std::uint16_t id;
    std::uint32_t param;
    KovLibrary::TBaseClass* sender;
    std::string data;
};

// The owner of sockets under test: a scheduler of its own whose queue records every message.
// A hook may act on a message first, on the scheduler's thread.
class TRecorder : public KovLibrary::TBaseClass
{
public:
    explicit TRecorder(const char* name = "recorder") : TBaseClass("TRecorder"), m_scheduler(name)
    {
        m_queue = m_scheduler.AddMessageQueue(&Handler);
        m_queue->SetOwner(this);
    }
    ~TRecorder() override { m_scheduler.DeleteMessageQueue(m_queue); }

    KovLibrary::TMessageQueue* Queue() const { return m_queue; }

    std::vector<T_Event> Events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    std::size_t Count(std::uint16_t id, const KovLibrary::TBaseClass* sender = nullptr)
    {
        std::lock_guard guard(m_lock);
        std::size_t n = 0;
        for (const T_Event& e : m_events)
            n += e.id == id && (!sender || e.sender == sender);
        return n;
    }
    // The bytes of every 103 of the sender, joined.
    std::string Data(const KovLibrary::TBaseClass* sender)
    {
        std::lock_guard guard(m_lock);
        std::string all;
        for (const T_Event& e : m_events)
            if (e.id == KovLibrary::MSG_SOCKET_DATA && e.sender == sender)
                all += e.data;
        return all;
    }
    bool WaitFor(const std::function<bool()>& condition, int ms = 4000)
    {
        return WaitUntilHolds(condition, ms);
    }

    // Returns once everything posted to the queue before the call has been handled (a marker
    // that is not recorded goes through the queue behind it).
    bool Drain()
    {
        const std::uint32_t mark = ++m_marks;
        m_queue->PostMessageA(markerId, mark, nullptr, 0, nullptr);
        return WaitFor([&] { return m_marksSeen.load() >= mark; });
    }
    // Returns once every listen thread of the engine has done a whole cycle begun after the
    // call, and everything it posted by then has been handled: whatever the engine had to
    // report about what the test did before has been recorded. An idle thread sleeps until
    // woken, so each of the two cycles is asked for.
    bool Settle() { return RunEngineCycles(2) && Drain(); }

    std::function<void(KovLibrary::TMessage*)> onMessage;

private:
    static constexpr std::uint16_t markerId = 0xFFFF;

    static void Handler(KovLibrary::TMessage* message)
    {
        auto* self = dynamic_cast<TRecorder*>(message->Owner());
        if (!self)
            return;
        if (message->id == markerId && !message->sender)
        {
            self->m_marksSeen.store(message->param);
            return;
        }
        if (self->onMessage)
            self->onMessage(message);
        std::lock_guard guard(self->m_lock);
        self->m_events.push_back(T_Event{message->id, message->param, message->sender,
                                         std::string(reinterpret_cast<const char*>(message->data.get()),
                                                     message->data ? message->length : 0)});
    }

    KovLibrary::TMessageScheduler m_scheduler;
    KovLibrary::TMessageQueue* m_queue;
    std::mutex m_lock;
    std::vector<T_Event> m_events;
    std::atomic<std::uint32_t> m_marks{0};
    std::atomic<std::uint32_t> m_marksSeen{0};
};

// Plain blocking loopback sockets for the far end of a test.
inline sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline std::uint16_t LocalPort(int handle)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A socket of the type bound to a free loopback port.
inline int BoundSocket(int type)
{
    const int handle = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ::bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return handle;
}

inline int ListeningSocket()
{
    const int handle = BoundSocket(SOCK_STREAM);
    ::listen(handle, 128);
    return handle;
}

inline int ConnectedSocket(std::uint16_t port)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (::connect(handle, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}

// A port on which nothing listens: bound once, then freed.
inline std::uint16_t ClosedPort(int type)
{
    const int handle = BoundSocket(type);
    const std::uint16_t port = LocalPort(handle);
    ::close(handle);
    return port;
}

// Reads exactly n bytes with a time-out; fewer when the peer closes or time runs out.
inline std::string ReadExactly(int handle, std::size_t n, int ms = 4000)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string all;
    char chunk[65536];
    while (all.size() < n)
    {
        const ssize_t got = ::recv(handle, chunk, std::min(sizeof chunk, n - all.size()), 0);
        if (got <= 0)
            break;
        all.append(chunk, static_cast<std::size_t>(got));
    }
    return all;
}

// Collects what reaches the monitor while it lives.
class TMonitorCapture : public KovLibrary::TMonitorOutput
{
public:
    TMonitorCapture() { KovLibrary::TMonitor::AttachOutput(this); }
    ~TMonitorCapture() override { KovLibrary::TMonitor::DetachOutput(this); }
    void TextOutA(const char*, const char* text) override
    {
        std::lock_guard guard(m_lock);
        m_text += text;
    }
    std::string Text()
    {
        std::lock_guard guard(m_lock);
        return m_text;
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

// A datagram server on a free loopback port, answering on its own thread. The answer function
// gets each request and its sender and returns the reply ("" for none); requests are kept.
class TFakeUdpServer
{
public:
    using T_Answer = std::function<std::string(const std::string& request, const sockaddr_in& from)>;

    explicit TFakeUdpServer(T_Answer answer) : m_answer(std::move(answer)), m_handle(BoundSocket(SOCK_DGRAM))
    {
        timeval tv{0, 20000};
        ::setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] { Run(); });
    }
    ~TFakeUdpServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_handle);
    }
    std::uint16_t Port() const { return LocalPort(m_handle); }
    std::vector<std::string> Requests()
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }
    // Sends a datagram from the server's port, as if it were an answer.
    void SendTo(const sockaddr_in& to, const std::string& bytes)
    {
        ::sendto(m_handle, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    void Run()
    {
        char buffer[2048];
        while (!m_stop)
        {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n =
                ::recvfrom(m_handle, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n <= 0)
                continue;
            const std::string request(buffer, static_cast<std::size_t>(n));
            {
                std::lock_guard guard(m_lock);
                m_requests.push_back(request);
            }
            const std::string reply = m_answer(request, from);
            if (!reply.empty())
                SendTo(from, reply);
        }
    }

    T_Answer m_answer;
    int m_handle;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
