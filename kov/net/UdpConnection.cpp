/*
 * Manages the UDP sessions, over one shared socket when a port is set and otherwise over a socket
 * for each session. Socket data and timer expiries arrive as messages on its queue; HandleData
 * reads the header, finds or makes the session, lets it unpack the datagram and posts the
 * payloads. The session's own reports come back through the same queue and are passed on to the
 * owner's. Message handling takes the manager's lock before a session's, an order to keep.
 * Scheduler, timer list and cipher are static and so common to all managers.
 */
#include "kov/net/UdpConnection.h"

#include "kov/console/Console.h"
#include "kov/crypto/Encryption.h"
#include "kov/crypto/MersenneTwister.h"
#include "kov/net/DatagramBlock.h"
#include "kov/net/Dotted.h"
#include "kov/runtime/Timer.h"

#include <cstdio>
#include <cstring>

namespace KovLibrary
{

// Fills bytes 0 to 11: MAC, the two session numbers low byte first, type and flags. Session 258
// becomes 2 and 1. The sequence number behind the header goes high byte first, so the two must not
// share a helper.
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

// The inverse of ToBytes. It reads 12 bytes unchecked, so the caller tests the length first, as
// HandleData does.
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

void TUdpConnection::Dump(const unsigned char* data, std::uint32_t length)
{
    // The level is asked first, so that no hex dump is prepared when nobody wants it.
    TConsole* console = statics.pConsole();
    if (console && console->Admits(7))
        console->HexOut(7, data, static_cast<std::uint16_t>(length));
}

TClassStatics TUdpConnection::statics(TUdpConnection::className);
TMessageScheduler* TUdpConnection::pScheduler = nullptr;
TTimerList* TUdpConnection::pTimerList = nullptr;
TEncryption* TUdpConnection::pCipher = nullptr;
std::uint16_t TUdpConnection::cipherKey = 0;
TRandomSource* TUdpConnection::pRandom = nullptr;
// Guards the cipher key as well as the random source and the calls into it.
std::mutex TUdpConnection::randomLock;

// The key is read when the cipher is created, so a later change leaves a cipher already in use as
// it is.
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

// The pointer is kept and called from Random, so the source must live until it is replaced. Null
// goes back to the built-in generator.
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
    // Made and seeded by the first call that finds no source set; later calls go on with the same
    // generator. The lock held here also covers its state.
    static TMersenneTwister builtIn(TMersenneTwister().TimeSeed());
    return builtIn.GenRand();
}

TUdpConnection::TUdpConnection(TMessageQueue* owner, const T_UdpPort* settings)
    : TBaseClass(className), TElementList(false), TMutex(true), m_ownerQueue(owner)
{
    if (settings)
        m_settings = *settings;
    // Zero stands for the default. StartKeepAlive ignores a time of 0, so a silent peer would
    // otherwise go unnoticed.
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
            // The 16-bit key fills the first two bytes, low byte first: 258 gives 2 and 1. The
            // other bytes stay as T_EncryptionKey sets them.
            key.Key[0] = static_cast<std::uint8_t>(value);
            key.Key[1] = static_cast<std::uint8_t>(value >> 8);
            pCipher = TEncryption::Create(&key);
        });
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    // The queue comes before the socket, which is given it to report to. Its owner is what
    // MessageHandler uses to find this object.
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    // A port of 0 opens nothing here; AddClient then gives each session a socket on a free port.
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
    // Stops the queue first, so that no new message starts work on sessions that are about to go.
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
            // Messages waiting at the owner carry the session as sender, and that pointer would be
            // left dangling after the delete.
            if (m_ownerQueue)
                m_ownerQueue->DeleteMessages(client);
            delete client;
        }
    }
    // Closed after the sessions are gone, because they hold plain pointers to this socket.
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
            // Reset to null, since the sessions test the timer list and the cipher for null before
            // they use them.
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

// Makes a session for the peer with a number and a socket. Returns null for a null peer, when the
// client limit is reached, or when no number is free; a limit of 0 means no limit.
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
    // The session gets a copy of the settings with the peer's address in place of ours, so its
    // later changes do not touch the manager's.
    T_UdpPort settings = m_settings;
    settings.address = *peer;
    auto* client = new TUdpClient(m_queue, &settings, !m_shared);
    client->SetOwner(this);
    // The index is the session number, which lets FindSession look the session up straight from a
    // header.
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
        // A session's own socket still reports to the manager's queue and buffer, so its datagrams
        // take the same way through HandleData.
        client->m_ownSocket = std::make_unique<TUdpSocket>(m_queue, nullptr);
        client->m_ownSocket->SetOwner(this);
        client->m_ownSocket->SetReceiveBuffer(&m_receiveBuffer);
        client->m_ownSocket->Open(nullptr, 0);
        client->m_socket = client->m_ownSocket.get();
    }
    Add(client);
    return client;
}

// Matches address and port, and the peer's session number unless 0 is given. A second session
// number from the same address and port is therefore no match, and its init opens another session.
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

// Goes round from 1 to 65535 and back to 1, so a freed number is not handed out again at once. The
// 65535 tries reach each number once; 0 is left out, as it means no session, and is returned when
// none is free.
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

