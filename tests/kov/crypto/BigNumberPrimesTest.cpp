/*
 * Checks TBigNumber's random draws, primality tests and prime search, and the table of small
 * primes, against answers found another way: a sieve built on the spot, a reference twister,
 * OpenSSL and a plain search in steps of two. A number draws from its own generator, so a test
 * either seeds it or attaches a source whose clock stands still; that makes the numbers, and so
 * any failure, repeat from run to run.
 */
#include "BigNumberPrint.h"

#include "kov/crypto/SmallPrimes.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <vector>

using namespace KovLibrary;

namespace
{
// A twister whose "now" is fixed, so that reseeding from the clock repeats.
class FixedTimeSource final : public TRandomSource
{
public:
    explicit FixedTimeSource(std::uint32_t now) : m_now(now) {}
    void Randomize(std::uint32_t seed) override { m_twister.Randomize(seed); }
    std::uint32_t GenRand() override { return m_twister.GenRand(); }
    std::uint32_t TimeSeed() override { return m_now; }

private:
    TMersenneTwister m_twister;
    std::uint32_t m_now;
};

TBigNumber Hex(const char* text)
{
    TBigNumber n;
    n.Set(text);
    return n;
}

bool OpenSslPrime(TBigNumber n)
{
    // OpenSSL reads the bytes lowest first, the order in which GetData gives them.
    BIGNUM* b = BN_lebin2bn(n.GetData(), TBigNumber::byteCount, nullptr);
    BN_CTX* ctx = BN_CTX_new();
    // BN_check_prime gives 1 for a prime, 0 for a composite and -1 on error, so an error counts as
    // not prime here.
    const bool prime = BN_check_prime(b, ctx, nullptr) == 1;
    BN_CTX_free(ctx);
    BN_free(b);
    return prime;
}

// A prime of the table divides itself, so 5 counts as having a small factor, while 1 and 65537 do
// not.
bool HasSmallFactor(const TBigNumber& n)
{
    for (std::uint16_t p : smallPrimes)
        if (n % p == 0)
            return true;
    return false;
}
} // namespace

TEST(SmallPrimes, AreTheOddPrimesBelow65536)
{
    std::vector<bool> composite(65536);
    std::vector<std::uint16_t> primes;
    for (std::uint32_t n = 2; n < 65536; ++n)
        if (!composite[n])
        {
            if (n != 2)
                primes.push_back(static_cast<std::uint16_t>(n));
            // Smaller multiples were already struck by smaller primes. The square fits 32 bits
            // even for the largest n, as 65535 * 65535 is below 2^32.
            for (std::uint32_t k = n * n; k < 65536; k += n)
                composite[k] = true;
        }
    EXPECT_EQ(std::vector<std::uint16_t>(smallPrimes.begin(), smallPrimes.end()), primes);
}

TEST(BigNumberRandom, RndDrawsWholeWordsMostSignificantFirst)
{
    TMersenneTwister reference(99);
    TBigNumber n;
    n.Randomize(99);
    n.Rnd(64);
    // The declarators are evaluated left to right, so high takes the first draw, which must become
    // the upper half.
    const std::uint32_t high = reference.GenRand(), low = reference.GenRand();
    EXPECT_EQ(n, TBigNumber((static_cast<unsigned long>(high) << 32) | low));

    n.Rnd(0);
    EXPECT_TRUE(n.IsZero());
    for (unsigned short bits : {1, 5, 31, 33, 100, 511, 512})
        for (int i = 0; i < 20; ++i)
        {
            n.Rnd(bits);
            EXPECT_LE(n.NrOfBits(), bits);
        }
    n.Rnd(1000);
    EXPECT_GT(n.NrOfBits(), 480) << "wider draws keep the last 512 bits";
}

TEST(BigNumberPrimes, IsPrime)
{
    struct Case
    {
        const char* hex;
        bool withoutTrial, withTrial;
    };
    // FFF1 is 65521, the last prime of the table, and 10001 the first prime past it. 65537 * 65539
    // has no factor in the table, so trial division alone cannot reject it.
    const Case cases[] = {
        {"0", false, false},
        {"1", false, false},
        {"2", false, false},
        {"4", false, false},
        {"3", true, true},
        {"5", true, false}, // the table's primes divide themselves
        {"FFF1", true, false},
        {"10001", true, true},                            // 65537
        {"231", false, false},                            // 561, a Carmichael number
        {"100040003", false, false},                      // 65537 * 65539
        {"7FF", false, false},                            // 2047 = 23 * 89, base-2 pseudoprime
        {"BFA2EAC7", false, false},                       // 3215031751, pseudoprime to 2, 3, 5, 7
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true, true}, // 2^127 - 1
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED", true, true}, // 2^255 - 19
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE", false, false},
    };
    for (const Case& c : cases)
    {
        TBigNumber n = Hex(c.hex);
        n.Randomize(1);
        EXPECT_EQ(n.IsPrime(0), c.withoutTrial) << c.hex;
        EXPECT_EQ(n.IsPrime(1), c.withTrial) << c.hex;
        EXPECT_EQ(n, Hex(c.hex)) << "the value stays";
    }
}

