/*
 * Converts 512-bit numbers to and from text in hexadecimal, decimal, other small radixes and a
 * 64-character alphabet. Parsing clears the value and builds it from the leading characters;
 * formatting divides a copy repeatedly, collects digits lowest first and reverses them. Formatted
 * text lives in a buffer inside the object, shared by GetString and GetRadix64, so a later call to
 * either overwrites it.
 */
#include "kov/crypto/BigNumber.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace KovLibrary
{

namespace
{
constexpr char radix64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// value = value * factor + digit, modulo 2^512.
void MulAdd(std::array<std::uint32_t, TBigNumber::wordCount>& value, std::uint32_t factor,
            std::uint32_t digit)
{
    std::uint64_t carry = digit;
    for (std::uint32_t& w : value)
    {
        // A 32-bit product plus the carry fits in 64 bits; what leaves the top word is dropped.
        carry += std::uint64_t{w} * factor;
        w = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
}

// value = value / divisor; returns the remainder.
std::uint32_t DivSmall(std::array<std::uint32_t, TBigNumber::wordCount>& value, std::uint32_t divisor)
{
    std::uint64_t rest = 0;
    for (unsigned i = TBigNumber::wordCount; i-- > 0;)
    {
        // The remainder stays below the divisor, so each quotient fits in one word.
        const std::uint64_t cur = (rest << 32) | value[i];
        value[i] = static_cast<std::uint32_t>(cur / divisor);
        rest = cur % divisor;
    }
    return static_cast<std::uint32_t>(rest);
}

bool AllZero(const std::array<std::uint32_t, TBigNumber::wordCount>& value)
{
    for (std::uint32_t w : value)
        if (w)
            return false;
    return true;
}

std::size_t Prefix(const char* text, std::size_t limit)
{
    // Null counts as empty text, and reading stops at the limit even without a terminator.
    return text ? strnlen(text, limit) : 0;
}
} // namespace

void TBigNumber::Set(const char* text)
{
    m_value.fill(0);
    // 128 hex digits fill the 512 bits; later characters are ignored. The last digit read has the
    // lowest weight, so "1A" gives 16 + 10 = 26. An unknown character counts as 0 but keeps its
    // place.
    const std::size_t n = Prefix(text, 128);
    for (std::size_t i = 0; i < n; ++i)
    {
        const unsigned position = static_cast<unsigned>(n - 1 - i);
        m_value[position / 8] |= std::uint32_t{ConvertDigit(text[i])} << (4 * (position % 8));
    }
}

void TBigNumber::SetDecimal(const char* text)
{
    m_value.fill(0);
    // 2^512 has 155 decimal digits; a larger number of that length wraps modulo 2^512.
    const std::size_t n = Prefix(text, 155);
    for (std::size_t i = 0; i < n; ++i)
        MulAdd(m_value, 10, ConvertDigit(text[i]));
}

void TBigNumber::SetRadix64(const char* text)
{
    // The text is one positional number, not packed bytes: "BA" is 1 * 64 + 0 = 64. Characters
    // outside the alphabet act as zero digits.
    m_value.fill(0);
    const std::size_t n = Prefix(text, 155);
    for (std::size_t i = 0; i < n; ++i)
        MulAdd(m_value, 64, ConvertRadix64(text[i]));
}

const char* TBigNumber::GetString(unsigned char radix)
{
    m_text[0] = '\0';
    // A radix outside 2 to 16 gives empty text.
    if (radix < 2 || radix > 16)
        return m_text.data();
    Words rest = m_value;
    std::size_t n = 0;
    // Running the body first makes zero print as "0". In radix 16, 26 yields 'A' then '1',
    // reversed to "1A". The bound keeps one place for the terminator.
    do
        m_text[n++] = ConvertToChar(static_cast<unsigned char>(DivSmall(rest, radix)));
    while (!AllZero(rest) && n + 1 < textArea);
    m_text[n] = '\0';
    StringInvert(m_text.data());
    return m_text.data();
}

const char* TBigNumber::GetRadix64()
{
    Words rest = m_value;
    std::size_t n = 0;
    // 512 bits need at most 86 of these digits, so the buffer must hold 87 characters. Zero comes
    // out as "A".
    do
        m_text[n++] = radix64Digits[DivSmall(rest, 64)];
    while (!AllZero(rest));
    m_text[n] = '\0';
    StringInvert(m_text.data());
    return m_text.data();
}

void TBigNumber::Show() const
{
    // Prints from the highest byte down, leading zeros included.
    for (unsigned i = byteCount; i-- > 0;)
        std::printf("%02X", static_cast<unsigned>((m_value[i / 4] >> (8 * (i % 4))) & 0xFFu));
    std::printf("\n");
}

std::int8_t TBigNumber::Cmp(const char* text) const
{
    TBigNumber other;
    // The text is read as hexadecimal.
    other.Set(text);
    return Greater(other) ? 1 : Smaller(other) ? -1 : 0;
}

unsigned char TBigNumber::ConvertDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}

unsigned char TBigNumber::ConvertRadix64(char c)
{
    // strchr also finds the terminator, which would otherwise come back as digit 64.
    if (c == '\0')
        return 0;
    const char* p = std::strchr(radix64Digits, c);
    return p ? static_cast<unsigned char>(p - radix64Digits) : 0;
}

char TBigNumber::ConvertToChar(unsigned char d)
{
    return d <= 15 ? "0123456789ABCDEF"[d] : '\0';
}

std::uint32_t TBigNumber::GetHexDigits(unsigned char count, const char* text)
{
    std::uint32_t value = 0;
    // Past eight digits the earlier ones are shifted out, leaving the last eight.
    for (std::size_t i = 0; i < Prefix(text, count); ++i)
        value = (value << 4) | ConvertDigit(text[i]);
    return value;
}

void TBigNumber::StringInvert(char* text)
{
    if (!text)
        return;
    // j is one past the last character to swap; comparing i + 1 with j keeps empty text from
    // stepping below zero.
    for (std::size_t i = 0, j = std::strlen(text); i + 1 < j; ++i, --j)
        std::swap(text[i], text[j - 1]);
}

} // namespace KovLibrary
