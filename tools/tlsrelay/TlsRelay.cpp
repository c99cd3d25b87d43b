#include "tools/tlsrelay/TlsRelay.h"

#include "tools/common/LoopbackSockets.h"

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
} // namespace

TTlsRelay::TTlsRelay(const std::string& certFile, const std::string& keyFile, const std::string& targetHost,
                     std::uint16_t targetPort, std::uint16_t port)
    : m_targetHost(targetHost), m_targetPort(targetPort)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context || SSL_CTX_use_certificate_chain_file(m_context, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    std::uint16_t bound = 0;
    m_listener = ToolSockets::ListenLoopback(port, bound);
    if (m_listener < 0)
        return;
    m_port = bound;
    m_accepting = std::thread([this] { Accept(); });
}

TTlsRelay::~TTlsRelay()
{
    m_stop = true;
    if (m_accepting.joinable())
        m_accepting.join();
    for (T_Connection& connection : m_connections)
        connection.thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    SSL_CTX_free(m_context);
}

std::size_t TTlsRelay::Reap()
{
    for (auto it = m_connections.begin(); it != m_connections.end();)
    {
        if (!it->ended)
        {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_connections.erase(it);
    }
    return m_connections.size();
}

void TTlsRelay::Accept()
{
    while (!m_stop)
    {
        // At the most connections the listener waits; one a pass, as the listener blocks.
        const bool full = Reap() >= maxConnections;
        pollfd fd{m_listener, full ? short{0} : m_acceptor.Events(), 0};
        if (::poll(&fd, 1, m_acceptor.PollTimeout(pollMs)) <= 0 || !(fd.revents & POLLIN))
            continue;
        const int handle = m_acceptor.Accept(m_listener);
        if (handle < 0)
            continue;
        T_Connection& connection = m_connections.emplace_back();
        connection.thread = std::thread(
            [this, handle, &connection]
            {
                Carry(handle);
                connection.ended = true;
            });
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
    const int target = SSL_accept(ssl) == 1 ? ToolSockets::ConnectIpv4(m_targetHost, m_targetPort) : -1;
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
            open = n > 0 && ToolSockets::SendAll(target, bytes, static_cast<std::size_t>(n));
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
