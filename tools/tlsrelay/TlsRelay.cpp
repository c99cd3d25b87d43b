#include "tools/tlsrelay/TlsRelay.h"

#include "tools/common/LoopbackSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int pollMs = 10;
} // namespace

KovLibrary::TAdmission::T_Limits TTlsRelay::DefaultAdmission()
{
    KovLibrary::TAdmission::T_Limits limits;
    limits.logins = false;
    limits.links = 64;
    limits.strangers = 64;
    limits.perAddress = 16;
    limits.idleTimeoutMs = 600000;
    return limits;
}

struct TTlsRelay::T_Handshake
{
    int handle;
    SSL* ssl;
    std::chrono::steady_clock::time_point ends;
    short events{POLLIN};

    T_Handshake(int handle, SSL* ssl, std::chrono::steady_clock::time_point ends)
        : handle(handle), ssl(ssl), ends(ends)
    {
    }
    // Ends it; nothing once its connection has gone to a thread of its own.
    void Drop()
    {
        if (ssl)
            SSL_free(ssl);
        if (handle >= 0)
            ::close(handle);
        ssl = nullptr;
        handle = -1;
    }
};

TTlsRelay::TTlsRelay(const std::string& certFile, const std::string& keyFile, const std::string& targetHost,
                     std::uint16_t targetPort, std::uint16_t port, std::chrono::milliseconds handshakeTimeout,
                     const KovLibrary::TAdmission::T_Limits& admission)
    : m_targetHost(targetHost), m_targetPort(targetPort), m_handshakeTimeout(handshakeTimeout),
      m_admission(admission, 2)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context || SSL_CTX_use_certificate_chain_file(m_context, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    std::uint16_t bound = 0;
    m_listener = ToolSockets::ListenLoopback(port, bound);
    if (m_listener < 0)
        return;
    // Taken a number at a time (TAcceptor::AcceptSome), until none waits.
    ::fcntl(m_listener, F_SETFL, ::fcntl(m_listener, F_GETFL) | O_NONBLOCK);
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
        {
            std::lock_guard guard(m_lock);
            m_admission.Closed(reinterpret_cast<KovLibrary::TAdmission::T_Link>(&*it));
        }
        it = m_connections.erase(it);
    }
    return m_connections.size();
}

void TTlsRelay::CloseIdle()
{
    std::lock_guard guard(m_lock);
    for (const KovLibrary::TAdmission::T_Link link : m_admission.Overdue(KovLibrary::TAdmission::Now()))
        reinterpret_cast<T_Connection*>(link)->closing = true;
}

void TTlsRelay::Accept()
{
    // A handshake's write to a client that has gone must not end the relay.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::list<T_Handshake> handshakes;
    std::vector<pollfd> fds;
    while (!m_stop)
    {
        // The listener is always heard: past the caps a newcomer takes the place of the
        // connection quiet longest.
        Reap();
        CloseIdle();
        fds.assign(1, {m_listener, m_acceptor.Events(), 0});
        for (const T_Handshake& handshake : handshakes)
            fds.push_back({handshake.handle, handshake.events, 0});
        if (::poll(fds.data(), fds.size(), m_acceptor.PollTimeout(pollMs)) < 0)
            continue;
        const auto now = std::chrono::steady_clock::now();
        std::size_t i = 1;
        for (auto it = handshakes.begin(); it != handshakes.end(); ++i)
        {
            // A peer that trickles its handshake is dropped at the time-out all the same.
            if (now < it->ends && (!fds[i].revents || Shake(*it)))
            {
                ++it;
                continue;
            }
            it->Drop();
            it = handshakes.erase(it);
        }
        if (fds[0].revents & POLLIN)
            Take(handshakes);
    }
    for (T_Handshake& handshake : handshakes)
        handshake.Drop();
}

