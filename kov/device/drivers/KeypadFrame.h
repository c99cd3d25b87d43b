#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KovLibrary
{

// The virtual keypad's framing, spoken by the keypad's remote view and by the program's
// keypad windows: STX, the payload with 0x02, 0x03 and 0xFF escaped as 0xFF and the byte XOR
// 0x20, ETX.
namespace KeypadFrame
{
inline constexpr std::uint8_t stx = 0x02;
inline constexpr std::uint8_t etx = 0x03;
inline constexpr std::uint8_t escape = 0xFF;
// Bytes after an STX without an ETX that are still waited for; more are noise.
inline constexpr std::size_t maxUnframed = 100;

// The whole frame of a payload.
std::vector<std::uint8_t> Encode(const std::uint8_t* payload, std::size_t length);
// Undoes the escaping in place, stopping at an ETX; a lone 0xFF at the end stays. Returns
// the length decoded, never more than length.
std::size_t Unescape(std::uint8_t* data, std::size_t length);

enum class E_Extract
{
    Wait,  // no complete frame yet
    Frame, // one frame taken out (its payload may be empty)
};

// Takes the next frame's payload, escaped, out of the bytes received: fewer than three bytes
// wait; without an STX everything goes; an STX without an ETX after it waits until more than
// maxUnframed bytes are buffered, which then go. Bytes before the STX and the ETX go with the
// frame.
E_Extract Extract(std::vector<std::uint8_t>& received, std::vector<std::uint8_t>& payload);

} // namespace KeypadFrame

} // namespace KovLibrary
