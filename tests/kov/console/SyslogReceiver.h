#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// A syslog server on a free loopback port.
class TSyslogReceiver
{
public:
    TSyslogReceiver()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        timeval wait{2, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~TSyslogReceiver() { ::close(m_socket); }
    // The next datagram, or "<none>" after two seconds.
    std::string Next(int flags = 0)
    {
        char data[2048];
        const ssize_t n = ::recv(m_socket, data, sizeof data, flags);
        return n < 0 ? "<none>" : std::string(data, static_cast<std::size_t>(n));
    }

    int Handle() const { return m_socket; }

    std::uint16_t port{0};

private:
    int m_socket{-1};
};
