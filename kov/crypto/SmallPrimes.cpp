/*
 * Computes the table of odd 16-bit primes at compile time with a sieve.
 */
#include "kov/crypto/SmallPrimes.h"

namespace KovLibrary
{

namespace
{
constexpr std::array<std::uint16_t, smallPrimeCount> MakeSmallPrimes()
{
    // Sieve of the odd numbers only: entry i stands for 2i + 1.
    std::array<bool, 32768> composite{};
    // Factors up to 255 are enough, as 256 squared is 65536. Marking starts at the square: i = 1
    // starts at 9 / 2 = 4, the entry for 9, and steps by 3 entries, which is 6 in value.
    for (std::uint32_t i = 1; i < 128; ++i)
        if (!composite[i])
            for (std::uint32_t j = (2 * i + 1) * (2 * i + 1) / 2; j < composite.size(); j += 2 * i + 1)
                composite[j] = true;
    std::array<std::uint16_t, smallPrimeCount> primes{};
    std::size_t count = 0;
    // Starts at 1 because entry 0 stands for the number 1, which is no prime.
    for (std::uint32_t i = 1; i < composite.size(); ++i)
        if (!composite[i])
            primes[count++] = static_cast<std::uint16_t>(2 * i + 1);
    return primes;
}
} // namespace

constexpr std::array<std::uint16_t, smallPrimeCount> smallPrimes = MakeSmallPrimes();

// With too few primes the last entry would stay 0 and fail here.
static_assert(smallPrimes.front() == 3 && smallPrimes.back() == 65521);

} // namespace KovLibrary
