/*
 * Provides the carry, borrow, product and division loops on arrays of 32-bit words, lowest word
 * first, and Montgomery multiplication on 64-bit limbs. The caller supplies the lengths and large
 * enough result arrays. A TMontgomery object prepares its constants once; numbers then go through
 * ToForm, any number of Multiply calls, and FromForm. Divide carries the reduction into Montgomery
 * form, while the products themselves need no division.
 */
#include "kov/crypto/BigNumberWords.h"

#include <bit>
#include <cstring>

namespace KovLibrary::BigNumberWords
{

Word Add(Word* r, const Word* a, const Word* b, unsigned n)
{
    std::uint64_t carry = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        // Both inputs at index i are read before r[i] is written, which is what lets r be a or b.
        carry += std::uint64_t{a[i]} + b[i];
        r[i] = static_cast<Word>(carry);
        carry >>= 32;
    }
    return static_cast<Word>(carry);
}

Word Sub(Word* r, const Word* a, const Word* b, unsigned n)
{
    Word borrow = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        // A negative difference wraps in 64 bits and sets bit 32, which becomes the borrow: 0 - 1
        // stores 0xFFFFFFFF and borrows 1.
        const std::uint64_t d = std::uint64_t{a[i]} - b[i] - borrow;
        r[i] = static_cast<Word>(d);
        borrow = static_cast<Word>((d >> 32) & 1u);
    }
    return borrow;
}

int Compare(const Word* a, const Word* b, unsigned n)
{
    for (unsigned i = n; i-- > 0;)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    return 0;
}

unsigned Length(const Word* a, unsigned n)
{
    // Zero has length 0, which callers use as their zero test.
    while (n > 0 && a[n - 1] == 0)
        --n;
    return n;
}

void Multiply(Word* r, const Word* a, unsigned na, const Word* b, unsigned nb)
{
    std::memset(r, 0, (na + nb) * sizeof(Word));
    for (unsigned j = 0; j < nb; ++j)
    {
        std::uint64_t carry = 0;
        for (unsigned i = 0; i < na; ++i)
        {
            // The largest case, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so the sum
            // cannot overflow.
            carry += std::uint64_t{a[i]} * b[j] + r[i + j];
            r[i + j] = static_cast<Word>(carry);
            carry >>= 32;
        }
        r[na + j] = static_cast<Word>(carry);
    }
}

