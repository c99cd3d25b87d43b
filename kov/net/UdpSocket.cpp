/*
 * Sends and receives UDP datagrams for an owner that talks to the socket through queues. WriteTo
 * puts each datagram, with the peer's address record in front, into the send buffer and wakes the
 * listen thread; WaitEvents then asks for write readiness, and ExecuteWrite sends one datagram per
 * call through WriteData. In the other direction ExecuteRead takes one datagram per call and
 * reports it to the owner's message queue. Connect has to succeed first, since WriteTo refuses
 * data while there is no handle. Close sends what is still queued before it reports the end.
 */
#include "kov/net/UdpSocket.h"

#include "kov/console/Console.h"
#include "kov/net/SocketListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace KovLibrary
{

// The record is 12 bytes: Mac at 0, Address at 6, Port at 10. The port is copied in host byte
// order, so FromBytes must run on a machine of the same order; the conversion for the network
// happens where a sockaddr_in is filled.
void T_IpInfo::ToBytes(unsigned char* bytes) const
{
    std::memcpy(bytes, Mac, 6);
    std::memcpy(bytes + 6, Address, 4);
    std::memcpy(bytes + 10, &Port, 2);
}

T_IpInfo T_IpInfo::FromBytes(const unsigned char* bytes)
{
    T_IpInfo info;
    std::memcpy(info.Mac, bytes, 6);
    std::memcpy(info.Address, bytes + 6, 4);
    std::memcpy(&info.Port, bytes + 10, 2);
    return info;
}

TClassStatics TUdpSocket::statics(TUdpSocket::className);

TUdpSocket::TUdpSocket(TMessageQueue* owner, const char* name)
    : TBaseClass(className), TBaseSocket(name), m_sendBuffer(std::make_unique<TBuffer>(128)),
      m_ownerQueue(owner)
{
    m_sendBuffer->SetOwner(this);
    Register();
}

TUdpSocket::~TUdpSocket()
{
    // Out of the engine before the messages are withdrawn, so that none is posted after.
    TBaseSocket::Close();
    // Post names this socket as the sender, so a message left in the queue would point to a
    // destroyed object.
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
    Unregister();
}

void TUdpSocket::Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    Post(id, param, data, length);
}

// Without an owner queue the report is dropped silently.
void TUdpSocket::Post(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    if (m_ownerQueue)
        m_ownerQueue->PostMessageA(id, param, data, length, this);
}

