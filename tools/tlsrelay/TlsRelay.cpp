#include "tools/tlsrelay/TlsRelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int pollMs = 10;

int ConnectTarget(const std::string& host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return -1;
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle >= 0 && ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}

bool SendAll(int handle, const char* data, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t n = ::send(handle, data, length, MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR)
            return false;
        if (n > 0)
        {
            data += n;
            length -= static_cast<std::size_t>(n);
        }
    }
    return true;
}
} // namespace

TTlsRelay::TTlsRelay(const std::string& certFile, const std::string& keyFile, const std::string& targetHost,
                     std::uint16_t targetPort, std::uint16_t port)
    : m_targetHost(targetHost), m_targetPort(targetPort)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context || SSL_CTX_use_certificate_chain_file(m_context, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0)
        return;
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

TTlsRelay::~TTlsRelay()
{
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& connection : m_connections)
        connection.join();
    if (m_listener >= 0)
        ::close(m_listener);
    SSL_CTX_free(m_context);
}

void TTlsRelay::Accept()
{
    while (!m_stop)
    {
        pollfd fd{m_listener, POLLIN, 0};
        if (::poll(&fd, 1, pollMs) <= 0)
            continue;
        const int handle = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (handle < 0)
            continue;
        std::lock_guard guard(m_lock);
        m_connections.emplace_back([this, handle] { Carry(handle); });
    }
}

void TTlsRelay::Carry(int handle)
{
    // A TLS write to a client that has gone must not end the relay: the signal is held back
    // on this thread and goes with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* ssl = SSL_new(m_context);
    SSL_set_fd(ssl, handle);
    const int target = SSL_accept(ssl) == 1 ? ConnectTarget(m_targetHost, m_targetPort) : -1;
    if (target >= 0)
        ++m_relayed;
    bool open = target >= 0;
    char bytes[16384];
    while (open && !m_stop)
    {
        pollfd fds[2] = {{handle, POLLIN, 0}, {target, POLLIN, 0}};
        if (SSL_pending(ssl) == 0 && ::poll(fds, 2, pollMs) <= 0)
            continue;
        if (SSL_pending(ssl) > 0 || fds[0].revents)
        {
            const int n = SSL_read(ssl, bytes, sizeof bytes);
            open = n > 0 && SendAll(target, bytes, static_cast<std::size_t>(n));
        }
        if (open && fds[1].revents)
        {
            const ssize_t n = ::recv(target, bytes, sizeof bytes, 0);
            open = n > 0 && SSL_write(ssl, bytes, static_cast<int>(n)) == n;
        }
    }
    if (target >= 0)
        ::close(target);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(handle);
}
