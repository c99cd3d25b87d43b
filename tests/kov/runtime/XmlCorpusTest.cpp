// Replays the XML fuzzer's regression corpus: every input must keep its properties.
#include "fuzz/XmlParserHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The count of replayed inputs catches a folder that is there but holds few files or none: the
// loop would then check little or nothing and still pass.
TEST(XmlCorpus, EveryInputKeepsItsProperties)
{
    const std::filesystem::path folder = std::filesystem::path(KOV_TEST_DATA_DIR) / "kov/runtime/xml_corpus";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this line from being parsed as a
        // function declaration.
        const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        EXPECT_TRUE(XmlFuzz::Run(input.data(), input.size())) << entry.path().filename();
        ++replayed;
    }
    EXPECT_GT(replayed, 100);
}
