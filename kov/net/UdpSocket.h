#pragma once

#include "kov/net/BaseSocket.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KovLibrary
{

// A peer's address, 12 bytes as stored in front of each datagram in a buffer: Mac (6 bytes,
// zero for a received datagram), Address (4 bytes, network order), Port (host order).
struct T_IpInfo
{
    static constexpr std::uint16_t size = 12;

    std::uint8_t Mac[6]{};
    std::uint8_t Address[4]{};
    std::uint16_t Port{0};

    void ToBytes(unsigned char* bytes) const;
    static T_IpInfo FromBytes(const unsigned char* bytes);
};

// A UDP socket bound to one local port (every local address), for datagrams to and from any
// number of peers. Datagrams to send wait in a buffer that the engine drains, one per pass.
// Reports to the owner queue: 102 closed (param 0), 103 a datagram (param: its length), 104
// error, 112 an ICMP unreachable report for a datagram it sent (28 bytes).
class TUdpSocket : public TBaseSocket
{
public:
    static constexpr const char* className = "TUdpSocket";
    static constexpr std::uint16_t readSize = 1024;
    // A send that fails with this code (no such device) ends the socket without a report.
    static constexpr int silentSendError = 19;
    static TClassStatics statics;

    TUdpSocket(TMessageQueue* owner, const char* name);
    // Closes without 102 and drops queued datagrams; withdraws its queued messages.
    ~TUdpSocket() override;

    // Binds the port of the address (the address part is not used); false after 104.
    bool Connect(sockaddr_in* local) override;
    // Sends what is queued, posts 102 and closes; nothing when closed.
    void Close() override;

    // Queues one datagram to the peer. False when closed; true without queueing for length 0.
    bool WriteTo(const T_IpInfo* peer, const unsigned char* data, std::uint16_t length);
    bool WriteTo(const T_IpInfo* peer, TBuffer* buffer);
    // Datagrams go to the buffer (not owned) as blocks of sender record and payload, and 103
    // carries only the length; null restores data-carrying messages.
    bool SetReceiveBuffer(TBuffer* buffer);

    bool ExecuteRead() override;
    bool ExecuteWrite() override;
    bool ExecuteException() override;
    short WaitEvents() override;
    // Sends the first queued datagram: the send result, 0 when nothing was queued.
    int WriteData();

    bool CheckIcmpMessage(const unsigned char* message, std::uint16_t length) override;
    // ipHeader: the IP header quoted in a report, followed by the UDP header; true when the
    // report is this socket's.
    bool CheckUdpHeader(const unsigned char* ipHeader, std::uint16_t length);

    // Datagrams waiting to be sent.
    std::uint32_t Pending() { return m_sendBuffer->Count(); }

protected:
    TClassStatics& Statics() const override { return statics; }
    void Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length) override;

private:
    void Post(std::uint16_t id, std::uint32_t param, const void* data = nullptr, std::uint16_t length = 0);

    unsigned char m_readArea[readSize]{};
    std::atomic<TBuffer*> m_receiveBuffer{nullptr};
    std::unique_ptr<TBuffer> m_sendBuffer;
    TMessageQueue* m_ownerQueue;
};

} // namespace KovLibrary
