#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/ConfigurationFileFixture.h"
#include "tests/winvyn/link/FileTestSupport.h"

#include "winvyn/model/GoodCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using namespace KovLibrary;
using namespace FileTest;

namespace
{
// A location's file saved twice ("eerste", then "oude": the copy and the file), and a save of
// "nieuwe" over it in a child to be stopped or failed.
class ConfigurationFileCrash : public ConfigurationFile
{
protected:
    ConfigurationFileCrash()
    {
        for (std::uint32_t n = 1; n <= 3; ++n)
            AddEntity(*location.Configuration(), VYN_CLASS_AREA, n);
        host.dataPassword = "pw";
        for (const char* name : {"eerste", "oude", "nieuwe"})
        {
            Named(name);
            Save("pw");
            documents.push_back(Document(path, "pw"));
        }
    }

    void Named(const char* name)
    {
        for (std::uint32_t n = 1; n <= 3; ++n)
            location.Configuration()->FindEntity(VYN_CLASS_AREA, n)->SetName(name);
    }

    void Prepare()
    {
        std::filesystem::remove_all(folder.Path());
        std::filesystem::create_directories(folder.Path());
        for (const char* name : {"eerste", "oude"})
        {
            Named(name);
            Save("pw");
        }
    }

    int SaveNew()
    {
        Named("nieuwe");
        // What a failure is said with.
        host.prompter.Answer(MR_OK);
        return file.SaveConfigurationFile(path, &location, true, "pw") ? 0 : 1;
    }

    // A restart reads the file without a question, and its copy is one the program wrote
    // before the old one or the old one; the document of the file.
    std::string ExpectGoodFileAndCopy(TConfigurationFile& reader, TFileHost& restarted)
    {
        EXPECT_TRUE(reader.LoadConfigurationFile(path, "", true));
        EXPECT_TRUE(restarted.prompter.asked.empty()) << restarted.prompter.asked.front();
        const std::string copy = Document(TGoodCopy::CopyOf(path), "pw");
        EXPECT_TRUE(copy == documents[0] || copy == documents[1]);
        std::vector<unsigned char> copyBytes = ReadBytes(TGoodCopy::CopyOf(path));
        EXPECT_EQ(T_Provenance::Written,
                  TGoodCopy::ProvenanceOf(path, TFileDigest::Of(copyBytes.data(), copyBytes.size())));
        EXPECT_EQ(names, folder.Names());
        return Document(path, "pw");
    }

    const std::string path = folder / "site.dat";
    const std::vector<std::string> names = {"site.dat", "site.dat.bak", "site.dat.sum"};
    // Of the three versions: before the old one, the old one, the new one.
    std::vector<std::string> documents;
};

// A save of a location's file killed at every call that changes a file: after each, a restart
// reads the file whole with the old or the new content and without a question, its copy is a
// good version (the one before the old, or the old), and what the save left half-made is gone.
TEST_F(ConfigurationFileCrash, ASaveKilledAnywhereLeavesAGoodFileAndCopy)
{
    const auto check = [&](std::size_t n)
    {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        // The restart: nothing known of the files but what is on disk.
        TFileHost restarted;
        restarted.dataPassword = "pw";
        TConfigurationFile reader{*cipher, parser, lock, restarted};
        const std::string now = ExpectGoodFileAndCopy(reader, restarted);
        EXPECT_TRUE(now == documents[1] || now == documents[2]);
    };
    const std::size_t points = ForEveryCrashPoint(
        folder.Path(), [&] { Prepare(); }, [&] { return SaveNew(); }, check);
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
    for (const int error : {ENOSPC, EIO})
    {
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE(Described(run, error));
            ExpectSaidSo(run);
            TFileHost restarted;
            restarted.dataPassword = "pw";
            TConfigurationFile reader{*cipher, parser, lock, restarted};
            const std::string now = ExpectGoodFileAndCopy(reader, restarted);
            EXPECT_TRUE(now == documents[2] || (run.exitCode == 1 && now == documents[1]));

            Named("nieuwe");
            EXPECT_TRUE(reader.SaveConfigurationFile(path, &location, true, "pw"));
            EXPECT_TRUE(restarted.prompter.asked.empty()) << restarted.prompter.asked.front();
            EXPECT_EQ(documents[2], Document(path, "pw"));
            EXPECT_EQ(now, Document(TGoodCopy::CopyOf(path), "pw"));
            EXPECT_EQ(names, folder.Names());
        };
        const std::size_t points = ForEveryFailurePoint(
            folder.Path(), error, [&] { Prepare(); }, [&] { return SaveNew(); }, check);
        if (points == 0)
            GTEST_SKIP() << "no tracing allowed here";
        EXPECT_GT(points, 8u);
    }
}
} // namespace
