#include "kov/net/Socket.h"

#include "kov/console/Console.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/SocketListener.h"

#include <cerrno>
#include <cstring>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KovLibrary
{

TClassStatics TSocket::statics(TSocket::className);

TSocket::TSocket(TMessageQueue* owner, const char* name)
    : TBaseClass(className), TBaseSocket(name), TSocketClient(owner)
{
    Register();
}

TSocket::~TSocket()
{
    TBaseSocket::Close();
    Unregister();
}

void TSocket::Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    Post(id, param, data, length);
}

bool TSocket::Connect(sockaddr_in* peer)
{
    const int handle = CreateHandle(peer, SOCK_STREAM, 0, "Socket");
    if (handle < 0)
        return false;
    // The port is then chosen by the connect, which may share it with connections to other
    // peers: many short connections do not run out of ports while old ones linger.
    const int on = 1;
    ::setsockopt(handle, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return Failed("Socket bind", errno, handle);
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    m_connected.store(false);
    m_peer = sockaddr_in{};
    SetHandle(handle);
    // Non-blocking before the connect, so that it only starts it.
    if (SetNonBlocking() != 0 || (::connect(handle, reinterpret_cast<sockaddr*>(peer), sizeof *peer) != 0 &&
                                  errno != EINPROGRESS && errno != EWOULDBLOCK))
        return Failed("Socket connect", errno, TakeHandle());
    return Watch(handle);
}

void TSocket::Close()
{
    const int handle = ReleaseHandle();
    if (handle != -1)
    {
        {
            // A writer on the owner's thread may still be sending on the handle.
            std::lock_guard send(m_sendLock);
            ShutAndClose(handle);
            ClearSendBuffer();
            m_sendError.store(0);
        }
        m_connected.store(false);
        // The last touch: a server's connection is deleted on the server's thread once its 102
        // is relayed.
        Post(MSG_SOCKET_CLOSED, Index());
        return;
    }
    m_connected.store(false);
}

const char* TSocket::GetRemoteAddr(std::uint16_t* port)
{
    ::inet_ntop(AF_INET, &m_peer.sin_addr, m_remoteText, sizeof m_remoteText);
    if (port)
        *port = ntohs(m_peer.sin_port);
    return m_remoteText;
}

void TSocket::SetKeepAlive(int time, int count)
{
    const int handle = Handle();
    if (handle == -1)
        return;
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &time, sizeof time);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &time, sizeof time);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

TServerSocket* TSocket::Server() const
{
    return dynamic_cast<TServerSocket*>(ListPtr());
}

bool TSocket::CheckIcmpMessage(const unsigned char* message, std::uint16_t length)
{
    return ClaimIcmpReport(message, length, IPPROTO_TCP, "tcp", 40);
}

bool TSocket::CheckTcpHeader(const unsigned char* ipHeader, std::uint16_t length)
{
    return QuotesOwnEnd(ipHeader, length, "tcp");
}

} // namespace KovLibrary
