#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

// Settings of the TLS route.
struct T_TlsSettings
{
    // The root certificate that the panel's chain must lead to (PEM); the program sets it to
    // the file of this name in its folder.
    std::string rootCertFile{"winvyn_applet_public.pem"};
    // The panel's certificate must also name the address it was reached at (DNS name, or IP
    // address for a dotted host). Off by default: a relay's certificate may not name each
    // address it is reached at.
    bool checkHostName{false};
    std::uint16_t port{20000};
    // How long the name lookup, the TCP connection and the handshake together may take before
    // Connect gives up: a host that accepts and never answers must not hold the thread that
    // connects.
    std::uint32_t connectTimeoutMs{5000};
    // How long a write may wait for the peer to take more before the link counts as failed: a
    // peer that stops reading must not hold the writer (and the window behind it) for ever.
    std::uint32_t writeTimeoutMs{10000};
};

// The connection states that the client reports, numbered as the program's status handler
// knows them.
enum E_TlsStatus : std::uint8_t
{
    TLS_STATUS_RESOLVING = 0,
    TLS_STATUS_CONNECTING = 1,
    TLS_STATUS_CONNECTED = 2,
    TLS_STATUS_DISCONNECTING = 3,
    TLS_STATUS_DISCONNECTED = 4,
};

// The TCP client of the TLS route: TLS 1.2 only, the server's chain verified against the root
// certificate file. The main window owns it; the link client connects, writes and disconnects
// it, and the TLS reader reads it.
//
// Connect blocks the calling thread through the TCP connection and the handshake, at most for
// the settings' connect time-out, and reports TLS_STATUS_CONNECTED on that thread when both
// succeed. Disconnect reports
// TLS_STATUS_DISCONNECTING before it closes anything, so that a reader can be stopped first.
// Write may be called from any thread, also while the reader reads: the TLS session is locked
// for each step, never while a write waits for the peer, so the reader goes on reading then.
// Disconnect, from any thread, ends a write that waits for the peer at once. Send hands the
// bytes to the client's writer thread instead, so that the caller never waits for the peer.
class TTlsClient
{
public:
    // Name lookups that have not answered (their connects gave up) and still hold a thread
    // each; a connect that would start one more fails at once.
    static constexpr std::size_t maxWaitingLookups = 2;

    using TStatusHandler = std::function<void(TTlsClient* sender, E_TlsStatus status)>;
    // Looks the host up: its IPv4 address in network order, or false with the reason. It runs
    // on a thread of its own that may outlive the client, so it must own what it uses.
    using TResolver =
        std::function<bool(const std::string& host, std::uint32_t& address, std::string& error)>;

    explicit TTlsClient(const T_TlsSettings& settings = {});
    // Closes the connection without reports.
    ~TTlsClient();
    TTlsClient(const TTlsClient&) = delete;
    TTlsClient& operator=(const TTlsClient&) = delete;

    void SetHost(const std::string& host) { m_host = host; }
    const std::string& Host() const { return m_host; }
    void SetPort(std::uint16_t port) { m_port = port; }
    std::uint16_t Port() const { return m_port; }
    T_TlsSettings& Settings() { return m_settings; }
    // Called on the thread that connects or disconnects.
    void SetOnStatus(TStatusHandler handler) { m_onStatus = std::move(handler); }
    // The system's lookup by default; a dotted host is never looked up.
    void SetResolver(TResolver resolver);

    // False when the host cannot be reached, the handshake fails, either outlasts the connect
    // time-out or the certificate is refused (LastError says why); nothing stays open then.
    bool Connect();
    void Disconnect();
    bool Connected();
    // Writes every byte; false when the connection is gone, or when the peer took nothing for
    // the write time-out, which ends the connection as a failure the reader reports.
    bool Write(const unsigned char* data, std::size_t length);
    // Queues a copy of the bytes for the writer thread, which writes them in order as Write
    // does; never waits. False, nothing queued, without a connection. What is still queued
    // when the connection ends is dropped.
    bool Send(const unsigned char* data, std::size_t length);
    // Bytes handed to Send and neither written nor dropped yet.
    std::size_t Unsent();
    // Lookups of this client that are still under way.
    std::size_t WaitingLookups() const { return m_lookups->load(); }
    std::string LastError();

    // Reader side. False once the connection has ended (the peer closed it, or it failed).
    bool CheckForDisconnect();
    // Waits up to the time for bytes from the connection and moves what arrived into the
    // input buffer; the number of bytes the input buffer holds.
    std::size_t CheckForDataOnSource(int milliseconds);
    // Takes everything from the input buffer.
    std::vector<unsigned char> ReadInputBuffer();

    // The local IPv4 address of the connection as dotted text; empty without one.
    std::string LocalAddress();
    // The address the connection was made to as dotted text; empty without one.
    std::string PeerAddress();

private:
    // The socket's handle: closed when the last of the client and the threads that wait on it
    // lets go, so that a closed handle's number is never waited on in another's place.
    struct T_Handle;
    struct T_Queued
    {
        std::vector<unsigned char> bytes;
        std::uint64_t connection;
    };

    bool Fail(const std::string& what);
    // Ends the connection under the lock; a thread that waits on the handle wakes at once.
    void Close();
    void Status(E_TlsStatus status);
    // Writes on the connection of that number only.
    bool WriteOn(std::uint64_t connection, const unsigned char* data, std::size_t length);
    void WriteQueued();
    int Handle() const;

    T_TlsSettings m_settings;
    std::string m_host;
    std::uint16_t m_port;
    TStatusHandler m_onStatus;
    TResolver m_resolver;

    std::mutex m_lock;
    SSL_CTX* m_context{nullptr};
    SSL* m_ssl{nullptr};
    std::shared_ptr<T_Handle> m_handle;
    bool m_ended{false};
    // Counts the connections closed, so that a write that waited never goes on in a new one.
    std::uint64_t m_closes{0};
    std::string m_error;
    std::vector<unsigned char> m_input;
    std::deque<T_Queued> m_queued;
    std::size_t m_unsent{0};
    std::condition_variable m_queueChanged;
    bool m_stopWriter{false};
    // Shared with the lookup threads, which may outlive the client.
    std::shared_ptr<std::atomic<std::size_t>> m_lookups{std::make_shared<std::atomic<std::size_t>>(0)};
    // Started by the first Send, ended by the destructor.
    std::thread m_writer;
};
