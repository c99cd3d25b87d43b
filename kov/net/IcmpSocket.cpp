/*
 * Sends echo requests over a raw ICMP socket and tells the owner's queue about replies, errors and
 * closing. Ping may run on a caller's thread: it builds the whole message, queues it behind its
 * target address and wakes the listen thread, whose ExecuteWrite sends one block a call.
 * ExecuteRead strips the IP header, reports the replies that carry this socket's identifier and
 * hands other ICMP types to the listener. The send buffer is shared by both sides and guarded by
 * its own lock.
 */
#include "kov/net/IcmpSocket.h"

#include "kov/console/Console.h"
#include "kov/net/SocketListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace KovLibrary
{

// Adds the data as 16-bit words in the machine's own byte order. The ones' complement sum allows
// this as long as the result is stored in the same order, as Ping does. An odd last byte is paired
// with a zero.
std::uint16_t InternetChecksum(const unsigned char* data, int length)
{
    std::uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < length; i += 2)
    {
        std::uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
    }
    if (i < length)
    {
        const unsigned char last[2] = {data[i], 0};
        std::uint16_t word;
        std::memcpy(&word, last, 2);
        sum += word;
    }
    // Adds the carries back in until none is left: 0x2FFFE becomes 0x10000, then 1, and the result
    // is 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

TClassStatics TIcmpSocket::statics(TIcmpSocket::className);

TIcmpSocket::TIcmpSocket(TMessageQueue* owner, const char* name)
    : TBaseClass(className), TBaseSocket(name), m_identifier(static_cast<std::uint16_t>(::gettid() & 0xFFFF)),
      m_sendBuffer(std::make_unique<TBuffer>(128)), m_ownerQueue(owner)
{
    m_sendBuffer->SetOwner(this);
    Register();
}

TIcmpSocket::~TIcmpSocket()
{
    // Naming the base class skips this class's own Close and the closed message it sends.
    TBaseSocket::Close();
    // Queued messages name this socket as their sender, so they must go before the object does.
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
    Unregister();
}

// The data and its length are dropped; the owner gets only the id and the parameter.
void TIcmpSocket::Report(std::uint16_t id, std::uint32_t param, const void*, std::uint16_t)
{
    Post(id, param);
}

void TIcmpSocket::Post(std::uint16_t id, std::uint32_t param)
{
    if (m_ownerQueue)
        m_ownerQueue->PostMessageA(id, param, nullptr, 0, this);
}

bool TIcmpSocket::Open()
{
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Linux grants raw sockets only to processes with the CAP_NET_RAW capability, so this can fail
    // where other sockets open.
    const int handle = CreateHandle(&any, SOCK_RAW, IPPROTO_ICMP, "ICMP");
    if (handle < 0)
        return false;
    if (::bind(handle, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return Failed("Socket bind", errno, handle);
    return Watch(handle);
}

void TIcmpSocket::Close()
{
    // Read before the base class closes the socket, because the message carries the handle's
    // number.
    const int handle = Handle();
    if (m_ownerQueue)
    {
        // On the engine's own thread a delivery could wait for an owner that waits for this
        // thread's lock: there it is posted.
        if (OnListenThread())
            m_ownerQueue->PostMessageA(MSG_SOCKET_CLOSED, static_cast<std::uint32_t>(handle), nullptr, 0,
                                       this);
        else
            m_ownerQueue->SendMessageA(MSG_SOCKET_CLOSED, static_cast<std::uint32_t>(handle), nullptr, 0,
                                       this);
    }
    TBaseSocket::Close();
    // Requests not yet sent are dropped, so they do not go out after a later Open.
    m_sendBuffer->Clear();
}

bool TIcmpSocket::Ping(const unsigned char* address, const unsigned char* data, std::uint16_t length)
{
    if (!address)
        return true;
    // The atomic step gives concurrent callers different sequence numbers.
    const std::uint16_t sequence = m_sequence.fetch_add(1);
    // Four address bytes for ExecuteWrite, the 8-byte ICMP header, then the data: 3 data bytes
    // make a block of 15, of which 11 are sent as the message.
    std::vector<unsigned char> block(4 + 8 + static_cast<std::size_t>(data ? length : 0));
    unsigned char* message = block.data() + 4;
    std::memcpy(block.data(), address, 4);
    message[0] = 8;
    message[1] = 0;
    std::memcpy(message + 4, &m_identifier, 2);
    message[6] = static_cast<unsigned char>(sequence >> 8);
    message[7] = static_cast<unsigned char>(sequence);
    if (data && length)
        std::memcpy(message + 8, data, length);
    // The checksum field must be zero while the sum is taken; the vector's zero fill sees to that.
    const std::uint16_t checksum = InternetChecksum(message, static_cast<int>(block.size() - 4));
    std::memcpy(message + 2, &checksum, 2);
    m_sendBuffer->Append(block.data(), static_cast<std::uint32_t>(block.size()));
    WakeListenThread();
    // True means queued, not sent; a send error reaches the owner later as a message.
    return true;
}

bool TIcmpSocket::Ping(const unsigned char* address, TBuffer* buffer)
{
    if (!buffer)
        return Ping(address, nullptr, 0);
    // Held so that the length and the bytes belong to the same block, which stays in the caller's
    // buffer.
    TLockGuard lock(*buffer);
    const std::uint32_t length = buffer->Len();
    // Capped before the cast, which would turn 65536 into 0.
    return Ping(address, buffer->Data(), static_cast<std::uint16_t>(length > 65507 ? 65507 : length));
}

bool TIcmpSocket::ExecuteWrite()
{
    // Held until the removal, so the block taken off is the one that was sent.
    TLockGuard lock(*m_sendBuffer);
    TBufferData* first = m_sendBuffer->First();
    if (!first || first->Length() <= 4)
        return true;
    const std::uint32_t length = first->Length() - 4;
    statics.Print(1, "ICMP socket write %u bytes\n", length);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr.s_addr, first->Data(), 4);
    const ssize_t sent = ::sendto(Handle(), first->Data() + 4, length, MSG_NOSIGNAL,
                                  reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int code = sent < 0 ? errno : 0;
    // A block not sent whole stays first and is tried again when the socket is next writable.
    if (sent >= 0 && static_cast<std::uint32_t>(sent) == length)
        m_sendBuffer->Remove();
    else
        statics.Print(1, "Not all bytes written: %d from %u\n", static_cast<int>(sent), length);
    if (code != 0)
    {
        statics.Print(1, "ICMP write error: %s\n", ErrorText(code));
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    }
    return true;
}

bool TIcmpSocket::ExecuteRead()
{
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(Handle(), m_readArea, readSize, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n > 0)
    {
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        statics.Print(2, "ICMP socket pData-ind from %s\n", text);
        if (TConsole* console = statics.pConsole())
            console->HexOut(3, m_readArea, static_cast<std::uint16_t>(n));
        // The datagram starts with the IP header, whose length it gives itself.
        const int headerLength = (m_readArea[0] & 0x0F) * 4;
        // The low four bits count 32-bit words, so 0x45 gives 20 bytes. Anything without a full IP
        // header and 8 ICMP bytes is ignored, and the socket stays open.
        if (headerLength < 20 || n < headerLength + 8)
            return true;
        const unsigned char* icmp = m_readArea + headerLength;
        const auto length = static_cast<std::uint16_t>(n - headerLength);
        if (icmp[0] == 0)
        {
            std::uint16_t identifier;
            std::memcpy(&identifier, icmp + 4, 2);
            // A raw socket also receives replies to other programs' pings; the identifier, echoed
            // back unchanged, sorts them out.
            if (identifier == m_identifier)
                Post(MSG_ICMP_ECHO_REPLY, icmp[1]);
        }
        else if (TSocketListener* listener = Listener())
        {
            listener->CheckIcmpMessage(icmp, length);
        }
        return true;
    }
    if (n == 0)
        return true;
    const int code = errno;
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR)
        return true; // nothing there after all
    if (code != 0 && code != EINPROGRESS)
    {
        statics.Print(1, "ICMP read error: %s\n", ErrorText(code));
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    }
    // False makes the engine close the socket.
    return false;
}

bool TIcmpSocket::ExecuteException()
{
    return ReportException("ICMP select");
}

short TIcmpSocket::WaitEvents()
{
    // Writability is asked for only while something waits, since an idle socket is nearly always
    // writable and would end every pause at once.
    return m_sendBuffer->Count() > 0 ? POLLIN | POLLOUT : POLLIN;
}

} // namespace KovLibrary
