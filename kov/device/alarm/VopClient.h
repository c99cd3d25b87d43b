#pragma once

#include "kov/net/UdpConnection.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/Mutex.h"

#include <cstdint>
#include <memory>

namespace KovLibrary
{

class TKovTimer;

// What a dialer tells the VoP server about itself.
struct T_VopInfo
{
    std::uint32_t account{0};
    std::uint8_t backup{0};
    unsigned char ip[4]{};
    std::uint32_t pollInterval{0};
    std::uint8_t connectionType{0};
};

// Queued (or created), sent and acknowledged.
struct T_VopRoundTripDelay
{
    T_TimeValue queued;
    T_TimeValue sent;
    T_TimeValue acked;
};

// Arguments of the report operations; their contents are not fixed yet.
struct T_VopAvailability
{
    T_TimeValue ftcSet;
};
struct T_VopProductInfo
{
};
struct T_VopPeriodicAvailability
{
};

class TVopManager;

// A dialer's reporter to the VoP server. The three report operations are stubs that produce
// no record yet: what the server is sent is not settled.
class TVopClient : public TBaseClass
{
public:
    static constexpr const char* className = "TVopClient";

    explicit TVopClient(const T_VopInfo* info);
    ~TVopClient() override;
    TVopClient(const TVopClient&) = delete;
    TVopClient& operator=(const TVopClient&) = delete;

    void Availability(const T_VopAvailability*, const T_IpInfo*, const T_VopProductInfo*) {}
    void TransmissionDelay(const T_VopRoundTripDelay*, unsigned short, bool) {}
    void PeriodicAvailability(const T_VopPeriodicAvailability*) {}

    const T_VopInfo& Info() const { return m_info; }
    // The shared manager while any client exists.
    static TVopManager* Manager();
    // "VOP_IP_ADDRESS" of the configuration file (0.0.0.0 when absent).
    static void ServerAddress(unsigned char* ip, const char* configFile = nullptr);

private:
    T_VopInfo m_info;
};

// Sends the clients' records one by one to the VoP server over a reliable UDP session and
// waits for each acknowledgement. Its UDP connection is not created yet (nothing produces a
// record), so the transmit timer sends nothing.
class TVopManager : public TMutex, public TElementRefList
{
public:
    static constexpr const char* className = "TVopManager";
    static constexpr std::uint16_t port = 32000;

    TVopManager();
    ~TVopManager() override;
    static void HandleMessage(TMessage* message);

    TMessageQueue* Queue() const { return m_queue; }
    TBuffer& Records() { return m_records; }
    TKovTimer* TransmitTimer() const { return m_timer; }

private:
    void Handle(TMessage* message);

    TMessageQueue* m_queue{nullptr};
    std::unique_ptr<TUdpConnection> m_connection;
    TUdpClient* m_session{nullptr};
    TBuffer m_records{128};
    TKovTimer* m_timer{nullptr};
    T_IpInfo m_server;
};

} // namespace KovLibrary