void TTlsRelay::Take(std::list<T_Handshake>& handshakes)
{
    m_acceptor.AcceptSome(m_listener,
                          [&](int handle)
                          {
                              if (handshakes.size() >= maxHandshakes)
                              {
                                  handshakes.front().Drop();
                                  handshakes.pop_front();
                              }
                              SSL* ssl = SSL_new(m_context);
                              if (!ssl)
                              {
                                  ::close(handle);
                                  return;
                              }
                              SSL_set_fd(ssl, handle);
                              T_Handshake& handshake = handshakes.emplace_back(
                                  handle, ssl, std::chrono::steady_clock::now() + m_handshakeTimeout);
                              if (!Shake(handshake))
                              {
                                  handshake.Drop();
                                  handshakes.pop_back();
                              }
                          });
}

bool TTlsRelay::Shake(T_Handshake& handshake)
{
    const int result = SSL_accept(handshake.ssl);
    if (result == 1)
    {
        // The connection's thread reads and writes as it always has: blocking.
        ::fcntl(handshake.handle, F_SETFL, ::fcntl(handshake.handle, F_GETFL) & ~O_NONBLOCK);
        SSL* ssl = handshake.ssl;
        const int handle = handshake.handle;
        T_Connection& connection = m_connections.emplace_back();
        KovLibrary::TAdmission::T_Verdict verdict;
        {
            std::lock_guard guard(m_lock);
            verdict =
                m_admission.Admit(reinterpret_cast<KovLibrary::TAdmission::T_Link>(&connection),
                                  KovLibrary::TAdmission::PeerOf(handle), KovLibrary::TAdmission::Now());
        }
        if (verdict.evicted)
        {
            // Its descriptors go before the newcomer's come: under a reconnect loop the links
            // ending would otherwise pile up beyond the cap.
            auto* evicted = reinterpret_cast<T_Connection*>(verdict.evicted);
            evicted->closing = true;
            {
                std::lock_guard shut(evicted->lock);
                if (evicted->handle >= 0)
                    ::shutdown(evicted->handle, SHUT_RDWR);
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!evicted->ended && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!verdict.admitted)
        {
            m_connections.pop_back();
            return false;
        }
        handshake.ssl = nullptr;
        handshake.handle = -1;
        connection.handle = handle;
        connection.thread = std::thread(
            [this, ssl, handle, &connection]
            {
                Carry(ssl, handle, connection);
                connection.ended = true;
            });
        return false;
    }
    switch (SSL_get_error(handshake.ssl, result))
    {
    case SSL_ERROR_WANT_READ:
        handshake.events = POLLIN;
        return true;
    case SSL_ERROR_WANT_WRITE:
        handshake.events = POLLOUT;
        return true;
    default:
        return false;
    }
}

void TTlsRelay::Carry(SSL* ssl, int handle, T_Connection& connection)
{
    // A TLS write to a client that has gone must not end the relay: the signal is held back
    // on this thread and goes with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int target = ToolSockets::ConnectIpv4(m_targetHost, m_targetPort);
    if (target >= 0)
        ++m_relayed;
    bool open = target >= 0;
    char bytes[16384];
    const auto link = reinterpret_cast<KovLibrary::TAdmission::T_Link>(&connection);
    while (open && !m_stop && !connection.closing)
    {
        pollfd fds[2] = {{handle, POLLIN, 0}, {target, POLLIN, 0}};
        if (SSL_pending(ssl) == 0 && ::poll(fds, 2, pollMs) <= 0)
            continue;
        {
            std::lock_guard guard(m_lock);
            m_admission.Heard(link, KovLibrary::TAdmission::Now());
        }
        if (SSL_pending(ssl) > 0 || fds[0].revents)
        {
            const int n = SSL_read(ssl, bytes, sizeof bytes);
            open = n > 0 && ToolSockets::SendAll(target, bytes, static_cast<std::size_t>(n));
            if (open)
            {
                // Bytes carried: a client of the target's, whose address goes last when full.
                std::lock_guard guard(m_lock);
                m_admission.Served(link, KovLibrary::TAdmission::Now());
            }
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
    {
        std::lock_guard shut(connection.lock);
        connection.handle = -1;
    }
    ::close(handle);
}
