/*
 * Carries alarm, poll, ping and disconnect messages from a dialer to an alarm receiver over one
 * encrypted UDP session, and reports the outcome to the dialer's queue. A send call sets the
 * receiver address, lets the parser build the message in a shared buffer, and opens the session
 * only when something has to go out. Session events come back through the account's own queue to
 * Handle, which turns them into alarm messages. One lock covers address, session, buffer and
 * connected state; send methods call others that take it again, so it must be recursive.
 */
#include "kov/device/alarm/Account.h"

#include "kov/console/Console.h"
#include "kov/runtime/Convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TAccount::className);
// One scheduler serves the accounts: it is set in the callback given to Enter and given up in the
// one given to Leave.
TMessageScheduler* pScheduler = nullptr;
// Static and atomic, because SetReceiverPorts writes them without holding the lock of any account.
std::atomic<std::uint16_t> receiverPort{TAccount::defaultPort};
std::atomic<std::uint16_t> receiverPort2{TAccount::defaultPort2};
} // namespace

// The order counts: the settings are filled before the connection gets their address, and the
// queue has its owner before the connection can post to it. Without a key the account is still
// built, but Session refuses to open anything.
TAccount::TAccount(TMessageQueue* dialerQueue, E_ConnectionType type, const unsigned char* mac)
    : TBaseClass(className), m_type(type), m_dialerQueue(dialerQueue)
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TAccount"); });
    if (TConsole* console = statics.pConsole())
    {
        console->SetColor(static_cast<T_Color>(4), false, false);
        console->AddInstance(this);
    }
    m_settings = SessionSettings(type, mac);
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    m_connection = std::make_unique<TUdpConnection>(m_queue, &m_settings);
    m_parser = std::make_unique<TAlarmXmlParser>(this, dialerQueue);
    if (!m_parser->Ready())
        statics.Print(1, "Account: no alarm key configured (RMS_KEY): no alarm path opens\n");
}

// Teardown runs against the flow of messages: the queue is disabled first, then the connection
// that posts to it goes, then the parser, and the queue itself last.
TAccount::~TAccount()
{
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // Taken and released at once, just to wait until a handler that is still running has
        // finished.
        TLockGuard run(m_queue->RunLock());
    }
    std::unique_ptr<TUdpConnection> connection;
    {
        std::lock_guard guard(m_lock);
        m_session = nullptr;
        connection = std::move(m_connection);
    }
    // Deleted after letting go of the lock: its thread may be handing this account a message
    // under the connection's lock, and the handler takes ours.
    connection.reset();
    m_parser.reset();
    scheduler->DeleteMessageQueue(m_queue);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    // The exchange clears the shared pointer before the old scheduler is retired, so a later
    // account starts from null.
    statics.Leave([] { TMessageScheduler::Retire(std::exchange(pScheduler, nullptr)); });
}

// Port 0 here is not the receiver's; that one is picked in Session. A null mac leaves the address
// field as constructed.
T_UdpPort TAccount::SessionSettings(E_ConnectionType type, const unsigned char* mac)
{
    T_UdpPort settings;
    if (mac)
        std::memcpy(settings.address.Mac, mac, 6);
    settings.address.Port = 0;
    settings.Flags = UDP_SEQUENCE | UDP_ENCRYPTED | UDP_ACK_REQUEST;
    // The types differ in patience only: AL1 and GPRS wait 100 ticks for an acknowledgement where
    // the others wait 30, and DM1 sends keep-alives after 110 ticks instead of 600.
    switch (type)
    {
    case CONNECTION_AL1:
    case CONNECTION_GPRS:
        settings.KeepAliveTicks = 600;
        settings.AckTicks = 100;
        break;
    case CONNECTION_DM1:
        settings.KeepAliveTicks = 110;
        settings.AckTicks = 30;
        break;
    default:
        settings.KeepAliveTicks = 600;
        settings.AckTicks = 30;
        break;
    }
    settings.MaxClients = 0;
    settings.AckRetries = 3;
    settings.KeepAliveRetries = 3;
    return settings;
}

