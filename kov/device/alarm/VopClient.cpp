/*
 * Keeps one shared manager alive while clients exist and lets it send buffered records to the
 * configured server one at a time. Clients only enter and leave the manager's list. The manager is
 * driven by messages on its own queue: a timer expiry opens a session, an acknowledgement moves on
 * to the next record, and a session's end restarts the timer if records remain.
 */
#include "kov/device/alarm/VopClient.h"

#include "kov/console/Console.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/Timer.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace KovLibrary
{
namespace
{
TClassStatics clientStatics(TVopClient::className);
TClassStatics statics(TVopManager::className);
TMessageScheduler* pScheduler = nullptr;
TTimerList* pTimerList = nullptr;
TVopManager* pManager = nullptr;
} // namespace

void TVopClient::ServerAddress(unsigned char* ip, const char* configFile)
{
    unsigned char address[4]{};
    char vsn[11]{};
    const T_Command table[] = {
        {"VOP_IP_ADDRESS", {{3, address, 0}}},
        {"VOP_VSN", {TextParameter(1, vsn)}},
        {nullptr, {}},
    };
    TConfig::Load(table, configFile);
    std::memcpy(ip, address, 4);
}

TVopClient::TVopClient(const T_VopInfo* info) : TBaseClass(className), m_info(*info)
{
    // The manager must exist before its lock and list can be used, so this step comes first.
    clientStatics.Enter([] { pManager = new TVopManager(); });
    {
        TLockGuard guard(*pManager);
        pManager->Append(this);
    }
    clientStatics.Print(2, "CREATE VOP CLIENT (account=%06u, destip=%u.%u.%u.%u)\n", m_info.account,
                        m_info.ip[0], m_info.ip[1], m_info.ip[2], m_info.ip[3]);
}

TVopClient::~TVopClient()
{
    if (pManager)
    {
        TLockGuard guard(*pManager);
        // The client leaves the list before the step below, which may delete the manager holding
        // that list.
        pManager->Delete(this);
    }
    // The pointer is cleared before the destructor runs, so Manager() already returns null during
    // the teardown.
    clientStatics.Leave([] { delete std::exchange(pManager, nullptr); });
}

TVopManager* TVopClient::Manager()
{
    return pManager;
}

TVopManager::TVopManager() : TBaseClass(className), TMutex(true)
{
    statics.Enter(
        []
        {
            pScheduler = new TMessageScheduler("TVopManager");
            pTimerList = new TTimerList("TVopManager", 100);
        });
    std::memset(m_server.Mac, 0, sizeof m_server.Mac);
    TVopClient::ServerAddress(m_server.Address);
    m_server.Port = port;
    m_queue = pScheduler->AddMessageQueue(&HandleMessage);
    // HandleMessage finds its manager through this owner; without it the cast there gives null and
    // messages are dropped.
    m_queue->SetOwner(this);
    m_timer = pTimerList->Add("TimerVop", m_queue);
    m_timer->Set(300);
}

TVopManager::~TVopManager()
{
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // Taking and at once releasing the run lock waits for a handler call already in progress,
        // so none still uses the members freed below.
        TLockGuard run(m_queue->RunLock());
    }
    // Only now: a delivery under way starts the timer.
    pTimerList->Delete(m_timer);
    m_connection.reset();
    TElementRefList::Clear();
    scheduler->DeleteMessageQueue(m_queue);
    statics.Leave(
        []
        {
            delete std::exchange(pTimerList, nullptr);
            TMessageScheduler::Retire(std::exchange(pScheduler, nullptr));
        });
}

void TVopManager::HandleMessage(TMessage* message)
{
    if (auto* self = dynamic_cast<TVopManager*>(message->Owner()))
        self->Handle(message);
}

void TVopManager::Handle(TMessage* message)
{
    TLockGuard guard(*this);
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        statics.Print(2, "VoP Manager Transmit timer expired\n");
        if (m_timer->IsCurrent(*message) && m_connection && !m_session)
        {
            m_session = m_connection->AddClient(&m_server);
            if (m_session && m_records.Len() > 0)
                m_session->SendData(m_records.Data(), static_cast<std::uint16_t>(m_records.Len()));
        }
        break;
    case MSG_UDP_ACKNOWLEDGED:
        statics.Print(2, "VoP Manager RX: ACK\n");
        // The handler removes a record only here, once it is acknowledged. With A and B waiting,
        // the first acknowledgement removes A and sends B, the second removes B and disconnects.
        m_records.Remove();
        if (m_records.Len() > 0 && m_session)
        {
            statics.Print(2, "VoP Manager TX: TRANSMISSION VoP RECORD\n");
            m_session->SendData(m_records.Data(), static_cast<std::uint16_t>(m_records.Len()));
        }
        else
        {
            statics.Print(2, "VoP Manager DISCONNECT\n");
            if (m_session)
                m_session->Disconnect();
            m_session = nullptr;
        }
        break;
    case MSG_UDP_ENDED:
        statics.Print(2, "VoP Manager DISCONNECT-IND %02X\n", message->param);
        m_session = nullptr;
        // What is still buffered was not acknowledged, so the timer is started for another
        // attempt, beginning with the same front record.
        if (m_records.Count() > 0)
            m_timer->Start(false);
        break;
    default:
        statics.Print(1, "TVopManager::HandleMessage, msg nr %u not handled !!!\n", message->id);
        break;
    }
}

} // namespace KovLibrary
