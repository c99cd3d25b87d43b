#include "kov/net/BaseSocket.h"

#include "kov/net/IcmpSocket.h"
#include "kov/net/SocketListener.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace KovLibrary
{

const char* ErrorText(int code)
{
    thread_local char text[128];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(code, text, sizeof text);
}

std::recursive_mutex TBaseSocket::lifeLock;
std::atomic<unsigned> TBaseSocket::socketCount{0};
std::atomic<TSocketListener*> TBaseSocket::pSocketListener{nullptr};

TBaseSocket::TBaseSocket(const char* name) : TBaseClass(className), m_name(name)
{
    // With another application socket alive the listener stays: no lock is needed. So a
    // listen thread that accepts a connection never waits here.
    unsigned count = socketCount.load();
    while (count >= 2)
        if (socketCount.compare_exchange_weak(count, count + 1))
            return;
    std::lock_guard guard(lifeLock);
    if (socketCount.fetch_add(1) == 0)
    {
        // The listener's ICMP socket is a socket too: it is counted by its own construction.
        auto* listener = new TSocketListener();
        listener->SetOwner(this);
        pSocketListener.store(listener);
        listener->OpenIcmpSocket();
    }
}

TBaseSocket::~TBaseSocket()
{
    if (socketCount.fetch_sub(1) != 2)
        return;
    // Only the listener's own ICMP socket may be left: the listener goes, unless a new
    // socket came meanwhile.
    std::lock_guard guard(lifeLock);
    if (socketCount.load() != 1)
        return;
    if (TSocketListener* listener = pSocketListener.load())
    {
        delete listener;
        pSocketListener.store(nullptr);
    }
}

TSocketListener* TBaseSocket::Listener()
{
    return pSocketListener.load();
}

unsigned TBaseSocket::SocketCount()
{
    return socketCount.load();
}

bool TBaseSocket::Open(const char* host, std::uint16_t port)
{
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    if (host && ::inet_pton(AF_INET, host, &address) != 1)
        return false;
    return Open(reinterpret_cast<const unsigned char*>(&address.s_addr), port);
}

bool TBaseSocket::Open(const unsigned char* address, std::uint16_t port)
{
    m_address = sockaddr_in{};
    m_address.sin_family = AF_INET;
    m_address.sin_port = htons(port);
    if (address)
        std::memcpy(&m_address.sin_addr.s_addr, address, 4);
    return Connect(&m_address);
}

bool TBaseSocket::CheckIcmpMessage(const unsigned char*, std::uint16_t)
{
    return false;
}

int TBaseSocket::ReleaseHandle()
{
    // Out of the engine first: once this returns no listen thread serves the handle.
    if (TListenThread* thread = ListenThread())
        thread->Delete(this);
    const int handle = TakeHandle();
    // Another closer got the handle: when that is the engine it may still be posting or clearing
    // the send buffer; only after its cycle may the caller go on, and perhaps destroy the socket
    // and the queue it reports to. The one place every close and destructor passes through.
    if (handle == -1)
        WaitForListenThread();
    return handle;
}

void TBaseSocket::ShutAndClose(int handle)
{
    if (handle < 0)
        return;
    ::shutdown(handle, SHUT_RDWR);
    ::close(handle);
}

void TBaseSocket::Close()
{
    ShutAndClose(ReleaseHandle());
}

std::uint16_t TBaseSocket::OwnAddress(unsigned char* address)
{
    sockaddr_in own{};
    socklen_t length = sizeof own;
    const int handle = Handle();
    if (handle < 0 || ::getsockname(handle, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        own.sin_family != AF_INET)
        return 0;
    if (address)
        std::memcpy(address, &own.sin_addr.s_addr, 4);
    return ntohs(own.sin_port);
}

} // namespace KovLibrary