// AL2 and DM1 go to the second port, every other type to the first.
std::uint16_t TAccount::ReceiverPort(E_ConnectionType type)
{
    return type == CONNECTION_AL2 || type == CONNECTION_DM1 ? receiverPort2.load() : receiverPort.load();
}

// Read when a session is opened, so one already open keeps its old port until it ends.
void TAccount::SetReceiverPorts(std::uint16_t port, std::uint16_t port2)
{
    receiverPort = port;
    receiverPort2 = port2;
}

std::uint32_t TAccount::AccountNumber(unsigned long account)
{
    return static_cast<std::uint32_t>(Bcd2Dec(account));
}

// The format must take exactly four integers, the bytes of the receiver address.
void TAccount::Trace(std::uint8_t level, const char* format)
{
    statics.Print(level, format, m_ip[0], m_ip[1], m_ip[2], m_ip[3]);
}

// True from the established message of the current session until that session ends, is dropped or
// the address changes.
bool TAccount::Connected()
{
    std::lock_guard guard(m_lock);
    return m_connected;
}

// The address is set first, since a new one drops the old session before the message is built. The
// caller gets no result; an acknowledgement reaches the dialer later as MSG_ALARM_DATA_ACK.
void TAccount::SendAlarm(unsigned long account, const unsigned char* ip, const char* text, unsigned short ref)
{
    std::lock_guard guard(m_lock);
    SetIpAdress(ip);
    Trace(2, "Account: Transmit alarm  %u.%u.%u.%u\n");
    if (m_parser->CreateAlarmMessage(&m_tx, text, ref))
        TxMessage(account, &m_tx);
    // Cleared even when building failed, so that no remains end up in the next message.
    m_tx.Clear();
}

void TAccount::SendPoll(unsigned long account, unsigned char codeSize, const unsigned char* ip,
                        unsigned long interval, unsigned short seq, bool backup)
{
    std::lock_guard guard(m_lock);
    SetIpAdress(ip);
    Trace(2, "Account: Transmit poll %u.%u.%u.%u\n");
    if (m_parser->CreatePollMessage(&m_tx, codeSize, interval, seq, backup))
        TxMessage(account, &m_tx);
    m_tx.Clear();
}

// Opens a session if there is none; the answer arrives as MSG_ALARM_PONG.
void TAccount::SendPing(const unsigned char* ip)
{
    std::lock_guard guard(m_lock);
    SetIpAdress(ip);
    if (TUdpClient* session = Session())
        session->Ping(nullptr, 0);
}

void TAccount::SendDisconnect(unsigned long account, const unsigned char* ip, unsigned char cause)
{
    std::lock_guard guard(m_lock);
    SetIpAdress(ip);
    Trace(2, "Account: Transmit disconnect  %u.%u.%u.%u\n");
    if (m_parser->CreateDisconnect(&m_tx, cause))
        TxMessage(account, &m_tx);
    m_tx.Clear();
    // Dropped right after the message is handed over. The session's own end then no longer matches
    // m_session, so the dialer gets no MSG_ALARM_DISCONNECTED for a disconnect it asked for.
    Disconnect();
}

std::uint32_t TAccount::Unacknowledged()
{
    std::lock_guard guard(m_lock);
    return m_session ? m_session->Queued() : 0;
}

// Call with the lock held. The session is opened on first use and kept for later sends; it counts
// as connected only once MSG_UDP_ESTABLISHED arrives. Null without a key.
TUdpClient* TAccount::Session()
{
    if (m_session)
        return m_session;
    if (!m_parser->Ready())
    {
        statics.Print(1, "Account: no alarm key configured (RMS_KEY): no session to %u.%u.%u.%u\n", m_ip[0],
                      m_ip[1], m_ip[2], m_ip[3]);
        return nullptr;
    }
    T_IpInfo peer;
    std::memcpy(peer.Address, m_ip, 4);
    peer.Port = ReceiverPort(m_type);
    m_session = m_connection->AddClient(&peer);
    return m_session;
}

