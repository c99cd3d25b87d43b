/*
 * Keeps one TLS 1.2 client connection over a non-blocking IPv4 socket. Connect looks the host up,
 * connects and shakes hands, all against a single deadline; after that a reader polls for input
 * into m_input, while writes go out on the caller's thread or through a queue served by a writer
 * thread. m_lock guards the OpenSSL session and the shared state, and is released while a reader
 * or writer polls. m_ended marks a session that is over but not yet freed, and m_closes numbers
 * the connections so that a write meant for an old one does not reach its successor.
 */
#include "winvyn/link/TlsClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{
// Also the most that one SSL_write is given, so the lock is released or the state checked again
// between chunks.
constexpr std::size_t readChunk = 16384;
// How long a write that waits to read sleeps before it tries again.
constexpr std::chrono::milliseconds readSlice{100};

std::string OpenSslError()
{
    // Takes the oldest error of this thread's OpenSSL queue and empties the rest, because
    // leftovers would mislead a later SSL_get_error. An empty queue is reported as a closed
    // connection.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "connection closed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// OpenSSL writes with plain send(): a write to a connection that the peer has closed must
// not end the program. SIGPIPE is held back on this thread while the guard lives, and one
// that it caused is taken away again.
class TNoSigPipe
{
public:
    TNoSigPipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Remembers a SIGPIPE that was already waiting, so that the destructor leaves that one for
        // its owner.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~TNoSigPipe()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1)
        {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{0, 0};
            // The signal is consumed before the old mask returns; unblocking first would deliver
            // it. The zero time-out makes this a check without a wait.
            while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR)
            {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    TNoSigPipe(const TNoSigPipe&) = delete;
    TNoSigPipe& operator=(const TNoSigPipe&) = delete;

private:
    sigset_t m_old{};
    bool m_wasPending{false};
};

bool IsDottedAddress(const std::string& host)
{
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

using TClock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int MillisecondsLeft(TClock::time_point deadline)
{
    // Rounds up, so 0.4 ms left becomes 1 and poll does not return early in a busy loop. A passed
    // deadline is raised to 0, since a negative time-out would make poll wait forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// Waits until the handle is ready for the events or the deadline passes; false on the latter.
bool WaitReady(int handle, short events, TClock::time_point deadline)
{
    for (;;)
    {
        // Each round computes the time left anew, so repeated signals do not stretch the deadline.
        // Ready also covers an error or hang-up on the socket, which the caller's next socket or
        // OpenSSL call reports.
        pollfd fd{handle, events, 0};
        const int ready = ::poll(&fd, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool SystemResolve(const std::string& host, std::uint32_t& address, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); code != 0 || !found)
    {
        error = ::gai_strerror(code);
        return false;
    }
    // Takes the first result; the hints limit the list to IPv4, which is what makes the cast to
    // sockaddr_in valid.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

// One lookup, shared by the thread that waits for it and the thread that runs it: whichever
// leaves last frees it, so a lookup that outlives its deadline touches nothing of the client.
struct T_Lookup
{
    // Guards the fields below. They are filled in together, and done tells the waiting thread that
    // the others hold the result.
    std::mutex lock;
    std::condition_variable finished;
    bool done{false};
    bool found{false};
    std::uint32_t address{0};
    std::string error;
};

using TLookupCount = std::shared_ptr<std::atomic<std::size_t>>;

// The host's IPv4 address in network order, looked up before the deadline; false with the
// reason when there is none by then. A lookup that outlives the deadline keeps its thread
// until it answers: while the count of those under way is at its cap, none is started.
bool ResolveBefore(const TTlsClient::TResolver& resolver, const std::string& host,
                   TClock::time_point deadline, const TLookupCount& lookups, std::uint32_t& address,
                   std::string& error)
{
    in_addr dotted{};
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1)
    {
        address = dotted.s_addr;
        return true;
    }
    // Takes a place first and gives it back when the cap was already reached; a separate test and
    // increment would let two callers share the last place.
    if (lookups->fetch_add(1) >= TTlsClient::maxWaitingLookups)
    {
        lookups->fetch_sub(1);
        error = "cannot resolve " + host + ": " + std::to_string(TTlsClient::maxWaitingLookups) +
                " earlier lookups still wait for an answer";
        return false;
    }
    auto lookup = std::make_shared<T_Lookup>();
    try
    {
        // The captures are copies, so the detached thread needs neither the caller's stack nor the
        // client, even when it answers long after both are gone.
        std::thread(
            [lookup, lookups, resolver, host]
            {
                std::uint32_t found = 0;
                std::string reason;
                const bool ok = resolver(host, found, reason);
                {
                    std::lock_guard guard(lookup->lock);
                    lookup->found = ok;
                    lookup->address = found;
                    lookup->error = reason;
                    lookup->done = true;
                    lookup->finished.notify_all();
                }
                // The place is given back once the resolver has answered, also when nobody waits
                // for the result any more.
                lookups->fetch_sub(1);
            })
            .detach();
    }
    catch (const std::system_error& failure)
    {
        // No thread was started, so the lambda will not give the place back.
        lookups->fetch_sub(1);
        error = "cannot resolve " + host + ": " + failure.what();
        return false;
    }
    std::unique_lock guard(lookup->lock);
    // The predicate covers an answer that came before the wait began as well as a spurious
    // wake-up. On a time-out the lookup goes on by itself and keeps its place in the count.
    if (!lookup->finished.wait_until(guard, deadline, [&] { return lookup->done; }))
    {
        error = "cannot resolve " + host + ": no answer in time";
        return false;
    }
    if (!lookup->found)
    {
        error = "cannot resolve " + host + ": " + lookup->error;
        return false;
    }
    address = lookup->address;
    return true;
}

// A non-blocking TCP connection to the IPv4 address; -1 when none is made before the deadline.
int ConnectTcp(std::uint32_t address, std::uint16_t port, TClock::time_point deadline, std::string& error)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int result = handle < 0 ? errno : 0;
    if (handle >= 0 && ::connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
    {
        result = errno;
        // A connect that a signal interrupted goes on by itself, as one in progress does.
        if (result == EINPROGRESS || result == EINTR)
        {
            socklen_t length = sizeof result;
            // Writable means no more than that the attempt has ended. SO_ERROR then tells how: a
            // refused connection also makes poll return, and leaves ECONNREFUSED in result.
            result = WaitReady(handle, POLLOUT, deadline) ? 0 : ETIMEDOUT;
            if (result == 0 && ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
                result = errno;
        }
    }
    if (result != 0)
    {
        error = std::string("cannot connect: ") + std::strerror(result);
        if (handle >= 0)
            ::close(handle);
        return -1;
    }
    return handle;
}
} // namespace

// Owns the socket number. It is held by shared_ptr so that a thread polling without the lock keeps
// the number open; closed under it, the number could be given to another socket meanwhile.
struct TTlsClient::T_Handle
{
    explicit T_Handle(int number) : number(number) {}
    ~T_Handle() { ::close(number); }
    T_Handle(const T_Handle&) = delete;
    T_Handle& operator=(const T_Handle&) = delete;

    const int number;
};

TTlsClient::TTlsClient(const T_TlsSettings& settings)
    : m_settings(settings), m_port(settings.port), m_resolver(&SystemResolve)
{
}

void TTlsClient::SetResolver(TResolver resolver)
{
    // An empty resolver brings the system lookup back, so m_resolver can be called without a test.
    m_resolver = resolver ? std::move(resolver) : TResolver(&SystemResolve);
}

TTlsClient::~TTlsClient()
{
    {
        std::lock_guard guard(m_lock);
        // Set under the lock before Close wakes the writer. The join comes after the lock is
        // released, because the writer needs it to see the flag and leave.
        m_stopWriter = true;
        Close();
    }
    if (m_writer.joinable())
        m_writer.join();
}

int TTlsClient::Handle() const
{
    // Takes no lock itself; LocalAddress and PeerAddress call it with m_lock held.
    return m_handle ? m_handle->number : -1;
}

void TTlsClient::Status(E_TlsStatus status)
{
    // Connect and Disconnect report with the lock released, so a handler may call methods that
    // take it.
    if (m_onStatus)
        m_onStatus(this, status);
}

// The caller holds m_lock. The text outlives the Close and stays for LastError until the next
// Connect clears it.
bool TTlsClient::Fail(const std::string& what)
{
    m_error = what;
    Close();
    return false;
}

// The caller holds m_lock. It may be called with nothing open, and leaves the client ready for a
// new Connect.
void TTlsClient::Close()
{
    if (m_ssl)
    {
        const TNoSigPipe guard;
        // Sends the closing alert while the socket still works. OpenSSL forbids this call after a
        // fatal error or an unfinished handshake, which is why those paths set m_ended first.
        if (!m_ended)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_context)
    {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
    if (m_handle)
    {
        // A close alone does not wake a thread that polls the handle: the shutdown does.
        ::shutdown(m_handle->number, SHUT_RDWR);
        m_handle.reset();
    }
    m_ended = false;
    m_input.clear();
    // Takes off the queued bytes alone; a block the writer has in hand is taken off by the writer.
    // With 300 bytes queued and 100 in hand, 100 remain here until WriteQueued subtracts them.
    for (const T_Queued& queued : m_queued)
        m_unsent -= queued.bytes.size();
    m_queued.clear();
    // Makes the number held by writes under way stale, so they stop at their next check.
    ++m_closes;
    m_queueChanged.notify_all();
}

bool TTlsClient::Connect()
{
    // One deadline for all stages: with a time-out of 10000 ms, a lookup that took 4000 leaves
    // 6000 for the connection and the handshake together.
    const TClock::time_point deadline =
        TClock::now() + std::chrono::milliseconds(m_settings.connectTimeoutMs);
    {
        std::lock_guard guard(m_lock);
        Close();
        m_error.clear();
    }
    Status(TLS_STATUS_RESOLVING);
    std::uint32_t address = 0;
    std::string error;
    // Runs without the lock, so a slow name server does not hold up other calls on the client.
    if (!ResolveBefore(m_resolver, m_host, deadline, m_lookups, address, error))
    {
        std::lock_guard guard(m_lock);
        return Fail(error);
    }
    Status(TLS_STATUS_CONNECTING);
    {
        // The lock stays held through the handshake; calls from other threads that need it wait
        // until the connection stands or the attempt has failed.
        std::lock_guard guard(m_lock);
        const int handle = ConnectTcp(address, m_port, deadline, m_error);
        if (handle < 0)
            return Fail(m_error);
        // Owned from here on, so each failure below closes the socket through Fail.
        m_handle = std::make_shared<T_Handle>(handle);
        m_context = SSL_CTX_new(TLS_client_method());
        if (!m_context || !SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION) ||
            !SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION))
            return Fail(OpenSslError());
        if (SSL_CTX_load_verify_locations(m_context, m_settings.rootCertFile.c_str(), nullptr) != 1)
            return Fail("cannot read the root certificate " + m_settings.rootCertFile);
        // With this mode a client handshake fails when the server's certificate does not lead to
        // the root loaded above.
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        m_ssl = SSL_new(m_context);
        // SSL_set_fd leaves the socket's ownership alone: SSL_free does not close it, T_Handle
        // does.
        if (!m_ssl || SSL_set_fd(m_ssl, handle) != 1)
            return Fail(OpenSslError());
        // The server name extension carries host names, not addresses, and a certificate lists
        // addresses apart from names, so the two kinds part ways here and in the check below.
        const bool dotted = IsDottedAddress(m_host);
        if (!dotted)
            SSL_set_tlsext_host_name(m_ssl, m_host.c_str());
        if (m_settings.checkHostName)
        {
            const bool set = dotted
                                 ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), m_host.c_str()) == 1
                                 : SSL_set1_host(m_ssl, m_host.c_str()) == 1;
            if (!set)
                return Fail("cannot check the host name " + m_host);
        }
        // The socket is non-blocking from the start: the handshake waits for the peer only
        // until the deadline, and the reader, which polls, never waits for a record's
        // missing part.
        const TNoSigPipe noSignal;
        for (;;)
        {
            const int result = SSL_connect(m_ssl);
            if (result == 1)
                break;
            const int error = SSL_get_error(m_ssl, result);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            {
                // OpenSSL says which direction it needs; SSL_connect then continues the same
                // handshake where it stopped.
                if (WaitReady(handle, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
                    continue;
                m_ended = true;
                return Fail("cannot connect: no TLS answer within " +
                            std::to_string(m_settings.connectTimeoutMs) + " ms");
            }
            // Read before Fail frees the session. A refused certificate gives its own reason
            // instead of the general handshake error.
            const long verified = SSL_get_verify_result(m_ssl);
            m_ended = true;
            return Fail(verified != X509_V_OK
                            ? std::string("certificate refused: ") + X509_verify_cert_error_string(verified)
                            : OpenSslError());
        }
    }
    Status(TLS_STATUS_CONNECTED);
    return true;
}

void TTlsClient::Disconnect()
{
    {
        std::lock_guard guard(m_lock);
        // Without a socket there is nothing to end, and no status is reported.
        if (!m_handle)
            return;
    }
    Status(TLS_STATUS_DISCONNECTING);
    {
        std::lock_guard guard(m_lock);
        Close();
    }
    Status(TLS_STATUS_DISCONNECTED);
}

bool TTlsClient::Connected()
{
    std::lock_guard guard(m_lock);
    return m_ssl && !m_ended;
}

std::string TTlsClient::LastError()
{
    std::lock_guard guard(m_lock);
    return m_error;
}

bool TTlsClient::Write(const unsigned char* data, std::size_t length)
{
    std::uint64_t connection = 0;
    {
        std::lock_guard guard(m_lock);
        // Binds the whole write to the present connection: if it is replaced halfway, the rest
        // fails instead of going out on the new one.
        connection = m_closes;
    }
    return WriteOn(connection, data, length);
}

bool TTlsClient::Send(const unsigned char* data, std::size_t length)
{
    std::lock_guard guard(m_lock);
    // True from this method means queued, not sent. A later failure shows in Connected and
    // LastError.
    if (!m_ssl || m_ended)
        return false;
    if (length == 0)
        return true;
    // The writer starts with the first block sent and serves later connections too, until the
    // destructor stops it.
    if (!m_writer.joinable())
    {
        try
        {
            m_writer = std::thread([this] { WriteQueued(); });
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }
    m_queued.push_back({std::vector<unsigned char>(data, data + length), m_closes});
    m_unsent += length;
    m_queueChanged.notify_all();
    return true;
}

std::size_t TTlsClient::Unsent()
{
    std::lock_guard guard(m_lock);
    return m_unsent;
}

void TTlsClient::WriteQueued()
{
    std::unique_lock guard(m_lock);
    for (;;)
    {
        m_queueChanged.wait(guard, [this] { return m_stopWriter || !m_queued.empty(); });
        if (m_stopWriter)
            return;
        const T_Queued next = std::move(m_queued.front());
        m_queued.pop_front();
        // WriteOn takes the lock itself. Its result is not needed here: it has recorded a failure
        // of the current connection, and a block for an older one is simply dropped.
        guard.unlock();
        WriteOn(next.connection, next.bytes.data(), next.bytes.size());
        guard.lock();
        // The block counts as unsent until now, so Unsent does not reach 0 while its last bytes
        // are still being written.
        m_unsent -= next.bytes.size();
    }
}

bool TTlsClient::WriteOn(std::uint64_t connection, const unsigned char* data, std::size_t length)
{
    const auto patience = std::chrono::milliseconds(m_settings.writeTimeoutMs);
    TClock::time_point deadline = TClock::now() + patience;
    const TNoSigPipe noSignal;
    while (length > 0)
    {
        std::shared_ptr<T_Handle> handle;
        short events = 0;
        {
            std::lock_guard guard(m_lock);
            // Checked again each round, since the lock was free during the wait and the connection
            // may have ended or been replaced.
            if (!m_ssl || m_ended || m_closes != connection)
                return false;
            // OpenSSL wants an unfinished write repeated with the same bytes, so data and length
            // move on only after success. A block of 40000 bytes goes as 16384, 16384 and 7232.
            const int n = SSL_write(m_ssl, data, static_cast<int>(std::min<std::size_t>(length, readChunk)));
            if (n > 0)
            {
                data += n;
                length -= static_cast<std::size_t>(n);
                // A slow peer that still takes bytes is no failed link.
                deadline = TClock::now() + patience;
                continue;
            }
            const int error = SSL_get_error(m_ssl, n);
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
            {
                m_error = OpenSslError();
                m_ended = true;
                return false;
            }
            // This copy keeps the socket number open while it is polled without the lock.
            handle = m_handle;
            events = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
        }
        // Waits without the lock: a peer that writes until its own writes are read takes ours
        // only once the reader has read its. A write that waits to read (a renegotiation) may
        // see the reader take those bytes, so nothing would wake it: it looks again each slice.
        // A disconnect wakes it, and it finds its connection gone.
        const bool sliced = events == POLLIN;
        const TClock::time_point until = sliced ? std::min(deadline, TClock::now() + readSlice) : deadline;
        // A slice that runs out leads to another try; the write fails once the full time has
        // passed without progress.
        if (!WaitReady(handle->number, events, until) && (!sliced || TClock::now() >= deadline))
        {
            std::lock_guard guard(m_lock);
            // Blames the connection this write belonged to and not one made since. The session is
            // marked as ended but not freed, so input already read can still be fetched.
            if (m_ssl && !m_ended && m_closes == connection)
            {
                m_error = "the peer took nothing for " + std::to_string(m_settings.writeTimeoutMs) + " ms";
                m_ended = true;
            }
            return false;
        }
    }
    return true;
}

bool TTlsClient::CheckForDisconnect()
{
    std::lock_guard guard(m_lock);
    // True while the connection stands and false once it has ended, which the reader thread takes
    // as its sign to stop.
    return m_ssl && !m_ended;
}

// Returns the count of all bytes waiting in m_input, including those left from earlier calls, not
// just the newly read ones.
std::size_t TTlsClient::CheckForDataOnSource(int milliseconds)
{
    std::shared_ptr<T_Handle> handle;
    {
        std::lock_guard guard(m_lock);
        if (!m_ssl || m_ended)
            return m_input.size();
        // Bytes that OpenSSL has already deciphered do not make the socket readable, so a poll
        // could wait in vain; the handle stays null and the read follows at once.
        if (SSL_pending(m_ssl) == 0)
            handle = m_handle;
    }
    if (handle)
    {
        pollfd fd{handle->number, POLLIN, 0};
        // A time-out and an interrupted poll end alike: the caller gets the present count and
        // comes back on its next pass.
        if (::poll(&fd, 1, milliseconds) <= 0)
        {
            std::lock_guard guard(m_lock);
            return m_input.size();
        }
    }
    std::lock_guard guard(m_lock);
    const TNoSigPipe noSignal;
    unsigned char bytes[readChunk];
    // Tested anew because the session may have been closed during the poll. Reads until OpenSSL
    // wants more from the socket, so no deciphered rest stays behind.
    while (m_ssl && !m_ended)
    {
        const int n = SSL_read(m_ssl, bytes, sizeof bytes);
        if (n > 0)
        {
            m_input.insert(m_input.end(), bytes, bytes + n);
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            break;
        m_error = error == SSL_ERROR_ZERO_RETURN ? std::string("closed by the peer") : OpenSslError();
        // What was read before the end stays in m_input until it is fetched or Close clears it.
        m_ended = true;
    }
    return m_input.size();
}

std::vector<unsigned char> TTlsClient::ReadInputBuffer()
{
    std::lock_guard guard(m_lock);
    std::vector<unsigned char> bytes;
    // Hands the bytes over and empties the buffer in one step under the lock, so none is returned
    // twice.
    bytes.swap(m_input);
    return bytes;
}

namespace
{
// The dotted IPv4 address that the call names for the handle; empty when it fails.
std::string SocketAddress(int handle, int (*name)(int, sockaddr*, socklen_t*))
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Without a socket the handle is -1 and the result is empty, so the address methods may be
    // called when not connected.
    if (handle < 0 || name(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}
} // namespace

std::string TTlsClient::LocalAddress()
{
    std::lock_guard guard(m_lock);
    return SocketAddress(Handle(), &::getsockname);
}

std::string TTlsClient::PeerAddress()
{
    std::lock_guard guard(m_lock);
    return SocketAddress(Handle(), &::getpeername);
}
