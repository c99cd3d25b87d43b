#pragma once

#include "kov/runtime/BaseClass.h"
#include "winvyn/link/IdClientSocketThread.h"
#include "winvyn/link/RouteMessages.h"
#include "winvyn/link/TlsClient.h"

#include <cstdint>
#include <memory>
#include <mutex>

// Where a route hands its events: the link client's queue. The queue copies the bytes and may
// be posted to from any thread.
class TVynRouteSink
{
public:
    virtual ~TVynRouteSink() = default;
    // 0 when nothing was queued.
    virtual std::uint32_t PostToQueue(std::uint16_t id, std::uint32_t param, const void* data,
                                      std::uint16_t length, KovLibrary::TBaseClass* sender) = 0;
};

// The TLS route as the main window owns it: the TLS client, its reader thread, and the glue that
// turns the client's status and the reader's events into MSG_TLS_CONNECTED, MSG_TLS_DATA and
// MSG_TLS_CLOSED in the link client's queue. The link client opens, writes and closes the
// connection through Client().
class TTlsRoute
{
public:
    // The sink (may be null until SetSink) must outlive the route.
    explicit TTlsRoute(TVynRouteSink* sink, const T_TlsSettings& settings = {});
    // Ends and frees a reader that still exists before the client goes.
    ~TTlsRoute();
    TTlsRoute(const TTlsRoute&) = delete;
    TTlsRoute& operator=(const TTlsRoute&) = delete;

    TTlsClient* Client() { return &m_client; }
    void SetSink(TVynRouteSink* sink) { m_sink = sink; }
    bool HasReader();

    // The client's status handler: connected starts the reader, disconnecting stops it.
    void IdTCPClientStatus(TTlsClient* sender, E_TlsStatus status);
    // Starts a reader unless one runs; posts MSG_TLS_CONNECTED in either case, ahead of anything
    // a new reader reads.
    void StartTlsReader();
    // Stops, waits for and frees a reader when there is one; posts MSG_TLS_CLOSED unless the
    // end of this connection was reported already (its reader failed).
    void StopTlsReader();
    // Reader thread: the bytes as MSG_TLS_DATA, in pieces that a message can carry.
    void OnTlsData(TIdClientSocketThread* thread, std::uint32_t count, const unsigned char* bytes);
    // Reader thread: MSG_TLS_CLOSED, and the reader is forgotten (freed once it has ended).
    // A connection's end is reported once, whichever of this and StopTlsReader comes first.
    void OnTlsReaderFailed(TIdClientSocketThread* thread);

private:
    // Ends, waits for and frees the reader and an ending one.
    void EndReaders();
    void Post(std::uint16_t id, const void* data = nullptr, std::uint16_t length = 0);
    // Posts MSG_TLS_CLOSED unless it went out since the last MSG_TLS_CONNECTED.
    void PostClosed();

    TVynRouteSink* m_sink;
    TTlsClient m_client;
    std::mutex m_lock;
    std::unique_ptr<TIdClientSocketThread> m_reader;
    // A reader that failed and is ending by itself.
    std::unique_ptr<TIdClientSocketThread> m_ended;
    bool m_closedReported{false};
};
