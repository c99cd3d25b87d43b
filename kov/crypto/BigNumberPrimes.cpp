/*
 * Draws random numbers and searches them for primes. A search starts from a random odd number,
 * steps upward past candidates with small factors, and hands the survivor to a Miller-Rabin test
 * with random bases; a failure starts again from a new random number. Random words come through
 * Source(), and the number under search is the object's own value.
 */
#include "kov/crypto/BigNumber.h"

#include "kov/crypto/SmallPrimes.h"

#include <bit>
#include <vector>

namespace KovLibrary
{

namespace
{
unsigned Rounds(std::uint16_t bits)
{
    struct Row
    {
        std::uint16_t bits;
        unsigned rounds;
    };
    static constexpr Row table[] = {{1300, 2}, {850, 3}, {650, 4},  {550, 5},  {450, 6}, {400, 7},
                                    {350, 8},  {300, 9}, {250, 12}, {200, 15}, {150, 18}};
    // Rows run from large to small, so the first match has the fewest rounds allowed for that
    // size: 512 bits passes over 550 and stops at 450, giving 6. Below 150 bits the answer is 27.
    for (const Row& row : table)
        if (bits >= row.bits)
            return row.rounds;
    return 27;
}
} // namespace

// Only the pointer is stored, so the source has to outlive its use by this object.
void TBigNumber::SetRandomSource(TRandomSource* source)
{
    m_source = source;
}

void TBigNumber::Randomize(unsigned long seed)
{
    Source().Randomize(static_cast<std::uint32_t>(seed));
}

std::uint32_t TBigNumber::GenRand()
{
    return Source().GenRand();
}

void TBigNumber::DrawRandom(unsigned short bits, TRandomSource& source)
{
    m_value.fill(0);
    // Each pass moves earlier words up, so the first word drawn ends up most significant. For 40
    // bits, one full word is drawn, shifted by 8, and filled with the top 8 bits of a second.
    for (unsigned i = 0; i < bits / 32u; ++i)
    {
        ShiftLeft(32);
        m_value[0] = source.GenRand();
    }
    // The rest of the bits from the top of one more word, so the value stays below 2^bits.
    if (const unsigned rest = bits % 32u)
    {
        ShiftLeft(static_cast<unsigned short>(rest));
        m_value[0] |= source.GenRand() >> (32 - rest);
    }
}

void TBigNumber::Rnd(unsigned short bits)
{
    DrawRandom(bits, Source());
}

// The size bounds the random starting point only: the top bit is not forced, and stepping upward
// may pass 2^bits. A survivor has no divisor in the small prime table, but is not yet tested
// further.
void TBigNumber::ProbablePrime(unsigned short bits)
{
    Rnd(bits);
    if (!Bit(0))
        Inc();
    const TBigNumber base(*this);

    // Residues of the base once, so that most candidates need no division of the big number.
    std::vector<std::uint16_t> baseResidue(smallPrimeCount);
    for (std::size_t i = 0; i < smallPrimeCount; ++i)
        baseResidue[i] = base % smallPrimes[i];

    std::vector<std::int32_t> marked(smallPrimeCount, -1);
    std::vector<std::size_t> markedPrimes;
    std::uint32_t c = 0;
    for (;;)
    {
        // Candidates are base + 2c, so they stay odd.
        TBigNumber step(static_cast<unsigned long>(2ull * c));
        Copy(base);
        const bool wrapped = Add(step);
        std::size_t divisor = smallPrimeCount;
        for (std::size_t i = 0; i < smallPrimeCount && divisor == smallPrimeCount; ++i)
        {
            const std::uint32_t p = smallPrimes[i];
            // Once the sum passes 2^512 the stored residues no longer describe it, so the
            // remainder is taken from the number itself.
            const std::uint32_t residue = wrapped
                                              ? *this % static_cast<unsigned short>(p)
                                              : static_cast<std::uint32_t>((baseResidue[i] + 2ull * c) % p);
            if (residue == 0)
                divisor = i;
        }
        if (divisor == smallPrimeCount)
            return;

        // If p divides base + 2c, it also divides the candidates at c + p, c + 2p and so on. With
        // p = 3 and a base residue of 1, c = 1 is hit, so c = 4 and c = 7 can be skipped by
        // comparing c mod 3.
        marked[divisor] = static_cast<std::int32_t>(c % smallPrimes[divisor]);
        markedPrimes.push_back(divisor);
        ++c;
        // Moving c past one mark may land on another, so the scan restarts until no recorded prime
        // matches.
        for (bool skipped = true; skipped;)
        {
            skipped = false;
            for (std::size_t i : markedPrimes)
                if (static_cast<std::int32_t>(c % smallPrimes[i]) == marked[i])
                {
                    ++c;
                    skipped = true;
                    break;
                }
        }
    }
}

bool TBigNumber::IsPrime(int trialDivision)
{
    if (NrOfBits() <= 1 || !Bit(0))
        return false;
    if (trialDivision)
        for (std::size_t i = 1; i < smallPrimeCount; ++i)
            if (*this % smallPrimes[i] == 0)
                return false;

    TBigNumber nMinus1(*this);
    nMinus1.Dec();
    int s = 0;
    // Writes n - 1 as d * 2^s with d odd. The loop ends because n is at least 3 here, and s is at
    // least 1 because n is odd.
    while (!nMinus1.Bit(static_cast<unsigned short>(s)))
        ++s;
    const TBigNumber d = nMinus1 >> static_cast<unsigned short>(s);

    const std::uint16_t bits = NrOfBits();
    TBigNumber a;
    for (unsigned round = Rounds(bits); round > 0; --round)
    {
        // The remainder modulo n - 1, plus one, puts the base between 1 and n - 1. Witness
        // overwrites a, hence a new draw each round.
        a.DrawRandom(bits, Source());
        TBigNumber rest;
        a.Div(nMinus1, &rest);
        a.Copy(rest);
        a.Inc();
        if (!a.Witness(*this, nMinus1, d, s))
            return false;
    }
    return true;
}

// True means the base found nothing against n being prime. The object enters as the base and is
// overwritten by its powers. For n = 13, d = 3, s = 2 and base 2, the first power is 8 and its
// square 64 leaves 12 = n - 1, so the round passes.
bool TBigNumber::Witness(const TBigNumber& n, const TBigNumber& nMinus1, const TBigNumber& d, int s)
{
    const TBigNumber one(1ul);
    ExpMod(d, n);
    if (Equal(one) || Equal(nMinus1))
        return true;
    for (;;)
    {
        if (s <= 1)
            return false;
        const TBigNumber square(*this);
        MulMod(square, n);
        // Reaching 1 from a number that was neither 1 nor n - 1 gives a square root of 1 that no
        // prime modulus has.
        if (Equal(one))
            return false;
        --s;
        if (Equal(nMinus1))
            return true;
    }
}

void TBigNumber::GeneratePrime(unsigned short bits, bool safe)
{
    // Below these sizes the search only ever meets 1 and 65537 and would never end.
    if (bits < 2 || (safe && bits < 17))
    {
        Clear();
        return;
    }
    TRandomSource& source = Source();
    source.Randomize(source.TimeSeed());
    ProbablePrime(bits);
    if (!safe)
    {
        while (!IsPrime(0))
            ProbablePrime(bits);
        return;
    }
    // The number is odd, so the shift gives (p - 1) / 2, as 23 gives 11. Its own IsPrime draws
    // from its own source, so it is pointed at the same one.
    TBigNumber half = *this >> 1;
    half.SetRandomSource(&source);
    // ProbablePrime has already sieved the number itself but not its half, so only the half asks
    // for trial division.
    while (!(IsPrime(0) && half.IsPrime(1)))
    {
        ProbablePrime(bits);
        half.Copy(*this >> 1);
    }
}

} // namespace KovLibrary
