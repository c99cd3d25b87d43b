#include "kov/net/BaseSocket.h"

#include "kov/net/IcmpSocket.h"
#include "kov/net/SocketListener.h"

#include "kov/console/Console.h"
#include "kov/runtime/MessageIds.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <string>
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
    // Out of the engine first: once Delete returns no listen thread serves the handle. When the
    // engine has taken the socket out itself, it may be closing it right now (posting, clearing
    // the send buffer, racing for the handle): only after its cycle may the caller go on, and
    // perhaps destroy the socket and the queue it reports to. The one place every close and
    // destructor passes through.
    if (TListenThread* thread = ListenThread())
        thread->Delete(this);
    else
        WaitForListenThread();
    return TakeHandle();
}

void TBaseSocket::ShutAndClose(int handle)
{
    if (handle < 0)
        return;
    ::shutdown(handle, SHUT_RDWR);
    ::close(handle);
}

void TBaseSocket::Register()
{
    TClassStatics& statics = Statics();
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    if (m_name)
        SetInstanceName(m_name);
}

void TBaseSocket::Unregister()
{
    TClassStatics& statics = Statics();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

int TBaseSocket::CreateHandle(const sockaddr_in* address, int type, int protocol, const char* what)
{
    if (!address)
        return -1;
    if (Handle() != -1)
        Close();
    const int handle = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (handle < 0)
    {
        const std::string step = std::string(what) + " create";
        Failed(step.c_str(), errno);
    }
    return handle;
}

bool TBaseSocket::Failed(const char* what, int code, int handle)
{
    Statics().Print(1, "%s error: %s\n", what, ErrorText(code));
    Report(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    ShutAndClose(handle);
    return false;
}

bool TBaseSocket::Watch(int handle)
{
    SetHandle(handle);
    errno = 0;
    if (TSocketListener* listener = Listener(); listener && listener->Add(this))
        return true;
    // Out of threads or a handle the system will not make non-blocking.
    const int code = errno ? errno : EAGAIN;
    return Failed("Socket watch", code, TakeHandle());
}

bool TBaseSocket::ReportException(const char* what)
{
    const int code = SocketError();
    if (code == 0 || code == EAGAIN || code == EWOULDBLOCK)
        return false;
    Statics().Print(1, "%s: %s\n", what, ErrorText(code));
    Report(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    return false;
}

bool TBaseSocket::ClaimIcmpReport(const unsigned char* message, std::uint16_t length, int protocol,
                                  const char* name, std::uint16_t quoted)
{
    constexpr std::uint16_t icmpHeader = 8, destinationUnreachable = 3;
    if (!message || length < icmpHeader + 20 || message[0] != destinationUnreachable)
        return false;
    const unsigned char* ip = message + icmpHeader;
    if (ip[9] != protocol || length < icmpHeader + quoted)
        return false;
    if (!QuotesOwnEnd(ip, static_cast<std::uint16_t>(length - icmpHeader), name))
        return false;
    Report(MSG_DESTINATION_UNREACHABLE, message[1], ip, quoted);
    return true;
}

bool TBaseSocket::QuotesOwnEnd(const unsigned char* ipHeader, std::uint16_t length, const char* protocol)
{
    const std::uint16_t headerLength = static_cast<std::uint16_t>((ipHeader[0] & 0x0F) * 4);
    if (headerLength < 20 || length < headerLength + 4)
        return false;
    const unsigned char* source = ipHeader + 12;
    const unsigned char* transport = ipHeader + headerLength;
    const auto sourcePort = static_cast<std::uint16_t>(transport[0] << 8 | transport[1]);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, source, text, sizeof text);
    TClassStatics& statics = Statics();
    statics.Print(1, "Icmp: Check %s header, from %s:%u\n", protocol, text, sourcePort);
    unsigned char own[4];
    const std::uint16_t ownPort = OwnAddress(own);
    if (ownPort == 0)
    {
        statics.Print(1, "Icmp: Unable to determine socket address!\n");
        return false;
    }
    const bool anyAddress = own[0] == 0 && own[1] == 0 && own[2] == 0 && own[3] == 0;
    if (!anyAddress && std::memcmp(own, source, 4) != 0)
    {
        statics.Print(1, "Icmp: address does not match\n");
        return false;
    }
    if (sourcePort == ownPort)
    {
        statics.Print(1, "Icmp: match found\n");
        return true;
    }
    statics.Print(1, "Icmp: port does not match\n");
    return false;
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