bool TUdpSocket::Connect(sockaddr_in* local)
{
    if (!local)
        return false;
    statics.Print(1, "UDP create socket");
    if (m_name)
        statics.Print(1, " on %s\n", m_name);
    else
        statics.Print(1, "\n");
    const int handle = CreateHandle(local, SOCK_DGRAM, 0, "UDP");
    if (handle < 0)
        return false;
    // Without this option the system refuses a send to a broadcast address with EACCES.
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port is already in network byte order, so it is copied without htons. Port 0 lets the
    // system choose a free one.
    any.sin_port = local->sin_port;
    if (::bind(handle, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return Failed("UDP bind", errno, handle);
    return Watch(handle);
}

bool TUdpSocket::WriteTo(const T_IpInfo* peer, const unsigned char* data, std::uint16_t length)
{
    if (Handle() == -1 || !peer)
        return false;
    statics.Print(2, "Udp socket data-req to %u.%u.%u.%u:%u -> %u bytes\n", peer->Address[0],
                  peer->Address[1], peer->Address[2], peer->Address[3], peer->Port, length);
    // An empty datagram counts as success but is not queued, so every block in the send buffer is
    // longer than its address record. WriteData relies on this.
    if (length == 0 || !data)
        return true;
    unsigned char record[T_IpInfo::size];
    peer->ToBytes(record);
    {
        // One block, complete before the engine can see it.
        TLockGuard lock(*m_sendBuffer);
        m_sendBuffer->Append(record, sizeof record);
        m_sendBuffer->AppendBytes(data, length);
    }
    WakeListenThread();
    return true;
}

bool TUdpSocket::WriteTo(const T_IpInfo* peer, TBuffer* buffer)
{
    if (!buffer)
        return WriteTo(peer, nullptr, 0);
    TLockGuard lock(*buffer);
    const std::uint32_t length = buffer->Len();
    // The length is capped before the cast, which would otherwise wrap: 70000 bytes would become
    // 4464. The buffer keeps its contents.
    return WriteTo(peer, buffer->Data(), static_cast<std::uint16_t>(length > 65535 ? 65535 : length));
}

// Null switches ExecuteRead back to sending the payload in the message itself. The socket does not
// own the buffer, which must outlive its use here.
bool TUdpSocket::SetReceiveBuffer(TBuffer* buffer)
{
    m_receiveBuffer.store(buffer);
    return true;
}

bool TUdpSocket::ExecuteRead()
{
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(Handle(), m_readArea, readSize, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n > 0)
    {
        const auto length = static_cast<std::uint16_t>(n);
        // The pointer is loaded once, so a concurrent SetReceiveBuffer cannot change it between
        // the test and the use.
        if (TBuffer* buffer = m_receiveBuffer.load())
        {
            T_IpInfo sender;
            std::memcpy(sender.Address, &from.sin_addr.s_addr, 4);
            sender.Port = ntohs(from.sin_port);
            unsigned char block[T_IpInfo::size + readSize];
            sender.ToBytes(block);
            std::memcpy(block + T_IpInfo::size, m_readArea, length);
            // Sender and payload form one block, so a datagram of 100 bytes adds 112. It is
            // appended before the message is posted, so the owner finds it there; the message
            // carries only the payload length.
            buffer->Append(block, T_IpInfo::size + length);
            Post(MSG_SOCKET_DATA, length);
        }
        else
        {
            // In this mode the owner gets the payload but not the sender's address.
            Post(MSG_SOCKET_DATA, length, m_readArea, length);
        }
        statics.Print(2, "UDP socket data-ind (remote port %u): %u bytes\n", ntohs(from.sin_port), length);
        return true;
    }
    // For UDP, zero is an empty datagram and not the end of a connection, so reading goes on.
    if (n == 0)
        return true;
    const int code = errno;
    if (code == 0 || code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS || code == EINTR)
        return true;
    statics.Print(1, "UDP read error: %s\n", ErrorText(code));
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    return false;
}

int TUdpSocket::WriteData()
{
    // The lock is held across the send because the block's data is used in place.
    TLockGuard lock(*m_sendBuffer);
    TBufferData* first = m_sendBuffer->First();
    if (!first || first->Length() <= T_IpInfo::size)
        return 0;
    const T_IpInfo peer = T_IpInfo::FromBytes(first->Data());
    const std::uint32_t length = first->Length() - T_IpInfo::size;
    statics.Print(1, "UDP socket write %u bytes to %u.%u.%u.%u:%u\n", length, peer.Address[0],
                  peer.Address[1], peer.Address[2], peer.Address[3], peer.Port);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr.s_addr, peer.Address, 4);
    to.sin_port = htons(peer.Port);
    const ssize_t sent = ::sendto(Handle(), first->Data() + T_IpInfo::size, length, MSG_NOSIGNAL,
                                  reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Remove and Print may change errno, and ExecuteWrite reads it after the return, so it is
    // saved here and restored at the end.
    const int code = errno;
    // The datagram leaves the queue only when it was sent whole; otherwise it stays first, which
    // keeps the order for the next attempt.
    if (sent >= 0 && static_cast<std::uint32_t>(sent) == length)
        m_sendBuffer->Remove();
    else
        statics.Print(1, "Not all bytes written: %d from %u\n", static_cast<int>(sent), length);
    errno = code;
    return static_cast<int>(sent);
}

bool TUdpSocket::ExecuteWrite()
{
    if (WriteData() >= 0)
        return true;
    const int code = errno;
    // The system's buffer was full after all: the datagram waits for the next pass.
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR)
        return true;
    // This one error ends the write without a message to the owner.
    if (code == silentSendError)
        return false;
    statics.Print(1, "UDP write error %u: %s\n", static_cast<unsigned>(code), ErrorText(code));
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    return false;
}

bool TUdpSocket::ExecuteException()
{
    return ReportException("UDP exception");
}

// POLLOUT is requested only while something is queued: an idle UDP socket is nearly always
// writable, and poll would return at once each time.
short TUdpSocket::WaitEvents()
{
    return m_sendBuffer->Count() > 0 ? POLLIN | POLLOUT : POLLIN;
}

void TUdpSocket::Close()
{
    // A second call gets -1 and returns, so the closed message is posted once per handle.
    const int handle = ReleaseHandle();
    if (handle == -1)
        return;
    // The handle is blocking again: what was queued goes out now, in order.
    while (m_sendBuffer->Count() > 0)
    {
        TLockGuard lock(*m_sendBuffer);
        TBufferData* first = m_sendBuffer->First();
        if (first && first->Length() > T_IpInfo::size)
        {
            const T_IpInfo peer = T_IpInfo::FromBytes(first->Data());
            sockaddr_in to{};
            to.sin_family = AF_INET;
            std::memcpy(&to.sin_addr.s_addr, peer.Address, 4);
            to.sin_port = htons(peer.Port);
            ::sendto(handle, first->Data() + T_IpInfo::size, first->Length() - T_IpInfo::size, MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        // The block goes whether or not the send succeeded, so each datagram gets one attempt and
        // the loop ends.
        m_sendBuffer->Remove();
    }
    Post(MSG_SOCKET_CLOSED, 0);
    statics.Print(2, "UDP socket close\n");
    ShutAndClose(handle);
    m_sendBuffer->Clear();
}

bool TUdpSocket::CheckIcmpMessage(const unsigned char* message, std::uint16_t length)
{
    return ClaimIcmpReport(message, length, IPPROTO_UDP, "udp", 28);
}

bool TUdpSocket::CheckUdpHeader(const unsigned char* ipHeader, std::uint16_t length)
{
    return QuotesOwnEnd(ipHeader, length, "udp");
}

} // namespace KovLibrary
