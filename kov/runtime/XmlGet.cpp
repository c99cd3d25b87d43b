/*
 * Turns pieces of text, given by pointer and length and not necessarily zero-terminated, into
 * newly allocated values. The readers share one signature, so a caller can hold any of them as a
 * function pointer, and they return null when there is nothing to read. Plain numbers and the Ip
 * and Mac addresses go through ScanNumber, which skips white space itself; the others first let
 * GetStart drop leading filler. The caller owns the result and must return it through Delete
 * together with the reader that made it, since a void pointer does not tell its type.
 */
#include "kov/runtime/XmlGet.h"

#include "kov/runtime/Convert.h"
#include "kov/runtime/DateTime.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace KovLibrary
{

namespace
{
bool IsSpace(unsigned char c)
{
    // The range from tab to carriage return covers line feed, vertical tab and form feed as well,
    // whatever the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(unsigned char c, int base)
{
    // Larger than any base used here, so a character that is no digit fails the last test just as
    // a digit too big for the base does: 'a' is 10 and gives -1 in base 10.
    int value = 99;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// A bounded scanf conversion of one 32-bit integer ("%lu", "%ld", "%lx", "%u", "%NX"):
// white space, an optional sign, an optional 0x before hex digits, at least one digit,
// at most width characters after the white space. Out of range gives the nearest limit.
struct TScan
{
    bool ok{false};
    bool negative{false};
    std::uint64_t magnitude{0}; // saturated just above 32 bits
    // Index just past the last digit, where Ip and Mac go on reading.
    std::uint32_t end{0};
};

// Expects at to be no greater than length, as length - i is unsigned.
TScan ScanNumber(const char* text, std::uint32_t length, std::uint32_t at, int base, bool sign = true,
                 std::uint32_t width = 0xFFFFFFFF)
{
    TScan scan;
    std::uint32_t i = at;
    while (i < length && IsSpace(static_cast<unsigned char>(text[i])))
        ++i;
    // Compared by subtraction, because i + width would wrap with the default width.
    const std::uint32_t limit = width > length - i ? length : i + width;
    if (sign && i < limit && (text[i] == '-' || text[i] == '+'))
        scan.negative = text[i++] == '-';
    // The prefix is skipped only if a hex digit follows within the limit. Otherwise "0x" reads as
    // the number 0 and ends at the x.
    if (base == 16 && i + 2 < limit && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(static_cast<unsigned char>(text[i + 2]), 16) >= 0)
        i += 2;
    const std::uint32_t first = i;
    // The cap lies above 32 bits, so overflow stays visible to AsUnsigned and AsSigned, while the
    // 64-bit product cannot overflow. Surplus digits are still consumed, so end lies behind the
    // whole number.
    for (int d; i < limit && (d = DigitValue(static_cast<unsigned char>(text[i]), base)) >= 0; ++i)
        scan.magnitude = std::min<std::uint64_t>(scan.magnitude * base + d, 0x1FFFFFFFFull);
    scan.ok = i > first;
    scan.end = i;
    return scan;
}

std::uint32_t AsUnsigned(const TScan& scan)
{
    if (scan.magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    const auto value = static_cast<std::uint32_t>(scan.magnitude);
    // A minus sign wraps modulo 2^32, so "-1" gives 4294967295.
    return scan.negative ? 0u - value : value;
}

std::int32_t AsSigned(const TScan& scan)
{
    // The lowest value is returned as a constant, because its magnitude, 2147483648, does not fit
    // an int32 to be negated.
    if (scan.negative)
        return scan.magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<std::int32_t>(scan.magnitude);
    return scan.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<std::int32_t>(scan.magnitude);
}

constexpr unsigned short bcdWorkArea = 23;
} // namespace

// Shortens the caller's length along with the text, so the two stay in step: ="abc with length 5
// becomes abc with length 3. If nothing but filler was there, the length ends at zero, which
// callers must test.
const char* TXmlGet::GetStart(const char* text, unsigned short* length)
{
    if (!text || !length)
        return text;
    // Bytes 128 to 255 are letters: a text may well start with one.
    while (*length && (static_cast<unsigned char>(*text) <= 32 || *text == '=' || *text == '"'))
    {
        ++text;
        --*length;
    }
    return text;
}

void* TXmlGet::Text(const char* text, unsigned short length)
{
    const char* start = GetStart(text, &length);
    if (!start || !length)
        return nullptr;
    // The sum is computed as int, so even the greatest length leaves room for the closing zero.
    auto* copy = new char[length + 1];
    std::memcpy(copy, start, length);
    copy[length] = 0;
    return copy;
}

void* TXmlGet::UnsignedDecimal(const char* text, unsigned short length)
{
    if (!text || !length)
        return nullptr;
    // Reading stops at the first character that is no digit and the rest is ignored: "12 px" gives
    // 12.
    const TScan scan = ScanNumber(text, length, 0, 10);
    return scan.ok ? new std::uint32_t(AsUnsigned(scan)) : nullptr;
}

void* TXmlGet::SignedDecimal(const char* text, unsigned short length)
{
    if (!text || !length)
        return nullptr;
    const TScan scan = ScanNumber(text, length, 0, 10);
    return scan.ok ? new std::int32_t(AsSigned(scan)) : nullptr;
}

void* TXmlGet::Hex(const char* text, unsigned short length)
{
    if (!text || !length)
        return nullptr;
    const TScan scan = ScanNumber(text, length, 0, 16);
    return scan.ok ? new std::uint32_t(AsUnsigned(scan)) : nullptr;
}

void* TXmlGet::Binary(const char* text, unsigned short length)
{
    const char* start = GetStart(text, &length);
    if (!start || !length)
        return nullptr;
    std::uint32_t value = 0;
    // Every character other than '1' counts as a zero bit, so "101" gives 5. Beyond 32 characters
    // the first bits are shifted out.
    for (unsigned short i = 0; i < length; ++i)
        value = value << 1 | (start[i] == '1' ? 1u : 0u);
    return new std::uint32_t(value);
}

void* TXmlGet::Bcd(const char* text, unsigned short length)
{
    const char* start = GetStart(text, &length);
    // Longer text is refused, as it would not fit the work arrays below.
    if (!start || !length || length > bcdWorkArea)
        return nullptr;
    // Zero-filled and two bytes longer than the longest text, so the copy is always terminated for
    // Ascii2Bcd.
    char work[bcdWorkArea + 2] = {};
    std::memcpy(work, start, length);
    unsigned char packed[bcdWorkArea / 2 + 2];
    const int n = Ascii2Bcd(work, packed);
    // Just the packed bytes; their number is not passed on, so the caller has to know it.
    auto* result = new unsigned char[n];
    std::memcpy(result, packed, n);
    return result;
}

void* TXmlGet::Ip(const char* text, unsigned short length)
{
    if (!text)
        return nullptr;
    // Collected locally and allocated only once all four numbers are read, so the early returns
    // have nothing to free.
    unsigned char address[4];
    std::uint32_t at = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (k > 0)
        {
            // Tested before the read, as the previous number may have ended the text.
            if (at >= length || text[at] != '.')
                return nullptr;
            ++at;
        }
        const TScan scan = ScanNumber(text, length, at, 10);
        if (!scan.ok)
            return nullptr;
        address[k] = static_cast<unsigned char>(AsUnsigned(scan));
        at = scan.end;
    }
    auto* result = new unsigned char[4];
    std::memcpy(result, address, 4);
    return result;
}

void* TXmlGet::Mac(const char* text, unsigned short length)
{
    if (!text)
        return nullptr;
    unsigned char address[6];
    std::uint32_t at = 0;
    for (int k = 0; k < 6; ++k)
    {
        if (k > 0)
        {
            if (at >= length)
                return nullptr;
            ++at; // the separator, whatever it is
        }
        // No sign and at most two hex digits, so the value fits a byte. With that width a 0x
        // prefix is never skipped.
        const TScan scan = ScanNumber(text, length, at, 16, false, 2);
        if (!scan.ok)
            return nullptr;
        address[k] = static_cast<unsigned char>(scan.magnitude);
        at = scan.end;
    }
    auto* result = new unsigned char[6];
    std::memcpy(result, address, 6);
    return result;
}

void* TXmlGet::Bool(const char* text, unsigned short length)
{
    const char* start = GetStart(text, &length);
    if (!start || !length)
        return nullptr;
    // Compares only as many characters as the text has, so "t" or "tr" also gives true. The length
    // test comes first and keeps the comparison inside the literal; any other text gives false,
    // not null.
    return new bool(length <= 4 && std::memcmp(start, "true", length) == 0);
}

namespace
{
// The first field from the first one or two characters, the second from the last two;
// whatever lies between is the separator.
template <typename R> R* ReadPair(const char* text, unsigned short length)
{
    const char* p = TXmlGet::GetStart(text, &length);
    if (!p || !length)
        return nullptr;
    std::uint32_t first = ConvertDigit(p[0]);
    unsigned short used = 1;
    if (length > 1)
    {
        first = first * 10 + ConvertDigit(p[1]);
        used = 2;
    }
    // What the first field left over, so that the second does not read its characters again:
    // "12:30" gives 12 and 30, "123" gives 12 and 3, and "12" gives 12 and 0.
    const unsigned short remaining = length - used;
    std::uint32_t second = 0;
    if (remaining >= 1)
        second = ConvertDigit(p[length - 1]);
    if (remaining >= 2)
        second += 10 * ConvertDigit(p[length - 2]);
    return new R{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
}

// Month, day, minute and second of a date-time: a separator, then one or two digits.
std::uint8_t ReadField(const char* p, unsigned short length, unsigned short& i)
{
    // Without a separator and a digit left the field is 0 and i stays put, so the fields after it
    // become 0 as well.
    if (length - i < 2)
        return 0;
    ++i;
    std::uint32_t value = ConvertDigit(p[i++]);
    if (i < length)
        value = value * 10 + ConvertDigit(p[i++]);
    return static_cast<std::uint8_t>(value);
}
} // namespace

void* TXmlGet::Time(const char* text, unsigned short length)
{
    return ReadPair<T_Time>(text, length);
}

void* TXmlGet::Date(const char* text, unsigned short length)
{
    return ReadPair<T_Date>(text, length);
}

void* TXmlGet::FullDate(const char* text, unsigned short length)
{
    const char* p = GetStart(text, &length);
    if (!p || !length)
        return nullptr;
    // Positions past the end count as 0, so "2024-03" gives year 2024, month 3 and day 0.
    auto digit = [&](unsigned short i) -> std::uint32_t { return i < length ? ConvertDigit(p[i]) : 0; };
    auto* date = new T_FullDate{};
    // A single character is the year itself; the positional sum below would turn "5" into 5000.
    if (length == 1)
    {
        date->year = static_cast<std::uint16_t>(digit(0));
        return date;
    }
    // Fixed positions: characters 4 and 7 are the separators and are not looked at.
    date->year = static_cast<std::uint16_t>(1000 * digit(0) + 100 * digit(1) + 10 * digit(2) + digit(3));
    date->month = static_cast<std::uint8_t>(10 * digit(5) + digit(6));
    date->day = static_cast<std::uint8_t>(10 * digit(8) + digit(9));
    return date;
}

void* TXmlGet::DateTime(const char* text, unsigned short length)
{
    const char* p = GetStart(text, &length);
    if (!p || !length)
        return nullptr;
    auto* result = new T_DateTime{};
    unsigned short i = 0;
    std::uint32_t year = 0;
    for (; i < 4 && i < length; ++i)
        year = year * 10 + ConvertDigit(p[i]);
    result->year = static_cast<std::uint16_t>(year);
    result->month = ReadField(p, length, i);
    result->day = ReadField(p, length, i);
    // Whatever stands between date and time is passed over up to the next digit, be it a T or
    // several blanks. In "2024-03-15T10:20:30" the day ends at index 10 and the hour starts at 11.
    while (i < length && (p[i] < '0' || p[i] > '9'))
        ++i;
    if (i < length)
    {
        std::uint32_t hour = ConvertDigit(p[i++]);
        if (i < length)
            hour = hour * 10 + ConvertDigit(p[i++]);
        result->hour = static_cast<std::uint8_t>(hour);
    }
    result->minute = ReadField(p, length, i);
    result->second = ReadField(p, length, i);
    return result;
}

void TXmlGet::Delete(void* (*reader)(const char*, unsigned short), void* value)
{
    if (!value)
        return;
    // Each branch must match the new expression of its reader, array or single object, as any
    // other delete is undefined behaviour. A reader added to the class needs a branch here, or its
    // values are not freed.
    if (reader == Text)
        delete[] static_cast<char*>(value);
    else if (reader == Bcd || reader == Ip || reader == Mac)
        delete[] static_cast<unsigned char*>(value);
    else if (reader == UnsignedDecimal || reader == Hex || reader == Binary)
        delete static_cast<std::uint32_t*>(value);
    else if (reader == SignedDecimal)
        delete static_cast<std::int32_t*>(value);
    else if (reader == Bool)
        delete static_cast<bool*>(value);
    else if (reader == Time)
        delete static_cast<T_Time*>(value);
    else if (reader == Date)
        delete static_cast<T_Date*>(value);
    else if (reader == FullDate)
        delete static_cast<T_FullDate*>(value);
    else if (reader == DateTime)
        delete static_cast<T_DateTime*>(value);
}

} // namespace KovLibrary
