/*
 * Fixed-size 512-bit arithmetic on sixteen 32-bit words, the least significant word first. The
 * named methods change the object in place, with the word routines of BigNumberWords doing the
 * carrying, multiplying and dividing. The compound operators call the named methods and drop any
 * carry or shifted-out bit, and the binary operators do the same on a copy. Results that could
 * overlap an operand are built in local storage before m_value is overwritten.
 */
#include "kov/crypto/BigNumber.h"

#include "kov/crypto/BigNumberWords.h"

#include <algorithm>
#include <bit>

namespace KovLibrary
{

namespace W = BigNumberWords;

TBigNumber::TBigNumber() : TBaseClass(className)
{
    m_twister.Randomize(m_twister.TimeSeed());
}

TBigNumber::TBigNumber(unsigned long v) : TBigNumber()
{
    m_value[0] = static_cast<std::uint32_t>(v);
    // Widened before the shift because unsigned long may have only 32 bits, and shifting it by 32
    // would be undefined; there the second word becomes 0.
    m_value[1] = static_cast<std::uint32_t>(static_cast<unsigned long long>(v) >> 32);
}

TBigNumber::TBigNumber(const char* text) : TBigNumber()
{
    if (!text || !*text || (text[0] == '0' && !text[1]))
        return;
    // Any other leading zero also means hexadecimal, not octal: "017" passes "17" to Set and gives
    // 23.
    if (text[0] == '0')
        Set(text[1] == 'x' ? text + 2 : text + 1);
    else
        SetDecimal(text);
}

TBigNumber::TBigNumber(const TBigNumber& other)
    : TBaseClass(className), m_value(other.m_value), m_text(other.m_text), m_twister(other.m_twister),
      m_source(other.m_source)
{
}

// The target keeps its own generator, random source and text area, unlike a copy-constructed
// object.
TBigNumber& TBigNumber::operator=(const TBigNumber& other)
{
    m_value = other.m_value;
    return *this;
}

bool TBigNumber::Add(const TBigNumber& b)
{
    return W::Add(m_value.data(), m_value.data(), b.m_value.data(), wordCount) != 0;
}

bool TBigNumber::Subb(const TBigNumber& b)
{
    return W::Sub(m_value.data(), m_value.data(), b.m_value.data(), wordCount) != 0;
}

void TBigNumber::Mul(const TBigNumber& b)
{
    // The full 32-word product goes to a separate buffer because both factors are still being
    // read; then the low 16 words are kept. This also lets b be the object itself.
    std::uint32_t product[2 * wordCount];
    W::Multiply(product, m_value.data(), wordCount, b.m_value.data(), wordCount);
    std::copy_n(product, wordCount, m_value.begin());
}

// Only the divisor's significant words go to the division, and zero, which has none, is handled
// apart. The remainder is stored before the quotient.
void TBigNumber::Div(const TBigNumber& d, TBigNumber* remainder)
{
    Words quotient{}, rest{};
    const unsigned nd = W::Length(d.m_value.data(), wordCount);
    if (nd == 0)
    {
        quotient.fill(0xFFFFFFFFu);
        rest = m_value;
    }
    else
        W::Divide(m_value.data(), wordCount, d.m_value.data(), nd, quotient.data(), rest.data());
    if (remainder)
        remainder->m_value = rest;
    m_value = quotient;
}

void TBigNumber::Modulus(const TBigNumber& m)
{
    if (!IsNegative())
    {
        TBigNumber rest;
        Div(m, &rest);
        m_value = rest.m_value;
        return;
    }
    // A negative value is divided by its magnitude and the rest taken from m: for -5 modulo 3, 5
    // leaves 2, and 3 - 2 gives 1.
    Neg();
    TBigNumber rest;
    Div(m, &rest);
    m_value = m.m_value;
    Subb(rest);
}

// The carry moves on only while a word wraps to 0, so all ones becomes 0.
void TBigNumber::Inc()
{
    for (std::uint32_t& w : m_value)
        if (++w != 0)
            break;
}

void TBigNumber::Dec()
{
    // Tests the word before the decrement: a word that was 0 turns into all ones and borrows from
    // the next, so 0 becomes all ones throughout.
    for (std::uint32_t& w : m_value)
        if (w-- != 0)
            break;
}

// Two's complement negation. Zero stays zero, and 2^511 is its own negative, so it still reads as
// negative.
void TBigNumber::Neg()
{
    Cpl();
    Inc();
}

void TBigNumber::Cpl()
{
    for (std::uint32_t& w : m_value)
        w = ~w;
}

void TBigNumber::Xor(const TBigNumber& b)
{
    for (unsigned i = 0; i < wordCount; ++i)
        m_value[i] ^= b.m_value[i];
}

void TBigNumber::And(const TBigNumber& b)
{
    for (unsigned i = 0; i < wordCount; ++i)
        m_value[i] &= b.m_value[i];
}

void TBigNumber::Or(const TBigNumber& b)
{
    for (unsigned i = 0; i < wordCount; ++i)
        m_value[i] |= b.m_value[i];
}

bool TBigNumber::ShiftLeft(unsigned short n)
{
    if (n == 0)
        return false;
    // The last bit to leave is bit 512 - n, read before the words move: bit 511 for n = 1, bit 0
    // for n = 512.
    const bool out = n <= 512 && Bit(static_cast<unsigned short>(512 - n));
    if (n >= 512)
    {
        m_value.fill(0);
        return out;
    }
    const unsigned words = n / 32, bits = n % 32;
    // Runs from the top word down so that the lower words it reads are still unshifted. For n =
    // 40, word i becomes word i - 1 shifted left by 8, joined with the top 8 bits of word i - 2.
    for (unsigned i = wordCount; i-- > 0;)
    {
        std::uint32_t w = i >= words ? m_value[i - words] << bits : 0;
        // The test of bits avoids a shift by 32, which is undefined for a 32-bit word.
        if (bits && i >= words + 1)
            w |= m_value[i - words - 1] >> (32 - bits);
        m_value[i] = w;
    }
    return out;
}

bool TBigNumber::ShiftRight(unsigned short n)
{
    if (n == 0)
        return false;
    const bool out = n <= 512 && Bit(static_cast<unsigned short>(n - 1));
    if (n >= 512)
    {
        m_value.fill(0);
        return out;
    }
    const unsigned words = n / 32, bits = n % 32;
    // Runs upwards, the reverse of ShiftLeft, because here the words it reads lie above the one it
    // writes.
    for (unsigned i = 0; i < wordCount; ++i)
    {
        std::uint32_t w = i + words < wordCount ? m_value[i + words] >> bits : 0;
        if (bits && i + words + 1 < wordCount)
            w |= m_value[i + words + 1] << (32 - bits);
        m_value[i] = w;
    }
    return out;
}

void TBigNumber::Clear()
{
    m_value.fill(0);
}

void TBigNumber::Copy(const TBigNumber& b)
{
    m_value = b.m_value;
}

bool TBigNumber::Equal(const TBigNumber& b) const
{
    return m_value == b.m_value;
}

// Compares unsigned, so a value that IsNegative reports as negative is greater than any positive
// one.
bool TBigNumber::Greater(const TBigNumber& b) const
{
    return W::Compare(m_value.data(), b.m_value.data(), wordCount) > 0;
}

bool TBigNumber::Smaller(const TBigNumber& b) const
{
    return W::Compare(m_value.data(), b.m_value.data(), wordCount) < 0;
}

bool TBigNumber::IsZero() const
{
    return W::Length(m_value.data(), wordCount) == 0;
}

bool TBigNumber::IsNegative() const
{
    return Bit(511);
}

// Positions from 512 on read as 0 instead of reaching past the array.
bool TBigNumber::Bit(unsigned short n) const
{
    return n < 512 && ((m_value[n / 32] >> (n % 32)) & 1u);
}

std::uint16_t TBigNumber::NrOfBits() const
{
    const unsigned n = W::Length(m_value.data(), wordCount);
    if (n == 0)
        return 0;
    // For 2^32 two words are in use and the upper one, 1, has 31 leading zeros: 64 - 31 = 33 bits.
    return static_cast<std::uint16_t>(32 * n - static_cast<unsigned>(std::countl_zero(m_value[n - 1])));
}

const unsigned char* TBigNumber::GetData()
{
    // Shifts take the bytes out, so the order does not depend on the machine's byte order;
    // SetValue is the matching inverse.
    for (unsigned i = 0; i < byteCount; ++i)
        m_bytes[i] = static_cast<unsigned char>(m_value[i / 4] >> (8 * (i % 4)));
    return m_bytes.data();
}

void TBigNumber::SetValue(const unsigned char* bytes, unsigned short length)
{
    // Cleared first because the loop ORs bytes in; short input is thereby extended with zeros, and
    // null gives 0.
    m_value.fill(0);
    if (!bytes)
        return;
    for (unsigned i = 0; i < std::min<unsigned>(length, byteCount); ++i)
        m_value[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
}

TBigNumber& TBigNumber::operator+=(const TBigNumber& b)
{
    Add(b);
    return *this;
}

TBigNumber& TBigNumber::operator-=(const TBigNumber& b)
{
    Subb(b);
    return *this;
}

TBigNumber& TBigNumber::operator*=(const TBigNumber& b)
{
    Mul(b);
    return *this;
}

TBigNumber& TBigNumber::operator/=(const TBigNumber& b)
{
    Div(b);
    return *this;
}

TBigNumber& TBigNumber::operator%=(const TBigNumber& b)
{
    Modulus(b);
    return *this;
}

TBigNumber& TBigNumber::operator^=(const TBigNumber& b)
{
    Xor(b);
    return *this;
}

TBigNumber& TBigNumber::operator&=(const TBigNumber& b)
{
    And(b);
    return *this;
}

TBigNumber& TBigNumber::operator|=(const TBigNumber& b)
{
    Or(b);
    return *this;
}

TBigNumber& TBigNumber::operator<<=(unsigned short n)
{
    ShiftLeft(n);
    return *this;
}

TBigNumber& TBigNumber::operator>>=(unsigned short n)
{
    ShiftRight(n);
    return *this;
}

TBigNumber TBigNumber::operator++()
{
    Inc();
    return *this;
}

TBigNumber TBigNumber::operator++(int)
{
    Inc();
    return *this;
}

TBigNumber TBigNumber::operator--()
{
    Dec();
    return *this;
}

TBigNumber TBigNumber::operator--(int)
{
    Dec();
    return *this;
}

// The copy constructor also takes over the generator and random source, so the results of the
// binary operators carry those of the left operand.
TBigNumber TBigNumber::operator+(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.Add(b);
    return r;
}

TBigNumber TBigNumber::operator-(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.Subb(b);
    return r;
}

TBigNumber TBigNumber::operator*(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.Mul(b);
    return r;
}

TBigNumber TBigNumber::operator/(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.Div(b);
    return r;
}

TBigNumber TBigNumber::operator%(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.Modulus(b);
    return r;
}

std::uint16_t TBigNumber::operator%(unsigned short m) const
{
    if (m == 0)
        return static_cast<std::uint16_t>(m_value[0]);
    // Long division from the top word down. The remainder stays below m, so r << 32 with the next
    // word fits in 48 bits. For 2^32 modulo 10, word 1 leaves 1, and then 2^32 % 10 gives 6.
    std::uint64_t r = 0;
    for (unsigned i = wordCount; i-- > 0;)
        r = ((r << 32) | m_value[i]) % m;
    return static_cast<std::uint16_t>(r);
}

TBigNumber TBigNumber::operator^(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.Xor(b);
    return r;
}

TBigNumber TBigNumber::operator&(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.And(b);
    return r;
}

TBigNumber TBigNumber::operator|(const TBigNumber& b) const
{
    TBigNumber r(*this);
    r.Or(b);
    return r;
}

TBigNumber TBigNumber::operator<<(unsigned short n) const
{
    TBigNumber r(*this);
    r.ShiftLeft(n);
    return r;
}

TBigNumber TBigNumber::operator>>(unsigned short n) const
{
    TBigNumber r(*this);
    r.ShiftRight(n);
    return r;
}

// Flips all 512 bits, so ~0 is the largest value, 2^512 - 1.
TBigNumber TBigNumber::operator~() const
{
    TBigNumber r(*this);
    r.Cpl();
    return r;
}

} // namespace KovLibrary
