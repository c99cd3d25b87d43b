#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/ConfigurationFileFixture.h"
#include "tests/winvyn/link/FileTestSupport.h"

#include "winvyn/model/GoodCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace KovLibrary;
using namespace FileTest;

namespace
{
using ConfigurationFileCrash = ConfigurationFile;

// A save of a location's file killed at every call that changes a file: after each, a restart
// reads the file whole with the old or the new content and without a question, its copy is a
// good version (the one before the old, or the old), and what the save left half-made is gone.
TEST_F(ConfigurationFileCrash, ASaveKilledAnywhereLeavesAGoodFileAndCopy)
{
    for (std::uint32_t n = 1; n <= 3; ++n)
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, n);
    host.dataPassword = "pw";
    const std::string path = folder / "site.dat";
    const auto named = [&](const char* name)
    {
        for (std::uint32_t n = 1; n <= 3; ++n)
            location.Configuration()->FindEntity(VYN_CLASS_AREA, n)->SetName(name);
    };
    // The documents of the three versions: before the old one, the old one, the new one.
    std::vector<std::string> documents;
    for (const char* name : {"eerste", "oude", "nieuwe"})
    {
        named(name);
        Save("pw");
        documents.push_back(Document(path, "pw"));
    }
    const auto prepare = [&]
    {
        std::filesystem::remove_all(folder.Path());
        std::filesystem::create_directories(folder.Path());
        for (const char* name : {"eerste", "oude"})
        {
            named(name);
            Save("pw");
        }
    };
    const auto scenario = [&]
    {
        named("nieuwe");
        return file.SaveConfigurationFile(path, &location, true, "pw") ? 0 : 1;
    };
    const auto check = [&](std::size_t n)
    {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        // The restart: nothing known of the files but what is on disk.
        TFileHost restarted;
        restarted.dataPassword = "pw";
        TConfigurationFile reader{*cipher, parser, lock, restarted};
        ASSERT_TRUE(reader.LoadConfigurationFile(path, "", true));
        EXPECT_TRUE(restarted.prompter.asked.empty()) << restarted.prompter.asked.front();
        const std::string now = Document(path, "pw");
        EXPECT_TRUE(now == documents[1] || now == documents[2]);
        const std::string copy = Document(TGoodCopy::CopyOf(path), "pw");
        EXPECT_TRUE(copy == documents[0] || copy == documents[1]);
        std::vector<unsigned char> copyBytes = ReadBytes(TGoodCopy::CopyOf(path));
        EXPECT_EQ(T_Provenance::Written,
                  TGoodCopy::ProvenanceOf(path, TFileDigest::Of(copyBytes.data(), copyBytes.size())));
        EXPECT_EQ((std::vector<std::string>{"site.dat", "site.dat.bak", "site.dat.sum"}), folder.Names());
    };
    const std::size_t points = ForEveryCrashPoint(folder.Path(), prepare, scenario, check);
    if (points == 0)
        GTEST_SKIP() << "no tracing allowed here";
    EXPECT_GT(points, 8u);
}

// The same save with each of those calls failing in turn, on a full disk and on a failing one:
// it reports success only with the new file in place and never when a sync failed; a restart
// reads a good file without a question and its copy is good; the next save, on a sound disk,
// succeeds and leaves nothing of the failed one behind.
TEST_F(ConfigurationFileCrash, ASaveWhoseCallsFailSaysSoAndLeavesAGoodFileAndCopy)
{
    for (std::uint32_t n = 1; n <= 3; ++n)
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, n);
    host.dataPassword = "pw";
    const std::string path = folder / "site.dat";
    const auto named = [&](const char* name)
    {
        for (std::uint32_t n = 1; n <= 3; ++n)
            location.Configuration()->FindEntity(VYN_CLASS_AREA, n)->SetName(name);
    };
    std::vector<std::string> documents;
    for (const char* name : {"eerste", "oude", "nieuwe"})
    {
        named(name);
        Save("pw");
        documents.push_back(Document(path, "pw"));
    }
    const auto prepare = [&]
    {
        std::filesystem::remove_all(folder.Path());
        std::filesystem::create_directories(folder.Path());
        for (const char* name : {"eerste", "oude"})
        {
            named(name);
            Save("pw");
        }
    };
    const auto scenario = [&]
    {
        named("nieuwe");
        // What the failure is said with.
        host.prompter.Answer(MR_OK);
        return file.SaveConfigurationFile(path, &location, true, "pw") ? 0 : 1;
    };
    for (const int error : {ENOSPC, EIO})
    {
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE("error " + std::to_string(error) + " at call " + std::to_string(run.calls) + " (" +
                         std::to_string(run.failedCall) + " on " + run.failedPath + ")");
            ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
            if (IsSync(run.failedCall))
            {
                EXPECT_EQ(1, run.exitCode) << "a save whose sync failed is not on the disk";
            }
            TFileHost restarted;
            restarted.dataPassword = "pw";
            TConfigurationFile reader{*cipher, parser, lock, restarted};
            ASSERT_TRUE(reader.LoadConfigurationFile(path, "", true));
            EXPECT_TRUE(restarted.prompter.asked.empty()) << restarted.prompter.asked.front();
            const std::string now = Document(path, "pw");
            EXPECT_TRUE(now == documents[2] || (run.exitCode == 1 && now == documents[1]));
            const std::string copy = Document(TGoodCopy::CopyOf(path), "pw");
            EXPECT_TRUE(copy == documents[0] || copy == documents[1]);
            std::vector<unsigned char> copyBytes = ReadBytes(TGoodCopy::CopyOf(path));
            EXPECT_EQ(T_Provenance::Written,
                      TGoodCopy::ProvenanceOf(path, TFileDigest::Of(copyBytes.data(), copyBytes.size())));
            EXPECT_EQ((std::vector<std::string>{"site.dat", "site.dat.bak", "site.dat.sum"}), folder.Names());

            named("nieuwe");
            EXPECT_TRUE(reader.SaveConfigurationFile(path, &location, true, "pw"));
            EXPECT_TRUE(restarted.prompter.asked.empty()) << restarted.prompter.asked.front();
            EXPECT_EQ(documents[2], Document(path, "pw"));
            EXPECT_EQ(now, Document(TGoodCopy::CopyOf(path), "pw"));
            EXPECT_EQ((std::vector<std::string>{"site.dat", "site.dat.bak", "site.dat.sum"}), folder.Names());
        };
        const std::size_t points = ForEveryFailurePoint(folder.Path(), error, prepare, scenario, check);
        if (points == 0)
            GTEST_SKIP() << "no tracing allowed here";
        EXPECT_GT(points, 8u);
    }
}
} // namespace
