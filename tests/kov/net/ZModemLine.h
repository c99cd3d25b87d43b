#pragma once

// What a standard ZMODEM peer puts on the line, encoded here independently of the engine
// (only hex headers come from the engine, whose own encoding the header vectors pin down).

#include "kov/crypto/Crc.h"
#include "kov/net/ZModem.h"

#include <string>

inline std::string Text(KovLibrary::TBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

inline std::string Hex(std::uint8_t type, std::uint32_t position = 0)
{
    KovLibrary::TBuffer out;
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
        static_cast<std::uint8_t>(position >> 16), static_cast<std::uint8_t>(position >> 24)};
    KovLibrary::TZModem::HexFrame(out, type, bytes);
    return Text(out);
}

// An independent encoder of what a standard sender puts on the line.
inline std::string Escaped(const std::string& raw)
{
    std::string out;
    for (const char c : raw)
    {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x18 || b == 0x10 || b == 0x11 || b == 0x13 || b == 0x90 || b == 0x91 || b == 0x93)
        {
            out += '\x18';
            out += static_cast<char>(b ^ 0x40);
        }
        else
            out += c;
    }
    return out;
}

inline std::uint16_t Crc(const std::string& bytes)
{
    std::uint16_t crc = 0;
    for (const char c : bytes)
        crc = ::UpdateCRC(static_cast<unsigned char>(c), crc);
    return ::UpdateCRC(0, ::UpdateCRC(0, crc));
}

inline std::string CrcBytes(std::uint16_t crc)
{
    return std::string{static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

inline std::string Binary(std::uint8_t type, std::uint32_t p = 0)
{
    std::string body{static_cast<char>(type), static_cast<char>(p & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                     static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 24) & 0xFF)};
    return std::string("*\x18"
                       "A") +
           Escaped(body + CrcBytes(Crc(body)));
}

inline std::string Subpacket(const std::string& data, char end)
{
    return Escaped(data) + '\x18' + end + Escaped(CrcBytes(Crc(data + end)));
}