bool TAccount::TxMessage(unsigned long account, TBuffer* message)
{
    std::lock_guard guard(m_lock);
    const std::uint32_t number = AccountNumber(account);
    // The account number leads every message, high byte first: 1234 becomes 00 00 04 D2.
    const unsigned char prefix[4] = {
        static_cast<unsigned char>(number >> 24), static_cast<unsigned char>(number >> 16),
        static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
    if (message->Len() == 0)
        message->AppendBytes("", 0);
    message->Insert(0, prefix, 4);
    TUdpClient* session = Session();
    // SendData takes a 16-bit length, so the size is capped before the cast; 65540 would otherwise
    // wrap to 4.
    if (session)
        session->SendData(message->Data(),
                          static_cast<std::uint16_t>(std::min<std::uint32_t>(message->Len(), 65535)));
    message->Remove();
    // True means that a session took the message, not that it was delivered.
    return session != nullptr;
}

// Posts nothing to the dialer. Clearing the pointer is what makes late messages of the old session
// fail the sender check in Handle.
void TAccount::Disconnect()
{
    std::lock_guard guard(m_lock);
    if (m_session)
        m_session->Disconnect();
    m_session = nullptr;
    m_connected = false;
}

// Null or an unchanged address keeps the session, so an alarm and a poll to one receiver share it.
// A different address ends it before m_ip is overwritten, as a session belongs to the address it
// was opened with.
void TAccount::SetIpAdress(const unsigned char* ip)
{
    if (!ip)
        return;
    std::lock_guard guard(m_lock);
    if (std::memcmp(ip, m_ip, 4) != 0)
    {
        Disconnect();
        std::memcpy(m_ip, ip, 4);
    }
}

void TAccount::MessageHandler(TMessage* message)
{
    // The owner is the account set in the constructor; a message with any other kind of owner is
    // ignored.
    if (auto* self = dynamic_cast<TAccount*>(message->Owner()))
        self->Handle(message);
}

void TAccount::Handle(TMessage* message)
{
    auto post = [&](std::uint16_t id, std::uint32_t param)
    { m_dialerQueue->PostMessageA(id, param, nullptr, this); };
    switch (message->id)
    {
    case MSG_UDP_ACKNOWLEDGED:
        post(MSG_ALARM_DATA_ACK, 0);
        Trace(2, "Account: UDP data ack %u.%u.%u.%u\n");
        break;
    case MSG_UDP_RETRYING:
        Trace(2, "Account: UDP ACK timeout %u.%u.%u.%u\n");
        break;
    case MSG_UDP_ESTABLISHED:
    {
        std::lock_guard guard(m_lock);
        // Without this check a late message from a session left behind would mark the new one as
        // connected.
        if (message->sender != m_session)
            break;
        m_connected = true;
        Trace(2, "Account: UDP connect %u.%u.%u.%u\n");
        post(MSG_ALARM_CONNECTED, 0);
        break;
    }
    case MSG_UDP_ENDED:
    {
        std::lock_guard guard(m_lock);
        // A session already left behind (new address, own disconnect) ends quietly.
        if (message->sender != m_session)
            break;
        Trace(2, "Account: UDP disconnect %u.%u.%u.%u\n");
        m_session = nullptr;
        m_connected = false;
        // The param of the UDP message is passed on unchanged.
        post(MSG_ALARM_DISCONNECTED, message->param);
        break;
    }
    // Only traced, like a retry: the dialer hears of a lost path through MSG_UDP_ENDED.
    case MSG_UDP_KEEPALIVE_TIMEOUT:
        Trace(2, "Account: UDP keep alive %u.%u.%u.%u\n");
        break;
    case MSG_UDP_PONG:
        Trace(2, "Account: UDP pong %u.%u.%u.%u\n");
        post(MSG_ALARM_PONG, 0);
        break;
    case MSG_UDP_DATA:
        Trace(2, "Account: UDP data indication %u.%u.%u.%u\n");
        // The parser was given the dialer's queue in the constructor, so nothing is posted from
        // here.
        m_parser->AnalyseData(message->data.get(), message->length);
        break;
    default:
        break;
    }
}

} // namespace KovLibrary
