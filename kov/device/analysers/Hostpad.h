#pragma once

#include "kov/device/analysers/Analyser.h"

namespace KovLibrary
{

// Type 3: the frames of a host-pad (STX, length, message, XOR checksum, ETX), shown and
// answered with ACK 0x06 or NAK 0x15, one answer block per frame.
class THostpad final : public TAnalyser
{
public:
    static constexpr const char* className = "THostpad";
    static constexpr unsigned char STX = 0x02;
    static constexpr unsigned char ETX = 0x03;
    static constexpr unsigned char ACK = 0x06;
    static constexpr unsigned char NAK = 0x15;

    explicit THostpad(TDisplay* display);
    void Interpret(const unsigned char* data, unsigned short& count) override;

private:
    void ShowMessage(const unsigned char* message, unsigned length);
    // One object's value; returns the bytes it used.
    unsigned ShowValue(std::uint8_t valueType, const unsigned char* value, unsigned length);
};

} // namespace KovLibrary
