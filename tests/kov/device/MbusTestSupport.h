#pragma once

#include "kov/device/bus/MbusMessage.h"

#include <string>

// Frames built by hand, as a peer of ours or a damaged line would send them.
namespace MbusTest
{
inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// The escaped frame of a body (len, id, type, data) with its CRC and both flags; the len byte
// is taken as given, so it may lie.
inline std::string Frame(const std::string& body, bool goodCrc = true)
{
    using KovLibrary::TMbusMessage;
    unsigned char buf[600];
    std::string whole = body;
    unsigned short crc = TMbusMessage::Crc16(reinterpret_cast<const unsigned char*>(body.data()),
                                             static_cast<unsigned short>(body.size()));
    if (!goodCrc)
        crc ^= 0x0101;
    whole += static_cast<char>(crc >> 8);
    whole += static_cast<char>(crc);
    whole.copy(reinterpret_cast<char*>(buf), whole.size());
    const unsigned char n = TMbusMessage::InsertPadding(buf, static_cast<unsigned char>(whole.size()));
    return "\x7E" + std::string(reinterpret_cast<char*>(buf), n) + "\x7E";
}

// Escapes the bytes as they stand (no CRC added) between two flags.
inline std::string Escaped(const std::string& bytes)
{
    unsigned char buf[600];
    bytes.copy(reinterpret_cast<char*>(buf), bytes.size());
    const unsigned char n =
        KovLibrary::TMbusMessage::InsertPadding(buf, static_cast<unsigned char>(bytes.size()));
    return "\x7E" + std::string(reinterpret_cast<char*>(buf), n) + "\x7E";
}

inline std::string TxFrame(KovLibrary::TMbusMessage& codec)
{
    KovLibrary::TBuffer out(128);
    codec.GetTxMessage(&out);
    return std::string(reinterpret_cast<const char*>(out.Data()), out.Len());
}
} // namespace MbusTest