void Divide(const Word* u, unsigned nu, const Word* v, unsigned nv, Word* q, Word* r)
{
    constexpr std::uint64_t base = std::uint64_t{1} << 32;
    // The general method looks at the divisor's two highest words, so a one-word divisor needs its
    // own loop.
    if (nv == 1)
    {
        std::uint64_t rest = 0;
        for (unsigned j = nu; j-- > 0;)
        {
            const std::uint64_t cur = (rest << 32) | u[j];
            if (q)
                q[j] = static_cast<Word>(cur / v[0]);
            rest = cur % v[0];
        }
        if (r)
            r[0] = static_cast<Word>(rest);
        return;
    }

    // Knuth's algorithm D on operands normalised so that the divisor's top bit is set.
    const int s = std::countl_zero(v[nv - 1]);
    Word vn[32], un[33];
    // Shifting a 32-bit word by 32 is undefined, hence the separate case for s = 0 here and below.
    for (unsigned i = nv - 1; i > 0; --i)
        vn[i] = (v[i] << s) | (s ? v[i - 1] >> (32 - s) : 0);
    vn[0] = v[0] << s;
    // The dividend gains one word for the bits shifted out of its top; that is why un has 33
    // places for at most 32 words.
    un[nu] = s ? u[nu - 1] >> (32 - s) : 0;
    for (unsigned i = nu - 1; i > 0; --i)
        un[i] = (u[i] << s) | (s ? u[i - 1] >> (32 - s) : 0);
    un[0] = u[0] << s;

    for (unsigned j = nu - nv + 1; j-- > 0;)
    {
        // Guesses a quotient word from the two top dividend words, then lowers it with the help of
        // the divisor's second word. For 2^64 / (2^32 + 1) the last guess is 2^32, too big for a
        // word, and drops to 2^32 - 1, the true quotient, with remainder 1.
        const std::uint64_t top = (std::uint64_t{un[j + nv]} << 32) | un[j + nv - 1];
        std::uint64_t qhat = top / vn[nv - 1];
        std::uint64_t rhat = top % vn[nv - 1];
        while (qhat >= base || qhat * vn[nv - 2] > ((rhat << 32) | un[j + nv - 2]))
        {
            --qhat;
            rhat += vn[nv - 1];
            // With rhat at 2^32 or more the test can no longer succeed, and shifting rhat would
            // overflow.
            if (rhat >= base)
                break;
        }
        std::int64_t borrow = 0;
        std::int64_t t = 0;
        for (unsigned i = 0; i < nv; ++i)
        {
            const std::uint64_t p = qhat * vn[i];
            t = std::int64_t{un[i + j]} - borrow - static_cast<std::int64_t>(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<Word>(t);
            // t >> 32 is negative when the word went below zero, so subtracting it adds to the
            // borrow.
            borrow = static_cast<std::int64_t>(p >> 32) - (t >> 32);
        }
        t = std::int64_t{un[j + nv]} - borrow;
        un[j + nv] = static_cast<Word>(t);
        if (t < 0)
        {
            // qhat was one too large: add the divisor back.
            --qhat;
            std::uint64_t carry = 0;
            for (unsigned i = 0; i < nv; ++i)
            {
                carry += std::uint64_t{un[i + j]} + vn[i];
                un[i + j] = static_cast<Word>(carry);
                carry >>= 32;
            }
            // The carry from adding back cancels the borrow left in the top word.
            un[j + nv] += static_cast<Word>(carry);
        }
        if (q)
            q[j] = static_cast<Word>(qhat);
    }
    // The remainder is still scaled by 2^s and is shifted back down here.
    if (r)
        for (unsigned i = 0; i < nv; ++i)
            r[i] = (un[i] >> s) | (s ? un[i + 1] << (32 - s) : 0);
}

namespace
{
using u128 = unsigned __int128;

// One Montgomery product of n-limb numbers (CIOS), n fixed so that the loops unroll.
template <unsigned n>
void MontgomeryProduct(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b,
                       const std::uint64_t* m, std::uint64_t inverse)
{
    // Two limbs beyond n hold the carries of a row. The result is copied out only at the end, so r
    // may be a or b.
    std::uint64_t t[n + 2]{};
    for (unsigned i = 0; i < n; ++i)
    {
        u128 carry = 0;
        for (unsigned j = 0; j < n; ++j)
        {
            carry += u128{a[j]} * b[i] + t[j];
            t[j] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        carry += t[n];
        t[n] = static_cast<std::uint64_t>(carry);
        t[n + 1] = static_cast<std::uint64_t>(carry >> 64);

        // Chosen so that adding factor * m makes the lowest limb zero, after which the row drops
        // one limb. Shrunk to a 4-bit limb with m = 7, inverse is 9: for 3 * 5 = 15 the factor is
        // 135 mod 16 = 7, and (15 + 49) / 16 = 4, which is 15 / 16 mod 7.
        const std::uint64_t factor = t[0] * inverse;
        carry = (u128{factor} * m[0] + t[0]) >> 64;
        for (unsigned j = 1; j < n; ++j)
        {
            carry += u128{factor} * m[j] + t[j];
            t[j - 1] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        carry += t[n];
        t[n - 1] = static_cast<std::uint64_t>(carry);
        t[n] = t[n + 1] + static_cast<std::uint64_t>(carry >> 64);
    }
    // t < 2m: one subtraction at most.
    bool subtract = t[n] != 0;
    if (!subtract)
    {
        // Starts true so that t equal to m is also reduced, to zero.
        subtract = true;
        for (unsigned i = n; i-- > 0;)
            if (t[i] != m[i])
            {
                subtract = t[i] > m[i];
                break;
            }
    }
    if (subtract)
    {
        std::uint64_t borrow = 0;
        for (unsigned i = 0; i < n; ++i)
        {
            const u128 d = u128{t[i]} - m[i] - borrow;
            t[i] = static_cast<std::uint64_t>(d);
            borrow = static_cast<std::uint64_t>(d >> 64) & 1u;
        }
    }
    std::memcpy(r, t, n * sizeof(std::uint64_t));
}

// Entry k serves numbers of k + 1 limbs, so the order here must follow the limb count.
constexpr TMontgomery::Product products[TMontgomery::maxLimbs] = {
    MontgomeryProduct<1>, MontgomeryProduct<2>, MontgomeryProduct<3>, MontgomeryProduct<4>,
    MontgomeryProduct<5>, MontgomeryProduct<6>, MontgomeryProduct<7>, MontgomeryProduct<8>};
} // namespace

// m_limbs has to be declared before m_multiply, since it selects the product function. The top
// word of m must be non-zero, as Divide requires. An odd word count leaves the upper half of the
// last limb zero.
TMontgomery::TMontgomery(const Word* m, unsigned n)
    : m_wordCount(n), m_limbs((n + 1) / 2), m_multiply(products[m_limbs - 1])
{
    std::memcpy(m_words, m, n * sizeof(Word));
    for (unsigned i = 0; i < n; ++i)
        m_m[i / 2] |= std::uint64_t{m[i]} << (32 * (i % 2));
    // Newton's iteration doubles the correct low bits of m^-1 each step: 1 → 64 bits.
    std::uint64_t inverse = 1;
    // Starts from 1, correct in the lowest bit for any odd m, so six doublings reach 64 bits. For
    // m = 3 the values run 1, -1, -5, and 3 * -5 = -15 is 1 mod 16.
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - m_m[0] * inverse;
    m_inverse = 0 - inverse;
}

void TMontgomery::ToForm(std::uint64_t* r, const Word* x) const
{
    // Placing x above 2 * limbs zero words multiplies it by 2^(64 limbs); the division then
    // reduces it. Only m's word count is read from x, which is enough because x is below m.
    Word shifted[32]{};
    const unsigned shift = 2 * m_limbs;
    std::memcpy(shifted + shift, x, m_wordCount * sizeof(Word));
    // Zeroed because an odd word count leaves the last upper half unwritten by Divide.
    Word rest[16]{};
    Divide(shifted, shift + m_wordCount, m_words, m_wordCount, nullptr, rest);
    for (unsigned i = 0; i < m_limbs; ++i)
        r[i] = std::uint64_t{rest[2 * i]} | (std::uint64_t{rest[2 * i + 1]} << 32);
}

void TMontgomery::FromForm(Word* r, const std::uint64_t* x) const
{
    // A Montgomery product with plain 1 divides by 2^(64 limbs), which removes the factor ToForm
    // put in.
    std::uint64_t one[maxLimbs]{1};
    std::uint64_t plain[maxLimbs];
    Multiply(plain, x, one);
    std::memset(r, 0, 16 * sizeof(Word));
    for (unsigned i = 0; i < m_limbs; ++i)
    {
        r[2 * i] = static_cast<Word>(plain[i]);
        r[2 * i + 1] = static_cast<Word>(plain[i] >> 32);
    }
}

void TMontgomery::Multiply(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b) const
{
    m_multiply(r, a, b, m_m, m_inverse);
}

} // namespace KovLibrary::BigNumberWords
