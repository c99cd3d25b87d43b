#pragma once

#include "kov/runtime/RandomSource.h"

#include <cstddef>
#include <cstdint>

namespace KovLibrary
{

// Random words from OpenSSL's generator, for what a peer must not guess (nonces, filler).
// Randomize adds the seed to the generator's pool; the sequence never repeats.
class TSecureRandom final : public TRandomSource
{
public:
    void Randomize(std::uint32_t seed) override;
    std::uint32_t GenRand() override;

    // Fills the bytes; false when the generator failed (the bytes are then zero).
    static bool Fill(void* bytes, std::size_t length);
    // The process-wide instance the library draws from unless a test installs another.
    static TRandomSource& Default();
};

} // namespace KovLibrary
