#pragma once

#include "kov/device/alarm/AlarmXmlParser.h"
#include "kov/net/UdpConnection.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace KovLibrary
{

// The connection type of a receiver path: it chooses the receiver port, the session timing
// and whether the session stays open between exchanges.
enum E_ConnectionType : std::uint8_t
{
    CONNECTION_AL0 = 0,
    CONNECTION_AL1 = 1,
    CONNECTION_AL2 = 2,
    CONNECTION_DM1 = 3,
    CONNECTION_DM2 = 4,
    CONNECTION_GPRS = 5,
};

// One account of the panel at one receiving centre: a reliable UDP session to the current
// receiver address and the alarm XML spoken over it. The session's messages become events
// on the dialer's queue (290 to 299, sender: the account). The send operations run on the
// dialer's thread, receiving on the "TAccount" scheduler; the session, the address and the
// transmit buffer are kept under one lock. Without the fixed key no session is opened.
class TAccount : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TAccount";
    // A receiver listens on 31001 for types 0, 1, 4 and 5 and on 31000 for 2 and 3.
    static constexpr std::uint16_t defaultPort = 31001;
    static constexpr std::uint16_t defaultPort2 = 31000;

    TAccount(TMessageQueue* dialerQueue, E_ConnectionType type, const unsigned char* mac);
    ~TAccount() override;
    TAccount(const TAccount&) = delete;
    TAccount& operator=(const TAccount&) = delete;

    void SendAlarm(unsigned long account, const unsigned char* ip, const char* text, unsigned short ref);
    void SendPoll(unsigned long account, unsigned char codeSize, const unsigned char* ip,
                  unsigned long interval, unsigned short seq, bool backup);
    void SendPing(const unsigned char* ip);
    void SendDisconnect(unsigned long account, const unsigned char* ip, unsigned char cause);
    // Puts the 4-byte account number in front of the built message and sends it; false when
    // nothing was sent (no key, no session).
    bool TxMessage(unsigned long account, TBuffer* message);
    void Disconnect();
    void SetIpAdress(const unsigned char* ip);

    const unsigned char* IpAddress() const { return m_ip; }
    const unsigned char* MacAddress() const { return m_settings.address.Mac; }
    E_ConnectionType ConnectionType() const { return m_type; }
    TAlarmXmlParser* Parser() const { return m_parser.get(); }
    bool Connected();
    // Messages of the open session not yet acknowledged by the receiver.
    std::uint32_t Unacknowledged();
    static void MessageHandler(TMessage* message);

    // The session settings and receiver port of a connection type.
    static T_UdpPort SessionSettings(E_ConnectionType type, const unsigned char* mac);
    static std::uint16_t ReceiverPort(E_ConnectionType type);
    // Moves the two receiver ports (defaults 31001 and 31000), for tests and test sites.
    static void SetReceiverPorts(std::uint16_t port, std::uint16_t port2);
    // The 4-byte big-endian account number: the account code's hex digits read as decimal.
    static std::uint32_t AccountNumber(unsigned long account);
    // The console line "%u.%u.%u.%u" of an address.
    void Trace(std::uint8_t level, const char* format);

private:
    void Handle(TMessage* message);
    // Opens a session to the receiver when none is open; the session, or null.
    TUdpClient* Session();

    E_ConnectionType m_type;
    unsigned char m_ip[4]{};
    T_UdpPort m_settings;
    std::unique_ptr<TUdpConnection> m_connection;
    TUdpClient* m_session{nullptr};
    TMessageQueue* m_dialerQueue;
    TMessageQueue* m_queue{nullptr};
    std::unique_ptr<TAlarmXmlParser> m_parser;
    TBuffer m_tx{128};
    std::recursive_mutex m_lock;
    bool m_connected{false};
};

} // namespace KovLibrary
