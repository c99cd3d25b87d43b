#pragma once

#include "kov/net/BaseSocket.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KovLibrary
{

// The 16-bit Internet checksum (RFC 1071) of the bytes, summed as 16-bit words in memory
// order (an odd last byte is a word with a 0 second byte); stored in memory order it is the
// checksum field as the wire carries it.
std::uint16_t InternetChecksum(const unsigned char* data, int length);

// A raw ICMP socket: sends echo requests and receives every ICMP message of the host. Echo
// replies to this socket go to the owner as 111 (param: the reply's code); any other message
// is handed to the socket listener, which passes unreachable reports to the socket they
// concern. Opening needs the privilege of raw sockets; without it Open fails (104) and
// nothing else depends on it.
class TIcmpSocket : public TBaseSocket
{
public:
    static constexpr const char* className = "TIcmpSocket";
    static constexpr std::uint16_t readSize = 1024;
    static TClassStatics statics;

    // The identifier of its echo requests is the low 16 bits of the constructing thread's id.
    TIcmpSocket(TMessageQueue* owner, const char* name);
    ~TIcmpSocket() override;

    bool Open();
    // Opened with Open(); always false.
    bool Connect(sockaddr_in*) override { return false; }
    // Reports 102 (param: the handle, -1 when it was not open), then closes.
    void Close() override;

    // Queues an echo request to the 4-byte address (network order) with the payload.
    bool Ping(const unsigned char* address, const unsigned char* data, std::uint16_t length);
    bool Ping(const unsigned char* address, TBuffer* buffer);

    bool ExecuteRead() override;
    bool ExecuteWrite() override;
    bool ExecuteException() override;
    short WaitEvents() override;

    std::uint16_t Identifier() const { return m_identifier; }

protected:
    TClassStatics& Statics() const override { return statics; }
    void Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length) override;

private:
    void Post(std::uint16_t id, std::uint32_t param);

    unsigned char m_readArea[readSize]{};
    std::atomic<std::uint16_t> m_sequence{0};
    std::uint16_t m_identifier;
    std::unique_ptr<TBuffer> m_sendBuffer;
    TMessageQueue* m_ownerQueue;
};

} // namespace KovLibrary
