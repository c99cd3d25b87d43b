/*
 * Multiplies, raises to powers, inverts and finds greatest common divisors on 512-bit numbers held
 * as 32-bit words. Products and powers choose between two routes: a fast one through the
 * word-level Divide and the Montgomery code, for a non-zero modulus below 2^511, and a bit-by-bit
 * one that also takes other moduli. Each operation replaces the object's own value, so working
 * values live in local copies and the result is stored last or operands are copied first.
 */
#include "kov/crypto/BigNumber.h"

#include "kov/crypto/BigNumberWords.h"

#include <cstring>

namespace KovLibrary
{

namespace W = BigNumberWords;

namespace
{
using Words = std::array<std::uint32_t, TBigNumber::wordCount>;

// Within these limits the bit-serial reduction never overflows and equals the true residue.
bool ExactModulus(const Words& m)
{
    // A remainder below such a modulus is under 2^511, so doubling it cannot lose a bit off the
    // top word.
    const unsigned n = W::Length(m.data(), TBigNumber::wordCount);
    return n > 0 && (n < TBigNumber::wordCount || m[n - 1] < 0x80000000u);
}

// r = a * b mod m, for a non-zero m.
void MulModExact(Words& r, const Words& a, const Words& b, const Words& m)
{
    std::uint32_t product[2 * TBigNumber::wordCount];
    W::Multiply(product, a.data(), TBigNumber::wordCount, b.data(), TBigNumber::wordCount);
    // Divide fills only as many remainder words as m has, so the upper words must already be zero.
    // Writing r last lets it be the same array as a or b.
    Words rest{};
    W::Divide(product, 2 * TBigNumber::wordCount, m.data(), W::Length(m.data(), TBigNumber::wordCount),
              nullptr, rest.data());
    r = rest;
}

// Left-to-right with a window of four bits; base below m, m odd and above 1.
void ExpModMontgomery(Words& r, const Words& base, const Words& e, const Words& m)
{
    const W::TMontgomery mont(m.data(), W::Length(m.data(), TBigNumber::wordCount));
    // Entry i holds base^i in Montgomery form; entry 0 is the form of 1 and also seeds the
    // accumulator.
    std::uint64_t table[16][W::TMontgomery::maxLimbs]{};
    Words one{1};
    mont.ToForm(table[0], one.data());
    mont.ToForm(table[1], base.data());
    for (unsigned i = 2; i < 16; ++i)
        mont.Multiply(table[i], table[i - 1], table[1]);

    std::uint64_t acc[W::TMontgomery::maxLimbs];
    std::memcpy(acc, table[0], sizeof acc);
    // Rounding up to whole words makes top a multiple of 32, so no group of four bits straddles
    // two words. Leading zero groups only square 1. For e = 31 the last two groups are 1 and 15:
    // the accumulator becomes base, then base^16 after four squarings, then base^31.
    const unsigned top = W::Length(e.data(), TBigNumber::wordCount) * 32;
    for (unsigned bit = top; bit > 0; bit -= 4)
    {
        for (int k = 0; k < 4; ++k)
            mont.Multiply(acc, acc, acc);
        const unsigned nibble = (e[(bit - 4) / 32] >> ((bit - 4) % 32)) & 0xFu;
        if (nibble)
            mont.Multiply(acc, acc, table[nibble]);
    }
    mont.FromForm(r.data(), acc);
}
} // namespace

// Reads the object's bits from the top, doubling r and adding b for each set bit, with one
// subtraction of m after each step. For 5 * 3 mod 7, r goes 3, 6, then 12 - 7 = 5, and 5 + 3 - 7 =
// 1. A single subtraction is enough only while b is below m and m below 2^511; carries out of the
// top word are dropped.
void TBigNumber::MulModBitSerial(const Words& b, const Words& m)
{
    Words r{};
    for (unsigned bit = 512; bit-- > 0;)
    {
        W::Add(r.data(), r.data(), r.data(), wordCount);
        if (W::Compare(r.data(), m.data(), wordCount) >= 0)
            W::Sub(r.data(), r.data(), m.data(), wordCount);
        if ((m_value[bit / 32] >> (bit % 32)) & 1u)
        {
            W::Add(r.data(), r.data(), b.data(), wordCount);
            if (W::Compare(r.data(), m.data(), wordCount) >= 0)
                W::Sub(r.data(), r.data(), m.data(), wordCount);
        }
    }
    m_value = r;
}

void TBigNumber::MulMod(const TBigNumber& b, const TBigNumber& m)
{
    // Division replaces the bit loop only where both give the same number, which also needs b
    // below m. The object's own value may be of any size.
    if (ExactModulus(m.m_value) && W::Compare(b.m_value.data(), m.m_value.data(), wordCount) < 0)
        MulModExact(m_value, m_value, b.m_value, m.m_value);
    else
        MulModBitSerial(Words(b.m_value), m.m_value);
}

void TBigNumber::ExpModBitSerial(const TBigNumber& e, const TBigNumber& m)
{
    // Modulus and exponent are copied because m_value serves as scratch space below, and either
    // argument may be this object.
    const Words modulus = m.m_value;
    Words exponent = e.m_value;
    TBigNumber base(*this);
    base.Modulus(m);
    Words result{1};
    while (W::Length(exponent.data(), wordCount) != 0)
    {
        const bool bit = exponent[0] & 1u;
        // Shifts the exponent right by one, moving the low bit of each word into the top of the
        // word beneath.
        for (unsigned i = 0; i < wordCount; ++i)
            exponent[i] = (exponent[i] >> 1) | (i + 1 < wordCount ? exponent[i + 1] << 31 : 0);
        if (bit)
        {
            m_value = result;
            MulModBitSerial(base.m_value, modulus);
            result = m_value;
        }
        const Words square = base.m_value;
        base.MulModBitSerial(square, modulus);
    }
    m_value = result;
}

void TBigNumber::ExpMod(const TBigNumber& e, const TBigNumber& m)
{
    if (e.IsZero())
    {
        // A zero exponent gives 1 whatever the modulus, even 1 or 0.
        m_value = Words{1};
        return;
    }
    if (!ExactModulus(m.m_value))
        return ExpModBitSerial(e, m);
    // A negative value whose magnitude m divides reduces to m, not below it.
    TBigNumber base(*this);
    base.Modulus(m);
    if (!base.Smaller(m))
        return ExpModBitSerial(e, m);

    // Montgomery form exists only for odd moduli; even ones and 1 take the square-and-multiply
    // loop below.
    if ((m.m_value[0] & 1u) && m.NrOfBits() > 1)
        return ExpModMontgomery(m_value, base.m_value, e.m_value, m.m_value);
    Words result{1};
    if (m.NrOfBits() == 1)
        result[0] = 0;
    // Works from the lowest exponent bit. For 3^5 mod 10, power runs 3, 9, 1 and result takes 3,
    // then 3 * 1 = 3. The squaring after the last bit is skipped because nothing would use it.
    Words power = base.m_value;
    for (unsigned bit = 0, top = e.NrOfBits(); bit < top; ++bit)
    {
        if (e.Bit(static_cast<unsigned short>(bit)))
            MulModExact(result, result, power, m.m_value);
        if (bit + 1 < top)
            MulModExact(power, power, power, m.m_value);
    }
    m_value = result;
}

// Needs the value and m to share no factor, and m below 2^511 so that the top bit can serve as the
// sign. For 3 mod 7 the quotients are 2 and 3, t0 ends at -2, and adding 7 gives 5; 3 * 5 = 15
// leaves 1. A value of 0 yields 0.
void TBigNumber::InverseExpMod(const TBigNumber& m)
{
    // Extended Euclid with t kept in two's complement; |t| stays below m.
    Words a = m.m_value, x = m_value;
    Words t0{}, t1{1};
    while (W::Length(x.data(), wordCount) != 0)
    {
        Words q{}, r{};
        const unsigned nx = W::Length(x.data(), wordCount);
        W::Divide(a.data(), wordCount, x.data(), nx, q.data(), r.data());
        a = x;
        x = r;

        // Multiply is unsigned, so the product uses |t1| and the sign decides whether t0 - q * t1
        // becomes an addition.
        const bool negative = t1[wordCount - 1] >> 31;
        Words magnitude = t1;
        if (negative)
        {
            Words zero{};
            W::Sub(magnitude.data(), zero.data(), magnitude.data(), wordCount);
        }
        std::uint32_t product[2 * wordCount];
        W::Multiply(product, q.data(), wordCount, magnitude.data(), wordCount);
        Words next{};
        if (negative)
            W::Add(next.data(), t0.data(), product, wordCount);
        else
            W::Sub(next.data(), t0.data(), product, wordCount);
        t0 = t1;
        t1 = next;
    }
    if (t0[wordCount - 1] >> 31)
        W::Add(t0.data(), t0.data(), m.m_value.data(), wordCount);
    m_value = t0;
}

// Euclid's algorithm: 12 and 18 become 18 and 12, then 12 and 6, then 6 and 0, giving 6. A zero b
// leaves the value as it is, and a smaller first number is swapped by the first division.
void TBigNumber::GCD(const TBigNumber& b)
{
    Words other = b.m_value;
    while (W::Length(other.data(), wordCount) != 0)
    {
        Words rest{};
        W::Divide(m_value.data(), wordCount, other.data(), W::Length(other.data(), wordCount), nullptr,
                  rest.data());
        m_value = other;
        other = rest;
    }
}

void TBigNumber::GCD(unsigned long b)
{
    GCD(TBigNumber(b));
}

void TBigNumber::GCD(const char* text)
{
    GCD(TBigNumber(text));
}

} // namespace KovLibrary
