#include "tools/tlsrelay/TlsRelay.h"

#include "tools/common/LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int pollMs = 10;
constexpr std::size_t pieceBytes = 16384;

// Bytes read from one side that the other has not taken yet, held to that side's send budget.
class TCarried
{
public:
    explicit TCarried(const T_RelaySendLimits& limits)
    {
        m_budget.SetMark(limits.mark);
        m_budget.SetTimeout(limits.timeoutMs);
    }
    std::size_t Queued() const { return m_bytes.size() - m_at; }
    const char* Data() const { return m_bytes.data() + m_at; }
    // The side they come from is not read meanwhile.
    bool Full() const { return m_budget.Spent(Queued()); }
    // Waiting, and none taken for the time-out.
    bool Stalled() const { return m_budget.MillisecondsToStall(Queued()) == 0; }
    void Add(const char* bytes, std::size_t count)
    {
        if (Queued() == 0)
            m_budget.Progress();
        m_bytes.append(bytes, count);
    }
    void Took(std::size_t count)
    {
        m_budget.Progress();
        m_at += count;
        if (m_at == m_bytes.size())
        {
            m_bytes.clear();
            m_at = 0;
        }
        else if (m_at >= pieceBytes)
        {
            m_bytes.erase(0, m_at);
            m_at = 0;
        }
    }

private:
    KovLibrary::TSendBudget m_budget;
    std::string m_bytes;
    std::size_t m_at{0};
};

void NonBlocking(int handle)
{
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
}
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
                     const KovLibrary::TAdmission::T_Limits& admission, const T_RelaySendLimits& send)
    : m_targetHost(targetHost), m_targetPort(targetPort), m_handshakeTimeout(handshakeTimeout), m_send(send),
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
    {
        ++m_relayed;
        // Neither side's write may hold up the other side or the end of the relay.
        NonBlocking(target);
    }
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    TCarried toTarget(m_send);
    TCarried toClient(m_send);
    // A side that has ended is read no more; what it sent still goes to the other.
    bool clientEnded = target < 0;
    bool targetEnded = target < 0;
    // TLS may need the other direction of the socket to go on with a read or a write.
    bool readWantsWrite = false;
    bool writeWantsRead = false;
    bool open = target >= 0;
    char bytes[pieceBytes];
    const auto link = reinterpret_cast<KovLibrary::TAdmission::T_Link>(&connection);
    while (open && !m_stop && !connection.closing)
    {
        // Past the mark of bytes waiting for one side, the other is not read: its window then
        // holds it back.
        const bool readClient = !clientEnded && !toTarget.Full();
        const bool readTarget = !targetEnded && !toClient.Full();
        const short clientEvents =
            static_cast<short>((readClient || writeWantsRead ? POLLIN : 0) |
                               (toClient.Queued() > 0 || readWantsWrite ? POLLOUT : 0));
        const short targetEvents =
            static_cast<short>((readTarget ? POLLIN : 0) | (toTarget.Queued() > 0 ? POLLOUT : 0));
        pollfd fds[2] = {{clientEvents ? handle : -1, clientEvents, 0},
                         {targetEvents ? target : -1, targetEvents, 0}};
        const bool buffered = readClient && SSL_pending(ssl) > 0;
        const int ready = ::poll(fds, 2, buffered ? 0 : pollMs);
        if (toClient.Stalled() || toTarget.Stalled())
            break;
        if (ready <= 0 && !buffered)
            continue;
        {
            std::lock_guard guard(m_lock);
            m_admission.Heard(link, KovLibrary::TAdmission::Now());
        }
        if (buffered || (readClient && (fds[0].revents & ~POLLOUT)) ||
            (readWantsWrite && (fds[0].revents & POLLOUT)))
        {
            readWantsWrite = false;
            const int n = SSL_read(ssl, bytes, sizeof bytes);
            if (n > 0)
                toTarget.Add(bytes, static_cast<std::size_t>(n));
            else if (const int error = SSL_get_error(ssl, n); error == SSL_ERROR_WANT_WRITE)
                readWantsWrite = true;
            else if (error != SSL_ERROR_WANT_READ)
                clientEnded = true;
        }
        if (readTarget && (fds[1].revents & ~POLLOUT))
        {
            const ssize_t n = ::recv(target, bytes, sizeof bytes, 0);
            if (n > 0)
                toClient.Add(bytes, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                targetEnded = true;
        }
        if (toTarget.Queued() > 0)
        {
            const ssize_t n = ::send(target, toTarget.Data(), toTarget.Queued(), MSG_NOSIGNAL);
            if (n > 0)
            {
                toTarget.Took(static_cast<std::size_t>(n));
                // Bytes carried: a client of the target's, whose address goes last when full.
                std::lock_guard guard(m_lock);
                m_admission.Served(link, KovLibrary::TAdmission::Now());
            }
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                open = false;
        }
        if (open && toClient.Queued() > 0)
        {
            writeWantsRead = false;
            const int n =
                SSL_write(ssl, toClient.Data(), static_cast<int>(std::min(toClient.Queued(), pieceBytes)));
            if (n > 0)
                toClient.Took(static_cast<std::size_t>(n));
            else if (const int error = SSL_get_error(ssl, n); error == SSL_ERROR_WANT_READ)
                writeWantsRead = true;
            else if (error != SSL_ERROR_WANT_WRITE)
                open = false;
        }
        // When either side has ended and what it sent has gone, the other is ended too.
        if ((clientEnded && toTarget.Queued() == 0) || (targetEnded && toClient.Queued() == 0))
            open = false;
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
