#pragma once

#include "kov/device/analysers/Analyser.h"

namespace KovLibrary
{

// Type 7: the client side of a telnet line. Data bytes go to the receive callback and the
// display (both optional); the server's option negotiation is answered (80 x 25 window,
// terminal type "ANSI"). The answers of one call leave as one block.
class TTelnet final : public TAnalyser
{
public:
    static constexpr const char* className = "TTelnet";
    enum : unsigned char
    {
        SE = 240,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
    };

    explicit TTelnet(TDisplay* display);
    void Interpret(const unsigned char* data, unsigned short& count) override;

private:
    void Option(unsigned char option);
    void Answer(std::initializer_list<unsigned char> bytes);
    void HandOn(const unsigned char* data, unsigned short length);

    std::uint8_t m_state{0};
    unsigned char m_command{0};
    TBuffer m_subnegotiation{128};
};

} // namespace KovLibrary
