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
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    if (name)
        SetInstanceName(name);
}

TSocket::~TSocket()
{
    TBaseSocket::Close();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

bool TSocket::Connect(sockaddr_in* peer)
{
    if (!peer)
        return false;
    if (Handle() != -1)
        Close();
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
    {
        const int code = errno;
        statics.Print(1, "Socket create error: %s\n", ErrorText(code));
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
        return false;
    }
    // The port is then chosen by the connect, which may share it with connections to other
    // peers: many short connections do not run out of ports while old ones linger.
    const int on = 1;
    ::setsockopt(handle, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    {
        const int code = errno;
        statics.Print(1, "Socket bind error: %s\n", ErrorText(code));
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
        ShutAndClose(handle);
        return false;
    }
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    m_connected.store(false);
    m_peer = sockaddr_in{};
    SetHandle(handle);
    SetNonBlocking();
    if (::connect(handle, reinterpret_cast<sockaddr*>(peer), sizeof *peer) == 0 || errno == EINPROGRESS ||
        errno == EWOULDBLOCK)
    {
        if (TSocketListener* listener = Listener(); listener && listener->Add(this))
            return true;
    }
    else
    {
        const int code = errno;
        statics.Print(1, "Socket connect error: %s\n", ErrorText(code));
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    }
    ShutAndClose(TakeHandle());
    return false;
}

void TSocket::Close()
{
    const int handle = ReleaseHandle();
    if (handle != -1)
    {
        ShutAndClose(handle);
        ClearSendBuffer();
        Post(MSG_SOCKET_CLOSED, Index());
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
    constexpr std::uint16_t icmpHeader = 8, quoted = 40;
    if (!message || length < icmpHeader + 20 || message[0] != 3)
        return false;
    const unsigned char* ip = message + icmpHeader;
    if (ip[9] != IPPROTO_TCP || length < icmpHeader + quoted)
        return false;
    if (!CheckTcpHeader(ip, static_cast<std::uint16_t>(length - icmpHeader)))
        return false;
    Post(MSG_DESTINATION_UNREACHABLE, message[1], ip, quoted);
    return true;
}

bool TSocket::CheckTcpHeader(const unsigned char* ipHeader, std::uint16_t length)
{
    const std::uint16_t headerLength = static_cast<std::uint16_t>((ipHeader[0] & 0x0F) * 4);
    if (headerLength < 20 || length < headerLength + 4)
        return false;
    const unsigned char* source = ipHeader + 12;
    const unsigned char* tcp = ipHeader + headerLength;
    const auto sourcePort = static_cast<std::uint16_t>(tcp[0] << 8 | tcp[1]);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, source, text, sizeof text);
    statics.Print(1, "Icmp: Check tcp header, from %s:%u\n", text, sourcePort);
    unsigned char own[4];
    const std::uint16_t ownPort = OwnAddress(own);
    if (ownPort == 0)
        return false;
    const bool anyAddress = own[0] == 0 && own[1] == 0 && own[2] == 0 && own[3] == 0;
    return (anyAddress || std::memcmp(own, source, 4) == 0) && ownPort == sourcePort;
}

} // namespace KovLibrary
