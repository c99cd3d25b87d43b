/*
 * Runs one UDP session with a peer: sequence numbers, acknowledgements, retransmission, keep-alive
 * and closing. SendData sends or queues data, Pack builds and writes a new datagram, and Unpack
 * checks an incoming one before Handle answers it and fills the receive queue. When
 * acknowledgements are asked for, a message stays at the head of the send queue until its data-ack
 * comes, so one is in flight at a time. The session lock guards this state between callers and
 * message handling. Closing stops the timers and posts a delete request, so the object outlives
 * the call that closed it.
 */
#include "kov/net/UdpConnection.h"

#include "kov/console/Console.h"
#include "kov/crypto/Encryption.h"
#include "kov/net/Dotted.h"
#include "kov/runtime/Timer.h"

#include <cstring>
#include <vector>

namespace KovLibrary
{
namespace
{
// A close indication is believed only this far ahead of the last sequence number seen, so
// that a stranger who knows the session ids cannot end the session with a guess.
constexpr std::uint32_t closeWindow = 8;
// Four bytes of sequence number, high byte first, and one random byte that the receiver skips.
constexpr std::uint16_t sequenceBlock = 5;

// Reads a number sent high byte first: 0, 0, 1, 2 gives 258. The casts come before the shifts, as
// a byte promoted to int could be shifted into the sign bit.
std::uint32_t Long(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool IsAck(std::uint8_t type)
{
    return type == UDP_KEEPALIVE_ACK || type == UDP_DATA_ACK || type == UDP_INIT_ACK;
}

// The zero bytes that enciphering added to an init without data are no data of the peer.
bool OnlyPadding(std::uint8_t flags, const unsigned char* bytes, std::uint16_t length)
{
    // Pack adds at most one byte less than a block, so a longer tail must hold data. With blocks
    // of 8, up to 7 zero bytes count as padding, and one byte that is not zero makes the whole
    // tail data.
    TEncryption* cipher = TUdpConnection::Cipher();
    if (!(flags & UDP_ENCRYPTED) || !cipher || length >= cipher->BlockSize())
        return false;
    for (std::uint16_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

TClassStatics TUdpClient::statics(TUdpClient::className);

// The session lock is taken again while it is held, as when SendData calls Pack, so it has to be
// recursive.
TUdpClient::TUdpClient(TMessageQueue* queue, const T_UdpPort* settings, bool ownsSocket)
    : TBaseClass(className), TMutex(true), m_settings(*settings), m_ownsSocket(ownsSocket), m_queue(queue)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    // A start below 32768 leaves the 32-bit counter far from wrapping, which matters because
    // Unpack compares numbers with a plain less-than.
    m_ownSequence = TUdpConnection::Random() % 32768u;
    m_keepAliveTime = m_settings.KeepAliveTicks;
    if (TTimerList* list = TUdpConnection::TimerList())
    {
        m_ackTimer = list->Add("Ack timer", queue);
        // The owner is how the manager gets from an expired timer back to its session.
        m_ackTimer->SetOwner(this);
        m_keepAliveTimer = list->Add("Keep-alive timer", queue);
        m_keepAliveTimer->SetOwner(this);
    }
}

TUdpClient::~TUdpClient()
{
    // The timers go before the queued messages do: a timer still running could post another expiry
    // after the queue was cleared, naming a session that is gone.
    if (TTimerList* list = TUdpConnection::TimerList())
    {
        list->Delete(m_ackTimer);
        list->Delete(m_keepAliveTimer);
    }
    // Set when the session has a socket of its own. A shared socket belongs to the manager and is
    // left open here.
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

// Null when the owner is no TUdpConnection; Pack then leaves the MAC field of the header as it was
// constructed.
TUdpConnection* TUdpClient::Connection() const
{
    return dynamic_cast<TUdpConnection*>(Owner());
}

std::uint16_t TUdpClient::OwnPort() const
{
    // Asked once: trace lines name it for every datagram.
    if (m_ownPort == 0 && m_socket)
    {
        unsigned char address[4];
        // The address filled in here is not used. A port of 0 leaves the cache empty, so the next
        // call asks again.
        m_ownPort = m_socket->OwnAddress(address);
    }
    return m_ownPort;
}

// Zero until a first datagram of the peer has been taken in. SendData and AckExpired read the zero
// as a session not yet opened.
std::uint16_t TUdpClient::PeerSessionId()
{
    TLockGuard lock(*this);
    return m_peerSession;
}

// The wait now in force: our own setting at first, then the time the peer announced plus our
// allowance for retries.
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
    TLockGuard lock(*this);
    return m_sendQueue.Count();
}

// Adds 30 ticks for each permitted retry, so 600 ticks with 3 retries are announced as 690. The
// sum has to fit in 16 bits, since it travels as two bytes.
std::uint16_t TUdpClient::AnnouncedKeepAlive() const
{
    return static_cast<std::uint16_t>(m_settings.KeepAliveTicks + m_settings.KeepAliveRetries * 30);
}

// Puts the announced time into the payload high byte first, the order Handle reads it in: 690 goes
// out as 2 and 178.
void TUdpClient::SendAnnouncing(std::uint8_t type)
{
    const std::uint16_t announced = AnnouncedKeepAlive();
    const unsigned char payload[2] = {static_cast<unsigned char>(announced >> 8),
                                      static_cast<unsigned char>(announced)};
    Pack(m_settings.Flags, type, payload, sizeof payload);
}

// The session goes along as the sender. The manager hands that pointer on to the owner and uses it
// to find the session to delete, and the destructor uses it to clear messages still queued.
void TUdpClient::Post(std::uint16_t id, std::uint32_t param, const unsigned char* data, std::uint16_t length)
{
    if (m_queue)
        m_queue->PostMessageA(id, param, data, length, this);
}

// Callers hold the session lock. The object is not deleted here, because the caller may still be
// running inside it; the manager does that when the posted message arrives. A second call stops
// the timers again but posts nothing.
void TUdpClient::Close()
{
    m_closed = true;
    if (m_ackTimer)
        m_ackTimer->Stop();
    if (m_keepAliveTimer)
        m_keepAliveTimer->Stop();
    if (!m_deletePosted)
    {
        // Marked before posting, so that one session asks for its deletion once.
        m_deletePosted = true;
        Post(MSG_UDP_DELETE_SESSION, m_session);
    }
}

// A time of 0 changes nothing, so a timer already running keeps its old time.
void TUdpClient::StartKeepAlive(std::uint16_t ticks)
{
    if (!m_keepAliveTimer || ticks == 0)
        return;
    m_keepAliveTimer->Set(ticks);
    m_keepAliveTimer->Start(false);
    TUdpConnection::statics.Print(6, "KeepAlive timer started (%d)(remote port:%u, own port:%u)\n", ticks,
                                  m_settings.address.Port, OwnPort());
}

// The format must take exactly two unsigned numbers, the remote port first and then our own.
void TUdpClient::Trace(std::uint8_t level, const char* format) const
{
    TUdpConnection::statics.Print(level, format, m_settings.address.Port, OwnPort());
}

// Sends at once, queues, or opens the session first, depending on whether the peer's session is
// known and whether acknowledgements are asked for. Closed sessions and empty data are turned away
// without a result to the caller.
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
        // With acknowledgements an empty queue means nothing is in flight. Given A and then B, A
        // is sent and queued while B is just queued; the ack of A removes it, and Handle sends B.
        // Without acknowledgements data goes out at once and is not queued here.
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
        SendAnnouncing(UDP_INIT);
    }
    m_sendQueue.Append(data, length);
    TUdpConnection::statics.Print(6, "Queued data message\n");
}

void TUdpClient::Ping(const unsigned char* data, std::uint16_t length)
{
    TLockGuard lock(*this);
    TUdpConnection::statics.Print(5, "UDP ping %s:%u\n", T_Dotted(m_settings.address).text,
                                  m_settings.address.Port);
    // With flags of 0 a ping carries no sequence number and is not enciphered, so it leaves the
    // session's counter alone.
    Pack(0, UDP_PING, data, length);
}

void TUdpClient::Disconnect()
{
    TLockGuard lock(*this);
    if (m_closed)
        return;
    // Without a peer session there is nobody to tell: the receiver looks a close up by the session
    // number in its header. The indication is written before Close asks for the deletion.
    if (m_peerSession != 0)
    {
        TUdpConnection::statics.Print(5, "[%u-%u] UDP clear request %s:%u (own port:%u)\n", m_session,
                                      m_peerSession, T_Dotted(m_settings.address).text,
                                      m_settings.address.Port, OwnPort());
        Pack(m_settings.Flags, UDP_CLOSE, nullptr, 0);
    }
    Close();
}

// Builds the datagram in the order header space, sequence block, data, padding, then enciphers
// what follows the header and fills the header in last. It also keeps the copies that
// retransmission needs and starts the Ack timer. Retries of data and repeated acks write those
// copies directly instead, because a second call here could give them a new number.
void TUdpClient::Pack(std::uint8_t flags, std::uint8_t type, const unsigned char* data, std::uint16_t length)
{
    TLockGuard lock(*this);
    std::vector<unsigned char> datagram(T_UdpMessageHeader::size);
    // Room for the usual padding, to save a reallocation; the vector still grows if more is
    // needed.
    datagram.reserve(T_UdpMessageHeader::size + sequenceBlock + length + 16);
    if (flags & UDP_SEQUENCE)
    {
        // An init keeps the current number, so a retried one is recognised as a copy. An ack under
        // UDP_ACK_CURRENT repeats the number last used. After 100, data takes 101; an ack that
        // follows carries 101 with the flag and 102 without it.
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
        // A block size of 0 would make the remainder below a division by zero. With blocks of 8, a
        // 5-byte sequence block and 6 bytes of data make 11, so 5 zero bytes are added. The header
        // carries no length, so the receiver sees the padded one.
        const std::size_t block = cipher->BlockSize() ? cipher->BlockSize() : 1;
        while ((datagram.size() - T_UdpMessageHeader::size) % block)
            datagram.push_back(0);
        cipher->Encrypt(datagram.data() + T_UdpMessageHeader::size,
                        datagram.size() - T_UdpMessageHeader::size);
    }
    // Written after enciphering and left in the clear, because the receiver needs the session
    // number and the flags before it can decipher the rest.
    T_UdpMessageHeader header;
    if (TUdpConnection* connection = Connection())
        std::memcpy(header.Mac, connection->MacAddress(), 6);
    header.SenderSession = m_session;
    header.ReceiverSession = m_peerSession;
    header.Type = type;
    header.Flags = flags;
    header.ToBytes(datagram.data());
    const auto size = static_cast<std::uint16_t>(datagram.size());
    TUdpConnection::Dump(datagram.data(), size);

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
        // Kept as sent, number and cipher included, so Acknowledge can repeat it byte for byte.
        // The type and number tell it whether the copy still fits.
        m_lastAck.Clear();
        m_lastAck.Append(datagram.data(), size);
        m_lastAckType = type;
        m_lastAckSequence = m_ownSequence;
        break;
    case UDP_DATA:
        TUdpConnection::statics.Print(5, "Sending data with sequence nr %u (remote port:%u; own port:%u)\n",
                                      m_ownSequence, remote, OwnPort());
        // AckExpired sends this copy again under its old number, by which the peer can tell a
        // repeat from new data.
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
        // An init waits for its answer whatever the flags say, since queued data cannot leave
        // before the init-ack.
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

// Answers a repeated datagram with the stored ack if nothing with a newer number has gone out
// since. If the ack went out as 12 and our number is still 12, the same bytes go again. If data
// has since taken 13, a new ack is packed as 14, because 12 would look old to a peer that counts
// as Unpack does. Under UDP_ACK_CURRENT a new ack does not advance the number, so packing it is
// harmless.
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

// Takes one datagram through its checks in a fixed order: close indication, peer session,
// deciphering, sequence number, and then Handle. The body is deciphered in place, so the caller's
// buffer changes. A null header or a closed session ends it at once.
void TUdpClient::Unpack(const T_UdpMessageHeader* header, unsigned char* body, std::uint16_t length,
                        const T_IpInfo* sender)
{
    // Errors that end the session are posted first and carried out after the locked block. The end
    // report is thus queued ahead of the delete request that Disconnect leads to.
    bool disconnect = false;
    {
        TLockGuard lock(*this);
        if (m_closed || !header)
            return;
        const std::uint8_t flags = header->Flags;
        // Handled before the common deciphering, because CloseBelongs deciphers the body itself
        // and a second pass would spoil it. It also comes before the peer session is learned, so a
        // close cannot set that number.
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
        // The first datagram fixes the peer's number. From then on our headers carry it, and
        // SendData sends data instead of an init.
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
            // Too short to hold a number: the datagram is dropped, but the session goes on.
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
                // Bit n of m_seen stands for the number n below m_peerSequence, so 1 marks just
                // the newest one as taken.
                m_seen = 1;
            }
            else
            {
                if (s == l)
                {
                    // An ack under UDP_ACK_CURRENT shares its number with the datagram sent before
                    // it, so an equal number is no repeat there.
                    if (!(ack && (flags & UDP_ACK_CURRENT)))
                    {
                        Trace(3, "UDP retransmission (remote port:%u; own port:%u)\n");
                        repeated = true;
                    }
                }
                else if (s < l)
                {
                    // Fills a gap of one: after 10 came 12, and now 11 arrives. It counts as late,
                    // and bit 1 is set so that a further copy of 11 is known as old.
                    if (m_missing && l - s == 1)
                    {
                        Trace(3, "UDP received missing message!(remote port:%u; own port:%u)\n");
                        m_missing = false;
                        late = true;
                        m_seen |= 2;
                    }
                    else if (l - s < 64 && (m_seen >> (l - s) & 1))
                    {
                        // The peer's last data again, after only acknowledgements of it came:
                        // our acknowledgement was lost, and the peer, which sends nothing new
                        // before it has one, waits for it. Answered afresh, not delivered again.
                        if (header->Type == UDP_DATA && (flags & UDP_ACK_REQUEST) && m_peerDataKnown &&
                            s == m_peerData)
                        {
                            Trace(3, "UDP retransmission of the last data (remote port:%u; own port:%u)\n");
                            // This path returns before Handle, so the reset and restart that
                            // Handle makes for a living peer are done here.
                            m_keepAliveMisses = 0;
                            StartKeepAlive(m_keepAliveTime);
                            Acknowledge(UDP_DATA_ACK, flags, false);
                            return;
                        }
                        // A copy of a datagram taken before, overtaken on the way by newer ones:
                        // nothing is missing, and its answer went out when it first came.
                        Trace(3, "UDP old retransmission dropped (remote port:%u; own port:%u)\n");
                        return;
                    }
                    else
                    {
                        // An older number that was neither taken before nor noted as the one
                        // missing ends the session, as does one 64 or more behind.
                        TUdpConnection::statics.Print(
                            2, "UDP Wrong sequence nr! (should be %u) (remote port:%u; own port:%u)\n", l + 1,
                            m_settings.address.Port, OwnPort());
                        Post(MSG_UDP_ENDED, UDP_END_SEQUENCE);
                        disconnect = true;
                    }
                }
                else
                {
                    // Notes a gap of exactly one number. After 10, a 12 sets the mark, while 13 is
                    // accepted without it; 11 or 12 coming after that 13 would end the session.
                    // The next newer number sets the mark anew, so a gap is excused just while its
                    // successor is the newest.
                    m_missing = s - l == 2;
                    if (m_missing)
                        Trace(3, "UDP missing message nr! (remote port:%u; own port:%u)\n");
                }
                if (!disconnect && s != l)
                {
                    // Under UDP_ACK_CURRENT an ack has to carry the last number seen. If that was
                    // 20, an ack with 21 ends the session, although data with 21 would be
                    // accepted.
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
            // Handle gets the body without the sequence block; the length check above keeps the
            // subtraction from wrapping.
            body += sequenceBlock;
            length = static_cast<std::uint16_t>(length - sequenceBlock);
        }
        if (!disconnect && (flags & UDP_SEQUENCE) && header->Type == UDP_DATA && !repeated && !late)
        {
            // Acks that follow move m_peerSequence on, so the number of the newest data is kept
            // apart. The test for a lost acknowledgement above compares with it.
            m_peerData = m_peerSequence;
            m_peerDataKnown = true;
        }
        if (!disconnect)
            Handle(header, body, length, repeated, late);
    }
    if (disconnect)
        Disconnect();
}

// Tells a duplicate of the newest datagram from a new one by its number, without changing the
// session. When there is no number to compare, the answer is false and HandleData restarts the
// session.
bool TUdpClient::IsCopy(const T_UdpMessageHeader& header, const unsigned char* body, std::uint16_t length)
{
    TLockGuard lock(*this);
    if (!(header.Flags & UDP_SEQUENCE) || !body || length < sequenceBlock || !m_peerSequenceKnown)
        return false;
    // The chained cipher gives the first bytes alike whether the rest follows or not.
    unsigned char first[sequenceBlock + 1]{};
    const std::uint16_t n = length > sequenceBlock ? sequenceBlock + 1 : sequenceBlock;
    // Deciphered in a copy, because the body goes on to Unpack, which has to find it still
    // enciphered.
    std::memcpy(first, body, n);
    if (header.Flags & UDP_ENCRYPTED)
        if (TEncryption* cipher = TUdpConnection::Cipher())
            cipher->Decrypt(first, n);
    return Long(first) == m_peerSequence;
}

// Decides whether a close indication comes from this session's peer, by session number, then
// address and port, then sequence number. A null sender skips the address test. The body may be
// left deciphered, which is why Unpack does not touch it after this.
bool TUdpClient::CloseBelongs(const T_UdpMessageHeader* header, unsigned char* body, std::uint16_t length,
                              const T_IpInfo* sender)
{
    if (m_peerSession == 0 || header->SenderSession != m_peerSession)
        return false;
    if (sender && (std::memcmp(sender->Address, m_settings.address.Address, 4) != 0 ||
                   sender->Port != m_settings.address.Port))
        return false;
    // A close without a number is accepted if our session uses none, or if no number of the peer
    // is known that it could be measured against.
    if (!(header->Flags & UDP_SEQUENCE))
        return !(m_settings.Flags & UDP_SEQUENCE) || !m_peerSequenceKnown;
    if (!body || length < sequenceBlock)
        return false;
    if (header->Flags & UDP_ENCRYPTED)
        if (TEncryption* cipher = TUdpConnection::Cipher())
            cipher->Decrypt(body, length);
    if (!m_peerSequenceKnown)
        return true;
    // The unsigned difference settles both ends. With 100 as the last number, 101 to 108 pass; 100
    // gives 0 and 99 gives 4294967295, and both are refused. After 4294967295 the number 0 gives 1
    // and passes.
    const std::uint32_t ahead = Long(body) - m_peerSequence;
    return ahead >= 1 && ahead <= closeWindow;
}

// Acts on a datagram that has passed Unpack's checks, with the lock held and the sequence block
// removed. A repeated one is answered again but has no further effect; a late one still delivers
// its data.
void TUdpClient::Handle(const T_UdpMessageHeader* header, const unsigned char* body, std::uint16_t length,
                        bool repeated, bool late)
{
    // A datagram that gets this far, a repeated one too, shows that the peer is alive.
    m_keepAliveMisses = 0;
    StartKeepAlive(m_keepAliveTime);
    const std::uint8_t flags = header->Flags;
    // Reads two bytes, so callers check the length first. Our own retries are added to the peer's
    // figure: an announced 690 with 3 retries here gives 780.
    const auto announced = [&]() -> std::uint16_t
    { return static_cast<std::uint16_t>((body[0] << 8 | body[1]) + m_settings.KeepAliveRetries * 30); };
    switch (header->Type)
    {
    case UDP_KEEPALIVE:
        if (length >= 2)
        {
            m_keepAliveTime = announced();
            // The start at the top used the old time, so the timer is set again with the new one.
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
            // A repeated datagram means that our ack may have been lost, so it is answered even
            // though its data is not queued again.
            Acknowledge(UDP_DATA_ACK, flags, repeated);
        }
        else
        {
            TUdpConnection::statics.Print(6, "Do not send Data Ack\n");
        }
        // Late data is appended behind newer data already taken, so the queue follows the order of
        // arrival, not of the numbers.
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
        // The head of the queue is the message just acknowledged. It goes before the next one is
        // packed, and that one in turn stays at the head until its own ack.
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
        // A copy needs just the ack: a second report or a second delivery of its data would
        // mislead the owner.
        if (repeated)
            break;
        Post(MSG_UDP_ESTABLISHED, m_session);
        // Data may follow the two bytes of keep-alive time. An init without data has 5 + 2 bytes
        // and is padded to 8 with blocks of 8; the 3 bytes left after the sequence block then end
        // in one zero byte, which is not delivered.
        if (length > 2 && !OnlyPadding(flags, body + 2, static_cast<std::uint16_t>(length - 2)))
            m_receiveQueue.Append(body + 2, length - 2u);
        break;
    case UDP_INIT_ACK:
        TUdpConnection::statics.Print(5, "UDP init-ack received\n");
        // Only the first counts: a later one answers a copy of our init, and taking it again
        // would send the data in flight a second time under a new number.
        if (repeated || late || m_established)
            break;
        m_established = true;
        if (m_ackTimer)
            m_ackTimer->Stop();
        m_ackRetries = 0;
        Post(MSG_UDP_ESTABLISHED, m_session);
        if (m_sendQueue.Count() > 0)
        {
            TUdpConnection::statics.Print(6, "Send actual data\n");
            if (m_settings.Flags & UDP_ACK_REQUEST)
            {
                // The message stays queued while it is in flight; its data-ack removes it and
                // sends the next.
                Pack(m_settings.Flags, UDP_DATA, m_sendQueue.Data(),
                     static_cast<std::uint16_t>(m_sendQueue.Len()));
            }
            else
            {
                // Nothing will acknowledge these: all of them go now.
                while (m_sendQueue.Count() > 0)
                {
                    // Removed after Pack has read it, since the data passed in lies in the queue.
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

void TUdpClient::AckExpired(const TMessage& expiry)
{
    bool disconnect = false;
    {
        // Checked under the lock a datagram stops and restarts the timer with.
        TLockGuard lock(*this);
        // An expiry may already be queued when the timer is stopped or restarted. Such a stale one
        // is ignored, or it would count as a missed ack.
        if (m_closed || !m_ackTimer->IsCurrent(expiry))
            return;
        ++m_ackRetries;
        TUdpConnection::statics.Print(3, "[%u-%u] UDP Ack timeout(%u) %s:%u (own port:%u)\n", m_session,
                                      m_peerSession, m_ackRetries, T_Dotted(m_settings.address).text,
                                      m_settings.address.Port, OwnPort());
        // Counted before the test: with 3 retries the first three expiries send again and the
        // fourth ends the session.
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
                // The init is built anew but keeps its number, and Pack starts the timer again for
                // it.
                SendAnnouncing(UDP_INIT);
            }
            else if (m_sendQueue.Count() > 0 && m_lastData.Count() > 0)
            {
                TUdpConnection::statics.Print(3, "UDP retransmit data\n");
                // The stored bytes go out unchanged. That goes past Pack, so the timer has to be
                // restarted by hand below.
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

// Counts a silence of the peer and either probes it with a keep-alive or gives the session up. A
// probe that is answered brings the session back to normal through Handle.
void TUdpClient::KeepAliveExpired(const TMessage& expiry, bool shared)
{
    bool disconnect = false;
    {
        TLockGuard lock(*this);
        if (m_closed || !m_keepAliveTimer->IsCurrent(expiry))
            return;
        Post(MSG_UDP_KEEPALIVE_TIMEOUT, m_session);
        ++m_keepAliveMisses;
        TUdpConnection::statics.Print(3, "[%u-%u] UDP keepalive timeout(%u) %s:%u (own port:%u)\n", m_session,
                                      m_peerSession, m_keepAliveMisses, T_Dotted(m_settings.address).text,
                                      m_settings.address.Port, OwnPort());
        // On a shared socket the first silence ends the session, without a probe. On a socket of
        // its own, 3 retries allow three probes, and the fourth expiry ends it.
        if (shared || m_keepAliveMisses > m_settings.KeepAliveRetries)
        {
            TUdpConnection::statics.Print(2, "UDP keepalive final timeout\n");
            Post(MSG_UDP_ENDED, UDP_END_KEEPALIVE);
            disconnect = true;
        }
        else
        {
            // With data still queued no probe is needed: its own retransmission already asks for
            // an answer.
            if (m_sendQueue.Count() == 0)
            {
                TUdpConnection::statics.Print(5, "UDP send keep-alive\n");
                SendAnnouncing(UDP_KEEPALIVE);
            }
            else
            {
                TUdpConnection::statics.Print(6, "UDP keep alive not retransmited (TxQueue not empty)\n");
            }
            // The wait for an answer is the ack time, not the keep-alive time. When a datagram
            // comes, Handle clears the misses and goes back to the longer count.
            StartKeepAlive(m_settings.AckTicks);
        }
    }
    if (disconnect)
        Disconnect();
}

} // namespace KovLibrary
