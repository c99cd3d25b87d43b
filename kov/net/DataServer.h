#pragma once

#include "kov/net/UdpSocket.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace KovLibrary
{

class TDataServer;
class TKovTimer;
class TTimerList;

// The class-wide objects of a kind of client connection or server: the statics and the
// scheduler (and timer list) that its first instance makes and its last one deletes, both
// named after the class.
struct T_ServiceClass
{
    TClassStatics& statics;
    TMessageScheduler*& scheduler;
    TTimerList** timerList;
    const char* timerName;
    TQueueHandler handler;

    void Enter() const;
    void Leave() const;
};

// One peer's transfer on a file server: a read (the file goes out in 512-byte blocks) or a
// write (the file is created and filled), with a resend of the last packet after 5 s, at most
// 5 times. Reports to the server's queue: 23 a data block, 24 an acknowledgement, 25 the peer's
// error, 26 complete, 1 given up, 112 the peer unreachable.
class TDataClient : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TDataClient";
    static constexpr std::uint16_t blockSize = 512;
    static constexpr std::uint16_t timeoutTicks = 50;
    static constexpr int maxResends = 5;
    // The longest directory and name together.
    static constexpr std::size_t maxPath = 254;

    enum : std::uint8_t
    {
        STATE_IDLE = 0,
        STATE_SENDING = 1,
        STATE_RECEIVING = 2,
        STATE_LAST_SENT = 4,
    };

    TDataClient(const T_ServiceClass& kind, const T_IpInfo* peer, TMessageQueue* serverQueue,
                TDataServer* server);
    // A write that did not complete leaves no partial file behind. The last connection of its
    // kind deletes the class-wide objects.
    ~TDataClient() override;

    // Puts the packet into the last-packet buffer and queues it to the peer.
    virtual bool SendData(std::uint16_t opcode, std::uint16_t number, const unsigned char* data,
                          std::uint16_t length);
    // Handles one packet of the peer (opcode taken off).
    void Unpack(std::uint16_t opcode, const unsigned char* data, std::uint16_t length, TDataServer* server);
    // Resends or gives up; also for a peer found unreachable.
    void TimerExpired();
    // The timer's expiry: acted on only while no packet has stopped or restarted the timer since.
    void Expired(const TMessage& expiry);
    // A datagram of the peer arrived: the resends start again.
    void Heard();

    T_IpInfo Peer() const { return m_peer; }
    std::uint8_t State();
    int Resends();
    TMessageQueue* Queue() const { return m_queue; }
    TKovTimer* Timer() const { return m_timer; }
    // "Client Ip info-> %s:%u" with the peer, on the server's console.
    void TraceClient(const char* prefix);

protected:
    // Sends the last packet again.
    virtual bool Resend() = 0;
    // Deletes the timer and stops the queue: no handler runs after. A derived class with a
    // socket of its own calls it first in its destructor.
    void Quiesce();
    void Report(std::uint16_t id, std::uint32_t param, const void* data = nullptr, std::uint16_t length = 0);
    void SendError(std::uint16_t code, const char* text);
    void StartTimer();
    int Print(std::uint8_t level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    TMessageQueue* m_queue{nullptr};
    TMessageQueue* m_serverQueue;
    TDataServer* m_server;
    TBuffer m_lastPacket{128};
    TKovTimer* m_timer{nullptr};
    T_ServiceClass m_kind;
    T_IpInfo m_peer;
    std::recursive_mutex m_lock;

private:
    void Request(std::uint16_t opcode, const unsigned char* data, std::uint16_t length);
    void Data(std::uint16_t number, const unsigned char* data, std::uint16_t length);
    void Ack(std::uint16_t number);
    bool SendBlock();

    std::FILE* m_file{nullptr};
    std::string m_path;
    std::uint16_t m_block{0};
    std::uint32_t m_total{0};
    std::uint8_t m_state{STATE_IDLE};
    bool m_complete{false};
    int m_resends{0};
};

// The base of the TFTP and update servers: a socket on the served port, the client connections
// (one per peer address and port), and the directory the files are served from and stored in.
// Reports to the owner's queue: 27 and 28 a read or write request (data: the file name and its
// zero), 23, 24, 25 (param -1 and "Tftp timeout" for a time-out), 26 and 112.
class TDataServer : public TElementList
{
public:
    static constexpr const char* className = "TDataServer";

    // The last server of its kind deletes the class-wide scheduler.
    ~TDataServer() override;
    TDataServer(const TDataServer&) = delete;
    TDataServer& operator=(const TDataServer&) = delete;

    // Binds the server's socket to the port it serves; false when the port cannot be had.
    bool Open(std::uint16_t port);
    // The folder of the files; a separator is added when it has none at its end. False for a
    // folder that does not exist.
    bool SetDirectory(const char* directory);
    std::string Directory();
    // The served file's path for a requested name, or "" when the name is refused: names with
    // "..", a leading "/" or any path separator, and paths that resolve outside the folder.
    std::string Resolve(const char* name, bool existing);

    TDataClient* AddClient(const T_IpInfo* peer);
    TDataClient* FindClient(const T_IpInfo* peer);
    void DeleteClient(TDataClient* client);
    std::uint32_t Clients();
    void HandleData();
    static void MessageHandler(TMessage* message);

    TUdpSocket* Socket() const { return m_socket.get(); }
    std::uint16_t Port();
    const TClassStatics& Statics() const { return m_kind.statics; }
    // True for the update server: every transfer runs on the server's own port.
    virtual bool Update() const = 0;

protected:
    TDataServer(TMessageQueue* owner, const T_ServiceClass& kind);
    virtual TDataClient* NewClient(const T_IpInfo* peer) = 0;
    // Stops the queue and deletes the client connections and the socket; the derived class
    // calls it first in its destructor.
    void Shutdown();
    void Handle(TMessage* message);
    void Unreachable(std::uint8_t code, const unsigned char* quoted, std::uint16_t length);
    bool Owns(TBaseClass* client);

    T_ServiceClass m_kind;
    std::unique_ptr<TUdpSocket> m_socket;
    TMessageQueue* m_queue{nullptr};
    TMessageQueue* m_ownerQueue;
    TBuffer m_receiveBuffer{128};
    std::string m_directory;
    std::recursive_mutex m_lock;
};

// The ICMP destination-unreachable text of a code, "" for codes without one.
const char* UnreachableText(std::uint8_t code);

} // namespace KovLibrary
