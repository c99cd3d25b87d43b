#include "kov/net/SocketServer.h"

#include "kov/net/BaseSocket.h"
#include "kov/net/SocketClient.h"
#include "kov/net/SocketListener.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KovLibrary
{
namespace
{
std::uint32_t ThisThread()
{
    return static_cast<std::uint32_t>(::gettid());
}
} // namespace

std::mutex TSocketServer::schedulerLock;
unsigned TSocketServer::servers = 0;
TMessageScheduler* TSocketServer::pScheduler = nullptr;

TSocketServer::TSocketServer(TMessageQueue* owner)
    : TBaseClass(className), TElementList(false), m_ownerQueue(owner)
{
    {
        std::lock_guard guard(schedulerLock);
        if (servers++ == 0)
            pScheduler = new TMessageScheduler("TSocketServer");
        m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    }
    m_queue->SetOwner(this);
}

TSocketServer::~TSocketServer()
{
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    // Wait for the relay in progress. One that waits for the owner's queue is told to give up,
    // since the owner may be the one destroying us; one below us on this very thread is left
    // to unwind by itself.
    for (;;)
    {
        m_queue->RunLock().Lock();
        T_Relay* relay = m_relay.load();
        if (!relay)
            break;
        relay->abort = true;
        if (relay->thread == ThisThread())
        {
            relay->serverGone = true;
            if (m_ownerQueue)
                m_ownerQueue->DeleteMessages(relay->connection);
            break;
        }
        m_queue->RunLock().Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<TSocketClient*> connections;
    {
        TLockGuard lock(m_lock);
        while (TListElement* element = GetFirst())
        {
            Disconnect(element);
            connections.push_back(static_cast<TSocketClient*>(element));
        }
    }
    for (TSocketClient* connection : connections)
    {
        // The sender as messages carry it, taken while the connection still exists.
        const TBaseClass* sender = connection;
        delete connection;
        if (m_ownerQueue)
            m_ownerQueue->DeleteMessages(sender);
    }
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
    m_queue->RunLock().Unlock();
    scheduler->DeleteMessageQueue(m_queue);

    TMessageScheduler* retired = nullptr;
    {
        std::lock_guard guard(schedulerLock);
        if (--servers == 0)
        {
            retired = pScheduler;
            pScheduler = nullptr;
        }
    }
    if (retired)
    {
        // A scheduler cannot wait for its own thread: from there another thread deletes it.
        if (retired->ThreadId() == ThisThread())
            std::thread([retired] { delete retired; }).detach();
        else
            delete retired;
    }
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
    TLockGuard lock(m_lock);
    Append(connection);
}

void TSocketServer::DeleteConnections()
{
    // Holding our queue's run lock: no relay of a connection's message is half done.
    TLockGuard run(m_queue->RunLock());
    std::vector<TSocketClient*> connections;
    {
        TLockGuard lock(m_lock);
        while (TListElement* element = GetFirst())
        {
            Disconnect(element);
            connections.push_back(static_cast<TSocketClient*>(element));
        }
    }
    for (TSocketClient* connection : connections)
    {
        // The sender as messages carry it, taken while the connection still exists.
        const TBaseClass* sender = connection;
        delete connection;
        if (m_ownerQueue)
            m_ownerQueue->DeleteMessages(sender);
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

bool TSocketServer::ExecuteRead()
{
    errno = 0;
    if (TSocketClient* connection = AcceptConnection())
    {
        m_acceptFailed.store(false);
        // Reported before the engine watches it, so 101 comes before anything it sends.
        Post(MSG_SOCKET_ACCEPTED, 0, connection);
        if (TSocketListener* listener = TBaseSocket::Listener())
            listener->Add(connection);
        return true;
    }
    const int code = errno;
    if (code != 0 && code != EAGAIN && code != EWOULDBLOCK && code != EINTR)
    {
        // Out of descriptors and the like: the handle stays readable, so leave it to the
        // thread's own pace instead of waking for it.
        m_acceptFailed.store(true);
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code), this);
    }
    return true;
}

bool TSocketServer::ExecuteException()
{
    const int code = SocketError();
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code), this);
    return true;
}

short TSocketServer::WaitEvents()
{
    return m_acceptFailed.load() ? 0 : POLLIN;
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
        owner->PostMessageA(message->id, message->param, message->data ? &data : nullptr, message->sender);
    }
}

void TSocketServer::RelayClosed(TMessage* message, TSocketClient* connection)
{
    {
        TLockGuard lock(m_lock);
        if (connection->ListPtr() == this)
            Disconnect(connection);
    }
    TMessageQueue* owner = m_ownerQueue;
    TMessageQueue* own = m_queue;
    TMessageScheduler* scheduler = own->Scheduler();
    if (!scheduler || scheduler->ThreadId() != ThisThread())
    {
        // Delivered by someone flushing our queue: a plain send.
        if (owner)
            owner->SendMessageA(MSG_SOCKET_CLOSED, message->param, nullptr, 0, connection);
        if (owner)
            owner->DeleteMessages(connection);
        delete connection;
        return;
    }
    T_Relay relay;
    relay.thread = ThisThread();
    relay.connection = connection;
    m_relay.store(&relay);
    // While the owner's queue is awaited, let go of the scheduler and of our queue: the owner
    // may meanwhile create or delete servers, or delete this one.
    own->RunLock().Unlock();
    scheduler->TMutex::Unlock();
    if (owner)
    {
        owner->PostMessageA(MSG_SOCKET_CLOSED, message->param, nullptr, 0, connection);
        while (!relay.abort.load())
        {
            if (owner->RunLock().TryLock())
            {
                owner->FlushMessages(connection);
                owner->RunLock().Unlock();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (!relay.serverGone)
    {
        if (owner)
            owner->DeleteMessages(connection);
        m_relay.store(nullptr); // the last touch of this server
    }
    scheduler->TMutex::Lock();
    own->RunLock().Lock();
    delete connection;
}

} // namespace KovLibrary
