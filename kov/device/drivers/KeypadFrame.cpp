/*
 * Frames and unframes the byte stream of the virtual keypad. Encode builds a complete frame, while
 * Extract cuts the next one out of a receive buffer and leaves its payload escaped, so the caller
 * runs Unescape on it afterwards.
 */
#include "kov/device/drivers/KeypadFrame.h"

#include <algorithm>

namespace KovLibrary::KeypadFrame
{
namespace
{
bool NeedsEscape(std::uint8_t byte)
{
    return byte == stx || byte == etx || byte == escape;
}
} // namespace

std::vector<std::uint8_t> Encode(const std::uint8_t* payload, std::size_t length)
{
    const auto escaped = static_cast<std::size_t>(std::count_if(payload, payload + length, NeedsEscape));
    std::vector<std::uint8_t> frame;
    frame.reserve(length + escaped + 2);
    frame.push_back(stx);
    for (std::size_t i = 0; i < length; ++i)
    {
        if (NeedsEscape(payload[i]))
        {
            frame.push_back(escape);
            // The XOR moves the byte out of the reserved values: 0x02 goes out as FF 22, 0x03 as
            // FF 23 and 0xFF as FF DF.
            frame.push_back(static_cast<std::uint8_t>(payload[i] ^ 0x20));
        }
        else
            frame.push_back(payload[i]);
    }
    frame.push_back(etx);
    return frame;
}

std::size_t Unescape(std::uint8_t* data, std::size_t length)
{
    std::size_t out = 0;
    // Decoding in place works because the write position cannot overtake the read position.
    for (std::size_t in = 0; in < length && data[in] != etx; ++in)
    {
        if (data[in] == escape && in + 1 < length)
            data[out++] = static_cast<std::uint8_t>(data[++in] ^ 0x20);
        else
            data[out++] = data[in];
    }
    return out;
}

E_Extract Extract(std::vector<std::uint8_t>& received, std::vector<std::uint8_t>& payload)
{
    payload.clear();
    // An empty frame, 02 03, therefore stays in the buffer until one more byte arrives.
    if (received.size() <= 2)
        return E_Extract::Wait;
    const auto start = std::find(received.begin(), received.end(), stx);
    if (start == received.end())
    {
        received.clear();
        return E_Extract::Wait;
    }
    // A plain search is enough, since Encode leaves no bare ETX inside a payload.
    const auto end = std::find(start + 1, received.end(), etx);
    if (end == received.end())
    {
        if (received.size() > maxUnframed)
            received.clear();
        return E_Extract::Wait;
    }
    payload.assign(start + 1, end);
    received.erase(received.begin(), end + 1);
    return E_Extract::Frame;
}

} // namespace KovLibrary::KeypadFrame
