#pragma once

#include "kov/net/BaseSocket.h"
#include "kov/net/SocketClient.h"

#include <arpa/inet.h>

namespace KovLibrary
{

class TServerSocket;

// A TCP client socket, or a connection accepted by a TServerSocket. Reports to the owner
// queue: 100 connected (param: the handle), 102 closed (param: the handle it had), 103 data,
// 104 error (param: the system's error code), 112 an ICMP unreachable report (40 bytes).
// Open, Write, Close and the destructor belong to the owner's thread.
class TSocket : public TBaseSocket, public TSocketClient
{
public:
    static constexpr const char* className = "TSocket";
    static TClassStatics statics;

    TSocket(TMessageQueue* owner, const char* name);
    // Closes without reporting 102; withdraws its queued messages.
    ~TSocket() override;

    // Starts a connection to the peer; false (after 104) when it cannot even start. An open
    // socket is closed first (102).
    bool Connect(sockaddr_in* peer) override;
    // Posts 102 when the socket was open; drops what was still to be sent.
    void Close() override;

    // The peer's address as dotted text (kept in the socket) and, when port is not null, its
    // port; "0.0.0.0" and 0 for a socket that was not accepted.
    const char* GetRemoteAddr(std::uint16_t* port);
    // Keep-alive idle time and probe interval (seconds) and probe count of an open socket.
    void SetKeepAlive(int time, int count);
    // The server that accepted this connection, or null.
    TServerSocket* Server() const;

    bool CheckIcmpMessage(const unsigned char* message, std::uint16_t length) override;
    // ipHeader: the IP header quoted in a report, followed by the TCP header; true when the
    // report is this socket's.
    bool CheckTcpHeader(const unsigned char* ipHeader, std::uint16_t length);

protected:
    TClassStatics& Statics() const override { return statics; }
    void Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length) override;

private:
    friend class TServerSocket;

    sockaddr_in m_peer{};
    char m_remoteText[INET_ADDRSTRLEN]{};
};

} // namespace KovLibrary