// Takes the session off the list, clears the messages that name it and then deletes it. Must be
// entered without the manager's lock, or the flushes below would run with it held.
void TUdpConnection::DeleteClient(TUdpClient* client)
{
    if (!client)
        return;
    statics.Print(6, "[%u-%u] UDP delete client %s:%u (own port:%u)\n", client->m_session,
                  client->PeerSessionId(), T_Dotted(client->m_settings.address).text,
                  client->m_settings.address.Port, client->OwnPort());
    {
        TLockGuard lock(*this);
        // A session that is no longer in this list has been dealt with already and must not be
        // deleted a second time.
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
        // What the owner has not handled by now still names the session, so it is removed before
        // the pointer goes bad.
        m_ownerQueue->DeleteMessages(client);
    }
    {
        // A call of the owner into the session finishes first.
        TLockGuard wait(*client);
    }
    delete client;
}

// Empties the receive buffer datagram by datagram and passes each to its session. The caller holds
// the manager's lock, which keeps the session from being unlinked meanwhile.
void TUdpConnection::HandleData()
{
    for (T_DatagramBlock taken = TakeDatagram(m_receiveBuffer); taken; taken = TakeDatagram(m_receiveBuffer))
    {
        // An empty datagram drops the rest of the buffer as well, while a short header further
        // down costs just its own datagram.
        if (!taken.Holds(1))
        {
            statics.Print(2, "UDP data invalid length! (%u)\n", taken.total);
            m_receiveBuffer.Clear();
            return;
        }
        const T_IpInfo sender = taken.Sender();
        unsigned char* datagram = taken.Data();
        const std::uint16_t length = taken.Length();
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
            // The sender of an init cannot know our session number yet, so the field has to be 0.
            if (header.ReceiverSession != 0)
            {
                statics.Print(2, "UDP illegal init received!\n");
                continue;
            }
            client = FindClient(&sender, header.SenderSession);
            // A copy of the init that opened the session (a network may duplicate it) is
            // answered again; only a new init restarts the session and drops its queue.
            if (client)
            {
                // Leaves the switch for Unpack, which sees the same number again, treats the init
                // as repeated and acknowledges it without a restart.
                if (client->IsCopy(header, body, bodyLength))
                    break;
                TLockGuard lock(*client);
                client->m_sendQueue.Clear();
                // The message this timer was watching has just been dropped, so its expiry would
                // count against the restarted session.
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
                // A session opened by the peer takes over the peer's flags, so both sides agree on
                // numbering, enciphering and acknowledgement.
                client->m_settings.Flags = header.Flags;
                std::memcpy(client->m_settings.address.Mac, header.Mac, 6);
            }
            break;
        case UDP_PING:
            statics.Print(5, "UDP ping received\n");
            statics.Print(5, "UDP send pong\n");
            // Answered without a session, and just on the shared socket.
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
            // The receiver number is the one we gave the session, which is its index in the list.
            // Datagrams for an unknown number are dropped without an answer.
            client = FindSession(header.ReceiverSession);
            if (!client)
                continue;
            break;
        }
        // Unpack may close the session, but the object stays valid for the loop below: its
        // deletion is a message that this queue handles later.
        client->Unpack(&header, body, bodyLength, &sender);
        TLockGuard lock(*client);
        while (client->m_receiveQueue.Count() > 0)
        {
            unsigned char* payload = nullptr;
            const std::uint32_t size = client->m_receiveQueue.Remove(&payload);
            // Remove hands the payload over, and this frees it at the end of the pass, after it
            // has been posted.
            const std::unique_ptr<unsigned char[]> keep(payload);
            client->Post(MSG_UDP_DATA, client->m_session, payload, static_cast<std::uint16_t>(size));
        }
    }
}

// Finds the session through the timer's owner and tells its two timers apart by pointer. The list
// check drops an expiry whose session has already been taken off this manager.
void TUdpConnection::TimerExpired(const TMessage& expiry)
{
    auto* timer = dynamic_cast<TKovTimer*>(expiry.sender);
    auto* client = timer ? dynamic_cast<TUdpClient*>(timer->Owner()) : nullptr;
    if (!client || client->ListPtr() != this)
        return;
    if (timer == client->m_ackTimer)
        client->AckExpired(expiry);
    else if (timer == client->m_keepAliveTimer)
        client->KeepAliveExpired(expiry, m_shared);
}

void TUdpConnection::SocketFailed(TBaseClass* socket, int code)
{
    statics.Print(1, "Socket failure! (%s)\n", ErrorText(code));
    // Ends the sessions that use the failed socket: those on a shared one together, otherwise just
    // the one that owns it. Close merely posts the deletion, so the list does not change under
    // this loop.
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
        TimerExpired(*message);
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
    // Reports of the sessions pass unchanged to the owner's queue, with the session as sender. No
    // lock is needed here, as they touch no session state.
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
    // Unlike the cases above that work on the sessions, this one does not take the manager's lock,
    // because DeleteClient flushes the queues and must do so without it.
    case MSG_UDP_DELETE_SESSION:
        if (auto* client = dynamic_cast<TUdpClient*>(message->sender))
        {
            {
                TLockGuard lock(*client);
                // Makes later calls such as SendData or Disconnect return at once while the
                // deletion is under way.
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
    // A message whose owner is no TUdpConnection is dropped.
    if (auto* connection = dynamic_cast<TUdpConnection*>(message->Owner()))
        connection->Handle(message);
}

} // namespace KovLibrary
