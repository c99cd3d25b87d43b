#pragma once

#include "kov/net/DataServer.h"

namespace KovLibrary
{

// A transfer of the TFTP server, on a socket of its own bound to a free port: its transfer
// port, as RFC 1350 asks. Only datagrams from the peer's address and port count.
class TClientTftp : public TDataClient, public TListElement
{
public:
    static constexpr const char* className = "TClientTftp";
    static TClassStatics statics;
    static TTimerList* TimerList() { return pTimerList; }

    TClientTftp(const T_IpInfo* peer, TMessageQueue* serverQueue, TDataServer* server = nullptr);
    ~TClientTftp() override;

    static void MessageHandler(TMessage* message);

    TUdpSocket* Socket() const { return m_socket.get(); }

protected:
    bool Resend() override;

private:
    void Handle(TMessage* message);

    std::unique_ptr<TUdpSocket> m_socket;
    TBuffer m_receiveBuffer{128};

    static TMessageScheduler* pScheduler;
    static TTimerList* pTimerList;
};

// Answers TFTP read and write requests (RFC 1350) on the port it is opened on, each transfer
// from a port of its own, with the files of its directory.
class TTftpServer : public TDataServer
{
public:
    static constexpr const char* className = "TTftpServer";
    static TClassStatics statics;

    explicit TTftpServer(TMessageQueue* owner);
    ~TTftpServer() override;

    bool Update() const override { return false; }

protected:
    TDataClient* NewClient(const T_IpInfo* peer) override;

private:
    static TMessageScheduler* pScheduler;
};

} // namespace KovLibrary
