#pragma once

#include "kov/runtime/Clock.h"
#include "kov/runtime/Timer.h"

#include "SocketTestSupport.h"

#include <poll.h>
#include <random>

// Moves a fake clock one tick of a timer list at a time and waits until the list has made
// its pass, so every timer of the list has counted that tick down.
inline void TickList(KovLibrary::TFakeClock& clock, KovLibrary::TTimerList* list)
{
    const std::uint64_t passes = list->Passes();
    clock.Advance(list->ResolutionMs());
    for (int i = 0; i < 20000 && list->Passes() <= passes; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Waits until the condition holds; false when it still does not after the time-out.
inline bool WaitUntil(const std::function<bool()>& condition, int ms = 4000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// The next datagram on the socket and its sender; "" after the time-out.
inline std::string ReceiveDatagram(int handle, sockaddr_in* from = nullptr, int ms = 4000)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[2048];
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const ssize_t n =
        ::recvfrom(handle, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (n < 0)
        return {};
    if (from)
        *from = sender;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Waits until a new timer list has made its first passes, which run at once whatever the clock
// says; after them it passes only when the fake clock moves.
inline void SettleList(KovLibrary::TTimerList* list)
{
    for (int i = 0; i < 20000 && (list->Passes() < 2 || list->LastPause() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// A relay between a near side (which sends to Port()) and a far port, that drops, duplicates
// and reorders datagrams at set rates, from a seeded generator so that a run can be repeated.
// A reordered datagram is held back until the next one in its direction has passed. Each
// dropped or held datagram counts as a stall: something now waits for a time-out.
class TLossyRelay
{
public:
    struct T_Rates
    {
        double drop{0};
        double duplicate{0};
        double reorder{0};
    };

    TLossyRelay(std::uint16_t farPort, T_Rates rates, std::uint32_t seed = 1)
        : m_far(Loopback(farPort)), m_rates(rates), m_random(seed), m_front(BoundSocket(SOCK_DGRAM)),
          m_back(BoundSocket(SOCK_DGRAM))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~TLossyRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_front);
        ::close(m_back);
    }

    std::uint16_t Port() const { return LocalPort(m_front); }
    std::uint64_t Stalls() const { return m_stalls.load(); }
    std::uint64_t Passed() const { return m_passed.load(); }
    std::uint64_t Dropped() const { return m_dropped.load(); }
    std::uint64_t Duplicated() const { return m_duplicated.load(); }
    std::uint64_t Reordered() const { return m_reordered.load(); }
    // Drops everything from now on, as a broken link would.
    void Cut() { m_cut = true; }

private:
    struct T_Direction
    {
        int out;
        sockaddr_in to;
        std::string held;
    };

    void Run()
    {
        char buffer[2048];
        while (!m_stop)
        {
            pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i)
            {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&from), &size);
                if (n <= 0)
                    continue;
                if (i == 0)
                {
                    m_near = from;
                    m_toFar.to = m_far;
                    Forward(m_toFar, std::string(buffer, static_cast<std::size_t>(n)));
                }
                else
                {
                    m_toNear.to = m_near;
                    Forward(m_toNear, std::string(buffer, static_cast<std::size_t>(n)));
                }
            }
        }
    }

    void Send(const T_Direction& d, const std::string& bytes)
    {
        ::sendto(d.out, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
        ++m_passed;
    }

    void Forward(T_Direction& d, const std::string& bytes)
    {
        if (m_cut)
        {
            ++m_dropped;
            return;
        }
        const double r = std::uniform_real_distribution<double>(0, 1)(m_random);
        if (r < m_rates.drop)
        {
            ++m_dropped;
            ++m_stalls;
        }
        else if (r < m_rates.drop + m_rates.duplicate)
        {
            ++m_duplicated;
            Send(d, bytes);
            Send(d, bytes);
        }
        else if (r < m_rates.drop + m_rates.duplicate + m_rates.reorder && d.held.empty())
        {
            ++m_reordered;
            d.held = bytes;
            ++m_stalls;
            return;
        }
        else
        {
            Send(d, bytes);
        }
        if (!d.held.empty())
        {
            Send(d, d.held);
            d.held.clear();
        }
    }

    sockaddr_in m_far;
    sockaddr_in m_near{};
    T_Rates m_rates;
    std::mt19937 m_random;
    int m_front;
    int m_back;
    T_Direction m_toFar{m_back, {}, {}};
    T_Direction m_toNear{m_front, {}, {}};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    std::atomic<std::uint64_t> m_stalls{0}, m_passed{0}, m_dropped{0}, m_duplicated{0}, m_reordered{0};
    std::thread m_thread;
};