TEST(BigNumberPrimes, IsPrimeAgreesWithOpenSsl)
{
    TBigNumber n;
    n.Randomize(2024);
    int primes = 0;
    for (int i = 0; i < 400; ++i)
    {
        // Widths run from 32 to 231 bits, each drawn twice; setting the lowest bit keeps the
        // sample odd.
        n.Rnd(static_cast<unsigned short>(32 + i % 200));
        n.Or(TBigNumber(1ul));
        const bool expected = OpenSslPrime(n);
        primes += expected;
        EXPECT_EQ(n.IsPrime(0), expected) << n.GetString(16);
    }
    // Without some primes in the sample, an IsPrime that always said no would pass.
    EXPECT_GT(primes, 5);
}

TEST(BigNumberPrimes, WitnessIsOneStrongPseudoprimeRound)
{
    // The arguments satisfy n - 1 = d * 2^s, here 2046 = 1023 * 2. Since 2^11 = 2048 is 1 modulo
    // 2047 and 1023 = 11 * 93, base 2 gives 1 at once and passes; base 3 exposes the composite.
    const TBigNumber n(2047ul), nMinus1(2046ul), d(1023ul);
    TBigNumber a(2ul);
    EXPECT_TRUE(a.Witness(n, nMinus1, d, 1));
    a = TBigNumber(3ul);
    EXPECT_FALSE(a.Witness(n, nMinus1, d, 1));
    // 561 - 1 = 35 * 2^4; base 2 reaches 1 without passing through n - 1.
    a = TBigNumber(2ul);
    // The powers run 2^35 = 263, then by squaring 166, 67 and 1 modulo 561; 560 never appears, so
    // the round fails.
    EXPECT_FALSE(a.Witness(TBigNumber(561ul), TBigNumber(560ul), TBigNumber(35ul), 4));
}

TEST(BigNumberPrimes, TheIncrementalSieveFindsWhatAPlainSearchFinds)
{
    for (unsigned short bits : {24, 40, 64, 128, 256, 511})
        for (std::uint32_t seed : {1u, 2u, 3u})
        {
            TBigNumber n;
            n.Randomize(seed);
            n.ProbablePrime(bits);

            // Both numbers start from the same seed and so from the same draw. The survivor is
            // only free of factors in the table, which proves it prime up to 32 bits but not
            // beyond.
            TBigNumber plain;
            plain.Randomize(seed);
            plain.Rnd(bits);
            plain.Or(TBigNumber(1ul));
            while (HasSmallFactor(plain))
                plain.Add(TBigNumber(2ul));
            EXPECT_EQ(n, plain) << bits << " bits, seed " << seed;
        }
}

TEST(BigNumberPrimes, GeneratePrimeRepeatsWithinOneSecond)
{
    FixedTimeSource source(1700000000);
    TBigNumber p;
    p.SetRandomSource(&source);
    p.GeneratePrime(256, false);
    EXPECT_TRUE(OpenSslPrime(p)) << p.GetString(16);
    EXPECT_LE(p.NrOfBits(), 257);
    const TBigNumber first = p;
    p.GeneratePrime(256, false);
    EXPECT_EQ(p, first);
}

TEST(BigNumberPrimes, SafePrime)
{
    FixedTimeSource source(42);
    TBigNumber p;
    p.SetRandomSource(&source);
    p.GeneratePrime(64, true);
    EXPECT_TRUE(OpenSslPrime(p)) << p.GetString(16);
    // A safe prime p needs (p - 1) / 2 to be prime too; p is odd, so the shift gives just that, as
    // 23 gives 11.
    EXPECT_TRUE(OpenSslPrime(p >> 1)) << p.GetString(16);
}

TEST(BigNumberPrimes, SizesWithoutAnyPrimeToFindGiveZero)
{
    FixedTimeSource source(42);
    // Starting from 9 shows that zero is really written and not just left over.
    TBigNumber p(9ul);
    p.SetRandomSource(&source);
    p.GeneratePrime(1, false);
    EXPECT_TRUE(p.IsZero());
    p.GeneratePrime(16, true);
    EXPECT_TRUE(p.IsZero());
    // Each odd number from 3 to 65535 has a factor in the table, be it only itself, so no small
    // prime gets through.
    p.GeneratePrime(2, false);
    EXPECT_EQ(p, TBigNumber(65537ul)) << "the first candidate past the sieve";
}
