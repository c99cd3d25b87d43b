#include "kov/net/UpdateServer.h"

#include "kov/console/Console.h"
#include "kov/net/TftpClient.h"
#include "kov/runtime/Timer.h"

namespace KovLibrary
{

TClassStatics TUpdateClient::statics(TUpdateClient::className);
TMessageScheduler* TUpdateClient::pScheduler = nullptr;
TTimerList* TUpdateClient::pTimerList = nullptr;

T_ClientClass TUpdateClient::Kind()
{
    statics.Enter(
        []
        {
            pScheduler = new TMessageScheduler("TUpdateClient");
            pTimerList = new TTimerList("TUpdateClient", 100);
        });
    return T_ClientClass{pScheduler, pTimerList, "Update timeout", &MessageHandler};
}

TUpdateClient::TUpdateClient(TUdpSocket* serverSocket, const T_IpInfo* peer, TMessageQueue* serverQueue,
                             TDataServer* server)
    : TBaseClass(className), TDataClient(Kind(), peer, serverQueue, server), TElementRef(serverSocket),
      m_socket(serverSocket)
{
}

TUpdateClient::~TUpdateClient()
{
    Release();
    statics.Leave(
        []
        {
            delete pTimerList;
            pTimerList = nullptr;
            delete pScheduler;
            pScheduler = nullptr;
        });
}

bool TUpdateClient::Resend()
{
    return m_socket && m_socket->WriteTo(&m_peer, &m_lastPacket);
}

void TUpdateClient::MessageHandler(TMessage* message)
{
    auto* client = dynamic_cast<TUpdateClient*>(message->Owner());
    if (client && message->id == MSG_TIMER_EXPIRED)
        client->TimerExpired();
}

TClassStatics TUpdateServer::statics(TUpdateServer::className);
TMessageScheduler* TUpdateServer::pScheduler = nullptr;

TMessageScheduler* TUpdateServer::Scheduler()
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TUpdateServer"); });
    return pScheduler;
}

TUpdateServer::TUpdateServer(TMessageQueue* owner) : TBaseClass(className), TDataServer(owner, Scheduler())
{
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
}

TUpdateServer::~TUpdateServer()
{
    Shutdown();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave(
        []
        {
            delete pScheduler;
            pScheduler = nullptr;
        });
}

TDataClient* TUpdateServer::NewClient(const T_IpInfo* peer)
{
    return new TUpdateClient(m_socket.get(), peer, m_queue, this);
}

} // namespace KovLibrary
