/*
 * Generates 32-bit pseudo-random numbers from a 624-word state that is renewed as a whole whenever
 * its words are used up.
 */
#include "kov/crypto/MersenneTwister.h"

namespace KovLibrary
{

void TMersenneTwister::Randomize(std::uint32_t seed)
{
    m_seed = seed;
    m_seedPending = true;
    m_position = stateWords;
}

const std::array<std::uint32_t, TMersenneTwister::stateWords>& TMersenneTwister::State()
{
    if (m_seedPending)
    {
        std::uint32_t seed = m_seed;
        for (std::uint32_t& word : m_state)
        {
            // Each word joins the high halves of two successive seeds: seed 1 gives 0, then 69070
            // >> 16 = 1, so word 0 becomes 1.
            word = seed & 0xFFFF0000u;
            seed = 69069u * seed + 1u;
            word |= seed >> 16;
            seed = 69069u * seed + 1u;
        }
        m_seedPending = false;
    }
    return m_state;
}

void TMersenneTwister::Regenerate()
{
    constexpr unsigned middle = 397;
    constexpr std::uint32_t upper = 0x80000000u, lower = 0x7FFFFFFFu, matrix = 0x9908B0DFu;
    State();
    // Works in place and must run upwards: later words mix in ones already renewed, and the last
    // one reads the new word 0.
    for (unsigned i = 0; i < stateWords; ++i)
    {
        const std::uint32_t y = (m_state[i] & upper) | (m_state[(i + 1) % stateWords] & lower);
        m_state[i] = m_state[(i + middle) % stateWords] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
    }
    m_position = 0;
}

std::uint32_t TMersenneTwister::GenRand()
{
    if (m_position >= stateWords)
        Regenerate();
    std::uint32_t y = m_state[m_position++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

} // namespace KovLibrary
