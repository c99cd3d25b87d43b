#pragma once

#include "kov/device/analysers/Analyser.h"

#include <string>

namespace KovLibrary
{

// Type 1: the records of a real-time line monitor ("RtMon" and a zero byte, version, port,
// line name, payload). With the start flag set it decodes LAPD with Q.931 and X.25, LAPB with
// X.25, and PPP; clear (at construction) it shows the bytes as they come. One record a call.
class TRtmon final : public TAnalyser
{
public:
    static constexpr const char* className = "TRtmon";
    static constexpr unsigned markerSize = 6;
    static constexpr unsigned minimumHeader = 33;

    explicit TRtmon(TDisplay* display);
    void Interpret(const unsigned char* data, unsigned short& count) override;

    // The protocol decoders; each reads only the bytes it is given.
    void Lapb(const unsigned char* frame, unsigned length);
    void Lapd(const unsigned char* frame, unsigned length);
    void Q931(const unsigned char* packet, unsigned length);
    void X25(const unsigned char* packet, unsigned length);
    void Ppp(const unsigned char* payload, unsigned length);

private:
    void HexLines(const unsigned char* bytes, unsigned length, unsigned perLine);
    void ShowRecord(const unsigned char* record, unsigned header, unsigned payloadLength);
};

} // namespace KovLibrary
