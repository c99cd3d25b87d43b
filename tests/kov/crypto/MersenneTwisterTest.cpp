/*
 * Compares the generator with std::mt19937 loaded with the same state, then checks how a seed
 * fills that state and how big numbers use a generator of their own. Runs longer than the 624-word
 * state make sure that its regeneration is compared as well.
 */
#include "kov/crypto/MersenneTwister.h"

#include "kov/crypto/BigNumber.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <sstream>

using namespace KovLibrary;

TEST(MersenneTwister, DrawsWhatTheStandardEngineDrawsFromTheSameState)
{
    for (std::uint32_t seed : {0u, 1u, 4357u, 19650218u, 0xFFFFFFFFu})
    {
        TMersenneTwister twister(seed);
        std::stringstream state;
        for (std::uint32_t word : twister.State())
            state << word << ' ';
        // libstdc++ reads the position after the words; a position at the end makes the first draw
        // regenerate the state, as it does in the seeded twister.
        state << TMersenneTwister::stateWords;
        std::mt19937 reference;
        state >> reference;
        ASSERT_FALSE(state.fail());

        // Past two regenerations of the state.
        for (int i = 0; i < 1500; ++i)
            ASSERT_EQ(twister.GenRand(), reference()) << "seed " << seed << " draw " << i;
    }
}

TEST(MersenneTwister, SeedingFillsTheStateTwoGeneratorStepsAWord)
{
    TMersenneTwister twister(1);
    // word 0: high half of seed 1, low half from the high half of 69069 * 1 + 1.
    EXPECT_EQ(twister.State()[0], 0x00000001u);
    std::uint32_t seed = 1;
    seed = 69069u * seed + 1u;
    seed = 69069u * seed + 1u;
    // The high half must be saved before the next step overwrites the seed.
    const std::uint32_t high = seed & 0xFFFF0000u;
    seed = 69069u * seed + 1u;
    EXPECT_EQ(twister.State()[1], high | (seed >> 16));
    EXPECT_EQ(twister.Position(), TMersenneTwister::stateWords);

    TMersenneTwister again(7);
    const std::uint32_t first = again.GenRand();
    again.GenRand();
    again.Randomize(7);
    EXPECT_EQ(again.GenRand(), first);
}

TEST(MersenneTwister, BigNumbersSeedTheirOwnGeneratorWithTheTime)
{
    // Retried across a second boundary, so the two objects are surely made in one second.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const std::time_t before = std::time(nullptr);
        TBigNumber a, b(5ul);
        TMersenneTwister reference(static_cast<std::uint32_t>(before));
        // An unchanged clock after construction proves that both objects and the reference had the
        // same seed.
        if (std::time(nullptr) != before)
            continue;
        for (int i = 0; i < 10; ++i)
        {
            const std::uint32_t expected = reference.GenRand();
            // Drawing from both in turn would show a shared generator, since b would then get the
            // value after a's.
            EXPECT_EQ(a.GenRand(), expected);
            EXPECT_EQ(b.GenRand(), expected);
        }
        return;
    }
    FAIL() << "the clock kept crossing seconds";
}

TEST(MersenneTwister, BigNumberRandomizeRestartsItsSequence)
{
    TBigNumber n;
    n.Randomize(4357);
    TMersenneTwister reference(4357);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(n.GenRand(), reference.GenRand());
}
