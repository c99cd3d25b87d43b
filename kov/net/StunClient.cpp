/*
 * Learns the host's public address from STUN servers and returns it as text. The calling thread
 * sends a request and sleeps; meanwhile the answer reaches the client's queue as a message, whose
 * handler checks it and stores the address. The two threads share m_asked, m_mapped and
 * m_answered, which are read and written under m_lock.
 */
#include "kov/net/StunClient.h"

#include "kov/runtime/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace KovLibrary
{
namespace
{
constexpr std::uint16_t bindingRequest = 0x0001, bindingResponse = 0x0101;
constexpr std::uint16_t mappedAddressAttribute = 0x0001, changeRequestAttribute = 0x0003;
constexpr std::uint32_t headerLength = 20;

// Big-endian, as on the wire: the bytes 0x0D 0x96 give 13 * 256 + 150 = 3478.
std::uint16_t Word(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void PutWord(unsigned char* p, std::uint16_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}
} // namespace

TClassStatics TStunClient::statics(TStunClient::className);
TMessageScheduler* TStunClient::pScheduler = nullptr;

TStunClient::TStunClient(TConsole* console, const T_StunSettings& settings)
    : TBaseClass(className), m_console(console), m_settings(settings)
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TStunClient"); });
    m_queue = pScheduler->AddMessageQueue(&HandleMessage);
    // The queue gets its owner and the socket its buffer before Open, so that the first datagram
    // finds both in place.
    m_queue->SetOwner(this);
    m_socket = std::make_unique<TUdpSocket>(m_queue, nullptr);
    m_socket->SetReceiveBuffer(&m_receiveBuffer);
    m_open = m_socket->Open(nullptr, m_settings.localPort);
}

TStunClient::~TStunClient()
{
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // A delivery in progress ends before the socket and buffer go.
        TLockGuard run(m_queue->RunLock());
    }
    // The socket goes before the queue it reports to.
    m_socket.reset();
    scheduler->DeleteMessageQueue(m_queue);
    // Inside Leave the pointer is only taken out of the static; the scheduler itself is retired
    // after Leave has returned.
    TMessageScheduler* retired = nullptr;
    statics.Leave([&] { retired = std::exchange(pScheduler, nullptr); });
    TMessageScheduler::Retire(retired);
}

void TStunClient::BindingRequest(unsigned char* request)
{
    PutWord(request, bindingRequest);
    // The length leaves out the 20-byte header. It counts one attribute, 4 bytes of type and size
    // and 4 of value, so 8; the whole request is 28 bytes.
    PutWord(request + 2, 8);
    std::memcpy(request + 4, transactionId.data(), transactionId.size());
    PutWord(request + 20, changeRequestAttribute);
    PutWord(request + 22, 4);
    std::memset(request + 24, 0, 4);
}

bool TStunClient::GetNatAddress(char* text)
{
    for (const auto& server : m_settings.servers)
        if (GetNatAddress(text, server.data()))
            return true;
    return false;
}

bool TStunClient::GetNatAddress(char* text, const unsigned char* server)
{
    if (!text || !server)
        return false;
    std::memset(text, 0, 16);
    T_IpInfo peer;
    std::memcpy(peer.Address, server, 4);
    peer.Port = m_settings.serverPort;
    {
        // Noted before the request goes out, because the answer may be checked while this thread
        // is still sending.
        std::lock_guard guard(m_lock);
        std::memcpy(m_asked, server, 4);
    }
    unsigned char request[requestLength];
    BindingRequest(request);
    if (!m_socket->WriteTo(&peer, request, requestLength))
        return false;
    // The full wait is slept even when the answer comes early. The lock must be free meanwhile, or
    // the handler could not store the address.
    TClock::Sleep(m_settings.answerWaitMs);
    std::lock_guard guard(m_lock);
    if (!m_answered)
        return false;
    m_answered = false;
    std::snprintf(text, 16, "%d.%d.%d.%d", m_mapped[0], m_mapped[1], m_mapped[2], m_mapped[3]);
    return true;
}

bool TStunClient::ReadAnswer(const T_IpInfo& sender, const unsigned char* datagram, std::uint32_t length,
                             unsigned char* mapped)
{
    if (sender.Port != m_settings.serverPort)
        return false;
    bool known = false;
    {
        std::lock_guard guard(m_lock);
        known = std::memcmp(sender.Address, m_asked, 4) == 0;
    }
    for (const auto& server : m_settings.servers)
        known = known || std::memcmp(sender.Address, server.data(), 4) == 0;
    // The shortest answer of use has 32 bytes: the header of 20, then 4 bytes of attribute type
    // and size and 8 of value.
    if (!known || length < headerLength + 12 || Word(datagram) != bindingResponse ||
        std::memcmp(datagram + 4, transactionId.data(), transactionId.size()) != 0)
        return false;
    // The declared length may exceed what arrived, so the smaller of the two bounds the walk and
    // no attribute is read past the datagram.
    const std::uint32_t end = std::min<std::uint32_t>(length, headerLength + Word(datagram + 2));
    for (std::uint32_t at = headerLength; at + 4 <= end;)
    {
        const std::uint16_t type = Word(datagram + at);
        const std::uint16_t size = Word(datagram + at + 2);
        if (at + 4 + size > end)
            break;
        // Value: reserved, family (1 = IPv4), port, address.
        if (type == mappedAddressAttribute && size >= 8 && datagram[at + 5] == 1)
        {
            std::memcpy(mapped, datagram + at + 8, 4);
            return true;
        }
        // Values are padded to a multiple of 4: a size of 5 takes 8 bytes, so the next attribute
        // starts 4 + 8 = 12 bytes on.
        at += 4 + ((size + 3u) & ~3u);
    }
    return false;
}

void TStunClient::HandleMessage(TMessage* message)
{
    auto* client = dynamic_cast<TStunClient*>(message->Owner());
    if (!client || message->id != MSG_SOCKET_DATA)
        return;
    // The removed block is ours to delete. It starts with the sender's address, and the datagram
    // follows.
    unsigned char* block = nullptr;
    const std::uint32_t length = client->m_receiveBuffer.Remove(&block);
    const std::unique_ptr<unsigned char[]> owned(block);
    if (length < T_IpInfo::size)
        return;
    const T_IpInfo sender = T_IpInfo::FromBytes(block);
    unsigned char mapped[4];
    if (!client->ReadAnswer(sender, block + T_IpInfo::size, length - T_IpInfo::size, mapped))
        return;
    client->m_receiveBuffer.Clear();
    // Address and flag change under one lock, so the asking thread cannot see the flag with a
    // half-written address.
    std::lock_guard guard(client->m_lock);
    std::memcpy(client->m_mapped, mapped, 4);
    client->m_answered = true;
}

} // namespace KovLibrary
