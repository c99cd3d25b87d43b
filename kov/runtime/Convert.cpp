/*
 * Converts between numbers, digit text, packed BCD, hex and a 64-character encoding, and adds
 * small helpers for fields, bit rotation, checks and colours. The functions can be called in any
 * order; the one thing kept between calls is Long2String's buffer. Some write to a buffer whose
 * room the caller must ensure, while CharToHex, GetRadix64 and Radix64ToByte return memory from
 * new[] that the caller must release with delete[]. Several conversions share the digit mappings
 * ConvertDigit, ConvertToChar and ConvertRadix64, so a change to one of these reaches all its
 * users.
 */
#include "kov/runtime/Convert.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace KovLibrary
{

namespace
{
// The index of a character is its 6-bit value; ConvertRadix64 is the inverse and must change
// together with it.
constexpr char radix64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Positions of a BCD text are 8-bit counts, so a text stops there.
constexpr std::size_t maxBcdDigits = 255;
constexpr std::size_t maxBcdBytes = 17;

// Digits carry their value in the low four bits; letters start at 1 there and need 9 more. '7' is
// 0x37 and gives 7, 'A' (0x41) and 'a' (0x61) give 1 + 9 = 10.
unsigned char BcdNibble(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return static_cast<unsigned char>((u & 0x0F) + (u > 64 ? 9 : 0)) & 0x0F;
}
} // namespace

// A character that is no hex digit gives 0, the same as '0', so a caller that must tell them apart
// checks first, as Hex2Long does.
std::uint8_t ConvertDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

char ConvertToChar(unsigned char value)
{
    return value < 16 ? "0123456789ABCDEF"[value] : '\0';
}

int CountDigits(const unsigned char* text)
{
    int count = 0;
    if (text)
        while (text[count] >= '0' && text[count] <= '9')
            ++count;
    return count;
}

int String2int(const unsigned char* text, int length)
{
    // Unsigned, so that a number too long for 32 bits wraps instead of overflowing a signed int.
    // There is no sign handling: "-5" stops at once and gives 0, "12a" gives 12.
    unsigned int value = 0;
    for (int i = 0; text && i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return static_cast<int>(value);
}

int Bcd2Dec(unsigned long bcd)
{
    int value = 0;
    // Takes eight digits from the highest nibble down, so 0x1234 becomes 1234. Bits above the
    // lower 32 are ignored, and a nibble above 9 counts modulo 10.
    for (int shift = 28; shift >= 0; shift -= 4)
        value = value * 10 + static_cast<int>((bcd >> shift) & 0x0F) % 10;
    return value;
}

int Dec2Bcd(unsigned long value)
{
    std::uint32_t bcd = 0;
    // Fills the nibbles from the lowest digit up and keeps eight digits: 1234 becomes 0x1234 and
    // 123456789 becomes 0x23456789. From 80000000 on the top bit is set and the returned int is
    // negative.
    for (int shift = 0; shift < 32; shift += 4)
    {
        bcd |= static_cast<std::uint32_t>(value % 10) << shift;
        value /= 10;
    }
    return static_cast<int>(bcd);
}

// Packs two digits to a byte, the first in the high nibble, and ends with a nibble of 0xF. "123"
// gives 12 3F; "12" gives 12 FF, a whole byte for the end mark; a null text gives FF alone. The
// buffer needs half the digits, rounded down, plus one byte, at most 128.
int Ascii2Bcd(const char* text, unsigned char* out)
{
    if (!out)
        return 0;
    const std::size_t length = text ? strnlen(text, maxBcdDigits) : 0;
    int written = 0;
    std::size_t i = 0;
    for (;;)
    {
        if (i >= length)
        {
            out[written++] = 0xFF;
            break;
        }
        unsigned char byte = static_cast<unsigned char>(BcdNibble(text[i++]) << 4);
        if (i >= length)
        {
            out[written++] = byte | 0x0F;
            break;
        }
        out[written++] = byte | BcdNibble(text[i++]);
    }
    return written;
}

// The reverse of Ascii2Bcd for decimal digits: 12 3F gives "123". Without an end mark it stops
// after 17 bytes, so the buffer needs up to 34 characters and the NUL.
void Bcd2Ascii(const unsigned char* bcd, char* out)
{
    if (!out)
        return;
    std::size_t n = 0;
    for (std::size_t i = 0; bcd && i < maxBcdBytes; ++i)
    {
        const unsigned char high = bcd[i] >> 4;
        const unsigned char low = bcd[i] & 0x0F;
        if (high == 0x0F)
            break;
        out[n++] = static_cast<char>('0' + high);
        if (low == 0x0F)
            break;
        out[n++] = static_cast<char>('0' + low);
    }
    out[n] = '\0';
}

// Shifts the binary number, highest byte first, bit by bit into a BCD number that is corrected
// between the shifts. For n = 1 the input FF gives 02 55. The input is used up: its bytes are zero
// afterwards. Four input bytes give at most ten digits, which just fill the five output bytes.
int Bin2Bcd(unsigned char* out, unsigned char* in, unsigned char n)
{
    const int size = n + 1;
    // Nothing is written in this case, but the size is still returned, so a call with a null
    // buffer tells how much room is needed.
    if (!out || (!in && n))
        return size;
    std::memset(out, 0, size);
    const int bits = 8 * n;
    for (int bit = 0; bit < bits; ++bit)
    {
        const unsigned char carry = in[0] >> 7;
        for (int i = 0; i < size - 1; ++i)
            out[i] = static_cast<unsigned char>((out[i] << 1) | (out[i + 1] >> 7));
        out[size - 1] = static_cast<unsigned char>((out[size - 1] << 1) | carry);
        for (int i = 0; i < n - 1; ++i)
            in[i] = static_cast<unsigned char>((in[i] << 1) | (in[i + 1] >> 7));
        in[n - 1] = static_cast<unsigned char>(in[n - 1] << 1);
        // The correction prepares a digit for the next doubling. After the last shift it would
        // spoil the result, turning a final 5 into 8.
        if (bit == bits - 1)
            break;
        for (int i = 0; i < size; ++i)
        {
            // A digit of 5 or more would pass 9 when doubled. Adding 3 first makes it carry into
            // the next digit: 5 becomes 8, and the shift turns that into 0x10, decimal 10. The
            // second test does the same for the high nibble.
            if ((out[i] & 0x0F) > 4)
                out[i] = static_cast<unsigned char>((out[i] & 0xF0) | ((out[i] & 0x0F) + 3));
            if (out[i] > 0x4F)
                out[i] = static_cast<unsigned char>(out[i] + 0x30);
        }
    }
    return size;
}

long Hex2Long(const char* text, unsigned char n)
{
    unsigned long value = 0;
    // Stops at the first character that is no hex digit, so "1Fz" gives 31. With more digits than
    // an unsigned long holds, the leading ones are shifted out.
    for (unsigned char i = 0; text && i < n && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
        value = (value << 4) | ConvertDigit(text[i]);
    return static_cast<long>(value);
}

char Long2Hex(char* out, unsigned char count, unsigned long value)
{
    if (!out)
        return 0;
    // Works from the last digit back, which pads with zeros on the left and drops digits that do
    // not fit: 0x1F gives "001F" for a count of 4 and "F" for 1. No NUL is written.
    for (int i = count - 1; i >= 0; --i)
    {
        out[i] = ConvertToChar(value & 0x0F);
        value >>= 4;
    }
    return static_cast<char>(count);
}

const char* Long2String(unsigned long value, unsigned char radix)
{
    // 64 binary digits and the NUL.
    thread_local char text[65];
    radix = std::clamp<unsigned char>(radix, 2, 16);
    std::size_t n = 0;
    // The lowest digit comes out first, so 305 is collected as "503" and then reversed. Zero
    // yields no digits and an empty text. The buffer belongs to the thread, and its next call
    // overwrites the result.
    for (; value; value /= radix)
        text[n++] = ConvertToChar(static_cast<unsigned char>(value % radix));
    text[n] = '\0';
    StringInvert(text);
    return text;
}

void StringInvert(char* text)
{
    if (text)
        std::reverse(text, text + std::strlen(text));
}

char* CharToHex(const unsigned char* data, unsigned long length)
{
    if (!data && length)
        return nullptr;
    char* text = new char[2 * length + 1];
    for (unsigned long i = 0; i < length; ++i)
    {
        text[2 * i] = ConvertToChar(data[i] >> 4);
        text[2 * i + 1] = ConvertToChar(data[i] & 0x0F);
    }
    text[2 * length] = '\0';
    return text;
}

char* _lstrupr(char* text)
{
    // Changes only the ASCII letters, in place and whatever the locale.
    for (char* c = text; c && *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
    return text;
}

int Match(const unsigned char* a, const unsigned char* b, int length)
{
    // Nothing to compare counts as equal, even when a pointer is null, so this test comes before
    // the null check.
    if (length <= 0)
        return 1;
    if (!a || !b)
        return 0;
    return std::memcmp(a, b, length) == 0 ? 1 : 0;
}

// Fills a field of fixed width and writes no NUL: "AB" with a blank and a length of 5 gives "AB"
// and three blanks. A null text gives a field of fill characters.
void strcp(char* out, const char* text, char fill, int length)
{
    if (!out)
        return;
    int i = 0;
    for (; text && i < length && text[i]; ++i)
        out[i] = text[i];
    for (; i < length; ++i)
        out[i] = fill;
}

void bytecpy(unsigned char* out, const unsigned char* in, int length)
{
    // memmove allows the two ranges to overlap.
    if (out && in && length > 0)
        std::memmove(out, in, length);
}

// The bit pushed out at one end returns at the other: 0x81 becomes 0x03 here and 0xC0 in
// RotateRight8. The shifts work on int, and the cast drops what lies above the width. The pointer
// must not be null.
void RotateLeft8(unsigned char* value)
{
    *value = static_cast<unsigned char>((*value << 1) | (*value >> 7));
}

void RotateRight8(unsigned char* value)
{
    *value = static_cast<unsigned char>((*value >> 1) | (*value << 7));
}

void RotateLeft16(unsigned short* value)
{
    *value = static_cast<unsigned short>((*value << 1) | (*value >> 15));
}

void RotateRight16(unsigned short* value)
{
    *value = static_cast<unsigned short>((*value >> 1) | (*value << 15));
}

void SwapNibbles(unsigned char* value)
{
    *value = static_cast<unsigned char>((*value << 4) | (*value >> 4));
}

// Reverses the order of the four nibbles, so 0x1234 becomes 0x4321; ByteSwap exchanges the two
// bytes and gives 0x3412.
void SwapBytes(unsigned short* value)
{
    const unsigned v = *value;
    *value = static_cast<unsigned short>(((v & 0x000F) << 12) | ((v & 0x00F0) << 4) | ((v & 0x0F00) >> 4) |
                                         ((v & 0xF000) >> 12));
}

void ByteSwap(unsigned short* value)
{
    *value = static_cast<unsigned short>((*value << 8) | (*value >> 8));
}

bool CheckExOr(const unsigned char* data, unsigned char length)
{
    if (!data || length == 0)
        return false;
    // Starting from 0xFF, the result is zero exactly when all bytes together XOR to 0xFF, as 12 34
    // D9 do.
    unsigned char x = 0xFF;
    for (unsigned char i = 0; i < length; ++i)
        x ^= data[i];
    return x == 0;
}

char* GetRadix64(const unsigned char* data, unsigned short length)
{
    if (!data && length)
        return nullptr;
    // Four characters for each started group of three bytes, and the NUL: 4 bytes need 9.
    char* text = new char[(length + 2) / 3 * 4 + 1];
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; i += 3)
    {
        const std::size_t left = length - i;
        const unsigned b0 = data[i];
        const unsigned b1 = left > 1 ? data[i + 1] : 0;
        const unsigned b2 = left > 2 ? data[i + 2] : 0;
        // The bits are taken from the low end of each byte, unlike in standard Base64, so the two
        // texts are not interchangeable: the single byte 01 becomes "BA==" here and "AQ==" there.
        text[n++] = radix64Alphabet[b0 & 63];
        text[n++] = radix64Alphabet[(b0 >> 6) | ((b1 & 15) << 2)];
        text[n++] = left > 1 ? radix64Alphabet[(b1 >> 4) | ((b2 & 3) << 4)] : '=';
        text[n++] = left > 2 ? radix64Alphabet[b2 >> 2] : '=';
    }
    text[n] = '\0';
    return text;
}

unsigned short Radix64ToByte(const char* text, unsigned char** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    const std::size_t length = text ? std::strlen(text) : 0;
    // The limit of 65535 keeps the count within the unsigned short that is returned; longer input
    // is cut there.
    const std::size_t capacity = std::min<std::size_t>((length + 3) / 4 * 3, 65535);
    if (capacity == 0)
        return 0;
    auto bytes = std::make_unique<unsigned char[]>(capacity);
    std::size_t count = 0;
    // A group needs two characters to give a byte, so a single one left at the end is ignored.
    for (std::size_t i = 0; i + 1 < length && count < capacity; i += 4)
    {
        const char* group = text + i;
        const std::size_t left = length - i;
        const unsigned v0 = ConvertRadix64(group[0]);
        const unsigned v1 = ConvertRadix64(group[1]);
        bytes[count++] = static_cast<unsigned char>(v0 | (v1 << 6));
        // '=' has to be tested before decoding, because ConvertRadix64 gives 0 for it as for other
        // characters outside the alphabet.
        if (left < 3 || group[2] == '=' || count == capacity)
            continue;
        const unsigned v2 = ConvertRadix64(group[2]);
        bytes[count++] = static_cast<unsigned char>((v1 >> 2) | (v2 << 4));
        if (left < 4 || group[3] == '=' || count == capacity)
            continue;
        bytes[count++] = static_cast<unsigned char>((v2 >> 4) | (ConvertRadix64(group[3]) << 2));
    }
    // Text of a single character gets this far without giving a byte; out stays null and the
    // buffer is freed on return.
    if (count == 0)
        return 0;
    *out = bytes.release();
    return static_cast<unsigned short>(count);
}

std::uint8_t ConvertRadix64(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

// Red goes into the lowest byte: 1, 2, 3 give 0x030201. The three Component functions rely on this
// order.
unsigned long RGB2Color(unsigned char red, unsigned char green, unsigned char blue)
{
    return red | (static_cast<unsigned long>(green) << 8) | (static_cast<unsigned long>(blue) << 16);
}

unsigned char ComponentR(unsigned long color)
{
    return static_cast<unsigned char>(color & 0xFF);
}

unsigned char ComponentG(unsigned long color)
{
    return static_cast<unsigned char>((color >> 8) & 0xFF);
}

unsigned char ComponentB(unsigned long color)
{
    return static_cast<unsigned char>((color >> 16) & 0xFF);
}

} // namespace KovLibrary
