#pragma once

#include "kov/net/BaseSocket.h"
#include "kov/net/SocketServer.h"

namespace KovLibrary
{

class TSocket;

// A listening TCP socket. Open(local address or null, port) binds and listens; every
// connection is accepted, with keep-alive, as a TSocket that the server owns.
class TServerSocket : public TBaseSocket, public TSocketServer
{
public:
    static constexpr const char* className = "TServerSocket";
    static constexpr int backlog = 64;
    // With a cap on connections (SetMostConnections, before Open) the rest wait in the
    // listening queue: long enough that a reconnect loop's links do not fill it for a client.
    static constexpr int cappedBacklog = 1024;
    static TClassStatics statics;

    TServerSocket(TMessageQueue* owner, const char* name);
    // Closes the listening handle without a message, then deletes the connections.
    ~TServerSocket() override;

    // Binds to the local address and listens; false (after 104) on failure. An open server
    // is closed first.
    bool Connect(sockaddr_in* local) override;
    // Deletes every connection without messages, then, when listening, delivers 102 (param:
    // the listening handle) to the owner queue and closes.
    void Close() override;
    TSocketClient* AcceptConnection() override;

protected:
    TClassStatics& Statics() const override { return statics; }
    void Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length) override;
};

} // namespace KovLibrary
