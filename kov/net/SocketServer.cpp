#include "kov/net/SocketServer.h"

#include "kov/net/BaseSocket.h"
#include "kov/net/SocketClient.h"
#include "kov/net/SocketListener.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KovLibrary
{
namespace
{
// How long a relay waits for the owner's queue before it looks whether it is to give up.
constexpr std::chrono::milliseconds relaySlice{10};

std::uint32_t ThisThread()
{
    return static_cast<std::uint32_t>(::gettid());
}

// A message that keeps its sender alive for as long as it exists, wherever it is deleted.
class THoldingMessage : public TChargedMessage
{
public:
    THoldingMessage(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                    std::shared_ptr<TSocketClient> sender, TReadCharge charge)
        : TBaseClass(className), TChargedMessage(id, param, data, sender.get(), std::move(charge)),
          m_held(std::move(sender))
    {
    }
    ~THoldingMessage() override { TakeCharge(); } // refunded while the connection is still held

private:
    std::shared_ptr<TSocketClient> m_held;
};

// Posts a message that keeps the sender alive; 0 when refused (then it goes at once, after the
// queue's lock is let go, perhaps with the sender).
std::uint32_t PostHolding(TMessageQueue* owner, std::uint16_t id, std::uint32_t param,
                          const T_MessageData* data, std::shared_ptr<TSocketClient> sender,
                          TReadCharge charge = {})
{
    return owner->PostMessageA(
        std::make_unique<THoldingMessage>(id, param, data, std::move(sender), std::move(charge)));
}
} // namespace

TClassStatics TSocketServer::statics(TSocketServer::className);
TMessageScheduler* TSocketServer::pScheduler = nullptr;

TSocketServer::TSocketServer(TMessageQueue* owner)
    : TBaseClass(className), TElementList(false), m_ownerQueue(owner)
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TSocketServer"); });
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
}

TSocketServer::~TSocketServer()
{
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // With our run lock held no delivery is half done but a relay waiting for the owner.
        TLockGuard run(m_queue->RunLock());
        {
            std::unique_lock relayLock(m_relayLock);
            if (T_Relay* relay = m_relay)
            {
                // The owner may be the one destroying us: the relay gives up waiting for it. One
                // below us on this very thread is left to unwind by itself.
                relay->abort = true;
                m_relayChanged.notify_all();
                if (relay->thread == ThisThread())
                {
                    relay->serverGone = true;
                    if (m_ownerQueue)
                        m_ownerQueue->DeleteMessages(relay->connection);
                }
                else
                {
                    m_relayChanged.wait(relayLock, [this] { return m_relay == nullptr; });
                }
            }
        }
        DeleteConnections();
        if (m_ownerQueue)
            m_ownerQueue->DeleteMessages(this);
    }
    scheduler->DeleteMessageQueue(m_queue);
    TMessageScheduler* retired = nullptr;
    statics.Leave([&] { retired = std::exchange(pScheduler, nullptr); });
    TMessageScheduler::Retire(retired);
}

void TSocketServer::Post(std::uint16_t id, std::uint32_t param, TBaseClass* sender)
{
    if (m_ownerQueue)
        m_ownerQueue->PostMessageA(id, param, nullptr, 0, sender);
}

void TSocketServer::Send(std::uint16_t id, std::uint32_t param, TBaseClass* sender)
{
    if (m_ownerQueue)
        m_ownerQueue->SendMessageA(id, param, nullptr, 0, sender);
}

void TSocketServer::AddConnection(TSocketClient* connection)
{
    connection->SetReadMark(m_readMark.load());
    connection->SetSendMark(m_sendMark.load());
    connection->SetSendTimeout(m_sendTimeoutMs.load());
    TLockGuard lock(m_lock);
    connection->m_life.reset(connection);
    Append(connection);
}

std::shared_ptr<TSocketClient> TSocketServer::Share(TSocketClient* connection)
{
    TLockGuard lock(m_lock);
    return connection->ListPtr() == this ? connection->m_life : nullptr;
}

std::shared_ptr<TSocketClient> TSocketServer::Unlist(TSocketClient* connection)
{
    TLockGuard lock(m_lock);
    if (connection->ListPtr() == this)
        Disconnect(connection);
    return std::move(connection->m_life);
}

