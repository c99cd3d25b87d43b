// Keeping a version aside: the program database and the configuration files share the name it
// takes, which must never be one that is there (a pipe put there is not even opened).

#include "winvyn/model/GoodCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class GoodCopy : public testing::Test
{
protected:
    GoodCopy()
    {
        std::string pattern = (fs::temp_directory_path() / "winvyn-goodcopy-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        path = folder + "/Customers.db";
        std::ofstream(path, std::ios::binary) << "version";
    }
    ~GoodCopy() override
    {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    std::string folder;
    std::string path;
};

TEST_F(GoodCopy, AVersionKeptAsideTakesANameThatNothingHas)
{
    ASSERT_FALSE(folder.empty());
    const std::string taken = TGoodCopy::AsideName(path);
    ASSERT_TRUE(taken.starts_with(path + ".unreadable-")) << taken;
    ASSERT_EQ(::mkfifo(taken.c_str(), 0600), 0);

    std::vector<std::string> kept;
    for (int i = 0; i < 2; ++i)
        kept.push_back(TGoodCopy::KeepAside(path));
    for (const std::string& name : kept)
    {
        EXPECT_TRUE(name.starts_with(path + ".unreadable-")) << name;
        EXPECT_NE(name, taken);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(TGoodCopy::ReadFile(name, bytes)) << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "version");
    }
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_TRUE(fs::is_fifo(taken));
    // Kept aside, the version stays where it was too.
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_NE(TGoodCopy::AsideName(path), kept[1]);
}
} // namespace
