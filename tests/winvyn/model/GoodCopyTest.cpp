// The good copy of the program database and of the configuration files: the name a version
// kept aside takes, which must never be one that is there (a pipe put there is not even opened),
// and what a save vouches for.

#include "winvyn/model/GoodCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

    static void Write(const std::string& at, const std::string& text)
    {
        std::ofstream(at, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string Read(const std::string& at)
    {
        std::vector<unsigned char> bytes;
        TGoodCopy::ReadFile(at, bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    static std::string DigestOf(const std::string& text)
    {
        return TFileDigest::Of(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }

    // A save of the text through the good copy; a version is good to the format when it
    // starts with "good".
    TGoodCopy::T_Replaced Save(const std::string& text, T_KnownVersion* known = nullptr,
                               TGoodCopy::T_Version* readAhead = nullptr)
    {
        const auto isGood = [](std::vector<unsigned char>& bytes)
        { return std::string(bytes.begin(), bytes.end()).starts_with("good"); };
        return TGoodCopy::Replace(
            path, DigestOf(text), isGood,
            [&]
            {
                Write(path + ".new", text);
                return std::rename((path + ".new").c_str(), path.c_str()) == 0;
            },
            nullptr, known, readAhead);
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

// A save that cannot make the version it replaces the copy (that version is not good, or gone)
// leaves the copy there; it vouches for that copy only when it was good already: known as one
// the program wrote, or, with nothing known beside the file, taken by the format. A copy damaged
// or put there outside stays one the program does not vouch for.
TEST_F(GoodCopy, ASaveThatKeepsTheCopyVouchesOnlyForAGoodOne)
{
    ASSERT_FALSE(folder.empty());
    const struct
    {
        const char* name;
        bool digestsKept;                // the copy was made by saves, which keep digests beside
        std::function<void()> touchCopy; // what happens to the copy after
        bool fileGone;                   // else the version in place is damaged
        T_Provenance copyAfter;
    } cases[] = {
        {"a copy the program wrote", true, [] {}, false, T_Provenance::Written},
        {"a copy the program wrote, the file gone", true, [] {}, true, T_Provenance::Written},
        {"a byte of the copy flipped", true, [&] { Write(TGoodCopy::CopyOf(path), "gooe 1"); }, false,
         T_Provenance::Changed},
        {"another file over the copy", true, [&] { Write(TGoodCopy::CopyOf(path), "good elsewhere"); }, true,
         T_Provenance::Changed},
        {"nothing kept beside, a copy the format takes", false, [] {}, false, T_Provenance::Written},
        {"nothing kept beside, a damaged copy", false, [&] { Write(TGoodCopy::CopyOf(path), "bad 1"); },
         false, T_Provenance::Changed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::string& name : {path, TGoodCopy::CopyOf(path), TGoodCopy::DigestsOf(path)})
            std::remove(name.c_str());
        ASSERT_TRUE(Save("good 1").committed);
        ASSERT_TRUE(Save("good 2").committed);
        ASSERT_EQ("good 1", Read(TGoodCopy::CopyOf(path)));
        if (!c.digestsKept)
        {
            ASSERT_EQ(0, std::remove(TGoodCopy::DigestsOf(path).c_str()));
        }
        c.touchCopy();
        const std::string copy = Read(TGoodCopy::CopyOf(path));
        if (c.fileGone)
        {
            ASSERT_EQ(0, std::remove(path.c_str()));
        }
        else
        {
            Write(path, "bad 2");
        }

        const TGoodCopy::T_Replaced replaced = Save("good 3");
        ASSERT_TRUE(replaced.committed);
        EXPECT_EQ(c.fileGone, replaced.keptAside.empty());
        EXPECT_EQ(copy, Read(TGoodCopy::CopyOf(path)));
        EXPECT_EQ(T_Provenance::Written, TGoodCopy::ProvenanceOf(path, DigestOf("good 3")));
        EXPECT_EQ(c.copyAfter, TGoodCopy::ProvenanceOf(path, DigestOf(copy)));
        if (!replaced.keptAside.empty())
            std::remove(replaced.keptAside.c_str());
    }
}

// A copy whose file is gone is that file's. Before a save of the name it stays only when the
// program last knew that file (a version the digests list); else it goes aside, so that a new
// file of the name is never offered the lost one's copy.
TEST_F(GoodCopy, ACopyWhoseFileIsGoneStaysOnlyForThatFile)
{
    ASSERT_FALSE(folder.empty());
    enum class T_Known
    {
        TheLostFile,
        Nothing,
        AnotherVersion,
    };
    const struct
    {
        const char* name;
        bool fileGone;
        T_Known known;
        bool movedAside;
    } cases[] = {
        {"the file there", false, T_Known::Nothing, false},
        {"the file gone, the program knew it", true, T_Known::TheLostFile, false},
        {"the file gone, nothing known (a new file of its name)", true, T_Known::Nothing, true},
        {"the file gone, another version known", true, T_Known::AnotherVersion, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::string& name : {path, TGoodCopy::CopyOf(path), TGoodCopy::DigestsOf(path)})
            std::remove(name.c_str());
        T_KnownVersion known;
        ASSERT_TRUE(Save("good 1", &known).committed);
        ASSERT_TRUE(Save("good 2", &known).committed);
        if (c.known == T_Known::Nothing)
            known = {};
        else if (c.known == T_Known::AnotherVersion)
            known.digest = DigestOf("good elsewhere");
        if (c.fileGone)
        {
            ASSERT_EQ(0, std::remove(path.c_str()));
        }
        std::string movedTo;
        ASSERT_TRUE(TGoodCopy::SetAsideCopyOfAnother(path, &known, movedTo));
        EXPECT_EQ(c.movedAside, !movedTo.empty()) << movedTo;
        EXPECT_EQ(!c.movedAside, fs::exists(TGoodCopy::CopyOf(path)));
        if (c.movedAside)
        {
            EXPECT_TRUE(movedTo.starts_with(TGoodCopy::CopyOf(path) + ".earlier-")) << movedTo;
            EXPECT_EQ("good 1", Read(movedTo));
            std::remove(movedTo.c_str());
        }
    }
}

// What the program knows of the version in place, or read of it during the save, stands for it
// only while it lies there as it was and only with its own digest: a version damaged since is
// judged anew and, not being good, kept aside.
TEST_F(GoodCopy, WhatIsKnownOrReadOfAVersionStandsOnlyForItsOwnBytes)
{
    ASSERT_FALSE(folder.empty());
    for (const bool readAhead : {true, false})
    {
        SCOPED_TRACE(readAhead ? "read during the save, then rewritten"
                               : "known where it lies, another digest");
        for (const std::string& name : {path, TGoodCopy::CopyOf(path), TGoodCopy::DigestsOf(path)})
            std::remove(name.c_str());
        ASSERT_TRUE(Save("good 1").committed);
        ASSERT_TRUE(Save("good 2").committed);
        TGoodCopy::T_Version ahead = TGoodCopy::ReadVersion(path);
        Write(path, "bad 2");
        struct stat info
        {
        };
        ASSERT_EQ(0, ::stat(path.c_str(), &info));
        // Its place as it is now, with the good version's digest: what damage in place leaves.
        T_KnownVersion known = T_KnownVersion::Of(info, DigestOf("good 2"), true);

        const TGoodCopy::T_Replaced replaced =
            readAhead ? Save("good 3", nullptr, &ahead) : Save("good 3", &known);
        ASSERT_TRUE(replaced.committed);
        ASSERT_FALSE(replaced.keptAside.empty());
        EXPECT_EQ("bad 2", Read(replaced.keptAside));
        EXPECT_EQ("good 1", Read(TGoodCopy::CopyOf(path)));
        std::remove(replaced.keptAside.c_str());
    }
}

// A good version that cannot be made the copy (its place is taken by a folder) is still one the
// program wrote: when the new version then does not go in place, it stays there as good.
TEST_F(GoodCopy, AGoodVersionThatCouldNotBeCopiedStaysGoodWhenTheNewOneFails)
{
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(Save("good 1").committed);
    ASSERT_TRUE(Save("good 2").committed);
    const std::string copy = TGoodCopy::CopyOf(path);
    ASSERT_EQ(0, std::remove(copy.c_str()));
    fs::create_directories(copy + "/in the way");

    const auto isGood = [](std::vector<unsigned char>& bytes)
    { return std::string(bytes.begin(), bytes.end()).starts_with("good"); };
    const TGoodCopy::T_Replaced replaced =
        TGoodCopy::Replace(path, DigestOf("good 3"), isGood, [] { return false; });
    EXPECT_FALSE(replaced.committed);
    EXPECT_TRUE(replaced.keptAside.empty());
    ASSERT_EQ("good 2", Read(path));
    EXPECT_EQ(T_Provenance::Written, TGoodCopy::ProvenanceOf(path, DigestOf("good 2")));
}

// Saves over a version that is not good, failing again and again: the version stays where it
// is, and no save that failed leaves it kept aside a second time under a name nobody is told.
// Only a failure after the new version is in place leaves it aside, named.
TEST_F(GoodCopy, AFailedSaveTakesBackTheNameItKeptTheVersionUnder)
{
    ASSERT_FALSE(folder.empty());
    const TGoodCopy::T_Replaced first = Save("good 1");
    ASSERT_TRUE(first.committed);
    // The fixture's first version was not good either.
    std::remove(first.keptAside.c_str());
    Write(path, "changed outside");
    const auto isGood = [](std::vector<unsigned char>& bytes)
    { return std::string(bytes.begin(), bytes.end()).starts_with("good"); };
    const auto aside = [&]
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".unreadable-") != std::string::npos)
                names.push_back(entry.path().string());
        return names;
    };
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const TGoodCopy::T_Replaced replaced =
            TGoodCopy::Replace(path, DigestOf("good 2"), isGood, [] { return false; });
        EXPECT_FALSE(replaced.committed);
        EXPECT_TRUE(replaced.keptAside.empty()) << replaced.keptAside;
        EXPECT_EQ("changed outside", Read(path));
        EXPECT_TRUE(aside().empty()) << aside().front();
    }
    // In place, then failed (a sync after the rename): the version is only aside now, and named.
    const TGoodCopy::T_Replaced replaced =
        TGoodCopy::Replace(path, DigestOf("good 2"), isGood,
                           [&]
                           {
                               Write(path + ".new", "good 2");
                               return std::rename((path + ".new").c_str(), path.c_str()) == 0 && false;
                           });
    EXPECT_FALSE(replaced.committed);
    ASSERT_EQ(aside(), std::vector<std::string>{replaced.keptAside});
    EXPECT_EQ("changed outside", Read(replaced.keptAside));
}
} // namespace
