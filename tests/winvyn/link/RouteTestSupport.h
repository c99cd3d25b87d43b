#pragma once
// What the route tests share: a recording report queue, and plain loopback peers (an echo
// panel and a raw listener) on real sockets.

#include "kov/runtime/Message.h"
#include "tests/support/Patience.h"
#include "tools/common/LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace RouteTest
{
// An upper bound on every wait: a test that reaches it has failed, it never waits it out.
constexpr auto patience = TestSupport::patience;

// The link client's queue as the routes see it: every report, in order, from any thread.
class TReports : public KovLibrary::TObserver
{
public:
    struct T_Report
    {
        std::uint16_t id;
        std::uint32_t param;
        std::string data;
        KovLibrary::TBaseClass* sender;
    };

    TReports() : TBaseClass("TReports") {}

    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const KovLibrary::T_MessageData* data,
                               KovLibrary::TBaseClass* sender) override
    {
        std::lock_guard guard(m_lock);
        m_reports.push_back({id, param,
                             data && data->data
                                 ? std::string(reinterpret_cast<const char*>(data->data), data->length)
                                 : std::string(),
                             sender});
        m_changed.notify_all();
        return static_cast<std::uint32_t>(m_reports.size());
    }
    using TObserver::PostMessageA;
    std::uint32_t DeleteMessages(const KovLibrary::TBaseClass*) override { return 0; }
    std::uint32_t FlushMessages(const KovLibrary::TBaseClass*) override { return 0; }

    std::vector<T_Report> All()
    {
        std::lock_guard guard(m_lock);
        return m_reports;
    }
    std::size_t Count(std::uint16_t id)
    {
        std::lock_guard guard(m_lock);
        std::size_t n = 0;
        for (const T_Report& r : m_reports)
            n += r.id == id;
        return n;
    }
    // The data of every report of the id, joined.
    std::string Data(std::uint16_t id)
    {
        std::lock_guard guard(m_lock);
        std::string all;
        for (const T_Report& r : m_reports)
            if (r.id == id)
                all += r.data;
        return all;
    }
    // Waits until the reports of the id number count / carry bytes in all.
    bool WaitForCount(std::uint16_t id, std::size_t count)
    {
        return WaitForSum(id, count, [](const T_Report&) { return std::size_t{1}; });
    }
    bool WaitForData(std::uint16_t id, std::size_t bytes)
    {
        return WaitForSum(id, bytes, [](const T_Report& r) { return r.data.size(); });
    }

private:
    bool WaitForSum(std::uint16_t id, std::size_t total, std::size_t (*measure)(const T_Report&))
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, patience,
                                  [&]
                                  {
                                      std::size_t sum = 0;
                                      for (const T_Report& r : m_reports)
                                          sum += r.id == id ? measure(r) : 0;
                                      return sum >= total;
                                  });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<T_Report> m_reports;
};

// A listening loopback socket on a free port; -1 when none can be had.
inline int ListenOn(std::uint16_t port, std::uint16_t* bound)
{
    std::uint16_t taken = 0;
    const int handle = ToolSockets::ListenLoopback(port, taken);
    if (bound)
        *bound = taken;
    return handle;
}

// A port on which nothing listens: bound once, then freed.
inline std::uint16_t ClosedPort()
{
    std::uint16_t port = 0;
    ::close(ListenOn(0, &port));
    return port;
}

// A plain TCP peer that sends back what it receives, on every connection, until destroyed.
class TEchoPeer
{
public:
    TEchoPeer()
    {
        m_listener = ListenOn(0, &m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TEchoPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t Port() const { return m_port; }
    std::size_t Accepted() const { return m_accepted; }

private:
    void Run()
    {
        std::vector<int> peers;
        while (!m_stop)
        {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const int peer : peers)
                fds.push_back({peer, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
            {
                peers.push_back(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
                ++m_accepted;
            }
            for (std::size_t i = 1; i < fds.size(); ++i)
            {
                if (!fds[i].revents)
                    continue;
                char bytes[4096];
                const ssize_t n = ::recv(fds[i].fd, bytes, sizeof bytes, 0);
                if (n <= 0)
                {
                    ::close(fds[i].fd);
                    peers.erase(std::find(peers.begin(), peers.end(), fds[i].fd));
                    continue;
                }
                ::send(fds[i].fd, bytes, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
        }
        for (const int peer : peers)
            ::close(peer);
    }

    int m_listener{-1};
    std::uint16_t m_port{0};
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_accepted{0};
    std::thread m_thread;
};

// Reads from the handle until the text holds count bytes or patience runs out.
inline std::string ReadAtLeast(int handle, std::size_t count)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (text.size() < count && std::chrono::steady_clock::now() < end)
    {
        pollfd fd{handle, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        char bytes[4096];
        const ssize_t n = ::recv(handle, bytes, sizeof bytes, 0);
        if (n <= 0)
            break;
        text.append(bytes, static_cast<std::size_t>(n));
    }
    return text;
}

// Accepts one connection within patience; -1 when none came.
inline int AcceptOne(int listener)
{
    pollfd fd{listener, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) <= 0)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
} // namespace RouteTest
