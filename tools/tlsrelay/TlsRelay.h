#pragma once

#include "kov/net/Acceptor.h"
#include "kov/net/Admission.h"
#include "kov/net/SendBudget.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;

// What a carried connection holds for a side that does not take it (see KovLibrary::TSendBudget):
// from the mark on the other side is not read, so that its own window holds it back; bytes
// waiting of which the side takes none for the time-out (0: never) end the connection.
struct T_RelaySendLimits
{
    std::uint32_t mark{KovLibrary::TSendBudget::defaultMark};
    std::uint32_t timeoutMs{KovLibrary::TSendBudget::defaultTimeoutMs};
};

// A TLS relay on loopback, standing in for the remote management server on the TLS route: it
// takes TLS connections with its certificate and carries the bytes of each, both ways, over a
// plain TCP connection to the target (panelsim's plain port, or any TCP peer). When either
// side ends, the other is ended too.
//
// Runs its threads from construction to destruction: one that accepts and does the handshakes,
// none of them blocking, and one for each connection carried; the thread of a connection that
// ended is joined at the next pass. A handshake not done within the handshake time-out is
// dropped, and with maxHandshakes under way the oldest goes for a new one, so that links that
// never start TLS lock out no client. Connections carried are let in by a TAdmission: past its
// caps the one quiet longest ends for a newcomer, and one that carries nothing either way for
// the idle time-out ends.
class TTlsRelay
{
public:
    static constexpr std::size_t maxHandshakes = 64;
    static constexpr std::chrono::milliseconds defaultHandshakeTimeout{10000};
    // Connections carried at once (64), from one address (16), and their idle time-out (10 min).
    static KovLibrary::TAdmission::T_Limits DefaultAdmission();

    // Listens on the loopback port (0: a free one, see Port); Port is 0 when the certificate,
    // the key or the port cannot be had.
    TTlsRelay(const std::string& certFile, const std::string& keyFile, const std::string& targetHost,
              std::uint16_t targetPort, std::uint16_t port = 0,
              std::chrono::milliseconds handshakeTimeout = defaultHandshakeTimeout,
              const KovLibrary::TAdmission::T_Limits& admission = DefaultAdmission(),
              const T_RelaySendLimits& send = {});
    ~TTlsRelay();
    TTlsRelay(const TTlsRelay&) = delete;
    TTlsRelay& operator=(const TTlsRelay&) = delete;

    std::uint16_t Port() const { return m_port; }
    // Connections whose handshake succeeded so far.
    unsigned Relayed() const { return m_relayed; }

private:
    struct T_Connection
    {
        std::thread thread;
        std::atomic<bool> ended{false};
        // Set for a newcomer or at the idle time-out: its thread ends the connection.
        std::atomic<bool> closing{false};
        // The client's socket while its thread holds it open, under the lock: a connection
        // that goes for a newcomer is shut down, so that a read waiting for a record ends.
        std::mutex lock;
        int handle{-1};
    };

    struct T_Handshake;
    void Accept();
    // Takes the connections waiting at the listener into the handshakes, the oldest out when
    // full.
    void Take(std::list<T_Handshake>& handshakes);
    // Goes on with the handshake; false once it has ended, carried or failed.
    bool Shake(T_Handshake& handshake);
    void Carry(SSL* ssl, int handle, T_Connection& connection);
    // Tells the connections past their idle time-out to end.
    void CloseIdle();
    // Joins the threads of the connections that ended; those still carried.
    std::size_t Reap();

    SSL_CTX* m_context{nullptr};
    std::string m_targetHost;
    std::uint16_t m_targetPort;
    std::uint16_t m_port{0};
    std::chrono::milliseconds m_handshakeTimeout;
    T_RelaySendLimits m_send;
    int m_listener{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_relayed{0};
    std::list<T_Connection> m_connections;
    // The carried connections, keyed by their T_Connection; the carrying threads tell it of
    // their bytes.
    std::mutex m_lock;
    KovLibrary::TAdmission m_admission;
    // Its connections come non-blocking, for the handshakes.
    KovLibrary::TAcceptor m_acceptor;
    std::thread m_accepting;
};
