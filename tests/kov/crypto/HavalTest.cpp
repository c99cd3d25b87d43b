/*
 * Checks Haval against a table of published digests and pins down the rules for its settings. A
 * stepwise computation needs a successful InitAlg, then Init, Update and Final, and the settings
 * are gone once it ends. CalcChecksum takes its settings as arguments or uses defaults, and needs
 * no preparation. The last tests cover the 64-bit count of message bits and the lengths where
 * padding takes another block.
 */
#include "ChecksumTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

using namespace KovLibrary;
using namespace ChecksumTest;

namespace
{

struct HavalCase
{
    int passes;
    int bits;
    std::string message;
    std::string digest;
};

std::vector<HavalCase> ReadCases()
{
    std::vector<HavalCase> cases;
    std::ifstream file(KOV_TEST_DATA_DIR "/kov/crypto/data/haval.tsv");
    std::string line;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string algorithm, message, digest;
        std::getline(fields, algorithm, '\t');
        // The message of the empty case is an empty field between two tabs, which getline reads as
        // an empty string.
        std::getline(fields, message, '\t');
        std::getline(fields, digest, '\t');
        HavalCase c;
        // The number starts after a prefix of five characters, and stoi stops at the comma. A
        // field such as haval128,3 gives 128 bits here and 3 passes on the next line.
        c.bits = std::stoi(algorithm.substr(5));
        c.passes = std::stoi(algorithm.substr(algorithm.find(',') + 1));
        c.message = message;
        c.digest = Upper(digest);
        cases.push_back(c);
    }
    return cases;
}

} // namespace

TEST(Haval, PublishedValuesForEveryPassCountAndLength)
{
    const auto cases = ReadCases();
    // A data file that cannot be opened gives no cases at all, and without this check the loop
    // would pass with nothing tested.
    ASSERT_EQ(cases.size(), 45u);
    Haval haval;
    for (const HavalCase& c : cases)
    {
        const std::string where =
            std::to_string(c.passes) + " passes, " + std::to_string(c.bits) + " bits, \"" + c.message + "\"";
        // The order of the settings differs: CalcChecksum takes the bits before the passes,
        // InitAlg the passes before the bits.
        EXPECT_EQ(Take(haval.CalcChecksum(Bytes(c.message), c.message.size(), c.bits, c.passes)), c.digest)
            << where;
        // The settings must be given again for each case, because Final clears them.
        ASSERT_EQ(haval.InitAlg(c.passes, c.bits), 0);
        ASSERT_EQ(haval.Init(), 0);
        haval.Update(Bytes(c.message), c.message.size());
        EXPECT_EQ(Take(static_cast<char*>(haval.Final())), c.digest) << where;
    }
}

TEST(Haval, DefaultFormIsFourPasses128Bits)
{
    Haval haval;
    EXPECT_EQ(Take(haval.CalcChecksum(Bytes("abc"), 3)), "6F2132867C9648419ADCD5013E532FA2");
    std::unique_ptr<TChecksum> made(TChecksum::Create(CHK_HAVAL));
    EXPECT_EQ(Take(made->CalcChecksum(Bytes("abc"), 3)), "6F2132867C9648419ADCD5013E532FA2");
    // Each pair holds bits and then passes. The text has one digit for four bits, so 160 bits give
    // 40 digits whatever the passes.
    const std::pair<std::pair<int, int>, std::size_t> lengths[] = {
        {{256, 5}, 64}, {{160, 3}, 40}, {{192, 4}, 48}, {{224, 5}, 56}};
    for (auto [setting, length] : lengths)
        EXPECT_EQ(Take(haval.CalcChecksum(Bytes("abc"), 3, setting.first, setting.second)).size(), length);
}

