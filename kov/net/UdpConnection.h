#pragma once

#include "kov/net/UdpSocket.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace KovLibrary
{

class TEncryption;
class TKovTimer;
class TRandomSource;
class TTimerList;
class TUdpConnection;

// The flags byte of a datagram and of a session.
enum T_UdpProtocol : std::uint8_t
{
    UDP_SEQUENCE = 0x80,    // the body starts with a sequence number (u32 big-endian) and a random byte
    UDP_ENCRYPTED = 0x40,   // the body is enciphered with the session cipher
    UDP_ACK_REQUEST = 0x20, // data messages ask for an acknowledgement
    UDP_ACK_CURRENT = 0x10, // acknowledgements carry the current sequence number, not the next
};

enum T_UdpMessageType : std::uint8_t
{
    UDP_KEEPALIVE = 1,
    UDP_KEEPALIVE_ACK = 2,
    UDP_DATA = 3,
    UDP_DATA_ACK = 4,
    UDP_INIT = 5,
    UDP_INIT_ACK = 6,
    UDP_PING = 7,
    UDP_PONG = 8,
    UDP_CLOSE = 9,
};

// The reasons carried by message 203.
enum T_UdpEndReason : std::uint32_t
{
    UDP_END_CLOSED = 0,
    UDP_END_KEEPALIVE = 1,
    UDP_END_ACK = 2,
    UDP_END_SEQUENCE = 4,
    UDP_END_SOCKET = 5,
};

// Messages of a session manager to its owner (sender: the session, 205 the manager).
enum : std::uint16_t
{
    MSG_UDP_ACKNOWLEDGED = 200,
    MSG_UDP_RETRYING = 201,
    MSG_UDP_ESTABLISHED = 202,
    MSG_UDP_ENDED = 203,
    MSG_UDP_KEEPALIVE_TIMEOUT = 204,
    MSG_UDP_PONG = 205,
    MSG_UDP_DATA = 206,
    MSG_UDP_DELETE_SESSION = 210,
};

// The settings of a session manager. address.Mac is sent in every header; address.Port not 0
// makes one socket bound to it serve every session, 0 gives each session a socket of its own.
struct T_UdpPort
{
    T_IpInfo address;
    std::uint8_t Flags{0};
    std::uint8_t spare{0};
    // Ticks of 100 ms; 0 stands for the defaults below.
    std::uint16_t KeepAliveTicks{0};
    std::uint16_t AckTicks{0};
    // 0: no limit.
    std::uint16_t MaxClients{0};
    std::uint8_t AckRetries{0};
    std::uint8_t KeepAliveRetries{0};

    static constexpr std::uint16_t defaultKeepAliveTicks = 300;
    static constexpr std::uint16_t defaultAckTicks = 30;
};

// The 12 bytes in front of every datagram.
struct T_UdpMessageHeader
{
    static constexpr std::uint16_t size = 12;

    std::uint8_t Mac[6]{};
    std::uint16_t SenderSession{0};   // little-endian on the wire
    std::uint16_t ReceiverSession{0}; // little-endian on the wire; 0 while not known
    std::uint8_t Type{0};
    std::uint8_t Flags{0};

    void ToBytes(unsigned char* bytes) const;
    static T_UdpMessageHeader FromBytes(const unsigned char* bytes);
};

// One session with one peer, kept in the table of its manager (its element id is the own
// session id). SendData, Ping and Disconnect are for the owner's thread; the rest runs on the
// manager's scheduler thread. After 203 for a session the owner drops its pointer: the
// manager deletes the session right after. Duplicates and reordering are survived: a copy of a
// datagram taken before is answered (with the very same acknowledgement when nothing was sent
// since) but not delivered, an acknowledgement seen before or overtaken is not counted again,
// and only a sequence number never seen that steps back ends the session.
class TUdpClient : public TListElement, public TMutex
{
public:
    static constexpr const char* className = "TUdpClient";
    static TClassStatics statics;

    // settings: the manager's, with the peer in the address part and the session's flags.
    TUdpClient(TMessageQueue* queue, const T_UdpPort* settings, bool ownsSocket);
    ~TUdpClient() override;

    // Sends the data, or queues it behind the data in flight; the first data of a session not
    // yet up sends an init first.
    void SendData(const unsigned char* data, std::uint16_t length);
    void Ping(const unsigned char* data, std::uint16_t length);
    // Sends a close indication when the peer is known and has the session deleted.
    void Disconnect();
    // Builds one datagram and queues it on the session's socket.
    void Pack(std::uint8_t flags, std::uint8_t type, const unsigned char* data, std::uint16_t length);
    // Handles one datagram of this session; the body may be deciphered in place. A close
    // indication counts only from the session's peer (sender, when given), with its session id
    // and a sequence number just ahead of the last one seen.
    void Unpack(const T_UdpMessageHeader* header, unsigned char* body, std::uint16_t length,
                const T_IpInfo* sender = nullptr);

    T_IpInfo IpInfo() const { return m_settings.address; }
    std::uint16_t OwnPort() const;
    TUdpConnection* Connection() const;
    std::uint16_t SessionId() const { return m_session; }
    std::uint16_t PeerSessionId();
    std::uint8_t Flags() const { return m_settings.Flags; }
    std::uint16_t KeepAliveTime();
    bool Closed();
    // Messages queued but not yet acknowledged.
    std::uint32_t Queued();
    TKovTimer* AckTimer() const { return m_ackTimer; }
    TKovTimer* KeepAliveTimer() const { return m_keepAliveTimer; }

private:
    friend class TUdpConnection;

    std::uint16_t AnnouncedKeepAlive() const;
    // An init or keep-alive: its payload is the announced keep-alive time.
    void SendAnnouncing(std::uint8_t type);
    // Answers a datagram with an acknowledgement of the given type; a datagram seen before is
    // answered with the very acknowledgement sent for it when nothing was sent since, so that
    // the peer can tell it from the acknowledgement of its next message.
    void Acknowledge(std::uint8_t type, std::uint8_t flags, bool repeated);
    void Post(std::uint16_t id, std::uint32_t param, const unsigned char* data = nullptr,
              std::uint16_t length = 0);
    void StartKeepAlive(std::uint16_t ticks);
    // Marks the session closed and asks the manager to delete it, once.
    void Close();
    // True for a sequenced datagram whose number is the peer's last one: a copy.
    bool IsCopy(const T_UdpMessageHeader& header, const unsigned char* body, std::uint16_t length);
    bool CloseBelongs(const T_UdpMessageHeader* header, unsigned char* body, std::uint16_t length,
                      const T_IpInfo* sender);
    // The part of Unpack after the sequence check.
    void Handle(const T_UdpMessageHeader* header, const unsigned char* body, std::uint16_t length,
                bool repeated, bool late);
    // Each acts only on a current expiry of its timer: one that a datagram overtook is stale.
    void AckExpired(const TMessage& expiry);
    // shared: the manager has one socket for all sessions, so this side never probes.
    void KeepAliveExpired(const TMessage& expiry, bool shared);
    void Trace(std::uint8_t level, const char* format) const;

    std::uint32_t m_ownSequence{0};
    std::uint16_t m_session{0};
    std::uint32_t m_peerSequence{0};
    bool m_peerSequenceKnown{false};
    // Bit n: the peer's sequence number m_peerSequence - n has been taken.
    std::uint64_t m_seen{0};
    // The sequence number of the peer's last data taken.
    std::uint32_t m_peerData{0};
    bool m_peerDataKnown{false};
    std::uint16_t m_peerSession{0};
    std::uint16_t m_keepAliveTime{0};
    TBuffer m_sendQueue{128};
    TBuffer m_receiveQueue{128};
    TBuffer m_lastData{128};
    // The last acknowledgement sent and the own sequence number it left.
    TBuffer m_lastAck{128};
    std::uint8_t m_lastAckType{0};
    std::uint32_t m_lastAckSequence{0};
    std::unique_ptr<TUdpSocket> m_ownSocket;
    TUdpSocket* m_socket{nullptr};
    std::uint8_t m_keepAliveMisses{0};
    std::uint8_t m_ackRetries{0};
    T_UdpPort m_settings;
    mutable std::atomic<std::uint16_t> m_ownPort{0};
    bool m_ownsSocket;
    bool m_closed{false};
    bool m_missing{false};
    bool m_deletePosted{false};
    bool m_established{false};
    TMessageQueue* m_queue;
    TKovTimer* m_ackTimer{nullptr};
    TKovTimer* m_keepAliveTimer{nullptr};
};

// A session manager: a table of sessions, one per peer, run on the class-wide scheduler
// "TUdpConnection" and reporting 200 to 206 to its owner's queue. Destroying it deletes every
// session without close indications.
class TUdpConnection : public TElementList, public TListElement, public TMutex
{
public:
    static constexpr const char* className = "TUdpConnection";
    static TClassStatics statics;

    // Copies the settings (defaults applied) and, when address.Port is not 0, opens the
    // shared socket on it.
    TUdpConnection(TMessageQueue* owner, const T_UdpPort* settings);
    ~TUdpConnection() override;
    TUdpConnection(const TUdpConnection&) = delete;
    TUdpConnection& operator=(const TUdpConnection&) = delete;

    // A new session to the peer, owned by the manager; null when MaxClients are open.
    TUdpClient* AddClient(const T_IpInfo* peer);
    // The first session with this peer address and port and, unless session is 0, this peer
    // session id; null when none.
    TUdpClient* FindClient(const T_IpInfo* peer, std::uint16_t session);
    TUdpClient* FindSession(std::uint16_t session);
    std::uint16_t GetFreeSessionId();
    void DeleteClient(TUdpClient* client);
    const std::uint8_t* MacAddress() const { return m_settings.address.Mac; }
    static void MessageHandler(TMessage* message);
    void HandleData();
    void TimerExpired(const TMessage& expiry);

    const T_UdpPort& Settings() const { return m_settings; }
    TUdpSocket* SharedSocket() const { return m_sharedSocket.get(); }
    bool Shared() const { return m_shared; }
    std::uint32_t Sessions();

    // The 16-bit key of the session cipher; taken by the first manager, the same at both ends.
    static void SetCipherKey(std::uint16_t key);
    static std::uint16_t CipherKey();
    // The source of initial sequence numbers and random bytes (not owned); null restores the
    // built-in generator, seeded from the time.
    static void SetRandomSource(TRandomSource* source);
    static std::uint32_t Random();
    static TEncryption* Cipher() { return pCipher; }
    static TTimerList* TimerList() { return pTimerList; }
    // The queue the sessions' datagrams and timers report to.
    TMessageQueue* Queue() const { return m_queue; }
    // A hex dump of a datagram at level 7.
    static void Dump(const unsigned char* data, std::uint32_t length);

private:
    friend class TUdpClient;

    void SocketFailed(TBaseClass* socket, int code);
    void Handle(TMessage* message);

    std::unique_ptr<TUdpSocket> m_sharedSocket;
    TBuffer m_receiveBuffer{128};
    T_UdpPort m_settings;
    bool m_shared{false};
    bool m_reopenRefused{false};
    TMessageQueue* m_ownerQueue;
    TMessageQueue* m_queue{nullptr};
    std::uint16_t m_nextSession{1};

    static TMessageScheduler* pScheduler;
    static TTimerList* pTimerList;
    static TEncryption* pCipher;
    static std::uint16_t cipherKey;
    static TRandomSource* pRandom;
    static std::mutex randomLock;
};

} // namespace KovLibrary
