#include "kov/runtime/FileReplacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace KovLibrary;

namespace
{
class FileReplacement : public ::testing::Test
{
protected:
    FileReplacement()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kov-replace-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        path = folder + "/file.txt";
        std::ofstream(path) << "old";
    }
    ~FileReplacement() override { std::filesystem::remove_all(folder); }

    std::string Text() const
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t Files() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    std::string folder;
    std::string path;
};

int FailingRename(const char*, const char*)
{
    return -1;
}

TEST_F(FileReplacement, OldFileStaysUntilTheNewOneIsWhole)
{
    {
        TFileReplacement file(path);
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_EQ("old", Text());
        EXPECT_EQ(2u, Files());
        // Abandoned: never committed.
    }
    EXPECT_EQ("old", Text());
    EXPECT_EQ(1u, Files());

    {
        TFileReplacement file(path);
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_FALSE(file.Commit(FailingRename));
        EXPECT_FALSE(file.Write("more", 4));
    }
    EXPECT_EQ("old", Text());
    EXPECT_EQ(1u, Files());

    TFileReplacement file(path);
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ("new", Text());
    EXPECT_EQ(1u, Files());
}

TEST_F(FileReplacement, MissingFolderIsReportedNotCreated)
{
    TFileReplacement file(folder + "/missing/file.txt");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ("/", TFileReplacement::FolderOf("/file"));
    EXPECT_EQ(".", TFileReplacement::FolderOf("file"));
    EXPECT_EQ("a/b", TFileReplacement::FolderOf("a/b/file"));
}
} // namespace