void TSocketServer::Detach(TSocketClient* connection)
{
    m_queue->DeleteMessages(connection);
    connection->m_ownerQueue = nullptr;
}

void TSocketServer::DeleteConnections()
{
    // Holding our queue's run lock: no relay of a connection's message is half done.
    TLockGuard run(m_queue->RunLock());
    std::vector<std::shared_ptr<TSocketClient>> connections;
    {
        TLockGuard lock(m_lock);
        while (TListElement* element = GetFirst())
        {
            auto* connection = static_cast<TSocketClient*>(element);
            Disconnect(connection);
            connections.push_back(std::move(connection->m_life));
        }
    }
    for (std::shared_ptr<TSocketClient>& connection : connections)
    {
        // Its 102 goes to our queue and is withdrawn with the rest; a message that a window
        // has not handled yet keeps the closed connection until it is done.
        connection->Close();
        Detach(connection.get());
        if (m_ownerQueue)
            m_ownerQueue->DeleteMessages(connection.get());
        connection.reset();
    }
}

std::uint32_t TSocketServer::Connections()
{
    TLockGuard lock(m_lock);
    return Size();
}

bool TSocketServer::Write(const unsigned char* data, std::uint16_t length)
{
    if (Handle() == -1)
        return false;
    bool all = true;
    TLockGuard lock(m_lock);
    for (TListElement* element = GetFirst(); element; element = element->Next())
        all = static_cast<TSocketClient*>(element)->Write(data, length) && all;
    return all;
}

bool TSocketServer::Write(TBuffer* buffer)
{
    if (Handle() == -1)
        return false;
    bool all = true;
    TLockGuard lock(m_lock);
    for (TListElement* element = GetFirst(); element; element = element->Next())
        all = static_cast<TSocketClient*>(element)->Write(buffer) && all;
    return all;
}

bool TSocketServer::ReadAtOnce(TSocketClient& connection)
{
    // On this thread nothing else reads it meanwhile; a connection on another is read there.
    if (!connection.OnListenThread())
        return true;
    pollfd pending{connection.Handle(), POLLIN, 0};
    if (::poll(&pending, 1, 0) != 1)
        return false;
    if (!connection.ExecuteRead())
        connection.Close();
    return true;
}

void TSocketServer::HearUnheard()
{
    std::erase_if(m_unheard,
                  [this](const std::weak_ptr<TSocketClient>& unheard)
                  {
                      const std::shared_ptr<TSocketClient> life = unheard.lock();
                      return !life || !Share(life.get()) || ReadAtOnce(*life);
                  });
}

bool TSocketServer::ExecuteRead()
{
    HearUnheard();
    // A bounded number a pass: a connect loop neither fills the listening queue nor keeps the
    // engine from the links it has. A resting listener is left alone (the engine reads a
    // listener whatever it waits for).
    for (std::uint32_t tries = 0; tries < TAcceptor::perPass && !m_acceptor.Resting() && !Full(); ++tries)
    {
        const std::uint64_t rests = m_acceptor.Rests();
        errno = 0;
        TSocketClient* connection = AcceptConnection();
        const int code = errno;
        if (connection)
        {
            // Held through its announcement: one the engine refuses is let go there.
            const std::shared_ptr<TSocketClient> life = Share(connection);
            // What those accepted before it have sent since goes before it is told.
            HearUnheard();
            Announce(connection);
            if (life && Share(connection) && !ReadAtOnce(*life))
            {
                if (m_unheard.size() >= maxUnheard)
                    m_unheard.erase(m_unheard.begin());
                m_unheard.push_back(life);
            }
            continue;
        }
        // Out of descriptors and the like: told once a rest.
        if (m_acceptor.Rests() != rests)
            Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(m_acceptor.RestError()), this);
        if (!TAcceptor::PassedOver(code))
            break;
    }
    return true;
}

void TSocketServer::Announce(TSocketClient* connection)
{
    // The connection reports to our queue, held until 101 is out: whatever the engine reads
    // from it comes after. Announced only once the engine watches it.
    TLockGuard hold(*m_queue);
    // Kept while it is announced, even should the server let go of it meanwhile.
    std::shared_ptr<TSocketClient> life = Share(connection);
    if (!life)
        return;
    TSocketListener* listener = TBaseSocket::Listener();
    if (listener && listener->Add(connection))
    {
        // Relayed as its data is, so that nothing overtakes either.
        PostHolding(m_queue, MSG_SOCKET_ACCEPTED, 0, nullptr, std::move(life));
        return;
    }
    Unlist(connection);
}

