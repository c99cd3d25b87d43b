#pragma once

#include <array>
#include <cstdint>

namespace KovLibrary
{

inline constexpr std::size_t smallPrimeCount = 6541;

// Every prime below 65536 except 2, ascending: the sieve and trial divisors of prime search.
extern const std::array<std::uint16_t, smallPrimeCount> smallPrimes;

} // namespace KovLibrary
