#include "kov/net/Acceptor.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace KovLibrary
{

bool TAcceptor::PassedOver(int error)
{
    switch (error)
    {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

int TAcceptor::Accept(int listener, sockaddr* peer, socklen_t* size, T_Clock::time_point now)
{
    if (listener < 0 || Resting(now))
    {
        errno = EAGAIN;
        return -1;
    }
    const int handle = ::accept4(listener, peer, size, m_flags | SOCK_CLOEXEC);
    if (handle >= 0)
        return handle;
    const int error = errno;
    // Anything but an empty queue or a connection gone leaves the listener readable: out of
    // descriptors or memory, or a listener that broke.
    if (error != EAGAIN && error != EWOULDBLOCK && !PassedOver(error))
    {
        m_restEnd = now + rest;
        m_restError = error;
        ++m_rests;
    }
    errno = error;
    return -1;
}

short TAcceptor::Events(T_Clock::time_point now) const
{
    return Resting(now) ? 0 : POLLIN;
}

int TAcceptor::MillisecondsToWake(T_Clock::time_point now) const
{
    if (!Resting(now))
        return -1;
    // Rounded up: a poll that ends a little early would find the rest not over yet.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_restEnd - now);
    return static_cast<int>(std::max<std::int64_t>(1, left.count()));
}

int TAcceptor::PollTimeout(int timeout, T_Clock::time_point now) const
{
    const int wake = MillisecondsToWake(now);
    if (wake < 0)
        return timeout;
    return timeout < 0 ? wake : std::min(timeout, wake);
}

} // namespace KovLibrary
