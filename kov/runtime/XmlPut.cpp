/*
 * Turns typed values into the text of XML elements and puts it at the end of a buffer. The value
 * writers share one course: they return at once without a buffer or a value to read, show the text
 * on the parser's class console through TXmlParser::TraceValue, then append it. Integers are
 * converted to digits in a local array and appended as bytes, strings pass through the parser's
 * escaping, and dates, addresses and truth values are formatted by the buffer itself.
 * NumberAttribute stands apart: it fills memory of the caller and neither traces nor touches a
 * buffer. Nothing is kept between calls.
 */
#include "kov/runtime/XmlPut.h"

#include "kov/runtime/DateTime.h"
#include "kov/runtime/XmlParser.h"

#include <charconv>
#include <cinttypes>
#include <cstring>

namespace KovLibrary
{

namespace
{
// What CatPrintf would append for the number, without its format parsing.
template <typename T> void AppendNumber(TBuffer* buffer, T value, int base = 10)
{
    // The longest results are 11 characters for -2147483648, 10 for an unsigned value and 8 in
    // base 16, so to_chars has room enough and its error code is not looked at. A wider T would
    // need a larger array.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    // to_chars writes hexadecimal digits in lower case: 48879 comes out as beef and leaves this
    // loop as BEEF, the form that %X gives the trace.
    if (base == 16)
        for (char* c = digits; c != end; ++c)
            if (*c >= 'a')
                *c = static_cast<char>(*c - 'a' + 'A');
    buffer->AppendBytes(digits, static_cast<std::uint32_t>(end - digits));
}
} // namespace

char* TXmlPut::NumberAttribute(char* at, const char* name, std::uint32_t value)
{
    const std::size_t length = std::strlen(name);
    std::memcpy(at, name, length);
    at += length;
    *at++ = '=';
    *at++ = '"';
    // Ten characters hold the largest value, 4294967295; the equals sign and the two quotes make
    // up the rest of the 13. For the name id and the value 7 the returned pointer is six
    // characters past the start.
    at = std::to_chars(at, at + 10, value).ptr;
    *at++ = '"';
    return at;
}

void TXmlPut::Text(TBuffer* buffer, const char* text)
{
    if (!buffer || !text)
        return;
    // The trace gets the text before it is escaped, and as an argument of %s, so that a percent
    // sign in it is not read as a format.
    TXmlParser::TraceValue("%s", text);
    TXmlParser::EncodeData(buffer, text);
}

void TXmlPut::UnsignedDecimal(TBuffer* buffer, std::uint32_t value)
{
    if (!buffer)
        return;
    TXmlParser::TraceValue("%" PRIu32, value);
    AppendNumber(buffer, value);
}

void TXmlPut::SignedDecimal(TBuffer* buffer, std::int32_t value)
{
    if (!buffer)
        return;
    TXmlParser::TraceValue("%" PRId32, value);
    AppendNumber(buffer, value);
}

void TXmlPut::Hex(TBuffer* buffer, std::uint32_t value)
{
    if (!buffer)
        return;
    TXmlParser::TraceValue("%" PRIX32, value);
    AppendNumber(buffer, value, 16);
}

void TXmlPut::Binary(TBuffer* buffer, std::uint32_t value)
{
    if (!buffer)
        return;
    // Room for 32 digits and a terminating zero, which just the trace needs; AppendBytes is given
    // the count.
    char digits[33];
    int n = 0;
    int bit = 31;
    // Stops at bit 0 even when that bit is clear, so that 0 still yields one digit. For 5 it stops
    // at bit 2 and the next loop writes 101.
    while (bit > 0 && !(value >> bit & 1))
        --bit;
    for (; bit >= 0; --bit)
        digits[n++] = (value >> bit & 1) ? '1' : '0';
    digits[n] = 0;
    TXmlParser::TraceValue("%s", digits);
    buffer->AppendBytes(digits, static_cast<std::uint32_t>(n));
}

void TXmlPut::Time(TBuffer* buffer, const T_Time* time)
{
    if (!buffer || !time)
        return;
    TXmlParser::TraceValue("%02u:%02u", time->hour, time->minute);
    buffer->CatPrintf("%02u:%02u", time->hour, time->minute);
}

void TXmlPut::Date(TBuffer* buffer, const T_Date* date)
{
    if (!buffer || !date)
        return;
    TXmlParser::TraceValue("%02u-%02u", date->month, date->day);
    buffer->CatPrintf("%02u-%02u", date->month, date->day);
}

void TXmlPut::FullDate(TBuffer* buffer, const T_FullDate* date)
{
    if (!buffer || !date)
        return;
    TXmlParser::TraceValue("%04u-%02u-%02u", date->year, date->month, date->day);
    buffer->CatPrintf("%04u-%02u-%02u", date->year, date->month, date->day);
}

void TXmlPut::DateTime(TBuffer* buffer, const T_DateTime* d)
{
    if (!buffer || !d)
        return;
    TXmlParser::TraceValue("%04u-%02u-%02u %02u:%02u:%02u", d->year, d->month, d->day, d->hour, d->minute,
                           d->second);
    buffer->CatPrintf("%04u-%02u-%02u %02u:%02u:%02u", d->year, d->month, d->day, d->hour, d->minute,
                      d->second);
}

void TXmlPut::Ip(TBuffer* buffer, const unsigned char* address)
{
    if (!buffer || !address)
        return;
    // The bytes are written in memory order, the first one leftmost.
    TXmlParser::TraceValue("%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    buffer->CatPrintf("%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
}

void TXmlPut::Mac(TBuffer* buffer, const unsigned char* address)
{
    if (!buffer || !address)
        return;
    TXmlParser::TraceValue("%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2], address[3],
                           address[4], address[5]);
    buffer->CatPrintf("%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2], address[3],
                      address[4], address[5]);
}

void TXmlPut::Bool(TBuffer* buffer, bool value)
{
    if (!buffer)
        return;
    const char* text = value ? "true" : "false";
    TXmlParser::TraceValue("%s", text);
    buffer->CatPrintf("%s", text);
}

} // namespace KovLibrary
