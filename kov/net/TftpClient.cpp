/*
 * Runs one TFTP transfer at a time, a download or an upload. Get or Put sends the request; from
 * then on the client's queue drives the transfer, each datagram or time-out being handled under
 * m_lock, which the public calls that start or abort a transfer take too. The last packet sent is
 * kept, so that a time-out can repeat it. m_block is the number awaited: the next data block in a
 * download, the next acknowledgement in an upload. Every end of a transfer passes through End, and
 * the owner learns of progress and outcome by posted messages.
 */
#include "kov/net/TftpClient.h"

#include "kov/console/Console.h"
#include "kov/net/DatagramBlock.h"
#include "kov/runtime/Timer.h"

#include <cstring>
#include <string>

namespace KovLibrary
{
namespace
{
constexpr std::size_t maxName = 255;

std::uint16_t Word(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
} // namespace

void PutTftpPacket(TBuffer& buffer, std::uint16_t opcode, std::uint16_t number, const unsigned char* data,
                   std::uint16_t length)
{
    const unsigned char head[4] = {
        static_cast<unsigned char>(opcode >> 8), static_cast<unsigned char>(opcode),
        static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
    buffer.Clear();
    buffer.Append(head, sizeof head);
    // Without data, as in an acknowledgement, the packet is just the 4-byte head.
    if (data && length)
        buffer.AppendBytes(data, length);
}

const char* TftpErrorText(std::uint16_t code)
{
    static constexpr const char* texts[] = {"Undefined error",        "File not found",
                                            "Access violation",       "Disk full or allocation error",
                                            "Illegal TFTP operation", "Unknown transfer ID",
                                            "File already exists",    "No such user"};
    return code < 8 ? texts[code] : "";
}

TClassStatics TTftpClient::statics(TTftpClient::className);
TMessageScheduler* TTftpClient::pScheduler = nullptr;
TTimerList* TTftpClient::pTimerList = nullptr;

TTftpClient::TTftpClient(TMessageQueue* owner) : TBaseClass(className), m_ownerQueue(owner)
{
    statics.Enter(
        []
        {
            pScheduler = new TMessageScheduler("TTftpClient");
            pTimerList = new TTimerList("TTftpClient", 100);
        });
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    m_socket = std::make_unique<TUdpSocket>(m_queue, nullptr);
    m_socket->SetReceiveBuffer(&m_receiveBuffer);
    m_socket->Open(nullptr, 0);
    m_timer = pTimerList->Add("Tftp timeout", m_queue);
    // 50 ticks of the list's 100 ms make the 5 s time-out.
    m_timer->Set(timeoutTicks);
}

TTftpClient::~TTftpClient()
{
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // A packet or time-out being handled ends before the timer and the socket go.
        TLockGuard run(m_queue->RunLock());
    }
    pTimerList->Delete(m_timer);
    // The timer and the socket both report to the queue, so they go before it.
    m_socket.reset();
    scheduler->DeleteMessageQueue(m_queue);
    // Messages still waiting at the owner name this client as their sender and must not outlive
    // it.
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
    if (m_file)
        std::fclose(m_file);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave(
        []
        {
            delete pTimerList;
            pTimerList = nullptr;
            delete pScheduler;
            pScheduler = nullptr;
        });
}

void TTftpClient::Post(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    if (m_ownerQueue)
        m_ownerQueue->PostMessageA(id, param, data, length, this);
}

bool TTftpClient::Send(std::uint16_t opcode, std::uint16_t number, const unsigned char* data,
                       std::uint16_t length)
{
    // Built in m_lastPacket rather than in a local buffer, because TimerExpired repeats whatever
    // was sent last.
    PutTftpPacket(m_lastPacket, opcode, number, data, length);
    return Resend();
}

bool TTftpClient::Resend()
{
    // Until the server has answered, packets go to the port given to Get or Put, which is where a
    // lost request has to be repeated; after that they go to the port the server chose.
    T_IpInfo to = m_server;
    if (m_transferPort)
        to.Port = m_transferPort;
    return m_socket->WriteTo(&to, &m_lastPacket);
}

bool TTftpClient::SendRequest(std::uint16_t opcode, const char* name)
{
    // Opcode, name and mode, the last two each closed by a zero: for "a.bin" that is 2 + 6 + 6 =
    // 14 bytes.
    std::string packet;
    packet += static_cast<char>(opcode >> 8);
    packet += static_cast<char>(opcode);
    packet += name;
    packet += '\0';
    packet += "octet";
    packet += '\0';
    m_lastPacket.Clear();
    m_lastPacket.Append(packet.data(), static_cast<std::uint32_t>(packet.size()));
    return Resend();
}

bool TTftpClient::Get(const char* name, const char* localFile, const unsigned char* server,
                      std::uint16_t port)
{
    // Held to the end: an answer that arrives before m_block is set waits in Handle instead of
    // being dropped as one without a transfer.
    std::lock_guard guard(m_lock);
    if (Busy() || !name || !server || std::strlen(name) > maxName)
        return false;
    std::memcpy(m_server.Address, server, 4);
    m_server.Port = port;
    // Cleared before the request is sent, or Resend would address it to the port of the previous
    // transfer.
    m_transferPort = 0;
    if (localFile)
    {
        m_file = std::fopen(localFile, "w+b");
        if (!m_file)
            return false;
    }
    m_serverBlock = m_serverBlockSetting;
    m_receiveBuffer.Clear();
    if (!SendRequest(TFTP_RRQ, name))
    {
        End();
        return false;
    }
    m_timeouts = 0;
    // The first data block has number 1. A value other than 0 also makes Busy true.
    m_block = 1;
    m_timer->Set(timeoutTicks);
    m_timer->Start(false);
    return true;
}

bool TTftpClient::Put(const char* localFile, const unsigned char* server, std::uint16_t port)
{
    std::lock_guard guard(m_lock);
    if (Busy() || !localFile || !server)
        return false;
    // The server gets only what follows the last slash: "/tmp/fw.bin" is sent as "fw.bin", while
    // "/tmp/" leaves an empty name and is refused.
    const char* slash = std::strrchr(localFile, '/');
    const char* name = slash ? slash + 1 : localFile;
    if (std::strlen(name) > maxName || !*name)
        return false;
    m_file = std::fopen(localFile, "rb");
    if (!m_file)
        return false;
    std::memcpy(m_server.Address, server, 4);
    m_server.Port = port;
    m_transferPort = 0;
    m_receiveBuffer.Clear();
    if (!SendRequest(TFTP_WRQ, name))
    {
        End();
        return false;
    }
    m_timeouts = 0;
    m_lastSent = false;
    // The server accepts a write request with acknowledgement 0. As m_block is 0 until then,
    // m_uploading is what makes Busy true.
    m_block = 0;
    m_uploading = true;
    m_timer->Set(timeoutTicks);
    m_timer->Start(false);
    return true;
}

void TTftpClient::Abort()
{
    std::lock_guard guard(m_lock);
    if (!Busy())
        return;
    End();
    m_socket->Open(nullptr, 0);
    // Cleared after the socket has moved, so that datagrams taken in on the old port go as well.
    // The owner gets no message about an abort.
    m_receiveBuffer.Clear();
}

void TTftpClient::End()
{
    m_timer->Stop();
    m_block = 0;
    m_uploading = false;
    if (m_file)
    {
        // The pointer is reset after closing, so that a second End or the destructor does not
        // close the file again.
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void TTftpClient::Fail(std::uint32_t code, const char* text)
{
    // Ended first, as Complete does: an owner told of the failure may start again at once.
    End();
    // The length includes the closing zero: "Tftp timeout" is posted with 13 bytes.
    Post(MSG_TFTP_ERROR, code, text, static_cast<std::uint16_t>(std::strlen(text) + 1));
}

void TTftpClient::Complete()
{
    End();
    Post(MSG_TFTP_COMPLETE, 0);
}

void TTftpClient::TimerExpired()
{
    if (!Busy())
        return;
    // The count starts at 0 with the transfer and is not reset by progress. With a silent server
    // the packet is repeated five times, and the sixth expiry, after about 30 s, ends the
    // transfer.
    if (m_timeouts < maxTimeouts)
    {
        ++m_timeouts;
        m_timer->Start(false);
        Resend();
        return;
    }
    const char* text = "Tftp timeout";
    statics.Print(1, "%s\n", text);
    Fail(static_cast<std::uint32_t>(-1), text);
}

void TTftpClient::HandleData(std::uint16_t number, const unsigned char* data, std::uint16_t length)
{
    if (m_uploading)
        return;
    const std::uint16_t expected = m_block;
    if (number == expected)
    {
        // Only a block longer than 508 bytes tells the server's size; one of exactly 508 may be
        // the last of a 512-byte server or a full one of a 508-byte server.
        if (length > shortBlock)
            m_serverBlock = blockSize;
        // An empty block carries nothing to post or write, but it still counts as a block and ends
        // the download below.
        if (length)
        {
            Post(MSG_TFTP_DATA, number, data, length);
            if (m_file && std::fwrite(data, 1, length, m_file) != length)
            {
                // 30 bytes are the 29 characters of the text and its zero. The server is told
                // before Fail ends the transfer.
                Send(TFTP_ERROR, 3, reinterpret_cast<const unsigned char*>("Disk full or allocation error"),
                     30);
                Fail(3, "Disk full or allocation error");
                return;
            }
        }
        m_block = static_cast<std::uint16_t>(expected + 1);
        m_timer->Start(false);
    }
    // A block other than the expected one is acknowledged but not stored again: the server repeats
    // a block when our acknowledgement was lost, and would go on repeating it without an answer.
    Send(TFTP_ACK, number, nullptr, 0);
    if (number != expected)
        return;
    // With a size of 508, a block of 508 bytes keeps the transfer open and one of 300 ends it. A
    // file of exactly 1016 bytes takes two full blocks and an empty third.
    if (length < m_serverBlock)
    {
        if (m_file)
            std::fflush(m_file);
        Complete();
    }
}

void TTftpClient::HandleAck(std::uint16_t number)
{
    // A repeated acknowledgement no longer matches m_block, so it does not cause another block to
    // be read and sent.
    if (!m_uploading || number != m_block)
        return;
    m_timer->Stop();
    // Number 0 answers the request itself, not a block, so the owner is not told.
    if (number != 0)
        Post(MSG_TFTP_ACK, number);
    if (m_lastSent)
    {
        Complete();
        return;
    }
    unsigned char data[blockSize];
    const std::size_t n = m_file ? std::fread(data, 1, blockSize, m_file) : 0;
    m_block = static_cast<std::uint16_t>(number + 1);
    // A short read marks the last block. A file of 1024 bytes goes out as 512, 512 and 0 bytes,
    // and the acknowledgement of block 3 completes the upload.
    m_lastSent = n < blockSize;
    m_timer->Start(false);
    Send(TFTP_DATA, m_block, data, static_cast<std::uint16_t>(n));
}

void TTftpClient::HandleDatagram(const T_IpInfo& sender, const unsigned char* packet, std::uint16_t length)
{
    // Opcode and number take 4 bytes, so shorter datagrams cannot be read, and the subtraction of
    // 4 below cannot go under zero.
    if (!Busy() || length < 4)
        return;
    // Only the asked server may answer, and once it has, only from the port it chose.
    if (std::memcmp(sender.Address, m_server.Address, 4) != 0)
        return;
    if (m_transferPort == 0)
        m_transferPort = sender.Port;
    else if (sender.Port != m_transferPort)
        return;
    const std::uint16_t opcode = Word(packet);
    const std::uint16_t number = Word(packet + 2);
    switch (opcode)
    {
    case TFTP_DATA:
        HandleData(number, packet + 4, static_cast<std::uint16_t>(length - 4));
        break;
    case TFTP_ACK:
        HandleAck(number);
        break;
    case TFTP_ERROR:
    {
        // The text in the packet may lack its zero, so it is copied by length first and then cut
        // at the first zero, if there is one. An empty text is replaced by the standard one for
        // the code.
        std::string text(reinterpret_cast<const char*>(packet + 4), length - 4u);
        text = text.c_str();
        if (text.empty())
            text = TftpErrorText(number);
        statics.Print(1, "Tftp error: %s\n", text.c_str());
        Fail(number, text.c_str());
        break;
    }
    default:
        break;
    }
}

void TTftpClient::Handle(TMessage* message)
{
    std::lock_guard guard(m_lock);
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        // One that an answer overtook is stale: it would send the packet again and count.
        if (m_timer->IsCurrent(*message))
            TimerExpired();
        break;
    case MSG_SOCKET_ERROR:
    case MSG_DESTINATION_UNREACHABLE:
        if (!Busy())
            break;
        // Both kinds of socket trouble reach the owner under this one id, and they end the
        // transfer without a repeat.
        Post(MSG_DESTINATION_UNREACHABLE, message->param);
        End();
        break;
    case MSG_SOCKET_DATA:
        // Every datagram that came is looked at: one that arrived together with another is
        // not lost.
        for (T_DatagramBlock taken = TakeDatagram(m_receiveBuffer); taken;
             taken = TakeDatagram(m_receiveBuffer))
            if (taken.Holds(0))
                HandleDatagram(taken.Sender(), taken.Data(), taken.Length());
        break;
    default:
        break;
    }
}

void TTftpClient::MessageHandler(TMessage* message)
{
    if (auto* client = dynamic_cast<TTftpClient*>(message->Owner()))
        client->Handle(message);
}

} // namespace KovLibrary
