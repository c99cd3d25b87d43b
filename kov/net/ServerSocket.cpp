/*
 * Listens on a TCP port and turns each accepted handle into a TSocket. Connect creates, binds and
 * listens, then hands the handle to Watch; AcceptConnection later fills in a connection and adds
 * it to the server's list. Close takes the connections down before the listening handle.
 */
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
    Register();
}

TServerSocket::~TServerSocket()
{
    // The qualified call bypasses this class's Close and the message it sends.
    TBaseSocket::Close();
    Unregister();
}

void TServerSocket::Report(std::uint16_t id, std::uint32_t param, const void*, std::uint16_t)
{
    Post(id, param, this);
}

bool TServerSocket::Connect(sockaddr_in* local)
{
    const int handle = CreateHandle(local, SOCK_STREAM, 0, "Socket");
    if (handle < 0)
        return false;
    // As on the original platform, a port whose old connections linger can be listened on
    // again; a port that another socket listens on still cannot.
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(handle, reinterpret_cast<sockaddr*>(local), sizeof *local) != 0)
        return Failed("Socket bind", errno, handle);
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // The backlog is chosen here once, so a cap set later does not change it.
    if (::listen(handle, MostConnections() ? cappedBacklog : backlog) != 0 && errno != EWOULDBLOCK)
        return Failed("Socket listen", errno, handle);
    return Watch(handle);
}

void TServerSocket::Close()
{
    DeleteConnections();
    if (Handle() == -1)
        return;
    // Read before the handle is released, so that the message can still name it.
    const std::uint32_t listening = Index();
    const int handle = ReleaseHandle();
    // Another caller may have taken the handle since the test above; only the one that gets it
    // sends the message and closes it.
    if (handle == -1)
        return;
    Send(MSG_SOCKET_CLOSED, listening, this);
    ShutAndClose(handle);
}

TSocketClient* TServerSocket::AcceptConnection()
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int handle = Acceptor().Accept(Handle(), reinterpret_cast<sockaddr*>(&peer), &size);
    if (handle < 0)
        return nullptr;
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Already connected, so it skips TSocket::Connect and gets its state set here, complete before
    // AddConnection makes it known to the server.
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
