#pragma once

#include "kov/net/Acceptor.h"
#include "kov/net/FileDescriptor.h"
#include "kov/net/SendBudget.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace KovLibrary
{

class TSocketClient;

// The listening half of a TCP server: accepts connections (owned, in arrival order) and
// relays their events to the owner queue with the connection as sender: 101 accepted, 103
// data, 104 error, and 102 closed, after which the server lets go of the connection. The owner
// answers one connection with its Write, all with TSocketServer::Write, and drops one with its
// Close; it never deletes one.
//
// A 103 keeps its bytes charged to the connection's read budget until the owner has handled it.
// Every connection has a send budget (TSendBudget), the server's defaults unless set.
//
// Every relayed message keeps its sender alive: a connection is deleted when the server and
// every message that names it are done with it, wherever that message then is (queued,
// being handled, or handed to a window that has not got to it yet). An owner with a handler
// queue has handled 102 before the relay goes on. A window queue cannot promise that (its
// delivery lets go of the queue, and the window may answer late), so 102 is only posted to it.
//
// The relay runs on the class-wide scheduler "TSocketServer", made by the first server and
// deleted with the last. An accepted connection that the engine refuses is closed unannounced.
//
// What a connection has sent by the time it is accepted is read at once, and what the last
// few accepted have sent since is read before the next is told: a client's 103 comes before
// the 101 of a newcomer after it, so that an owner that makes room for newcomers hears a client
// before the next newcomer can take its place. With a cap on connections, none is
// accepted while the server holds that many: the rest wait in the listening queue, in the
// order they came, instead of crowding the owner.
//
// Lock order: the scheduler's lock, our queue's run lock, a listen thread's cycle, our queue's
// list lock, the connection list. The relay state's lock comes last and is held while waiting
// only for the relay; a relay lets go of the scheduler and our run lock while it waits for
// the owner.
class TSocketServer : public TElementList, public virtual TFileDescriptor
{
public:
    static constexpr const char* className = "TSocketServer";
    static TClassStatics statics;

    // The queue is not owned.
    explicit TSocketServer(TMessageQueue* owner);
    // Closes every connection without messages and withdraws what is still queued for the
    // owner from the server and its connections; waits for a relay in progress. What a window
    // has not handled yet keeps its connection (closed) until it has.
    ~TSocketServer() override;

    // Queues the bytes for every connection. False when the server is not listening or a
    // connection refused them (it was closing).
    bool Write(const unsigned char* data, std::uint16_t length);
    bool Write(TBuffer* buffer);

    bool ExecuteRead() override;
    bool ExecuteWrite() override { return true; }
    bool ExecuteException() override;
    short WaitEvents() override;
    // Accepts one connection through Acceptor; null when there was none (errno tells why).
    virtual TSocketClient* AcceptConnection() = 0;

    static void MessageHandler(TMessage* message);
    std::uint32_t Connections();
    // The read mark of connections accepted from now on (TSocketClient::SetReadMark); 0 = default.
    void SetReadMark(std::uint32_t bytes) { m_readMark.store(bytes); }
    // The send mark and stall time-out of connections accepted from now on
    // (TSocketClient::SetSendMark, SetSendTimeout); 0 = TSendBudget's default.
    void SetSendMark(std::uint32_t bytes) { m_sendMark.store(bytes ? bytes : TSendBudget::defaultMark); }
    void SetSendTimeout(std::uint32_t milliseconds)
    {
        m_sendTimeoutMs.store(milliseconds ? milliseconds : TSendBudget::defaultTimeoutMs);
    }
    TMessageQueue* OwnerQueue() const { return m_ownerQueue; }
    // Connections held at once, those the owner has not answered yet included; 0: no cap.
    void SetMostConnections(std::uint32_t most) { m_most.store(most); }
    std::uint32_t MostConnections() const { return m_most.load(); }

protected:
    void Post(std::uint16_t id, std::uint32_t param, TBaseClass* sender);
    void Send(std::uint16_t id, std::uint32_t param, TBaseClass* sender);
    // Appends an accepted connection; it reports to the server's own queue.
    void AddConnection(TSocketClient* connection);
    // Closes every connection without messages and lets go of it (see the destructor).
    void DeleteConnections();
    TMessageQueue* OwnQueue() const { return m_queue; }
    // Used on the listen thread only: one connection a read, none while it rests.
    TAcceptor& Acceptor() { return m_acceptor; }

private:
    // The state of a relay of 102 that waits for the owner's queue; it lives on the stack of
    // the scheduler thread, and a destructor that finds it tells it to give up.
    struct T_Relay
    {
        bool abort{false};
        bool serverGone{false};
        std::uint32_t thread{0};
        TSocketClient* connection{nullptr};
    };

    // Has the engine watch an accepted connection and tells the owner (101); one the engine
    // refuses is let go unannounced.
    void Announce(TSocketClient* connection);
    void RelayClosed(TMessage* message, TSocketClient* connection);
    // The server's share of a listed connection; null when it is not ours (any more).
    std::shared_ptr<TSocketClient> Share(TSocketClient* connection);
    // Takes the connection out of the list and hands back the server's share of it.
    std::shared_ptr<TSocketClient> Unlist(TSocketClient* connection);
    // Cuts a connection that is out of the list from our queue: it will not report to it again,
    // and once its messages there are gone nothing of it refers to this server.
    void Detach(TSocketClient* connection);
    // Whether the cap on connections holds no more.
    bool Full();
    // Reads what the connection has sent, when it has; false when nothing is there yet.
    bool ReadAtOnce(TSocketClient& connection);
    // Reads the connections accepted lately that had sent nothing, those that have by now.
    void HearUnheard();

    TMessageQueue* m_queue{nullptr};
    TMessageQueue* m_ownerQueue;
    TMutex m_lock{true};
    // The relay in progress and its end, under m_relayLock.
    std::mutex m_relayLock;
    std::condition_variable m_relayChanged;
    T_Relay* m_relay{nullptr};
    TAcceptor m_acceptor;
    std::atomic<std::uint32_t> m_most{0};
    // Accepted lately and not heard yet; on the listen thread only.
    static constexpr std::size_t maxUnheard = 8;
    std::vector<std::weak_ptr<TSocketClient>> m_unheard;
    std::atomic<std::uint32_t> m_readMark{0};
    std::atomic<std::uint32_t> m_sendMark{TSendBudget::defaultMark};
    std::atomic<std::uint32_t> m_sendTimeoutMs{TSendBudget::defaultTimeoutMs};

    static TMessageScheduler* pScheduler;
};

} // namespace KovLibrary
