/*
 * Runs update transfers over the server's one socket. The server makes a client for a peer and
 * hands it that socket and its own queue; the client queues its last packet there, and the message
 * of an expired timer is routed back to the client that owns it.
 */
#include "kov/net/UpdateServer.h"

#include "kov/console/Console.h"
#include "kov/net/TftpClient.h"
#include "kov/runtime/Timer.h"

namespace KovLibrary
{

TClassStatics TUpdateClient::statics(TUpdateClient::className);
TMessageScheduler* TUpdateClient::pScheduler = nullptr;
TTimerList* TUpdateClient::pTimerList = nullptr;

TUpdateClient::TUpdateClient(TUdpSocket* serverSocket, const T_IpInfo* peer, TMessageQueue* serverQueue,
                             TDataServer* server)
    : TBaseClass(className),
      TDataClient(T_ServiceClass{statics, pScheduler, &pTimerList, "Update timeout", &MessageHandler}, peer,
                  serverQueue, server),
      TElementRef(serverSocket), m_socket(serverSocket)
{
}

bool TUpdateClient::Resend()
{
    // False when there is no socket or it refuses the packet.
    return m_socket && m_socket->WriteTo(&m_peer, &m_lastPacket);
}

void TUpdateClient::MessageHandler(TMessage* message)
{
    // The handler is static, so the message's owner tells which client timed out; another owner or
    // id is ignored.
    auto* client = dynamic_cast<TUpdateClient*>(message->Owner());
    if (client && message->id == MSG_TIMER_EXPIRED)
        client->Expired(*message);
}

TClassStatics TUpdateServer::statics(TUpdateServer::className);
TMessageScheduler* TUpdateServer::pScheduler = nullptr;

TUpdateServer::TUpdateServer(TMessageQueue* owner)
    : TBaseClass(className),
      TDataServer(owner, T_ServiceClass{statics, pScheduler, nullptr, nullptr, nullptr})
{
}

TUpdateServer::~TUpdateServer()
{
    Shutdown();
}

TDataClient* TUpdateServer::NewClient(const T_IpInfo* peer)
{
    return new TUpdateClient(m_socket.get(), peer, m_queue, this);
}

} // namespace KovLibrary
