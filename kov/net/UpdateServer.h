#pragma once

#include "kov/net/DataServer.h"

namespace KovLibrary
{

// A transfer of the update server: it sends on the server's own socket, which it refers to.
class TUpdateClient : public TDataClient, public TElementRef
{
public:
    static constexpr const char* className = "TUpdateClient";
    static TClassStatics statics;
    static TTimerList* TimerList() { return pTimerList; }

    TUpdateClient(TUdpSocket* serverSocket, const T_IpInfo* peer, TMessageQueue* serverQueue,
                  TDataServer* server = nullptr);

    static void MessageHandler(TMessage* message);

protected:
    bool Resend() override;

private:
    TUdpSocket* m_socket;

    static TMessageScheduler* pScheduler;
    static TTimerList* pTimerList;
};

// Speaks TFTP like TTftpServer, but carries every transfer on the server's own port.
class TUpdateServer : public TDataServer
{
public:
    static constexpr const char* className = "TUpdateServer";
    static TClassStatics statics;

    explicit TUpdateServer(TMessageQueue* owner);
    ~TUpdateServer() override;

    bool Update() const override { return true; }

protected:
    TDataClient* NewClient(const T_IpInfo* peer) override;

private:
    static TMessageScheduler* pScheduler;
};

} // namespace KovLibrary
