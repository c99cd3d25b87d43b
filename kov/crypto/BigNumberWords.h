#pragma once

#include <cstdint>

// Word-array arithmetic under TBigNumber: little-endian arrays of 32-bit words, lengths
// in words. Internal to the crypto module.
namespace KovLibrary::BigNumberWords
{

using Word = std::uint32_t;

// r = a + b over n words; returns the carry. r may be a or b.
Word Add(Word* r, const Word* a, const Word* b, unsigned n);
// r = a - b over n words; returns the borrow. r may be a or b.
Word Sub(Word* r, const Word* a, const Word* b, unsigned n);
int Compare(const Word* a, const Word* b, unsigned n);
// Number of words up to and including the highest non-zero one.
unsigned Length(const Word* a, unsigned n);
// r (na + nb words) = a * b; r must not overlap a or b.
void Multiply(Word* r, const Word* a, unsigned na, const Word* b, unsigned nb);
// Unsigned division of u (nu words) by v (nv words, v[nv - 1] != 0, nv <= nu <= 32):
// q gets nu - nv + 1 words, r gets nv words; either may be null.
void Divide(const Word* u, unsigned nu, const Word* v, unsigned nv, Word* q, Word* r);

// Montgomery multiplication modulo an odd m of at most 16 words, in 64-bit limbs.
class TMontgomery
{
public:
    static constexpr unsigned maxLimbs = 8;
    using Product = void (*)(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b,
                             const std::uint64_t* m, std::uint64_t inverse);

    // m odd and greater than 1; n words.
    TMontgomery(const Word* m, unsigned n);

    // r = x * 2^(64 limbs) mod m, for x below m (16 words).
    void ToForm(std::uint64_t* r, const Word* x) const;
    // r (16 words) = x / 2^(64 limbs) mod m.
    void FromForm(Word* r, const std::uint64_t* x) const;
    // r = a * b / 2^(64 limbs) mod m; r may be a or b.
    void Multiply(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b) const;
    unsigned Limbs() const { return m_limbs; }

private:
    std::uint64_t m_m[maxLimbs]{};
    Word m_words[16]{};
    unsigned m_wordCount;
    unsigned m_limbs;
    Product m_multiply;
    std::uint64_t m_inverse; // -m^-1 mod 2^64
};

} // namespace KovLibrary::BigNumberWords
