/*
 * Converts between code-page-1252 bytes and UTF-16 strings. Bytes 0x80 to 0x9F go through one
 * table, and the other bytes have the same value on both sides. Decoding indexes the table and
 * encoding searches it, so the two directions cannot disagree.
 */
#include "platform/forms/Text.h"

#include <cstring>

namespace Forms
{
namespace
{
// 0x80 to 0x9F; the five unassigned places keep their own values, as the system maps them.
constexpr char16_t upperControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Decode(unsigned char byte)
{
    // Byte 0x80 takes entry 0, the euro sign 0x20AC, while 0xE9 lies outside the table and stays
    // 0x00E9.
    return byte >= 0x80 && byte < 0xA0 ? upperControls[byte - 0x80] : char16_t(byte);
}
} // namespace

QString FromBytes(const char* bytes, int length)
{
    if (!bytes)
        return {};
    if (length < 0)
        length = int(std::strlen(bytes));
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = QChar(Decode(static_cast<unsigned char>(bytes[i])));
    return text;
}

QString FromBytes(const std::string& bytes)
{
    return FromBytes(bytes.data(), int(bytes.size()));
}

std::string ToBytes(const QString& text)
{
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (QChar c : text)
    {
        const char16_t unit = c.unicode();
        if (unit < 0x80 || (unit >= 0xA0 && unit < 0x100))
        {
            bytes += char(unit);
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (upperControls[i] == unit)
                mapped = char(0x80 + i);
        bytes += mapped;
    }
    return bytes;
}

} // namespace Forms
