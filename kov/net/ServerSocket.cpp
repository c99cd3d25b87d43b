#include "kov/net/ServerSocket.h"

#include "kov/console/Console.h"
#include "kov/net/Socket.h"
#include "kov/net/SocketListener.h"

#include <cerrno>
#include <sys/socket.h>

namespace KovLibrary
{

TClassStatics TServerSocket::statics(TServerSocket::className);

TServerSocket::TServerSocket(TMessageQueue* owner, const char* name)
    : TBaseClass(className), TBaseSocket(name), TSocketServer(owner)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    if (name)
        SetInstanceName(name);
}

TServerSocket::~TServerSocket()
{
    TBaseSocket::Close();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

bool TServerSocket::Connect(sockaddr_in* local)
{
    if (!local)
        return false;
    if (Handle() != -1)
        Close();
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
    {
        const int code = errno;
        statics.Print(1, "Socket create error: %s\n", ErrorText(code));
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code), this);
        return false;
    }
    // As on the original platform, a port whose old connections linger can be listened on
    // again; a port that another socket listens on still cannot.
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(handle, reinterpret_cast<sockaddr*>(local), sizeof *local) != 0)
    {
        const int code = errno;
        statics.Print(1, "Socket bind error: %s\n", ErrorText(code));
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code), this);
        ShutAndClose(handle);
        return false;
    }
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (::listen(handle, backlog) == 0 || errno == EWOULDBLOCK)
    {
        SetHandle(handle);
        if (TSocketListener* listener = Listener(); listener && listener->Add(this))
            return true;
        ShutAndClose(TakeHandle());
        return false;
    }
    const int code = errno;
    statics.Print(1, "Socket listen error: %s\n", ErrorText(code));
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code), this);
    ShutAndClose(handle);
    return false;
}

void TServerSocket::Close()
{
    DeleteConnections();
    if (Handle() == -1)
        return;
    const std::uint32_t listening = Index();
    const int handle = ReleaseHandle();
    if (handle == -1)
        return;
    Send(MSG_SOCKET_CLOSED, listening, this);
    ShutAndClose(handle);
}

TSocketClient* TServerSocket::AcceptConnection()
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int handle =
        ::accept4(Handle(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (handle < 0)
        return nullptr;
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    auto* connection = new TSocket(OwnQueue(), nullptr);
    connection->m_connected.store(true);
    connection->SetHandle(handle);
    connection->SetIndex(static_cast<std::uint32_t>(handle));
    connection->m_peer = peer;
    connection->SetOwner(Owner());
    AddConnection(connection);
    return connection;
}

} // namespace KovLibrary
