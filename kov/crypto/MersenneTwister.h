#pragma once

#include "kov/runtime/RandomSource.h"

#include <array>
#include <cstdint>

namespace KovLibrary
{

// MT19937 with the seeding of its 1998 publication (two steps of the 69069 generator per
// state word). The state is filled on the first draw after Randomize, so seeding is cheap.
class TMersenneTwister final : public TRandomSource
{
public:
    static constexpr std::uint16_t stateWords = 624;

    explicit TMersenneTwister(std::uint32_t seed = 4357) { Randomize(seed); }

    void Randomize(std::uint32_t seed) override;
    std::uint32_t GenRand() override;

    // The 624 state words and the position (624: the next draw regenerates all words).
    const std::array<std::uint32_t, stateWords>& State();
    std::uint16_t Position() const { return m_position; }

private:
    void Regenerate();

    std::array<std::uint32_t, stateWords> m_state{};
    std::uint16_t m_position{stateWords};
    std::uint32_t m_seed{0};
    bool m_seedPending{true};
};

} // namespace KovLibrary
