/*
 * Decodes the payloads that TRtmon::ShowRecord selects and prints their fields as indented text.
 * Lapb and Lapd read the link header; Lapb passes information frames to X25, while Lapd passes
 * information and UI frames to Q931 or X25 by service access point. Ppp stands alone and handles
 * LCP and IPCP packets. No state is kept between calls, and lengths found in the data are cut to
 * the bytes present before they are used.
 */
#include "kov/device/analysers/Rtmon.h"
#include "kov/device/analysers/RtmonTables.h"

#include <string>

namespace KovLibrary
{
namespace
{
const char* const invalid = "\nInvalid packet!\n";

unsigned Word(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// BCD digits, low nibble first as Q.931 numbers are not: ASCII digits after the header.
std::string Ascii(const unsigned char* p, unsigned n)
{
    std::string s;
    // Bytes outside printable ASCII become dots, so control characters cannot disturb the display.
    for (unsigned i = 0; i < n; ++i)
        s += (p[i] >= 32 && p[i] < 127) ? static_cast<char>(p[i]) : '.';
    return s;
}
} // namespace

void TRtmon::Lapb(const unsigned char* f, unsigned n)
{
    if (n < 2 || n > 133)
    {
        Show("%s", invalid);
        return;
    }
    // The low control bits give the frame class: bit 0 clear is information, 01 supervisory, 11
    // unnumbered. An information byte of 0x74 reads as N(R)=3, pf=1, N(S)=2.
    const unsigned address = f[0], control = f[1];
    const int pf = control >> 4 & 1;
    const bool information = (control & 1) == 0;
    if (information)
        Show("        I      %02X  pf=%d   N(R)=%02X  N(S)=%02X\r\n                                  %02X "
             "%02X",
             address, pf, control >> 5, control >> 1 & 7, address, control);
    else if ((control & 3) == 1)
    {
        // The mask drops N(R) and the poll bit, so 0x51 is still RR.
        const unsigned kind = control & 0x0F;
        const char* name = kind == 1 ? "RR   " : kind == 5 ? "RNR  " : kind == 9 ? "REJ  " : "???  ";
        Show("        %s  %02X  pf=%d   N(R)=%02X\r\n                                  %02X %02X", name,
             address, pf, control >> 5, address, control);
    }
    else
    {
        // Clearing bit 0x10 removes the poll/final flag: 0x3F and 0x2F are both SABM.
        const unsigned kind = control & 0xEF;
        const char* name = kind == 0x0F   ? "DM  "
                           : kind == 0x2F ? "SABM"
                           : kind == 0x43 ? "DISC"
                           : kind == 0x63 ? "UA  "
                           : kind == 0x87 ? "FRMR"
                                          : "??? ";
        Show("        %s   %02X  pf=%d\r\n                                  %02X %02X", name, address, pf,
             address, control);
        // A frame reject carries three bytes: the rejected control field, the sequence counters
        // and the reason bits.
        if (kind == 0x87 && n >= 5)
        {
            Show("\r\n%32sRejected control %02X  V(R)=%d  %s  V(S)=%d", "", f[2], f[3] >> 5,
                 f[3] & 0x10 ? "Response" : "Command", f[3] >> 1 & 7);
            const char* const bits[] = {"W - Invalid control field", "X - Info field is not permitted",
                                        "Y - N1 of receiving station was exceeded", "Z - Invalid N(R) count"};
            // Several reasons can be set together: 0x05 lists W and Y.
            for (unsigned bit = 0; bit < 4; ++bit)
                if (f[4] >> bit & 1)
                    Show("\r\n%32s%s", "", bits[bit]);
        }
    }
    // The two header bytes are already printed, so the dump starts behind them. X25 prints its own
    // reading after it and returns at once if fewer than three bytes are left.
    HexLines(f + 2, n - 2, 16);
    if (information)
        X25(f + 2, n - 2);
}

void TRtmon::Lapd(const unsigned char* f, unsigned n)
{
    // A frame too short for its control field is shown as invalid too: nothing is read past it.
    if (n < 3 || n > 260)
    {
        Show("%s", invalid);
        return;
    }
    const char cr = f[0] & 0x02 ? '1' : '0';
    const unsigned control = f[2];
    unsigned headerSize = 3;
    bool payload = false;
    if ((control & 1) == 0 || (control & 3) == 1)
    {
        // Information and supervisory frames have a two-byte control field, so they need a fourth
        // byte; unnumbered frames make do with three.
        if (n < 4)
        {
            Show("%s", invalid);
            return;
        }
        headerSize = 4;
        const char pf = f[3] & 1 ? '1' : '0';
        if ((control & 1) == 0)
        {
            // Sequence numbers have seven bits here. Control bytes 0A 0D give N(S)=5, N(R)=6 and
            // PF=1.
            Show("\n         I      CR=%c  PF=%c   N(R)=%02X  N(S)=%02X  ", cr, pf, f[3] >> 1, control >> 1);
            payload = true;
        }
        else
        {
            const char* name = control == 0x01   ? "RR   "
                               : control == 0x05 ? "RNR  "
                               : control == 0x09 ? "REJ  "
                                                 : "???  ";
            Show("\n         %s  CR=%c  PF=%c   N(R)=%02X           ", name, cr, pf, f[3] >> 1);
        }
    }
    else
    {
        // In unnumbered frames the poll/final flag is bit 0x10 of the single control byte. It is
        // masked out for the name, so 0x7F is SABME.
        const unsigned kind = control & 0xEF;
        const char* name = kind == 0x03   ? "UI   "
                           : kind == 0x0F ? "DM   "
                           : kind == 0x43 ? "DISC "
                           : kind == 0x63 ? "UA   "
                           : kind == 0x6F ? "SABME"
                           : kind == 0x87 ? "FRMR "
                                          : "???  ";
        Show("\n         %s  CR=%c  PF=%c                     ", name, cr, control & 0x10 ? '1' : '0');
        payload = kind == 0x03;
    }
    if (headerSize == 4)
        Show("\n         %02X %02X %02X %02X", f[0], f[1], f[2], f[3]);
    else
        Show("\n         %02X %02X %02X", f[0], f[1], f[2]);
    for (unsigned i = headerSize; i < n; ++i)
        Show(i > headerSize && (i - headerSize) % 8 == 0 ? "  %02X" : " %02X", f[i]);
    // A first byte of 252 or more is service access point 63, used for managing terminal
    // addresses. The reference number is in bytes 4 and 5, the message type in 6 and the address
    // in 7, which is why eight bytes are needed.
    if (f[0] > 251 && n >= 8)
    {
        const char* const types[] = {"ID ???         ", "ID Request     ", "ID Assigned    ",
                                     "ID Denied      ", "ID Check Req   ", "ID Check Resp  ",
                                     "ID Remove      ", "ID Verify      "};
        // Types above 7 fall back to entry 0. The lowest bit of the address byte is an extension
        // flag and is shifted out: 0x81 shows Ai=40.
        Show("\n         %s Ri=%02X%02X  Ai=%02X    ", types[f[6] <= 7 ? f[6] : 0], f[4], f[5], f[7] >> 1);
    }
    if (!payload)
        return;
    // The upper six bits select the service: 0x00 or 0x02 leads to Q931, 0x40 or 0x42 to X25.
    const unsigned sapi = f[0] >> 2;
    if (sapi == 0)
        Q931(f + headerSize, n - headerSize);
    else if (sapi == 16)
        X25(f + headerSize, n - headerSize);
}

void TRtmon::Q931(const unsigned char* p, unsigned n)
{
    if (n < 2)
        return;
    Show("\n%-41sPD  %02X  %s", "", p[0], p[0] == 8 ? "Q.931" : "Unknown");
    const unsigned crLength = p[1] & 0x0F;
    // The message type follows the call reference, so it must be present too.
    if (crLength > 2 || n < 2 + crLength + 1)
        return;
    Show("\n%-41sCR  %02X  %02X ", "", p[1], crLength ? p[2] : 0);
    if (crLength == 2)
        Show("%02X ", p[3]);
    const char* side = crLength && p[2] & 0x80 ? "Dest" : "Orig";
    // A call reference is global when it is absent or when its value is zero apart from the top
    // bit, which tells the side. The bytes 08 01 81 05 hold reference 1, side Dest and message
    // type 05.
    const bool global = crLength == 0 || ((p[2] & 0x7F) == 0 && (crLength == 1 || p[3] == 0));
    if (global)
        Show("- Global CR, %s", side);
    else
        Show("- %d Octet, %s", static_cast<int>(crLength), side);
    const unsigned type = p[2 + crLength];
    Show("\n%-41sMT  %02X  %s", "", type, RtmonName(q931MessageTypes, type, "unknown message type"));
    // Elements behind a one-octet call reference: the basic-rate form.
    unsigned at = 4;
    unsigned codeset = 0;
    while (at < n)
    {
        const unsigned id = p[at++];
        // Elements with the top bit set are a single byte, with no length or content after them.
        if (id & 0x80)
        {
            const char* name = id <= 0x8F                   ? "Reserved"
                               : id <= 0x9F                 ? "Shift"
                               : (id >= 0xB0 && id <= 0xBF) ? "Congestion level"
                               : id == 0xA0                 ? "More data"
                               : id == 0xA1                 ? "Sending complete"
                                                            : "Unknown information element";
            Show("\n%-41sIE  %02X  %s", "", id, name);
            // A shift selects another codeset by its low three bits: 0x96 selects 6.
            if (id >= 0x90 && id <= 0x9F)
                codeset = id & 7;
            continue;
        }
        char codesetName[16];
        std::snprintf(codesetName, sizeof codesetName, "Codeset %u", codeset);
        // Outside codeset 0 the same numbers have other meanings, so neither the element table nor
        // the decoding below is applied.
        const char* name = codeset ? codesetName : RtmonName(q931Elements, id, "Unknown information element");
        Show("\n%-41sIE  %02X  %s", "", id, name);
        if (at >= n)
            break;
        const unsigned length = p[at++];
        // A length of 10 with four bytes left gives 4; the display still shows the announced
        // length.
        const unsigned present = length < n - at ? length : n - at;
        const unsigned char* content = p + at;
        Show("\n%-41sLEN %02X ", "", length);
        // Both formats take the same two arguments. The empty string is padded to 49 columns after
        // a line break and otherwise prints nothing.
        for (unsigned i = 0; i < present; ++i)
            Show(i && i % 8 == 0 ? "\n%-49s%02X " : "%s%02X ", "", content[i]);
        if (codeset == 0 && id == 0x08 && present >= 2)
        {
            // A clear top bit in the first byte means that an extra byte comes before the cause.
            // Content 80 90 has none, so the cause is 0x90 without its top bit, 16.
            const unsigned causeAt = content[0] & 0x80 ? 1 : 2;
            if (causeAt < present)
            {
                const unsigned cause = content[causeAt] & 0x7F;
                Show(" - Cause #%d\n%-49s%s", static_cast<int>(cause), "",
                     RtmonName(q931Causes, cause, "Unknown cause"));
            }
        }
        else if (codeset == 0 && id == 0x18 && present >= 1)
        {
            // For the basic rate the low two bits name the channel: 0x89 is B1.
            const unsigned channel = content[0] & 3;
            if (channel == 3)
                Show(" - Any B-channel");
            else if (channel == 0)
                Show(" - No B-channel");
            else
                Show(" - B%d channel", static_cast<int>(channel));
        }
        else if (codeset == 0 && (id == 0x6C || id == 0x70) && present >= 1)
        {
            // Digits start after the number type byte. A calling number (0x6C) has one more byte
            // before them when the top bit of the first is clear: 21 83 31 32 gives 12.
            unsigned digits = 1;
            if (id == 0x6C && !(content[0] & 0x80) && present >= 2)
                digits = 2;
            if (digits <= present)
                Show("\n%-49sNumber='%s'", "", Ascii(content + digits, present - digits).c_str());
        }
        // Moving on by present instead of length keeps at from passing n.
        at += present;
    }
}

void TRtmon::X25(const unsigned char* p, unsigned n)
{
    if (n < 3)
        return;
    const unsigned gfi = p[0] >> 4;
    const int modulo = (gfi & 3) == 2 ? 128 : 8;
    // The channel number has twelve bits, the upper four in the first byte: 10 01 is channel 001.
    const unsigned channel = (p[0] & 0x0F) << 8 | p[1];
    const unsigned type = p[2];
    const bool data = (type & 1) == 0;
    // The low five bits tell the flow control packets apart whatever P(R) is: 0x41 is RECEIVE
    // READY with P(R)=2.
    const unsigned flow = type & 0x1F;
    const bool flowControl = !data && (flow == 0x01 || flow == 0x05 || flow == 0x09);
    const char* name = data                       ? "DATA                "
                       : flowControl && flow == 1 ? "RECEIVE READY       "
                       : flowControl && flow == 5 ? "REVEIVE NOT READY   "
                       : flowControl              ? "REJECT              "
                                                  : RtmonName(x25PacketTypes, type, "unknown packet type ");
    Show("\n         %s Q=%d D=%d MOD=%-3dLCN=%03X\n         %02X %02X %02X        ", name, gfi >> 3 & 1,
         gfi >> 2 & 1, modulo, channel, p[0], p[1], p[2]);
    // In a modulo 8 data packet a type byte of 0x34 gives P(R)=1, M=1 and P(S)=2.
    if (data || flowControl)
    {
        Show("                       P(R)=%02X   M=%d", type >> 5, type >> 4 & 1);
        if (data)
            Show("  P(S)=%02X", type >> 1 & 7);
    }
    for (unsigned i = 3; i < n; ++i)
        Show(i > 3 && (i - 3) % 8 == 0 ? "  %02X" : " %02X", p[i]);
    // Call setup packets carry both address lengths in one byte, the called one in the low nibble.
    if ((type == 0x0B || type == 0x0F) && n >= 4)
    {
        const unsigned calledDigits = p[3] & 0x0F, callingDigits = p[3] >> 4;
        std::string digits;
        // Digits are packed two to a byte, high nibble first, and the calling address follows
        // without padding. With p[3]=0x23 and then 12 34 50, the called address is 123 and the
        // calling one 45.
        for (unsigned i = 0; i < calledDigits + callingDigits; ++i)
        {
            const unsigned at = 4 + i / 2;
            if (at >= n)
                break;
            // The remainder keeps the character a digit when the nibble is above 9.
            digits += static_cast<char>('0' + ((i % 2 ? p[at] : p[at] >> 4) & 0x0F) % 10);
        }
        Show("\n         Called  Address   %s",
             digits.substr(0, std::min<std::size_t>(calledDigits, digits.size())).c_str());
        // A packet cut short may hold fewer digits than announced. The size test keeps substr from
        // throwing on a start beyond the string.
        Show("\n         Calling Address   %s",
             calledDigits < digits.size() ? digits.substr(calledDigits).c_str() : "");
    }
    else if ((type == 0x13 || type == 0x1B) && n >= 4)
    {
        const T_RtmonName* causes = type == 0x13 ? x25ClearingCauses : x25ResetCauses;
        Show(type == 0x13 ? "\n         Clearing Cause    %s" : "\n         Reset Cause       %s",
             RtmonName(causes, p[3], "Unknown cause"));
        // The diagnostic byte is optional, so it is shown when the packet is long enough to have
        // one.
        if (n >= 5)
            Show(" - %s", RtmonName(x25Diagnostics, p[4], "Unknown diagnostic"));
    }
}

void TRtmon::Ppp(const unsigned char* p, unsigned n)
{
    // Leading 0x7E flags are skipped, however many there are. Testing n first stops the loop at
    // the end of a payload made of flags alone.
    while (n && *p == 0x7E)
    {
        ++p;
        --n;
    }
    if (n < 4)
        return;
    Show("\n%-25sAddress    %02X     All-Stations address", "", p[0]);
    Show("\n%-25sControl    %02X     UI P/F=0", "", p[1]);
    const unsigned protocol = Word(p + 2);
    if (protocol == 0xC021)
        Show("\n%-20sLCP  Protocol   %02X %02X  Link Control Protocol", "", p[2], p[3]);
    else if (protocol == 0x8021)
        Show("\n%-20sIPCP Protocol   %02X %02X  Internet Protocol Control Protocol", "", p[2], p[3]);
    else
    {
        if (protocol == 0xC025)
            Show("\n%-20sLQR  Protocol   %02X %02X  Link Quality Report", "", p[2], p[3]);
        // Just LCP and IPCP go further, as they share the code, identifier and length layout read
        // below.
        return;
    }
    if (n < 8)
        return;
    const unsigned code = p[4];
    Show("\n%-25sCode       %02X     %s", "", code, RtmonName(pppCodes, code, "Unknown packet!"));
    Show("\n%-25sIdentifier %02X", "", p[5]);
    const unsigned length = Word(p + 6);
    Show("\n%-25sLength     %02X %02X  %d Octets", "", p[6], p[7], static_cast<int>(length));
    // The packet's own length counts, but never past the bytes received.
    const unsigned end = std::min(n, std::max(length, 4u) + 4);
    // The packet's length counts from the code byte, so four is added for the bytes before it.
    // With length 14 and 20 bytes received, end is 18 and the last two are not shown. The lower
    // bound of 4 keeps end from falling below this start.
    unsigned at = 8;
    if (code >= 1 && code <= 4)
    {
        while (at + 2 <= end)
        {
            const unsigned type = p[at], optionLength = p[at + 1];
            Show("\n%-27sType     %02X     %s", "", type,
                 RtmonName(lcpOptions, type, "Unknown LCP configuration option!"));
            Show("\n%-27sLength   %02X    ", "", optionLength);
            // An option's length includes its type and length bytes. Stopping below 2 matters
            // because a length of zero would never move at forward.
            if (optionLength < 2)
                break;
            const unsigned last = std::min(end, at + optionLength);
            for (unsigned i = at + 2; i < last; ++i)
                Show(" %02X", p[i]);
            // The option 01 04 05 DC shows 1500; it needs both value bytes inside the packet.
            if (type == 1 && at + 4 <= last)
                Show(" - %d", static_cast<int>(Word(p + at + 2)));
            at = last;
        }
        return;
    }
    // Codes not listed here or above end after the length line.
    if (code == 5 || code == 6)
        Show("\n%-25sData       ", "");
    else if (code == 8)
        Show("\n%-25sMessage    ", "");
    else if (code == 9 || code == 10)
    {
        Show("\n%-25sMagic Num. ", "");
        // The magic number is the first four data bytes. Since at moves along with i, the loop
        // below continues right behind it.
        for (unsigned i = 0; i < 4 && at < end; ++i, ++at)
            Show("%02X ", p[at]);
    }
    else
        return;
    for (; at < end; ++at)
        Show("%02X ", p[at]);
}

} // namespace KovLibrary
