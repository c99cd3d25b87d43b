#pragma once
// Plain blocking sockets of the simulated peers.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace ToolSockets
{
// A listening socket on the loopback port (0: a free one, given back in bound); -1 when the
// port cannot be had. Its queue is the system's longest, so that a burst of connections is
// not held back by dropped handshakes.
inline int ListenLoopback(std::uint16_t port, std::uint16_t& bound)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle, SOMAXCONN) != 0)
    {
        ::close(handle);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.sin_port);
    return handle;
}

// A connection to the dotted IPv4 address and port; -1 when it cannot be made.
inline int ConnectIpv4(const std::string& host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (port == 0 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return -1;
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle >= 0 && ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}

// Sends every byte; false when the connection has gone.
inline bool SendAll(int handle, const void* data, std::size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0)
    {
        const ssize_t n = ::send(handle, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace ToolSockets
