#pragma once

#include "kov/net/UdpSocket.h"
#include "kov/runtime/Buffer.h"

#include <cstdint>
#include <memory>

namespace KovLibrary
{

// One datagram block taken off a socket's receive buffer: the sender's record, then the bytes.
struct T_DatagramBlock
{
    std::unique_ptr<unsigned char[]> block;
    std::uint32_t total{0};

    explicit operator bool() const { return block != nullptr; }
    // False for a block too short to hold a sender record and the given number of bytes.
    bool Holds(std::uint32_t bytes) const { return total >= T_IpInfo::size + bytes; }
    T_IpInfo Sender() const { return T_IpInfo::FromBytes(block.get()); }
    unsigned char* Data() const { return block.get() + T_IpInfo::size; }
    std::uint16_t Length() const { return static_cast<std::uint16_t>(total - T_IpInfo::size); }
};

// Removes the first block of the buffer; an empty result when there is none.
inline T_DatagramBlock TakeDatagram(TBuffer& buffer)
{
    unsigned char* block = nullptr;
    T_DatagramBlock taken;
    taken.total = buffer.Remove(&block);
    taken.block.reset(block);
    return taken;
}

} // namespace KovLibrary
