#pragma once

#include "kov/net/Acceptor.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

using SSL_CTX = struct ssl_ctx_st;

// A TLS relay on loopback, standing in for the remote management server on the TLS route: it
// takes TLS connections with its certificate and carries the bytes of each, both ways, over a
// plain TCP connection to the target (panelsim's plain port, or any TCP peer). When either
// side ends, the other is ended too.
//
// Runs its threads from construction to destruction: one that accepts, and one for each
// connection, at most maxConnections at a time; the thread of a connection that ended is
// joined at the next pass.
class TTlsRelay
{
public:
    static constexpr std::size_t maxConnections = 64;

    // Listens on the loopback port (0: a free one, see Port); Port is 0 when the certificate,
    // the key or the port cannot be had.
    TTlsRelay(const std::string& certFile, const std::string& keyFile, const std::string& targetHost,
              std::uint16_t targetPort, std::uint16_t port = 0);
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
    };

    void Accept();
    void Carry(int handle);
    // Joins the threads of the connections that ended; those still carried.
    std::size_t Reap();

    SSL_CTX* m_context{nullptr};
    std::string m_targetHost;
    std::uint16_t m_targetPort;
    std::uint16_t m_port{0};
    int m_listener{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_relayed{0};
    std::list<T_Connection> m_connections;
    KovLibrary::TAcceptor m_acceptor{0};
    std::thread m_accepting;
};