bool TSocketServer::ExecuteException()
{
    const int code = SocketError();
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code), this);
    return true;
}

short TSocketServer::WaitEvents()
{
    // While full the listen thread looks again after its pause.
    return Full() ? 0 : m_acceptor.Events();
}

bool TSocketServer::Full()
{
    const std::uint32_t most = m_most.load();
    return most && Connections() >= most;
}

void TSocketServer::MessageHandler(TMessage* message)
{
    auto* server = dynamic_cast<TSocketServer*>(message->Owner());
    if (!server)
        return;
    auto* connection = dynamic_cast<TSocketClient*>(message->sender);
    if (message->id == MSG_SOCKET_CLOSED && connection)
    {
        server->RelayClosed(message, connection);
        return;
    }
    if (TMessageQueue* owner = server->m_ownerQueue)
    {
        const T_MessageData data{message->data.get(), message->length};
        if (!connection)
            owner->PostMessageA(message->id, message->param, message->data ? &data : nullptr,
                                message->sender);
        else if (std::shared_ptr<TSocketClient> life = server->Share(connection))
        {
            // The bytes stay charged until the owner has handled them, not just until relayed.
            auto* charged = dynamic_cast<TChargedMessage*>(message);
            PostHolding(owner, message->id, message->param, message->data ? &data : nullptr, std::move(life),
                        charged ? charged->TakeCharge() : TReadCharge{});
        }
    }
}

void TSocketServer::RelayClosed(TMessage* message, TSocketClient* connection)
{
    // Its last report: from here on the connection is kept by the owner's messages and this
    // relay alone, and may outlive this server.
    std::shared_ptr<TSocketClient> life = Unlist(connection);
    Detach(connection);
    if (!life)
        return; // not ours (any more): it cannot be relayed safely
    TMessageQueue* owner = m_ownerQueue;
    TMessageQueue* own = m_queue;
    TMessageScheduler* scheduler = own->Scheduler();
    if (owner && owner->IsWindowQueue())
    {
        // Its handling cannot be awaited (see the class comment): posted, and the connection
        // goes with the last message that names it.
        PostHolding(owner, MSG_SOCKET_CLOSED, message->param, nullptr, std::move(life));
        return;
    }
    if (!scheduler || scheduler->ThreadId() != ThisThread())
    {
        // Delivered by someone flushing our queue: a plain send.
        if (owner)
        {
            PostHolding(owner, MSG_SOCKET_CLOSED, message->param, nullptr, life);
            owner->FlushMessages(connection);
            owner->DeleteMessages(connection);
        }
        return;
    }
    T_Relay relay;
    relay.thread = ThisThread();
    relay.connection = connection;
    {
        std::lock_guard relayLock(m_relayLock);
        m_relay = &relay;
    }
    {
        // While the owner's queue is awaited, let go of our queue and of the scheduler: the
        // owner may meanwhile create or delete servers, or delete this one. Taken again in the
        // scheduler's order.
        TUnlockGuard ownFree(own->RunLock());
        TUnlockGuard schedulerFree(*scheduler);
        if (owner)
        {
            PostHolding(owner, MSG_SOCKET_CLOSED, message->param, nullptr, life);
            const auto aborted = [&]
            {
                std::lock_guard relayLock(m_relayLock);
                return relay.abort;
            };
            // Waits on the owner's run lock, in slices, so that a destructor that tells the relay
            // to give up (the owner may be the one destroying this server) is heard soon.
            while (!aborted())
            {
                if (owner->RunLock().TryLockFor(relaySlice))
                {
                    const std::unique_lock ownerRun(owner->RunLock(), std::adopt_lock);
                    // Not under the relay's lock: the owner's handler may delete this server.
                    owner->FlushMessages(connection);
                    break;
                }
            }
        }
        if (!relay.serverGone)
        {
            if (owner)
                owner->DeleteMessages(connection);
            std::lock_guard relayLock(m_relayLock);
            m_relay = nullptr;
            m_relayChanged.notify_all(); // the last touch of this server
        }
    }
    // The connection goes here, unless a message the owner still handles keeps it.
}

} // namespace KovLibrary
