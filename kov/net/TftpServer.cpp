/*
 * Serves file transfers over UDP: the server object makes one client object for a peer, and that
 * client opens a socket on port 0, so the system picks a free port for it. Timer expiries,
 * datagrams and ICMP errors reach the client as messages through the static handler, which finds
 * the object by the message's owner. Datagrams that pass the sender check are split into opcode
 * and rest and go to the inherited Unpack.
 */
#include "kov/net/TftpServer.h"

#include "kov/console/Console.h"
#include "kov/net/DatagramBlock.h"
#include "kov/net/TftpClient.h"
#include "kov/runtime/Timer.h"

#include <cstring>

namespace KovLibrary
{

TClassStatics TClientTftp::statics(TClientTftp::className);
TMessageScheduler* TClientTftp::pScheduler = nullptr;
TTimerList* TClientTftp::pTimerList = nullptr;

TClientTftp::TClientTftp(const T_IpInfo* peer, TMessageQueue* serverQueue, TDataServer* server)
    : TBaseClass(className),
      TDataClient(T_ServiceClass{statics, pScheduler, &pTimerList, "Tftp timeout", &MessageHandler}, peer,
                  serverQueue, server)
{
    m_socket = std::make_unique<TUdpSocket>(m_queue, nullptr);
    m_socket->SetOwner(this);
    m_socket->SetReceiveBuffer(&m_receiveBuffer);
    m_socket->Open(nullptr, 0);
}

TClientTftp::~TClientTftp()
{
    Quiesce();
    // The last acknowledgement may still be queued: it goes out with the close.
    m_socket->Close();
    m_socket.reset();
}

bool TClientTftp::Resend()
{
    // Without a socket the result is false and nothing is sent.
    return m_socket && m_socket->WriteTo(&m_peer, &m_lastPacket);
}

void TClientTftp::Handle(TMessage* message)
{
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        Expired(*message);
        break;
    case MSG_SOCKET_DATA:
        // One message may stand for several datagrams, so the buffer is read until it yields none.
        for (T_DatagramBlock taken = TakeDatagram(m_receiveBuffer); taken;
             taken = TakeDatagram(m_receiveBuffer))
        {
            if (!taken.Holds(2))
                continue;
            const T_IpInfo sender = taken.Sender();
            // Another port is another transfer (RFC 1350): it has no say in this one.
            if (std::memcmp(sender.Address, m_peer.Address, 4) != 0 || sender.Port != m_peer.Port)
                continue;
            // Called after the sender check, so a stranger's datagram does not count as a sign of
            // life.
            Heard();
            const unsigned char* packet = taken.Data();
            // The opcode travels high byte first: the bytes 0 and 3 give 3. Holds(2) above also
            // keeps the length passed on from going below zero.
            const auto opcode = static_cast<std::uint16_t>(packet[0] << 8 | packet[1]);
            if (opcode != TFTP_RRQ && opcode != TFTP_WRQ)
                Unpack(opcode, packet + 2, static_cast<std::uint16_t>(taken.Length() - 2), nullptr);
        }
        break;
    case MSG_DESTINATION_UNREACHABLE:
        // Below the resend limit an unreachable peer is treated like a timeout; at the limit the
        // error is reported instead.
        if (Resends() >= maxResends)
        {
            Print(1, "Client (of Tftp Server) ICMP error \n");
            TraceClient("");
            Report(MSG_DESTINATION_UNREACHABLE, message->param);
        }
        else
        {
            TimerExpired();
        }
        break;
    default:
        break;
    }
}

void TClientTftp::MessageHandler(TMessage* message)
{
    if (auto* client = dynamic_cast<TClientTftp*>(message->Owner()))
        client->Handle(message);
}

TClassStatics TTftpServer::statics(TTftpServer::className);
TMessageScheduler* TTftpServer::pScheduler = nullptr;

TTftpServer::TTftpServer(TMessageQueue* owner)
    : TBaseClass(className),
      TDataServer(owner, T_ServiceClass{statics, pScheduler, nullptr, nullptr, nullptr})
{
}

TTftpServer::~TTftpServer()
{
    Shutdown();
}

TDataClient* TTftpServer::NewClient(const T_IpInfo* peer)
{
    return new TClientTftp(peer, m_queue, this);
}

} // namespace KovLibrary
