#pragma once

#include <chrono>
#include <cstdint>
#include <sys/socket.h>

namespace KovLibrary
{

// How every server of ours takes connections from its listening socket. A pass takes a bounded
// number, so that a connect loop cannot keep the server from the links it has. When the system
// is out of descriptors or memory (or the listener broke) the listener stays readable and
// polling it would only spin: the acceptor then rests for a moment, in which it accepts nothing
// and the listener is not polled for input. Not locked: one thread uses it (or its owner's lock covers it).
class TAcceptor final
{
public:
    using T_Clock = std::chrono::steady_clock;
    // Connections one pass takes at most.
    static constexpr std::uint32_t perPass = 64;
    static constexpr std::chrono::milliseconds rest{100};

    // flags: those of accept4 besides SOCK_CLOEXEC, which every handle gets.
    explicit TAcceptor(int flags = SOCK_NONBLOCK) : m_flags(flags) {}

    // One connection's handle, owned by the caller, from one call of accept4 (a listener that
    // blocks is asked once a readiness); -1 when none is waiting (EAGAIN), while resting
    // (EAGAIN), for a connection that went while it waited (PassedOver), or when the system
    // refused it (errno tells, and a rest begins).
    int Accept(int listener, sockaddr* peer = nullptr, socklen_t* size = nullptr,
               T_Clock::time_point now = T_Clock::now());
    // Up to limit tries of a listener that does not block, each handle handed to take(int);
    // the count taken.
    template <typename F>
    std::uint32_t AcceptSome(int listener, F&& take, std::uint32_t limit = perPass,
                             T_Clock::time_point now = T_Clock::now())
    {
        std::uint32_t taken = 0;
        for (std::uint32_t tries = 0; tries < limit; ++tries)
        {
            const int handle = Accept(listener, nullptr, nullptr, now);
            if (handle >= 0)
            {
                take(handle);
                ++taken;
            }
            else if (!PassedOver(errno))
                break;
        }
        return taken;
    }
    // Whether the error of accept4 is that of one connection that went while it waited (reset,
    // or a network error it met): the next one may be taken.
    static bool PassedOver(int error);

    bool Resting(T_Clock::time_point now = T_Clock::now()) const { return now < m_restEnd; }
    // What to poll the listener for: POLLIN, or 0 while resting.
    short Events(T_Clock::time_point now = T_Clock::now()) const;
    // The longest a poll may wait for the rest to end; -1 when not resting.
    int MillisecondsToWake(T_Clock::time_point now = T_Clock::now()) const;
    // The shorter of a poll's own time-out (-1: none) and MillisecondsToWake.
    int PollTimeout(int timeout, T_Clock::time_point now = T_Clock::now()) const;
    // Rests begun so far.
    std::uint64_t Rests() const { return m_rests; }
    // The error that began the last rest; 0 before any.
    int RestError() const { return m_restError; }

private:
    int m_flags;
    T_Clock::time_point m_restEnd{};
    std::uint64_t m_rests{0};
    int m_restError{0};
};

} // namespace KovLibrary
