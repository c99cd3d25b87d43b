#include "winvyn/link/IdClientSocketThread.h"

#include "kov/runtime/Clock.h"
#include "winvyn/link/TlsClient.h"

using namespace KovLibrary;

TIdClientSocketThread::TIdClientSocketThread(TTlsClient* client) : TBaseClass(className), m_client(client) {}

TIdClientSocketThread::~TIdClientSocketThread()
{
    Stop();
}

void TIdClientSocketThread::Deliver()
{
    if (!m_buffer.empty() && onData)
        onData(this, static_cast<std::uint32_t>(m_buffer.size()), m_buffer.data());
    m_buffer.clear();
}

void TIdClientSocketThread::ExecuteThread()
{
    if (!m_client->CheckForDisconnect())
    {
        // What was read before the end still goes out, ahead of the failure.
        Deliver();
        Cancel();
        if (onFailure)
            onFailure(this);
        return;
    }
    const std::size_t available = m_client->CheckForDataOnSource(waitMs);
    if (!Running())
        return;
    bool readNow = false;
    if (available > 0)
    {
        const std::vector<unsigned char> bytes = m_client->ReadInputBuffer();
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        m_lastRead = TClock::Current().Tick();
        readNow = true;
    }
    // A short block read late in a pass waits for the next one, which hands it on whether or
    // not more came.
    const bool recent = TClock::Current().Tick() - m_lastRead < quietMs;
    if (m_buffer.size() >= deliverAt || (!m_buffer.empty() && (recent || !readNow)))
        Deliver();
}
