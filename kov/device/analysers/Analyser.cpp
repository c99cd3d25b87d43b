/*
 * Buffers incoming bytes for a protocol analyser, offers them to its Interpret method and keeps
 * what that leaves for the next call. Answers wait as blocks in the transmit buffer until the
 * sending side has read the first one and dropped it with DataAck. Display text goes out at once
 * or is collected in a print buffer and shown on request.
 */
#include "kov/device/analysers/Analyser.h"

#include "kov/console/Palette.h"
#include "kov/device/analysers/DorviBusInterpreter.h"
#include "kov/device/analysers/Hostpad.h"
#include "kov/device/analysers/Rtmon.h"
#include "kov/device/analysers/SiaInterpreter.h"
#include "kov/device/analysers/Telnet.h"

#include <algorithm>
#include <cstdio>

namespace KovLibrary
{

TAnalyser::TAnalyser(TDisplay* display) : TBaseClass(className), TMutex(true), m_display(display) {}

TAnalyser::~TAnalyser()
{
    m_txBuffer.Clear();
    m_rxBuffer.Clear();
    m_print.clear();
}

void TAnalyser::StartAnalyserPtr(const TAnalyserParams* params)
{
    // Only the low byte counts: 0x100 clears the flag, 0x101 sets it. A null pointer leaves it
    // unchanged.
    if (params)
        m_start = (params->value[0] & 0xFF) != 0;
}

void TAnalyser::AnalyseData(const unsigned char* data, unsigned short length)
{
    if (data && length)
        m_rxBuffer.AppendBytes(data, length);
    std::uint32_t waiting = m_rxBuffer.Len();
    if (waiting > maxReceived)
    {
        // Interpret sees at most a 16-bit count; what it could never reach goes.
        m_rxBuffer.RemoveBytes(waiting - maxReceived);
        waiting = maxReceived;
    }
    if (waiting == 0)
        return;
    auto count = static_cast<unsigned short>(waiting);
    Interpret(m_rxBuffer.Data(), count);
    // Here count holds what Interpret left over. With 10 bytes waiting and 3 left, 7 are removed;
    // a count above 10 is capped, so the subtraction cannot wrap and nothing is removed.
    const unsigned short consumed =
        static_cast<unsigned short>(waiting - std::min<std::uint32_t>(count, waiting));
    if (consumed)
        m_rxBuffer.RemoveBytes(consumed);
}

unsigned short TAnalyser::TxBufferSize()
{
    return static_cast<unsigned short>(std::min<std::uint32_t>(m_txBuffer.Len(), 65535));
}

const unsigned char* TAnalyser::TxData()
{
    return m_txBuffer.Data();
}

void TAnalyser::DataAck()
{
    m_txBuffer.Remove();
}

int TAnalyser::PrintToBuffer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(m_format, formatSize, format, args);
    va_end(args);
    if (n < 0)
        return n;
    // vsnprintf returns the length the full text would have had, so it is capped to what m_format
    // holds: a 2000-character result appends at most 1023 characters, yet 2000 is returned. The
    // room then limits the whole buffer to 16383.
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), formatSize - 1);
    const std::size_t room = printBufferSize - 1 - std::min(m_print.size(), printBufferSize - 1);
    m_print.append(m_format, std::min(length, room));
    return n;
}

void TAnalyser::DisplayPrintBuffer()
{
    if (!m_display)
        return;
    // In pieces below the display's format limit; the text itself is never a format.
    constexpr std::size_t piece = 1024;
    // A text of 2500 characters goes out as 1024, 1024 and 452. It stays in the buffer, so a
    // second call shows it again unless ClearPrintBuffer came between.
    for (std::size_t at = 0; at < m_print.size(); at += piece)
    {
        const std::size_t n = std::min(piece, m_print.size() - at);
        m_display->TextOutA("%.*s", static_cast<int>(n), m_print.data() + at);
    }
}

void TAnalyser::Show(const char* format, ...)
{
    if (!m_display)
        return;
    char text[TDisplay::formatBufferSize + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_display->TextOutA("%s", text);
}

void TAnalyser::ShowBytes(const unsigned char* data, unsigned short length)
{
    if (m_display && length)
        m_display->FormattedTextOut(data, length);
}

void TAnalyser::Color(std::uint8_t paletteIndex)
{
    if (m_display)
        m_display->SetTextColor(displayPalette[paletteIndex & 15]);
}

void TAnalyser::Background(std::uint8_t paletteIndex)
{
    if (m_display)
        m_display->SetBackgroundColor(displayPalette[paletteIndex & 15]);
}

TComportEcho::TComportEcho(TDisplay* display) : TBaseClass(className), TAnalyser(display) {}

void TComportEcho::Interpret(const unsigned char* data, unsigned short& count)
{
    // When another thread holds the lock, count stays as it was, so AnalyseData removes nothing
    // and offers the same bytes again on its next call.
    TTryGuard guard(*this);
    if (!guard)
        return;
    Reply(data, count);
    ShowBytes(data, count);
    count = 0;
}

TAnalyser* InitAnalyser(unsigned char type, TDisplay* display)
{
    switch (type)
    {
    case 1:
        return new TRtmon(display);
    case 2:
        return new TSiaInterpreter(display);
    case 3:
        return new THostpad(display);
    case 4:
        return new TDorviBusInterpreter(display);
    case 5:
        return new TComportEcho(display);
    case 7:
        return new TTelnet(display);
    // Types such as 0 and 6 end here, so the result needs a null check before use.
    default:
        return nullptr;
    }
}

} // namespace KovLibrary
