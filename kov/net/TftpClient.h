#pragma once

#include "kov/net/UdpSocket.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

namespace KovLibrary
{

class TKovTimer;
class TTimerList;

// TFTP packet opcodes (RFC 1350); every number is big-endian on the wire.
enum : std::uint16_t
{
    TFTP_RRQ = 1,
    TFTP_WRQ = 2,
    TFTP_DATA = 3,
    TFTP_ACK = 4,
    TFTP_ERROR = 5,
};

// Replaces the buffer's blocks by one packet: opcode, number (block or error code), the bytes.
void PutTftpPacket(TBuffer& buffer, std::uint16_t opcode, std::uint16_t number, const unsigned char* data,
                   std::uint16_t length);

// The texts of the TFTP error codes 0 to 7; an empty text for other codes.
const char* TftpErrorText(std::uint16_t code);

// Fetches files from a TFTP server (read request, octet mode) into a local file, reporting to
// the owner's queue: 23 a data block (param: its number, data: its bytes), 24 a block of an
// upload acknowledged, 25 failure (param: the error code or -1, data: the text with its zero),
// 26 complete, 112 socket failure or server unreachable. Once the server has answered, only
// datagrams from its address and the transfer port of its first answer count. A lost packet is
// sent again after 5 s, at most 5 times in a transfer. A download ends only on a block shorter
// than the server's block size: a first block of 509 to 512 bytes shows a 512-byte server,
// otherwise the size is the setting (ServerBlockSize).
class TTftpClient : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TTftpClient";
    static constexpr std::uint16_t timeoutTicks = 50;
    static constexpr int maxTimeouts = 5;
    // The block size the makers' servers use; standard servers use 512 (RFC 1350).
    static constexpr std::uint16_t shortBlock = 508;
    static constexpr std::uint16_t blockSize = 512;
    static TClassStatics statics;

    explicit TTftpClient(TMessageQueue* owner);
    ~TTftpClient() override;
    TTftpClient(const TTftpClient&) = delete;
    TTftpClient& operator=(const TTftpClient&) = delete;

    // Starts a download of the named file from the server (4-byte IPv4 address). The local
    // file is created or emptied; null: the data travels in messages 23 only. False, nothing
    // changed, while a transfer runs, for a name over 255 characters, a local file that cannot
    // be opened or a request that cannot be queued.
    bool Get(const char* name, const char* localFile, const unsigned char* server, std::uint16_t port);
    // Starts an upload of the local file under its own file name (without folders), in
    // 512-byte blocks. False as for Get.
    bool Put(const char* localFile, const unsigned char* server, std::uint16_t port);
    // Ends the transfer in progress and moves to a new local port, so late packets of the old
    // transfer are not received.
    void Abort();
    bool Busy() const { return m_block.load() != 0 || m_uploading.load(); }
    // The block size of the servers asked (508 or 512); it counts from the next Get.
    void SetServerBlockSize(std::uint16_t size)
    {
        m_serverBlockSetting = size == blockSize ? blockSize : shortBlock;
    }
    std::uint16_t ServerBlockSize() const { return m_serverBlockSetting; }
    static void MessageHandler(TMessage* message);

    TUdpSocket* Socket() const { return m_socket.get(); }
    TMessageQueue* Queue() const { return m_queue; }
    TKovTimer* Timer() const { return m_timer; }
    static TTimerList* TimerList() { return pTimerList; }

private:
    void Handle(TMessage* message);
    void HandleDatagram(const T_IpInfo& sender, const unsigned char* packet, std::uint16_t length);
    void HandleData(std::uint16_t number, const unsigned char* data, std::uint16_t length);
    void HandleAck(std::uint16_t number);
    void TimerExpired();
    bool Send(std::uint16_t opcode, std::uint16_t number, const unsigned char* data, std::uint16_t length);
    bool SendRequest(std::uint16_t opcode, const char* name);
    bool Resend();
    // Ends the transfer: stops the timer, closes the local file.
    void End();
    void Post(std::uint16_t id, std::uint32_t param, const void* data = nullptr, std::uint16_t length = 0);
    void Fail(std::uint32_t code, const char* text);
    void Complete();

    std::FILE* m_file{nullptr};
    int m_timeouts{0};
    T_IpInfo m_server;
    // The server's port of the transfer, 0 until its first answer.
    std::uint16_t m_transferPort{0};
    TBuffer m_lastPacket{128};
    TBuffer m_receiveBuffer{128};
    std::atomic<std::uint16_t> m_block{0};
    std::atomic<bool> m_uploading{false};
    bool m_lastSent{false};
    std::uint16_t m_serverBlockSetting{shortBlock};
    // The block size of the transfer's server: the setting unless its first block shows more.
    std::uint16_t m_serverBlock{shortBlock};
    TKovTimer* m_timer{nullptr};
    std::unique_ptr<TUdpSocket> m_socket;
    TMessageQueue* m_queue{nullptr};
    TMessageQueue* m_ownerQueue;
    std::recursive_mutex m_lock;

    static TMessageScheduler* pScheduler;
    static TTimerList* pTimerList;
};

} // namespace KovLibrary
