#include "kov/net/UdpConnection.h"

#include "kov/console/Console.h"
#include "kov/crypto/Encryption.h"
#include "kov/crypto/MersenneTwister.h"
#include "kov/runtime/Timer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace KovLibrary
{
namespace
{
// A close indication is believed only this far ahead of the last sequence number seen, so
// that a stranger who knows the session ids cannot end the session with a guess.
constexpr std::uint32_t closeWindow = 8;
constexpr std::uint16_t sequenceBlock = 5;

std::uint32_t Long(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool IsAck(std::uint8_t type)
{
    return type == UDP_KEEPALIVE_ACK || type == UDP_DATA_ACK || type == UDP_INIT_ACK;
}

struct T_Dotted
{
    char text[16];
    explicit T_Dotted(const T_IpInfo& info)
    {
        std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", info.Address[0], info.Address[1],
                      info.Address[2], info.Address[3]);
    }
};

// The zero bytes that enciphering added to an init without data are no data of the peer.
bool OnlyPadding(std::uint8_t flags, const unsigned char* bytes, std::uint16_t length)
{
    TEncryption* cipher = TUdpConnection::Cipher();
    if (!(flags & UDP_ENCRYPTED) || !cipher || length >= cipher->BlockSize())
        return false;
    for (std::uint16_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

void Dump(const unsigned char* data, std::uint32_t length)
{
    TConsole* console = TUdpConnection::statics.pConsole();
    if (console && console->Admits(7))
        console->HexOut(7, data, static_cast<std::uint16_t>(length));
}
} // namespace

void T_UdpMessageHeader::ToBytes(unsigned char* bytes) const
{
    std::memcpy(bytes, Mac, 6);
    bytes[6] = static_cast<unsigned char>(SenderSession);
    bytes[7] = static_cast<unsigned char>(SenderSession >> 8);
    bytes[8] = static_cast<unsigned char>(ReceiverSession);
    bytes[9] = static_cast<unsigned char>(ReceiverSession >> 8);
    bytes[10] = Type;
    bytes[11] = Flags;
}

T_UdpMessageHeader T_UdpMessageHeader::FromBytes(const unsigned char* bytes)
{
    T_UdpMessageHeader header;
    std::memcpy(header.Mac, bytes, 6);
    header.SenderSession = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
    header.ReceiverSession = static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8);
    header.Type = bytes[10];
    header.Flags = bytes[11];
    return header;
}

// ---------------------------------------------------------------------------------------------
// TUdpClient

TClassStatics TUdpClient::statics(TUdpClient::className);

TUdpClient::TUdpClient(TMessageQueue* queue, const T_UdpPort* settings, bool ownsSocket)
    : TBaseClass(className), TMutex(true), m_settings(*settings), m_ownsSocket(ownsSocket), m_queue(queue)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    m_ownSequence = TUdpConnection::Random() % 32768u;
    m_keepAliveTime = m_settings.KeepAliveTicks;
    if (TTimerList* list = TUdpConnection::TimerList())
    {
        m_ackTimer = list->Add("Ack timer", queue);
        m_ackTimer->SetOwner(this);
        m_keepAliveTimer = list->Add("Keep-alive timer", queue);
        m_keepAliveTimer->SetOwner(this);
    }
}

TUdpClient::~TUdpClient()
{
    if (TTimerList* list = TUdpConnection::TimerList())
    {
        list->Delete(m_ackTimer);
        list->Delete(m_keepAliveTimer);
    }
    if (m_ownSocket)
    {
        // What is still queued (a close indication) goes out with the close.
        m_ownSocket->Close();
        m_ownSocket.reset();
    }
    if (m_queue)
        m_queue->DeleteMessages(this);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

TUdpConnection* TUdpClient::Connection() const
{
    return dynamic_cast<TUdpConnection*>(Owner());
}

std::uint16_t TUdpClient::OwnPort() const
{
    unsigned char address[4];
    return m_socket ? m_socket->OwnAddress(address) : 0;
}

std::uint16_t TUdpClient::PeerSessionId()
{
    TLockGuard lock(*this);
    return m_peerSession;
}

std::uint16_t TUdpClient::KeepAliveTime()
{
    TLockGuard lock(*this);
    return m_keepAliveTime;
}

bool TUdpClient::Closed()
{
    TLockGuard lock(*this);
    return m_closed;
}

std::uint32_t TUdpClient::Queued()
{
    return m_sendQueue.Count();
}

std::uint16_t TUdpClient::AnnouncedKeepAlive() const
{
    return static_cast<std::uint16_t>(m_settings.KeepAliveTicks + m_settings.KeepAliveRetries * 30);
}

void TUdpClient::Post(std::uint16_t id, std::uint32_t param, const unsigned char* data, std::uint16_t length)
{
    if (m_queue)
        m_queue->PostMessageA(id, param, data, length, this);
}

void TUdpClient::Close()
{
    m_closed = true;
    if (m_ackTimer)
        m_ackTimer->Stop();
    if (m_keepAliveTimer)
        m_keepAliveTimer->Stop();
    if (!m_deletePosted)
    {
        m_deletePosted = true;
        Post(MSG_UDP_DELETE_SESSION, m_session);
    }
}

void TUdpClient::StartKeepAlive(std::uint16_t ticks)
{
    if (!m_keepAliveTimer || ticks == 0)
        return;
    m_keepAliveTimer->Set(ticks);
    m_keepAliveTimer->Start(false);
    TUdpConnection::statics.Print(6, "KeepAlive timer started (%d)(remote port:%u, own port:%u)\n", ticks,
                                  m_settings.address.Port, OwnPort());
}

void TUdpClient::Trace(std::uint8_t level, const char* format) const
{
    TUdpConnection::statics.Print(level, format, m_settings.address.Port, OwnPort());
}

void TUdpClient::SendData(const unsigned char* data, std::uint16_t length)
{
    TLockGuard lock(*this);
    if (m_closed)
        return;
    TUdpConnection::statics.Print(5, "UDP Data request %s:%u\n", T_Dotted(m_settings.address).text,
                                  m_settings.address.Port);
    if (!data || length == 0)
    {
        TUdpConnection::statics.Print(5, "No data to be send!\n");
        return;
    }
    const bool acknowledged = m_settings.Flags & UDP_ACK_REQUEST;
    if (m_peerSession != 0)
    {
        if (m_sendQueue.Count() == 0 || !acknowledged)
            Pack(m_settings.Flags, UDP_DATA, data, length);
        else
            TUdpConnection::statics.Print(6, "Queued data message\n");
        if (acknowledged)
            m_sendQueue.Append(data, length);
        return;
    }
    // One init is outstanding at a time; its retries are the Ack timer's.
    if (m_sendQueue.Count() == 0)
    {
        TUdpConnection::statics.Print(6, "Create init message (own port:%u)\n", OwnPort());
        const std::uint16_t announced = AnnouncedKeepAlive();
        const unsigned char payload[2] = {static_cast<unsigned char>(announced >> 8),
                                          static_cast<unsigned char>(announced)};
        Pack(m_settings.Flags, UDP_INIT, payload, sizeof payload);
    }
    m_sendQueue.Append(data, length);
    TUdpConnection::statics.Print(6, "Queued data message\n");
}

void TUdpClient::Ping(const unsigned char* data, std::uint16_t length)
{
    TLockGuard lock(*this);
    TUdpConnection::statics.Print(5, "UDP ping %s:%u\n", T_Dotted(m_settings.address).text,
                                  m_settings.address.Port);
    Pack(0, UDP_PING, data, length);
}

void TUdpClient::Disconnect()
{
    TLockGuard lock(*this);
    if (m_closed)
        return;
    if (m_peerSession != 0)
    {
        TUdpConnection::statics.Print(5, "[%u-%u] UDP clear request %s:%u (own port:%u)\n", m_session,
                                      m_peerSession, T_Dotted(m_settings.address).text,
                                      m_settings.address.Port, OwnPort());
        Pack(m_settings.Flags, UDP_CLOSE, nullptr, 0);
    }
    Close();
}

void TUdpClient::Pack(std::uint8_t flags, std::uint8_t type, const unsigned char* data, std::uint16_t length)
{
    TLockGuard lock(*this);
    std::vector<unsigned char> datagram(T_UdpMessageHeader::size);
    datagram.reserve(T_UdpMessageHeader::size + sequenceBlock + length + 16);
    if (flags & UDP_SEQUENCE)
    {
        if (type != UDP_INIT && !(IsAck(type) && (flags & UDP_ACK_CURRENT)))
            ++m_ownSequence;
        const std::uint32_t s = m_ownSequence;
        datagram.insert(datagram.end(),
                        {static_cast<unsigned char>(s >> 24), static_cast<unsigned char>(s >> 16),
                         static_cast<unsigned char>(s >> 8), static_cast<unsigned char>(s),
                         static_cast<unsigned char>(TUdpConnection::Random())});
    }
    if (data && length)
        datagram.insert(datagram.end(), data, data + length);
    if (TEncryption* cipher = TUdpConnection::Cipher(); cipher && (flags & UDP_ENCRYPTED))
    {
        const std::size_t block = cipher->BlockSize() ? cipher->BlockSize() : 1;
        while ((datagram.size() - T_UdpMessageHeader::size) % block)
            datagram.push_back(0);
        cipher->Encrypt(datagram.data() + T_UdpMessageHeader::size,
                        datagram.size() - T_UdpMessageHeader::size);
    }
    T_UdpMessageHeader header;
    if (TUdpConnection* connection = Connection())
        std::memcpy(header.Mac, connection->MacAddress(), 6);
    header.SenderSession = m_session;
    header.ReceiverSession = m_peerSession;
    header.Type = type;
    header.Flags = flags;
    header.ToBytes(datagram.data());
    const auto size = static_cast<std::uint16_t>(datagram.size());
    Dump(datagram.data(), size);

    const std::uint16_t remote = m_settings.address.Port;
    switch (type)
    {
    case UDP_KEEPALIVE:
        TUdpConnection::statics.Print(5,
                                      "Sending keepalive with sequence nr %u (remote port:%u; own port:%u)\n",
                                      m_ownSequence, remote, OwnPort());
        break;
    case UDP_KEEPALIVE_ACK:
    case UDP_DATA_ACK:
    case UDP_INIT_ACK:
        TUdpConnection::statics.Print(5, "Sending ack with sequence nr %u (remote port:%u; own port:%u)\n",
                                      m_ownSequence, remote, OwnPort());
        m_lastAck.Clear();
        m_lastAck.Append(datagram.data(), size);
        m_lastAckType = type;
        m_lastAckSequence = m_ownSequence;
        break;
    case UDP_DATA:
        TUdpConnection::statics.Print(5, "Sending data with sequence nr %u (remote port:%u; own port:%u)\n",
                                      m_ownSequence, remote, OwnPort());
        m_lastData.Clear();
        m_lastData.Append(datagram.data(), size);
        // Data that asks for no acknowledgement waits for none.
        if (m_ackTimer && (flags & UDP_ACK_REQUEST))
        {
            m_ackTimer->Set(m_settings.AckTicks);
            m_ackTimer->Start(false);
        }
        break;
    case UDP_INIT:
        if (m_ackTimer)
        {
            m_ackTimer->Set(m_settings.AckTicks);
            m_ackTimer->Start(false);
        }
        break;
    default:
        break;
    }
    if (m_socket)
        m_socket->WriteTo(&m_settings.address, datagram.data(), size);
}

void TUdpClient::Acknowledge(std::uint8_t type, std::uint8_t flags, bool repeated)
{
    if (repeated && !(flags & UDP_ACK_CURRENT) && m_lastAckType == type &&
        m_lastAckSequence == m_ownSequence && m_lastAck.Count() > 0 && m_socket)
    {
        Trace(5, "Repeating ack (remote port:%u; own port:%u)\n");
        m_socket->WriteTo(&m_settings.address, &m_lastAck);
        return;
    }
    Pack(flags, type, nullptr, 0);
}

void TUdpClient::Unpack(const T_UdpMessageHeader* header, unsigned char* body, std::uint16_t length,
                        const T_IpInfo* sender)
{
    bool disconnect = false;
    {
        TLockGuard lock(*this);
        if (m_closed || !header)
            return;
        const std::uint8_t flags = header->Flags;
        if (header->Type == UDP_CLOSE)
        {
            if (!CloseBelongs(header, body, length, sender))
            {
                Trace(3, "UDP close-indication ignored (remote port:%u; own port:%u)\n");
                return;
            }
            Trace(5, "UDP close-indication received (remote port:%u; own port:%u)\n");
            Post(MSG_UDP_ENDED, UDP_END_CLOSED);
            Close();
            return;
        }
        if (m_peerSession == 0)
        {
            m_peerSession = header->SenderSession;
            TUdpConnection::statics.Print(5, "New peer-session = %u\n", m_peerSession);
        }
        if (flags & UDP_ENCRYPTED)
            if (TEncryption* cipher = TUdpConnection::Cipher(); cipher && body && length)
                cipher->Decrypt(body, length);
        bool repeated = false, late = false;
        if (flags & UDP_SEQUENCE)
        {
            if (!body || length < sequenceBlock)
            {
                TUdpConnection::statics.Print(2, "UDP data invalid length! (%u)\n", length);
                return;
            }
            const std::uint32_t s = Long(body);
            const std::uint32_t l = m_peerSequence;
            TUdpConnection::statics.Print(6, "Received sequence nr %u (remote port:%u; own port:%u)\n", s,
                                          m_settings.address.Port, OwnPort());
            const bool ack = IsAck(header->Type);
            if (!m_peerSequenceKnown)
            {
                // The first number of a peer is whatever its random start was, 0 included.
                m_peerSequenceKnown = true;
                m_peerSequence = s;
                m_seen = 1;
            }
            else
            {
                if (s == l)
                {
                    if (!(ack && (flags & UDP_ACK_CURRENT)))
                    {
                        Trace(3, "UDP retransmission (remote port:%u; own port:%u)\n");
                        repeated = true;
                    }
                }
                else if (s < l)
                {
                    if (m_missing && l - s == 1)
                    {
                        Trace(3, "UDP received missing message!(remote port:%u; own port:%u)\n");
                        m_missing = false;
                        late = true;
                        m_seen |= 2;
                    }
                    else if (l - s < 64 && (m_seen >> (l - s) & 1))
                    {
                        // A copy of a datagram taken before, overtaken on the way by newer ones:
                        // nothing is missing, and its answer went out when it first came.
                        Trace(3, "UDP old retransmission dropped (remote port:%u; own port:%u)\n");
                        return;
                    }
                    else
                    {
                        TUdpConnection::statics.Print(
                            2, "UDP Wrong sequence nr! (should be %u) (remote port:%u; own port:%u)\n", l + 1,
                            m_settings.address.Port, OwnPort());
                        Post(MSG_UDP_ENDED, UDP_END_SEQUENCE);
                        disconnect = true;
                    }
                }
                else
                {
                    m_missing = s - l == 2;
                    if (m_missing)
                        Trace(3, "UDP missing message nr! (remote port:%u; own port:%u)\n");
                }
                if (!disconnect && s != l)
                {
                    const bool strictAck = (header->Type == UDP_KEEPALIVE_ACK ||
                                            header->Type == UDP_DATA_ACK || header->Type == UDP_INIT_ACK) &&
                                           (flags & UDP_ACK_CURRENT);
                    if (strictAck)
                    {
                        TUdpConnection::statics.Print(
                            2, "UDP Wrong sequence nr on ack! (should be %u) (remote port:%u; own port:%u)\n",
                            l, m_settings.address.Port, OwnPort());
                        Post(MSG_UDP_ENDED, UDP_END_SEQUENCE);
                        disconnect = true;
                    }
                    else if (!late)
                    {
                        // A late message never takes the number back: the newer one stays the mark.
                        const std::uint32_t step = s - l;
                        m_seen = (step < 64 ? m_seen << step : 0) | 1;
                        m_peerSequence = s;
                    }
                }
            }
            body += sequenceBlock;
            length = static_cast<std::uint16_t>(length - sequenceBlock);
        }
        if (!disconnect)
            Handle(header, body, length, repeated, late);
    }
    if (disconnect)
        Disconnect();
}

bool TUdpClient::CloseBelongs(const T_UdpMessageHeader* header, unsigned char* body, std::uint16_t length,
                              const T_IpInfo* sender)
{
    if (m_peerSession == 0 || header->SenderSession != m_peerSession)
        return false;
    if (sender && (std::memcmp(sender->Address, m_settings.address.Address, 4) != 0 ||
                   sender->Port != m_settings.address.Port))
        return false;
    if (!(header->Flags & UDP_SEQUENCE))
        return !(m_settings.Flags & UDP_SEQUENCE) || !m_peerSequenceKnown;
    if (!body || length < sequenceBlock)
        return false;
    if (header->Flags & UDP_ENCRYPTED)
        if (TEncryption* cipher = TUdpConnection::Cipher())
            cipher->Decrypt(body, length);
    if (!m_peerSequenceKnown)
        return true;
    const std::uint32_t ahead = Long(body) - m_peerSequence;
    return ahead >= 1 && ahead <= closeWindow;
}

void TUdpClient::Handle(const T_UdpMessageHeader* header, const unsigned char* body, std::uint16_t length,
                        bool repeated, bool late)
{
    m_keepAliveMisses = 0;
    StartKeepAlive(m_keepAliveTime);
    const std::uint8_t flags = header->Flags;
    const auto announced = [&]() -> std::uint16_t
    { return static_cast<std::uint16_t>((body[0] << 8 | body[1]) + m_settings.KeepAliveRetries * 30); };
    switch (header->Type)
    {
    case UDP_KEEPALIVE:
        if (length >= 2)
        {
            m_keepAliveTime = announced();
            StartKeepAlive(m_keepAliveTime);
        }
        TUdpConnection::statics.Print(5, "UDP keepalive received (%u) (remote port:%u, own port:%u)\n",
                                      m_keepAliveTime, m_settings.address.Port, OwnPort());
        Acknowledge(UDP_KEEPALIVE_ACK, flags, repeated);
        break;
    case UDP_KEEPALIVE_ACK:
        Trace(5, "UDP keepalive-ack received(remote port:%u, own port:%u)\n");
        break;
    case UDP_DATA:
        Trace(5, "UDP data received (remote port:%u; own port:%u)\n");
        if (flags & UDP_ACK_REQUEST)
        {
            TUdpConnection::statics.Print(6, "Send Data Ack\n");
            Acknowledge(UDP_DATA_ACK, flags, repeated);
        }
        else
        {
            TUdpConnection::statics.Print(6, "Do not send Data Ack\n");
        }
        if (!repeated)
            m_receiveQueue.Append(body, length);
        break;
    case UDP_DATA_ACK:
        Trace(5, "UDP data-ack received (remote port:%u, own port:%u)\n");
        // An acknowledgement seen before, or one overtaken by a newer one, acknowledged what
        // has already gone; counting it again would drop the message now in flight.
        if (repeated || late)
            break;
        Post(MSG_UDP_ACKNOWLEDGED, m_session);
        if (m_ackTimer)
            m_ackTimer->Stop();
        m_ackRetries = 0;
        m_sendQueue.Remove();
        if (m_sendQueue.Count() > 0)
        {
            TUdpConnection::statics.Print(6, "Send next data\n");
            Pack(m_settings.Flags, UDP_DATA, m_sendQueue.Data(),
                 static_cast<std::uint16_t>(m_sendQueue.Len()));
        }
        break;
    case UDP_INIT:
        if (length >= 2)
        {
            m_keepAliveTime = announced();
            StartKeepAlive(m_keepAliveTime);
        }
        TUdpConnection::statics.Print(5, "UDP init received, keepalive = %u (remote port:%u, own port:%u)\n",
                                      m_keepAliveTime, m_settings.address.Port, OwnPort());
        Acknowledge(UDP_INIT_ACK, flags, repeated);
        if (repeated)
            break;
        Post(MSG_UDP_ESTABLISHED, m_session);
        if (length > 2 && !OnlyPadding(flags, body + 2, static_cast<std::uint16_t>(length - 2)))
            m_receiveQueue.Append(body + 2, length - 2u);
        break;
    case UDP_INIT_ACK:
        TUdpConnection::statics.Print(5, "UDP init-ack received\n");
        if (repeated || late)
            break;
        if (m_ackTimer)
            m_ackTimer->Stop();
        m_ackRetries = 0;
        Post(MSG_UDP_ESTABLISHED, m_session);
        if (m_sendQueue.Count() > 0)
        {
            TUdpConnection::statics.Print(6, "Send actual data\n");
            if (m_settings.Flags & UDP_ACK_REQUEST)
            {
                Pack(m_settings.Flags, UDP_DATA, m_sendQueue.Data(),
                     static_cast<std::uint16_t>(m_sendQueue.Len()));
            }
            else
            {
                // Nothing will acknowledge these: all of them go now.
                while (m_sendQueue.Count() > 0)
                {
                    Pack(m_settings.Flags, UDP_DATA, m_sendQueue.Data(),
                         static_cast<std::uint16_t>(m_sendQueue.Len()));
                    m_sendQueue.Remove();
                }
            }
        }
        break;
    default:
        break;
    }
}

void TUdpClient::AckExpired()
{
    bool disconnect = false;
    {
        TLockGuard lock(*this);
        if (m_closed)
            return;
        ++m_ackRetries;
        TUdpConnection::statics.Print(3, "[%u-%u] UDP Ack timeout(%u) %s:%u (own port:%u)\n", m_session,
                                      m_peerSession, m_ackRetries, T_Dotted(m_settings.address).text,
                                      m_settings.address.Port, OwnPort());
        if (m_ackRetries > m_settings.AckRetries)
        {
            TUdpConnection::statics.Print(2, "UDP Ack final timeout\n");
            Post(MSG_UDP_ENDED, UDP_END_ACK);
            disconnect = true;
        }
        else
        {
            Post(MSG_UDP_RETRYING, m_session);
            if (m_peerSession == 0)
            {
                TUdpConnection::statics.Print(3, "Retransmit init message\n");
                const std::uint16_t announced = AnnouncedKeepAlive();
                const unsigned char payload[2] = {static_cast<unsigned char>(announced >> 8),
                                                  static_cast<unsigned char>(announced)};
                Pack(m_settings.Flags, UDP_INIT, payload, sizeof payload);
            }
            else if (m_sendQueue.Count() > 0 && m_lastData.Count() > 0)
            {
                TUdpConnection::statics.Print(3, "UDP retransmit data\n");
                if (m_socket)
                    m_socket->WriteTo(&m_settings.address, &m_lastData);
                if (m_ackTimer)
                {
                    m_ackTimer->Set(m_settings.AckTicks);
                    m_ackTimer->Start(false);
                }
            }
        }
    }
    if (disconnect)
        Disconnect();
}

void TUdpClient::KeepAliveExpired(bool shared)
{
    bool disconnect = false;
    {
        TLockGuard lock(*this);
        if (m_closed)
            return;
        Post(MSG_UDP_KEEPALIVE_TIMEOUT, m_session);
        ++m_keepAliveMisses;
        TUdpConnection::statics.Print(3, "[%u-%u] UDP keepalive timeout(%u) %s:%u (own port:%u)\n", m_session,
                                      m_peerSession, m_keepAliveMisses, T_Dotted(m_settings.address).text,
                                      m_settings.address.Port, OwnPort());
        if (shared || m_keepAliveMisses > m_settings.KeepAliveRetries)
        {
            TUdpConnection::statics.Print(2, "UDP keepalive final timeout\n");
            Post(MSG_UDP_ENDED, UDP_END_KEEPALIVE);
            disconnect = true;
        }
        else
        {
            if (m_sendQueue.Count() == 0)
            {
                TUdpConnection::statics.Print(5, "UDP send keep-alive\n");
                const std::uint16_t announced = AnnouncedKeepAlive();
                const unsigned char payload[2] = {static_cast<unsigned char>(announced >> 8),
                                                  static_cast<unsigned char>(announced)};
                Pack(m_settings.Flags, UDP_KEEPALIVE, payload, sizeof payload);
            }
            else
            {
                TUdpConnection::statics.Print(6, "UDP keep alive not retransmited (TxQueue not empty)\n");
            }
            StartKeepAlive(m_settings.AckTicks);
        }
    }
    if (disconnect)
        Disconnect();
}

// ---------------------------------------------------------------------------------------------
// TUdpConnection

TClassStatics TUdpConnection::statics(TUdpConnection::className);
TMessageScheduler* TUdpConnection::pScheduler = nullptr;
TTimerList* TUdpConnection::pTimerList = nullptr;
TEncryption* TUdpConnection::pCipher = nullptr;
std::uint16_t TUdpConnection::cipherKey = 0;
TRandomSource* TUdpConnection::pRandom = nullptr;
std::mutex TUdpConnection::randomLock;

void TUdpConnection::SetCipherKey(std::uint16_t key)
{
    std::lock_guard guard(randomLock);
    cipherKey = key;
}

std::uint16_t TUdpConnection::CipherKey()
{
    std::lock_guard guard(randomLock);
    return cipherKey;
}

void TUdpConnection::SetRandomSource(TRandomSource* source)
{
    std::lock_guard guard(randomLock);
    pRandom = source;
}

std::uint32_t TUdpConnection::Random()
{
    std::lock_guard guard(randomLock);
    if (pRandom)
        return pRandom->GenRand();
    static TMersenneTwister builtIn(TMersenneTwister().TimeSeed());
    return builtIn.GenRand();
}

TUdpConnection::TUdpConnection(TMessageQueue* owner, const T_UdpPort* settings)
    : TBaseClass(className), TElementList(false), TMutex(true), m_ownerQueue(owner)
{
    if (settings)
        m_settings = *settings;
    if (m_settings.KeepAliveTicks == 0)
        m_settings.KeepAliveTicks = T_UdpPort::defaultKeepAliveTicks;
    if (m_settings.AckTicks == 0)
        m_settings.AckTicks = T_UdpPort::defaultAckTicks;
    statics.Enter(
        []
        {
            pScheduler = new TMessageScheduler("TUdpConnection");
            pTimerList = new TTimerList("TUdpConnection", 100);
            T_EncryptionKey key;
            key.Type = ENC_KOV;
            const std::uint16_t value = CipherKey();
            key.Key[0] = static_cast<std::uint8_t>(value);
            key.Key[1] = static_cast<std::uint8_t>(value >> 8);
            pCipher = TEncryption::Create(&key);
        });
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    if (m_settings.address.Port != 0)
    {
        m_shared = true;
        m_sharedSocket = std::make_unique<TUdpSocket>(m_queue, nullptr);
        m_sharedSocket->SetOwner(this);
        m_sharedSocket->SetReceiveBuffer(&m_receiveBuffer);
        m_sharedSocket->Open(nullptr, m_settings.address.Port);
    }
}

TUdpConnection::~TUdpConnection()
{
    pScheduler->Disable(m_queue);
    {
        // A message being handled ends before the sessions go.
        TLockGuard run(m_queue->RunLock());
    }
    {
        TLockGuard lock(*this);
        while (TListElement* first = GetFirst())
        {
            auto* client = static_cast<TUdpClient*>(first);
            Disconnect(client);
            if (m_ownerQueue)
                m_ownerQueue->DeleteMessages(client);
            delete client;
        }
    }
    if (m_sharedSocket)
    {
        m_sharedSocket->Close();
        m_sharedSocket.reset();
    }
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
    pScheduler->DeleteMessageQueue(m_queue);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave(
        []
        {
            delete pTimerList;
            pTimerList = nullptr;
            delete pScheduler;
            pScheduler = nullptr;
            delete pCipher;
            pCipher = nullptr;
        });
}

std::uint32_t TUdpConnection::Sessions()
{
    TLockGuard lock(*this);
    return Size();
}

TUdpClient* TUdpConnection::AddClient(const T_IpInfo* peer)
{
    if (!peer)
        return nullptr;
    statics.Print(6, "UDP add client");
    TLockGuard lock(*this);
    if (m_settings.MaxClients != 0 && Size() >= m_settings.MaxClients)
    {
        statics.Print(6, ".. Max clients reached\n");
        return nullptr;
    }
    const std::uint16_t id = GetFreeSessionId();
    if (id == 0)
        return nullptr;
    T_UdpPort settings = m_settings;
    settings.address = *peer;
    auto* client = new TUdpClient(m_queue, &settings, !m_shared);
    client->SetOwner(this);
    client->SetIndex(id);
    client->m_session = id;
    client->m_keepAliveTime = m_settings.KeepAliveTicks;
    statics.Print(6, " [%u-%u]-> %s:%u\n", id, 0u, T_Dotted(*peer).text, peer->Port);
    if (m_shared)
    {
        client->m_socket = m_sharedSocket.get();
    }
    else
    {
        client->m_ownSocket = std::make_unique<TUdpSocket>(m_queue, nullptr);
        client->m_ownSocket->SetOwner(this);
        client->m_ownSocket->SetReceiveBuffer(&m_receiveBuffer);
        client->m_ownSocket->Open(nullptr, 0);
        client->m_socket = client->m_ownSocket.get();
    }
    Add(client);
    return client;
}

TUdpClient* TUdpConnection::FindClient(const T_IpInfo* peer, std::uint16_t session)
{
    if (!peer)
        return nullptr;
    TLockGuard lock(*this);
    for (TListElement* e = GetFirst(); e; e = e->Next())
    {
        auto* client = static_cast<TUdpClient*>(e);
        if (std::memcmp(client->m_settings.address.Address, peer->Address, 4) == 0 &&
            client->m_settings.address.Port == peer->Port &&
            (session == 0 || client->PeerSessionId() == session))
            return client;
    }
    return nullptr;
}

TUdpClient* TUdpConnection::FindSession(std::uint16_t session)
{
    TLockGuard lock(*this);
    auto* client = static_cast<TUdpClient*>(Get(session));
    if (client)
        statics.Print(6, "[%u-%u] UDP session found %s:%u (own port:%u)\n", session, client->PeerSessionId(),
                      T_Dotted(client->m_settings.address).text, client->m_settings.address.Port,
                      client->OwnPort());
    else
        statics.Print(6, "Session %u not found!\n", session);
    return client;
}

std::uint16_t TUdpConnection::GetFreeSessionId()
{
    TLockGuard lock(*this);
    for (std::uint32_t tries = 0; tries < 65535; ++tries)
    {
        const std::uint16_t id = m_nextSession;
        m_nextSession = id == 65535 ? 1 : static_cast<std::uint16_t>(id + 1);
        if (!Get(id))
            return id;
    }
    return 0;
}

void TUdpConnection::DeleteClient(TUdpClient* client)
{
    if (!client)
        return;
    statics.Print(6, "[%u-%u] UDP delete client %s:%u (own port:%u)\n", client->m_session,
                  client->PeerSessionId(), T_Dotted(client->m_settings.address).text,
                  client->m_settings.address.Port, client->OwnPort());
    {
        TLockGuard lock(*this);
        if (client->ListPtr() != this)
            return;
        Disconnect(client);
    }
    // Nothing sent by the session may stay queued once it is gone. Flushed without the
    // manager's lock, so an owner busy calling the manager cannot hold the flush up for ever.
    m_queue->FlushMessages(nullptr);
    if (m_ownerQueue)
    {
        m_ownerQueue->FlushMessages(nullptr);
        m_ownerQueue->DeleteMessages(client);
    }
    {
        // A call of the owner into the session finishes first.
        TLockGuard wait(*client);
    }
    delete client;
}

void TUdpConnection::HandleData()
{
    for (;;)
    {
        unsigned char* block = nullptr;
        const std::uint32_t total = m_receiveBuffer.Remove(&block);
        const std::unique_ptr<unsigned char[]> owned(block);
        if (!block)
            return;
        if (total <= T_IpInfo::size)
        {
            statics.Print(2, "UDP data invalid length! (%u)\n", total);
            m_receiveBuffer.Clear();
            return;
        }
        const T_IpInfo sender = T_IpInfo::FromBytes(block);
        unsigned char* datagram = block + T_IpInfo::size;
        const auto length = static_cast<std::uint16_t>(total - T_IpInfo::size);
        statics.Print(4, "UDP data indication %s:%u\n", T_Dotted(sender).text, sender.Port);
        Dump(datagram, length);
        if (length < T_UdpMessageHeader::size)
        {
            statics.Print(2, "UDP data invalid header! (%u)\n", length);
            continue;
        }
        const T_UdpMessageHeader header = T_UdpMessageHeader::FromBytes(datagram);
        unsigned char* body = datagram + T_UdpMessageHeader::size;
        const auto bodyLength = static_cast<std::uint16_t>(length - T_UdpMessageHeader::size);
        TUdpClient* client = nullptr;
        switch (header.Type)
        {
        case UDP_INIT:
            if (header.ReceiverSession != 0)
            {
                statics.Print(2, "UDP illegal init received!\n");
                continue;
            }
            client = FindClient(&sender, header.SenderSession);
            if (client)
            {
                TLockGuard lock(*client);
                client->m_sendQueue.Clear();
                if (client->m_ackTimer)
                    client->m_ackTimer->Stop();
                client->m_ackRetries = 0;
            }
            else
            {
                client = AddClient(&sender);
                if (!client)
                    continue;
                TLockGuard lock(*client);
                client->m_settings.Flags = header.Flags;
                std::memcpy(client->m_settings.address.Mac, header.Mac, 6);
            }
            break;
        case UDP_PING:
            statics.Print(5, "UDP ping received\n");
            statics.Print(5, "UDP send pong\n");
            if (m_sharedSocket)
            {
                T_UdpMessageHeader pong;
                std::memcpy(pong.Mac, m_settings.address.Mac, 6);
                pong.Type = UDP_PONG;
                unsigned char bytes[T_UdpMessageHeader::size];
                pong.ToBytes(bytes);
                m_sharedSocket->WriteTo(&sender, bytes, sizeof bytes);
            }
            continue;
        case UDP_PONG:
            statics.Print(5, "UDP pong received\n");
            if (m_ownerQueue)
                m_ownerQueue->PostMessageA(MSG_UDP_PONG, 0, nullptr, 0, this);
            continue;
        default:
            client = FindSession(header.ReceiverSession);
            if (!client)
                continue;
            break;
        }
        client->Unpack(&header, body, bodyLength, &sender);
        TLockGuard lock(*client);
        while (client->m_receiveQueue.Count() > 0)
        {
            unsigned char* payload = nullptr;
            const std::uint32_t size = client->m_receiveQueue.Remove(&payload);
            const std::unique_ptr<unsigned char[]> keep(payload);
            client->Post(MSG_UDP_DATA, client->m_session, payload, static_cast<std::uint16_t>(size));
        }
    }
}

void TUdpConnection::TimerExpired(TKovTimer* timer)
{
    auto* client = timer ? dynamic_cast<TUdpClient*>(timer->Owner()) : nullptr;
    if (!client || client->ListPtr() != this)
        return;
    if (timer == client->m_ackTimer)
        client->AckExpired();
    else if (timer == client->m_keepAliveTimer)
        client->KeepAliveExpired(m_shared);
}

void TUdpConnection::SocketFailed(TBaseClass* socket, int code)
{
    statics.Print(1, "Socket failure! (%s)\n", ErrorText(code));
    for (TListElement* e = GetFirst(); e; e = e->Next())
    {
        auto* client = static_cast<TUdpClient*>(e);
        TLockGuard lock(*client);
        if (client->m_closed || static_cast<TBaseClass*>(client->m_socket) != socket)
            continue;
        client->Post(MSG_UDP_ENDED, UDP_END_SOCKET);
        client->Close();
    }
    // Once the port cannot be had again, the failure of that attempt must not start another.
    if (m_sharedSocket && socket == static_cast<TBaseClass*>(m_sharedSocket.get()) && !m_reopenRefused)
        m_reopenRefused = !m_sharedSocket->Open(nullptr, m_settings.address.Port);
}

void TUdpConnection::Handle(TMessage* message)
{
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
    {
        TLockGuard lock(*this);
        TimerExpired(dynamic_cast<TKovTimer*>(message->sender));
        break;
    }
    case MSG_SOCKET_DATA:
    {
        TLockGuard lock(*this);
        HandleData();
        break;
    }
    case MSG_SOCKET_ERROR:
    {
        TLockGuard lock(*this);
        SocketFailed(message->sender, static_cast<int>(message->param));
        break;
    }
    case MSG_UDP_ACKNOWLEDGED:
    case MSG_UDP_RETRYING:
    case MSG_UDP_ESTABLISHED:
    case MSG_UDP_KEEPALIVE_TIMEOUT:
    case MSG_UDP_PONG:
    case MSG_UDP_DATA:
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(message->id, message->param, message->data.get(), message->length,
                                       message->sender);
        break;
    case MSG_UDP_ENDED:
        // Delivered before the session goes, so the owner can drop its pointer in time.
        if (m_ownerQueue)
            m_ownerQueue->SendMessageA(message->id, message->param, message->data.get(), message->length,
                                       message->sender);
        break;
    case MSG_UDP_DELETE_SESSION:
        if (auto* client = dynamic_cast<TUdpClient*>(message->sender))
        {
            {
                TLockGuard lock(*client);
                client->m_closed = true;
            }
            DeleteClient(client);
        }
        break;
    default:
        break;
    }
}

void TUdpConnection::MessageHandler(TMessage* message)
{
    if (auto* connection = dynamic_cast<TUdpConnection*>(message->Owner()))
        connection->Handle(message);
}

} // namespace KovLibrary
