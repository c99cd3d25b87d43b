#include "winvyn/link/TlsRoute.h"

#include <algorithm>

TTlsRoute::TTlsRoute(TVynRouteSink* sink, const T_TlsSettings& settings) : m_sink(sink), m_client(settings)
{
    m_client.SetOnStatus([this](TTlsClient* sender, E_TlsStatus status)
                         { IdTCPClientStatus(sender, status); });
}

TTlsRoute::~TTlsRoute()
{
    EndReaders();
    m_client.SetOnStatus(nullptr);
}

void TTlsRoute::EndReaders()
{
    std::unique_ptr<TIdClientSocketThread> reader;
    std::unique_ptr<TIdClientSocketThread> ended;
    {
        std::lock_guard guard(m_lock);
        reader = std::move(m_reader);
        ended = std::move(m_ended);
    }
    // Outside the lock: a failing reader takes it in its failure event.
    reader.reset();
    ended.reset();
}

bool TTlsRoute::HasReader()
{
    std::lock_guard guard(m_lock);
    return m_reader != nullptr;
}

void TTlsRoute::Post(std::uint16_t id, const void* data, std::uint16_t length)
{
    if (m_sink)
        m_sink->PostToQueue(id, 0, data, length, nullptr);
}

void TTlsRoute::PostClosed()
{
    {
        std::lock_guard guard(m_lock);
        if (m_closedReported)
            return;
        m_closedReported = true;
    }
    Post(MSG_TLS_CLOSED);
}

void TTlsRoute::IdTCPClientStatus(TTlsClient*, E_TlsStatus status)
{
    if (status == TLS_STATUS_CONNECTED)
        StartTlsReader();
    else if (status == TLS_STATUS_DISCONNECTING)
        StopTlsReader();
}

void TTlsRoute::StartTlsReader()
{
    std::unique_ptr<TIdClientSocketThread> ended;
    TIdClientSocketThread* started = nullptr;
    {
        std::lock_guard guard(m_lock);
        ended = std::move(m_ended);
        m_closedReported = false;
        if (!m_reader)
        {
            m_reader = std::make_unique<TIdClientSocketThread>(&m_client);
            m_reader->onData = [this](TIdClientSocketThread* thread, std::uint32_t count,
                                      const unsigned char* bytes) { OnTlsData(thread, count, bytes); };
            m_reader->onFailure = [this](TIdClientSocketThread* thread) { OnTlsReaderFailed(thread); };
            started = m_reader.get();
        }
    }
    // Waits outside the lock: the ending reader may still be leaving its failure event.
    ended.reset();
    // The link client resets its parser on the connected event: it must come before the first
    // data, so the reader starts only after it.
    Post(MSG_TLS_CONNECTED);
    if (started)
    {
        std::lock_guard guard(m_lock);
        if (m_reader.get() == started)
            m_reader->Start();
    }
}

void TTlsRoute::StopTlsReader()
{
    EndReaders();
    PostClosed();
}

void TTlsRoute::OnTlsData(TIdClientSocketThread*, std::uint32_t count, const unsigned char* bytes)
{
    while (count > 0)
    {
        const auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 65535));
        Post(MSG_TLS_DATA, bytes, piece);
        bytes += piece;
        count -= piece;
    }
}

void TTlsRoute::OnTlsReaderFailed(TIdClientSocketThread* thread)
{
    bool report = false;
    {
        std::lock_guard guard(m_lock);
        // A reader that fails while it is being stopped leaves the report to the stop.
        if (m_reader.get() == thread)
        {
            m_ended = std::move(m_reader);
            report = !m_closedReported;
            m_closedReported = true;
        }
    }
    if (report)
        Post(MSG_TLS_CLOSED);
}