TEST(Haval, SettingsAreCheckedPassesFirst)
{
    Haval haval;
    // CalcChecksum has no error code to return, so a wrong setting shows only as an empty text.
    EXPECT_EQ(Take(haval.CalcChecksum(Bytes("abc"), 3, 100, 4)), "");
    EXPECT_EQ(Take(haval.CalcChecksum(Bytes("abc"), 3, 128, 6)), "");
    // Both values are wrong here, and the code for the passes wins.
    EXPECT_EQ(haval.InitAlg(6, 100), Haval::badPasses);
    EXPECT_EQ(haval.InitAlg(4, 100), Haval::badBits);
    EXPECT_EQ(haval.InitAlg(2, 128), Haval::badPasses);
    EXPECT_EQ(haval.Init(), Haval::badPasses) << "a failed InitAlg stores nothing";
    EXPECT_EQ(haval.InitAlg(3, 256), 0);
    EXPECT_EQ(haval.InitAlg(3, 100), Haval::badBits);
    EXPECT_EQ(haval.Init(), 0) << "the earlier valid settings stay";
}

TEST(Haval, EveryComputationEndsUnset)
{
    Haval haval;
    // A new object has no settings yet, which Init reports as a wrong number of passes.
    EXPECT_EQ(haval.Init(), Haval::badPasses);
    EXPECT_EQ(Take(static_cast<char*>(haval.Final())), "") << "no computation running";
    ASSERT_EQ(haval.InitAlg(5, 224), 0);
    ASSERT_EQ(haval.Init(), 0);
    haval.Update(Bytes("abc"), 3);
    const std::string text = Take(static_cast<char*>(haval.Final()));
    EXPECT_EQ(text, Take(haval.CalcChecksum(Bytes("abc"), 3, 224, 5)));
    // Final has cleared the settings, so a second computation cannot start on the old ones by
    // accident.
    EXPECT_EQ(haval.Init(), Haval::badPasses);
    Take(haval.CalcChecksum(Bytes("abc"), 3));
    // The one-call form leaves the object unset in the same way.
    EXPECT_EQ(haval.Init(), Haval::badPasses);
    haval.Update(Bytes("abc"), 3); // ignored: nothing running
    EXPECT_EQ(Take(static_cast<char*>(haval.Final())), "");
}

TEST(Haval, BitCountCarriesIntoTheHighWord)
{
    Haval haval;
    ASSERT_EQ(haval.InitAlg(3, 128), 0);
    ASSERT_EQ(haval.Init(), 0);
    // The count starts 1024 bits, one whole block, below the carry. The first 100 bytes add 800
    // bits and stay under it; the next 200 add 1600 and cross it, ending 1376 bits above 2 to the
    // 32nd.
    const std::uint64_t start = (std::uint64_t{1} << 32) - 1024;
    TChecksumTestAccess::SkipBits(haval, start);
    const std::string bytes(300, 'x');
    haval.Update(Bytes(bytes), 100);
    haval.Update(Bytes(bytes), 200);
    EXPECT_EQ(TChecksumTestAccess::Bits(haval), start + 2400);
}

// One padding byte and a 10-byte tail follow the message, and 117 + 1 + 10 = 128 just fills the
// block.
TEST(Haval, PaddingThatNeedsASecondBlock)
{
    // 117 bytes leave room for the tail in the last block; 118 and more need another.
    const std::pair<std::size_t, const char*> cases[] = {
        {117, "D4692FD06F3623B49F5997EA3EE31C10C23AF01B3458ED1A0892235826432129"},
        {118, "420E462D04827ACD9768A87B1AE7455ACAF4A361C808599FFB44D01B98A45D90"},
        {127, "3CE535AD9669521BB503C81A654334F90E5D671DE3BF49C1E8354CF36035C6CC"},
        {128, "B8B0A778F8AEE79693B564277726C405BE50E3B07CBC90BC3D7D651B49D7CE99"},
    };
    Haval haval;
    for (auto [n, digest] : cases)
    {
        std::vector<unsigned char> data(n);
        // The bytes differ from their neighbours, so a lost or shifted byte changes the digest,
        // which a constant fill could hide.
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<unsigned char>(i * 31 + 7);
        EXPECT_EQ(Take(haval.CalcChecksum(data.data(), n, 256, 3)), digest) << n;
    }
}
