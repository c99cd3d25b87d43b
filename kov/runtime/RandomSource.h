#pragma once

#include <cstdint>

namespace KovLibrary
{

// Where the library draws random words from, beside TClock as the other seam a test replaces:
// big numbers take theirs from one, and tests hand in their own to make prime search and
// primality tests repeatable. The generator itself (TMersenneTwister) is in kov/crypto.
class TRandomSource
{
public:
    virtual ~TRandomSource() = default;

    // Restarts the sequence from the seed.
    virtual void Randomize(std::uint32_t seed) = 0;
    virtual std::uint32_t GenRand() = 0;
    // The seed that "now" stands for: seconds since 1970 of the installed clock, cut to 32 bits.
    virtual std::uint32_t TimeSeed();
};

} // namespace KovLibrary
