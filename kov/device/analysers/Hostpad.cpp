/*
 * Finds host-pad frames in a byte stream, checks them, shows them and answers them. Interpret
 * walks the buffer and leaves in count the number of bytes at its end that it has not used, so an
 * incomplete frame can be completed later. A frame that passes its checks goes to ShowMessage,
 * which prints the channel and type and, for two message types, hands the objects inside to
 * ShowValue.
 */
#include "kov/device/analysers/Hostpad.h"

#include "kov/device/analysers/HostpadTables.h"

namespace KovLibrary
{
namespace
{
constexpr std::uint8_t black = 0;
constexpr std::uint8_t red = 1;

unsigned Word(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}
} // namespace

THostpad::THostpad(TDisplay* display) : TBaseClass(className), TAnalyser(display) {}

void THostpad::Interpret(const unsigned char* data, unsigned short& count)
{
    TTryGuard guard(*this);
    // With six bytes or fewer count stays as it is, since the smallest acceptable frame takes
    // seven.
    if (!guard || count <= 6)
        return;
    const unsigned total = count;
    unsigned at = 0;
    while (total - at >= 7)
    {
        // Bytes before an STX are skipped one at a time and count as used.
        if (data[at] != STX)
        {
            ++at;
            continue;
        }
        const unsigned length = data[at + 1];
        // The length byte covers message, checksum and ETX, but not STX or itself. With length 5,
        // seven bytes are needed: the message at offsets 2 to 4, the checksum at 5 and ETX at 6.
        if (total - at - 2 < length)
            break;
        Show("\nNr of bytes received : %u\n", length);
        // NAK stands unless both the ETX and the checksum are right.
        unsigned char answer = NAK;
        // More than 4 means a message of at least three bytes, which ShowMessage needs for the
        // channel and the type.
        if (length > 4 && data[at + 1 + length] == ETX)
        {
            const unsigned char* message = data + at + 2;
            unsigned char sum = 0;
            for (unsigned i = 0; i < length - 2; ++i)
                sum ^= message[i];
            if (sum == data[at + length])
            {
                Color(red);
                ShowMessage(message, length - 2);
                Color(black);
                answer = ACK;
            }
            else
            {
                Show("\n[%02u] Wrong CRC !", sum);
                for (unsigned i = 0; i < length - 2; ++i)
                    Show("[%02u]", message[i]);
            }
        }
        Show("\nSend %s", answer == ACK ? "ACK" : "NACK");
        Reply(&answer, 1);
        // A rejected frame is stepped over in full too, so it is not answered twice.
        at += length + 2;
    }
    count = static_cast<unsigned short>(total - at);
}

void THostpad::ShowMessage(const unsigned char* message, unsigned length)
{
    const unsigned channel = Word(message);
    const std::uint8_t type = message[2];
    // The same type number can mean different things: 41 is RELEASE_INFO on channel 0 and
    // SNMP_RESPONSE elsewhere.
    const char* name = HostpadName(channel == 0 ? hostpadChannel0Types : hostpadChannelTypes, type);
    Show("\nCh [%03u]", channel);
    if (name)
        Show(" %s", name);
    else
        Show(" Unknown [%u]", type);
    unsigned at = 3;
    if ((type == 22 || type == 45) && length >= 5)
    {
        Show("\nevent %u", Word(message + 3));
        at = 5;
        // An object is four identifier bytes, a value type, a byte count and the value. Since at
        // never passes length, the unsigned subtraction cannot wrap.
        while (length - at > 4)
        {
            // Each byte holds two parts of the identifier, high nibble first: 0x13 shows as 1.3.
            const unsigned char* id = message + at;
            Show("\nSNMP %u.%u.%u.%u.%u.%u.%u.%u", id[0] >> 4, id[0] & 15, id[1] >> 4, id[1] & 15, id[2] >> 4,
                 id[2] & 15, id[3] >> 4, id[3] & 15);
            const std::uint8_t valueType = message[at + 4];
            at += 5;
            if (const char* typeName = HostpadName(hostpadValueTypes, valueType))
                Show("\n%s", typeName);
            else
                Show("\nUnknown [%u]", valueType);
            if (at < length)
            {
                const unsigned n = message[at++];
                Show("\nNr of bytes : %u\n", n);
                // The count comes from the line: only the bytes that are there are shown.
                const unsigned present = n < length - at ? n : length - at;
                at += ShowValue(valueType, message + at, present);
            }
        }
    }
    Show("\n");
    // Whatever was not decoded as an object is listed as plain numbers.
    for (; at < length; ++at)
        Show("[%02u]", message[at]);
}

unsigned THostpad::ShowValue(std::uint8_t valueType, const unsigned char* value, unsigned length)
{
    auto each = [&](const char* format)
    {
        for (unsigned i = 0; i < length; ++i)
            Show(format, value[i]);
    };
    // A value shorter than its type needs prints nothing, rather than reading past its end.
    const bool one = length >= 1;
    const bool two = length >= 2;
    switch (valueType)
    {
    case 0:
    case 7:
        break;
    case 1:
        Show("NULL");
        break;
    case 18:
        if (one)
            Show("[%c]", value[0]);
        break;
    case 8:
        // The text has no terminating zero of its own, so the precision bounds the read.
        Show("[%.*s]", static_cast<int>(length), reinterpret_cast<const char*>(value));
        break;
    case 14:
    case 2:
    case 3:
        if (two)
            Show("[%d]", static_cast<int>(Word(value)));
        break;
    case 5:
        if (one)
            Show("[%f]", static_cast<double>(value[0]));
        break;
    case 9:
        if (one)
            Show("[%s]", value[0] ? "TRUE" : "FALSE");
        break;
    case 100:
    case 105:
        if (one)
            Show("[%u]", value[0]);
        break;
    case 101:
    case 106:
        if (two)
            Show("[%u]", Word(value));
        break;
    case 102:
    case 108:
        if (one)
            Show("[%02X]", value[0]);
        break;
    case 103:
        if (two)
            Show("[%04X]", Word(value));
        break;
    case 104:
    case 109:
        each("[%02X]");
        break;
    case 107:
        each("[%u]");
        break;
    case 110:
        if (one)
        {
            char bits[9];
            // Highest bit first: 5 shows as 00000101.
            for (int i = 0; i < 8; ++i)
                bits[i] = (value[0] >> (7 - i) & 1) ? '1' : '0';
            bits[8] = 0;
            Show("[%s]", bits);
        }
        break;
    default:
        each("[%u]");
        break;
    }
    // The full length is returned even when nothing was printed, which keeps ShowMessage in step
    // with the next object.
    return length;
}

} // namespace KovLibrary
