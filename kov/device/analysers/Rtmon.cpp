/*
 * Cuts a byte stream into RtMon records and shows them one at a time. Interpret looks for the
 * marker, works out header and payload size from the version byte, and waits with count unchanged
 * until the record is complete. ShowRecord then prints the heading and picks the protocol decoder,
 * or HexLines for a payload it has none for. Afterwards count holds the number of bytes behind the
 * record.
 */
#include "kov/device/analysers/Rtmon.h"

#include <cstring>

namespace KovLibrary
{
namespace
{
constexpr std::uint8_t black = 0;
constexpr std::uint8_t yellow = 11;
constexpr std::uint8_t blue = 4;
constexpr std::uint8_t white = 15;

const unsigned char marker[TRtmon::markerSize] = {'R', 't', 'M', 'o', 'n', 0};

const char* const interfaces[] = {"ISDN_D  ", "ISDN_B1 ", "ISDN_B2 ", "ISDN_E  ",
                                  "V24_DB9 ", "V24_DB25", "V24_RJ12", "DEBUG   "};
const char* const ports[] = {"PORT1   ", "PORT2   ", "PORT3   ", "PORT4   ",
                             "BRI1    ", "BRI2    ", "TE->NT",   "TE<-NT"};

// The first marker at or after from, or total when none.
unsigned FindMarker(const unsigned char* data, unsigned total, unsigned from)
{
    // Adding on the left avoids the wrap that total minus markerSize would have in a short buffer.
    for (unsigned at = from; at + TRtmon::markerSize <= total; ++at)
        if (std::memcmp(data + at, marker, TRtmon::markerSize) == 0)
            return at;
    return total;
}
} // namespace

TRtmon::TRtmon(TDisplay* display) : TBaseClass(className), TAnalyser(display)
{
    m_start = false;
}

void TRtmon::Interpret(const unsigned char* data, unsigned short& count)
{
    TTryGuard guard(*this);
    if (!guard)
        return;
    if (!m_start)
    {
        // Without the start flag there is no framing: the whole block is shown and counted as
        // used.
        ShowBytes(data, count);
        count = 0;
        return;
    }
    const unsigned total = count;
    const unsigned at = FindMarker(data, total, 0);
    if (at == total || total - at <= minimumHeader)
        return;
    const unsigned char* record = data + at;
    const unsigned available = total - at;
    const unsigned version = record[6];
    unsigned header = minimumHeader;
    unsigned payload = 0;
    // The length is low byte first: 0x10 at offset 31 and 0x01 at 32 make 272. With 300 bytes
    // available, 267 follow the header, so the record must wait.
    if (version == 2 || version == 3)
        payload = record[31] | record[32] << 8;
    else if (version == 4)
    {
        header = 38;
        if (available < header)
            return;
        payload = record[36] | record[37] << 8;
    }
    else
    {
        // No length: the payload runs up to the next marker.
        const unsigned next = FindMarker(record, available, header);
        // Without a following marker the end is unknown, so nothing is shown yet.
        if (next == available)
            return;
        payload = next - header;
    }
    if (available - header < payload)
        return;
    ShowRecord(record, header, payload);
    count = static_cast<unsigned short>(available - header - payload);
}

void TRtmon::ShowRecord(const unsigned char* record, unsigned header, unsigned payloadLength)
{
    const unsigned version = record[6];
    const unsigned char portByte = record[7];
    const bool v4 = version == 4;
    const unsigned port = (v4 ? record[8] : portByte) & 0x7F;
    // The name field is 23 bytes and ends right before the payload length, at 31 or 36. It may be
    // full without a zero, hence strnlen.
    const unsigned char* nameField = record + (v4 ? 13 : 8);
    const std::string name(reinterpret_cast<const char*>(nameField),
                           strnlen(reinterpret_cast<const char*>(nameField), 23));
    // The low three bits choose the name and the top bit the direction. In an older record 0x95 is
    // port 21, so it shows BRI2 and TE<-NT.
    const char* interface = (port == 21 ? ports : interfaces)[portByte & 7];
    const char* direction = portByte & 0x80 ? "TE<-NT" : "TE->NT";

    Background(yellow);
    Color(black);
    Show("\n%s", name.c_str());
    Color(blue);
    Show("  %s\t%s\n", interface, direction);
    Background(white);
    Color(black);

    const unsigned char* payload = record + header;
    unsigned layer2 = 0; // 1 LAPB, 2 LAPD, else raw
    bool ppp = false;
    if (v4)
    {
        // Version 4 states its protocols in the header; for older records the port number decides.
        layer2 = record[9];
        ppp = record[10] == 4;
    }
    else if (port == 0 || port == 3)
        layer2 = 2;
    else if (port == 5)
        layer2 = 1;
    if (layer2 == 1)
        Lapb(payload, payloadLength);
    else if (layer2 == 2)
        Lapd(payload, payloadLength);
    else if (!ppp)
        HexLines(payload, payloadLength, 16);
    if (ppp)
        Ppp(payload, payloadLength);
}

void TRtmon::HexLines(const unsigned char* bytes, unsigned length, unsigned perLine)
{
    for (unsigned i = 0; i < length; ++i)
    {
        // The empty string padded to 33 indents each line, and a wider gap splits it after eight
        // bytes. perLine must not be zero.
        if (i % perLine == 0)
            Show("\r\n%33s", "");
        else if (i % 8 == 0)
            Show(" ");
        Show(" %02X", bytes[i]);
    }
}

} // namespace KovLibrary
