/*
 * Turns module bus bytes into coloured text lines. Interpret hands the bytes to m_decoder, drops
 * frames that the address and poll settings exclude, then goes on to ShowErrors or ShowFrame. Both
 * fetch the frame again from m_decoder, so they must run after Analyse in the same call. The
 * settings come from StartAnalyserPtr and stay until the next call; StartAnalyser overwrites the
 * raw setting alone.
 */
#include "kov/device/analysers/DorviBusInterpreter.h"

namespace KovLibrary
{
namespace
{
constexpr std::uint8_t black = 0;
constexpr std::uint8_t red = 1;
constexpr std::uint8_t blue = 4;

// In this table and the two below, the position is the code itself, so an entry inserted in the
// middle would rename those after it.
const char* const kindNames[] = {"START", "ID REMOVE", "ID ASSIGN", "ID CHECK", "ID CHECK RESPONSE",
                                 "RR",    "RNR",       "REJ",       "DATA"};
const char* const messageNames[] = {"TYPE_CHECK",
                                    "TYPE_RESPONSE",
                                    "PROGRAM",
                                    "PROGRAM_CNF",
                                    "READ_PROG",
                                    "PARAMETERS",
                                    "STATUS",
                                    "COMMAND",
                                    "COMMAND_CNF",
                                    "GET_DIAG",
                                    "DIAG",
                                    "EVENT",
                                    "COMMAND_CNF_WITH_EVENT",
                                    "PROGRAM_EXT",
                                    "EXTENDED_DIAG"};
const char* const deviceNames[] = {"Bandit",     "InputModule", "OutputModule",  "Keypad",    "PowerSupply",
                                   "Frontpanel", "SiaDialer",   "DisplayPanel",  "Bandit_V3", "OutputRelais",
                                   "6inp/4outp", "MifareCR",    "SingleDoorCtrl"};

std::uint32_t Serial(const unsigned char* p)
{
    // Most significant byte first: 00 01 E2 40 gives 123456. The casts come before the shifts
    // because a byte of 0x80 or more, shifted by 24 as an int, would run into the sign bit.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
} // namespace

TDorviBusInterpreter::TDorviBusInterpreter(TDisplay* display) : TBaseClass(className), TAnalyser(display) {}

const char* TDorviBusInterpreter::KindName(std::uint8_t kind)
{
    // A four-bit kind can reach 15 while the table ends at 8, so 9 to 15 give UNKNOWN.
    return kind < std::size(kindNames) ? kindNames[kind] : "UNKNOWN";
}

const char* TDorviBusInterpreter::MessageName(std::uint8_t code)
{
    return code < std::size(messageNames) ? messageNames[code] : "UNKNOWN";
}

const char* TDorviBusInterpreter::DeviceName(std::uint8_t type)
{
    return type < std::size(deviceNames) ? deviceNames[type] : "UnknownDevice";
}

void TDorviBusInterpreter::StartAnalyserPtr(const TAnalyserParams* params)
{
    // A null pointer leaves the previous settings in force.
    if (!params)
        return;
    m_raw = params->value[0] != 0;
    m_detail = params->value[1];
    // Zero turns the address filter off, and likewise the highlight, so address 0 cannot be
    // selected with either.
    m_addressFilter = params->value[2];
    m_highlight = params->value[3];
    m_verbose = params->value[4] != 0;
    m_hidePolls = params->value[5] != 0;
}

void TDorviBusInterpreter::Interpret(const unsigned char* data, unsigned short& count)
{
    const T_MbusFrameInfo* frame = m_decoder.Analyse(data, count);
    if (!frame)
        return;
    const std::uint8_t id = frame->id();
    const std::uint8_t type = frame->type();
    if (m_addressFilter && id != m_addressFilter)
        return;
    // Polls are RR frames and data frames whose message code has 6 in its low nibble, so code 0x16
    // is hidden as well as STATUS (6). The length test comes before data()[1] is read.
    if (m_hidePolls && ((type & 0x0F) == MBUS_RR ||
                        ((type & 0x1F) == MBUS_DATA && frame->len() > 1 && (frame->data()[1] & 0x0F) == 6)))
        return;
    // With a highlight set, other addresses get a space so that the columns stay aligned with the
    // starred lines.
    const char* marker = m_highlight == 0 ? "" : id == m_highlight ? "*" : " ";
    if (m_decoder.Error())
        ShowErrors(marker);
    else if (!m_raw)
        ShowFrame(marker);
}

void TDorviBusInterpreter::ShowErrors(const char* marker)
{
    const T_MbusFrameInfo* frame = m_decoder.Frame();
    const std::uint8_t error = m_decoder.Error();
    Color(black);
    if (error == TMbusMessage::ERR_CRC)
        Show("\n %s[ID %03u] Invalid CRC!", marker, frame->id());
    else if (error == TMbusMessage::ERR_LENGTH)
        Show("\n %s[ID %03u] Invalid Length! (%u <> %u)", marker, frame->id(), frame->len(),
             static_cast<unsigned>(m_decoder.Length() - 5));
    // Raw mode adds the bytes of a bad frame; good frames are not shown at all in that mode.
    if (!m_raw)
        return;
    for (unsigned i = 0; i < m_decoder.Length(); ++i)
    {
        if (i && i % 16 == 0)
            Show("\n");
        Show("[%02X] ", frame->body[i]);
    }
}

void TDorviBusInterpreter::ShowFrame(const char* marker)
{
    const T_MbusFrameInfo* frame = m_decoder.Frame();
    const std::uint8_t type = frame->type();
    const std::uint8_t kind = type & 0x0F;
    const unsigned char* data = frame->data();
    // Bit 0x20 marks a frame from the master.
    if (type & 0x20)
    {
        Color(red);
        // An assignment names the new address in data[4], after the four serial number bytes, so
        // that is shown in place of the frame's own address.
        if (kind == MBUS_ID_ASSIGN)
            Show("\n %s[ID %03u, S/N %u] <-- %s", marker, data[4], Serial(data), KindName(kind));
        else
            Show("\n %s[ID %03u] <-- %s", marker, frame->id(), KindName(kind));
    }
    else
    {
        Color(blue);
        Show("\n %s[ID %03u] --> %s", marker, frame->id(), KindName(kind));
        if (kind == MBUS_ID_CHECK_RESPONSE)
            Show(" [S/N = %u]", Serial(data));
    }
    if (m_verbose)
        Show(" len=%u, id=0x%02x, type=0x%02x", frame->len(), frame->id(), type);
    if ((type & 0x1F) == MBUS_DATA && frame->len() > 1)
    {
        const std::uint8_t code = data[1];
        if (m_detail >= 1)
            Show("  (%s)", MessageName(code));
        // Code 1 is TYPE_RESPONSE, with the device type in the next byte: 5 shows Frontpanel.
        if (code == 1 && frame->len() > 2)
            Show("  (%s)", DeviceName(data[2]));
        if (m_detail >= 2)
            for (unsigned i = 1; i < frame->len(); ++i)
            {
                // Counting starts at data[1], so the first line break falls before data[17].
                if (i > 1 && (i - 1) % 16 == 0)
                    Show("\n");
                Show("[%02X] ", data[i]);
            }
    }
    Color(black);
}

} // namespace KovLibrary
