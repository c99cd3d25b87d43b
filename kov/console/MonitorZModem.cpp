/*
 * Passes a terminal's bytes and replies on to a ZMODEM engine that the first DataInd creates and
 * that stays until destruction; replies arriving before it exists have no transfer to act on and
 * are dropped.
 */
#include "kov/console/MonitorZModem.h"

#include "kov/net/ZModem.h"
#include "kov/runtime/MessageQueue.h"

namespace KovLibrary
{

TMonitorZModem::TMonitorZModem(TMessageQueue* queue) : m_queue(queue) {}

TMonitorZModem::~TMonitorZModem() = default;

std::unique_ptr<TMonitorReceiver> TMonitorZModem::Make(TMessageQueue* queue)
{
    return queue ? std::make_unique<TMonitorZModem>(queue) : nullptr;
}

void TMonitorZModem::DataInd(const unsigned char* data, std::uint16_t length)
{
    if (!m_engine)
    {
        // A receiver only answers what arrives, so its thread need not pace anything on a clock.
        m_engine = std::make_unique<TZModem>(m_queue, T_ZModemSettings{0});
    }
    m_engine->DataInd(data, length);
}

void TMonitorZModem::DataTransmitted()
{
    if (m_engine)
        m_engine->DataTransmitted();
}

void TMonitorZModem::DataAck()
{
    if (m_engine)
        m_engine->DataAck();
}

void TMonitorZModem::AcceptFile(FILE* file)
{
    if (m_engine)
        m_engine->AcceptFile(file);
}

void TMonitorZModem::Abort()
{
    // With no engine nobody else would report the end, so it is posted here and the menu gets its
    // message either way.
    if (m_engine)
        m_engine->Abort();
    else
        m_queue->PostMessageA(MSG_ZMODEM_END, 0, static_cast<const T_MessageData*>(nullptr), nullptr);
}

} // namespace KovLibrary
