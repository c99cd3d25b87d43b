// The event-log files killed at every system call that changes a file in their folder, during a
// save, an erase and the conversion of the old files: the next opening reads the log whole,
// as it was before or after, and leaves nothing of the stopped change behind.

#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/EventLogTestSupport.h"
#include "tests/winvyn/link/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace EventLogTest;
using namespace FileTest;

namespace
{
// Files of a few slots, so that a handful of records rolls over and a save erases a file.
constexpr unsigned long tinyFile = 4 * (currentLogFiles.dataSize + 3);
const std::vector<std::string> currentNames = {currentLogFiles.name1, currentLogFiles.name2};

class EventLogFilesCrash : public ::testing::Test
{
protected:
    TEventLogFiles& Open(TLogHost& host)
    {
        files = std::make_unique<TEventLogFiles>(host, folder.Path());
        files->SetFileSize(true, tinyFile);
        return *files;
    }

    // The folder holding only the current files with the records, closed.
    void Prepare(const std::vector<std::uint32_t>& numbers)
    {
        for (const std::string& name : folder.Names())
            std::filesystem::remove(folder / name);
        TLogHost host;
        TEventLogFiles& log = Open(host);
        log.LoadLogBuffers(true);
        for (const std::uint32_t n : numbers)
            AddLogEntry(*host.db, n);
        // Without records the open configuration has no log to save.
        if (!numbers.empty())
        {
            ASSERT_TRUE(log.SaveLogBuffers(true));
        }
        files.reset();
    }

    // The log as the next opening reads it, the files left open in files.
    std::vector<std::uint32_t> Reopen()
    {
        reader = TLogHost();
        Open(reader).LoadLogBuffers(true);
        return reader.Numbers();
    }

    // Runs the change over the prepared folder at every crash point: after each the log reads
    // as before or after, nobody is told of damage, and the folder holds the names given.
    void KillEverywhere(const std::function<void()>& prepare, const std::function<int()>& change,
                        const std::vector<std::string>& names)
    {
        prepare();
        const std::vector<std::uint32_t> before = Reopen();
        files.reset();
        prepare();
        ASSERT_EQ(0, change());
        files.reset();
        const std::vector<std::uint32_t> after = Reopen();
        files.reset();
        ASSERT_NE(before, after);
        const auto check = [&](std::size_t n)
        {
            SCOPED_TRACE("killed at change " + std::to_string(n));
            const std::vector<std::uint32_t> read = Reopen();
            EXPECT_TRUE(read == before || read == after)
                << ::testing::PrintToString(read) << " is neither " << ::testing::PrintToString(before)
                << " nor " << ::testing::PrintToString(after);
            EXPECT_TRUE(reader.told.empty()) << reader.told.front();
            EXPECT_EQ(names, folder.Names());
            files.reset();
        };
        const std::size_t count = ForEveryCrashPoint(folder.Path(), prepare, change, check);
        if (count == 0)
            GTEST_SKIP() << "no tracing on this machine";
        EXPECT_GT(count, 4u);
    }

    TTempFolder folder{TTempFolder::MemoryBase()};
    TLogHost reader;
    std::unique_ptr<TEventLogFiles> files;
};

TEST_F(EventLogFilesCrash, ASaveIsWholeOrNotMade)
{
    const struct
    {
        const char* name;
        std::vector<std::uint32_t> stored;
        std::vector<std::uint32_t> added;
    } cases[] = {
        {"appended, rolling over", Range(1, 6), Range(7, 9)},
        {"written anew for entries between stored ones", {1, 2, 3, 6, 7}, {4, 5}},
        {"the first records", {}, Range(1, 3)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KillEverywhere([&] { Prepare(c.stored); },
                       [&]
                       {
                           TLogHost host;
                           TEventLogFiles& log = Open(host);
                           log.LoadLogBuffers(true);
                           for (const std::uint32_t n : c.added)
                               AddLogEntry(*host.db, n);
                           return log.SaveLogBuffers(true) ? 0 : 1;
                       },
                       currentNames);
    }
}

TEST_F(EventLogFilesCrash, AnEraseIsWholeOrNotMade)
{
    KillEverywhere([&] { Prepare(Range(1, 6)); },
                   [&]
                   {
                       TLogHost host;
                       TEventLogFiles& log = Open(host);
                       log.LoadLogBuffers(true);
                       return log.EraseLogBuffers() ? 0 : 1;
                   },
                   currentNames);
}

// A save with each call that changes a file failing in turn, on a full disk and on a failing
// one, then a later save of more entries: the first reports success only when it is on the disk
// (never when a sync failed), the later one succeeds whatever failed before it, and the next
// opening reads every entry with nobody told of damage.
TEST_F(EventLogFilesCrash, ASaveWhoseCallsFailSaysSoAndTheNextOneSucceeds)
{
    const std::vector<std::uint32_t> stored = Range(1, 6);
    const auto prepare = [&] { Prepare(stored); };
    const auto save = [&](bool again)
    {
        TLogHost host;
        TEventLogFiles& log = Open(host);
        log.LoadLogBuffers(true);
        for (const std::uint32_t n : Range(7, 9))
            AddLogEntry(*host.db, n);
        int result = log.SaveLogBuffers(true) ? 0 : 1;
        if (!again)
            return result;
        for (const std::uint32_t n : Range(10, 11))
            AddLogEntry(*host.db, n);
        return result | (log.SaveLogBuffers(true) ? 0 : 2);
    };
    // What the log reads before, after the first save, and after both.
    prepare();
    const std::vector<std::uint32_t> before = Reopen();
    files.reset();
    std::vector<std::vector<std::uint32_t>> after;
    for (const bool again : {false, true})
    {
        prepare();
        ASSERT_EQ(0, save(again));
        files.reset();
        after.push_back(Reopen());
        files.reset();
    }
    ASSERT_NE(after[0], after[1]);
    // The calls of the opening, which no save follows when it fails, and of the first save: a
    // failure after them is the later one's.
    prepare();
    const TCrashPointRun opening = RunToCrashPoint(folder.Path(), 0,
                                                   [&]
                                                   {
                                                       TLogHost host;
                                                       Open(host).LoadLogBuffers(true);
                                                       return 0;
                                                   });
    prepare();
    const TCrashPointRun first = RunToCrashPoint(folder.Path(), 0, [&] { return save(false); });
    files.reset();
    if (!first.available)
        GTEST_SKIP() << "no tracing on this machine";
    ASSERT_EQ(0, first.exitCode);
    ASSERT_LT(opening.calls, first.calls);
    for (const int error : {ENOSPC, EIO})
    {
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE(Described(run, error));
            ASSERT_GE(run.exitCode, 0);
            ASSERT_LE(run.exitCode, 3);
            const bool firstSaved = (run.exitCode & 1) == 0;
            const bool laterSaved = (run.exitCode & 2) == 0;
            if (run.calls <= opening.calls)
            {
                EXPECT_EQ(3, run.exitCode);
            }
            else if (run.calls <= first.calls)
            {
                EXPECT_TRUE(laterSaved) << "the later save failed too";
                if (IsSync(run.failedCall))
                {
                    EXPECT_FALSE(firstSaved) << "a save whose sync failed is not on the disk";
                }
            }
            else
            {
                EXPECT_TRUE(firstSaved);
                if (IsSync(run.failedCall))
                {
                    EXPECT_FALSE(laterSaved) << "a save whose sync failed is not on the disk";
                }
            }
            const std::vector<std::uint32_t> read = Reopen();
            EXPECT_TRUE(read == after[1] || (!laterSaved && read == after[0]) ||
                        (run.calls <= opening.calls && read == before))
                << ::testing::PrintToString(read);
            EXPECT_TRUE(reader.told.empty()) << reader.told.front();
            EXPECT_EQ(currentNames, folder.Names());
            files.reset();
        };
        const std::size_t count = ForEveryFailurePoint(
            folder.Path(), error, prepare, [&] { return save(true); }, check);
        files.reset();
        if (count == 0)
            GTEST_SKIP() << "no tracing on this machine";
        EXPECT_GT(count, first.calls);
    }
}

// The old files are read once: whatever stopped their conversion, the next opening ends with
// their records in the current files and the old ones retired, so that an erase sticks.
TEST_F(EventLogFilesCrash, TheConversionOfTheOldFilesEndsAtTheNextOpening)
{
    const auto prepare = [&]
    {
        for (const std::string& name : folder.Names())
            std::filesystem::remove(folder / name);
        TLogHost host;
        TEventLogFiles old(host, folder.Path());
        for (std::uint32_t n = 10; n <= 14; ++n)
            AddLogEntry(*host.db, n);
        old.OpenLogBuffers(false);
        ASSERT_TRUE(old.SaveLogBuffers(false));
    };
    const auto convert = [&]
    {
        TLogHost host;
        Open(host).LoadLogBuffers(true);
        return 0;
    };
    prepare();
    ASSERT_EQ(0, convert());
    files.reset();
    // The newest that fit the small files.
    const std::vector<std::uint32_t> converted = Reopen();
    files.reset();
    ASSERT_EQ(Range(11, 14), converted);
    const std::vector<std::string> names = {"logBuffer1.bin.converted", "logBuffer1_new.bin",
                                            "logBuffer2.bin.converted", "logBuffer2_new.bin"};
    const auto check = [&](std::size_t n)
    {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        // The opening that ends the conversion shows what it read of the old files.
        const std::vector<std::uint32_t> read = Reopen();
        EXPECT_TRUE(read == converted || read == Range(10, 14)) << ::testing::PrintToString(read);
        EXPECT_TRUE(reader.told.empty()) << reader.told.front();
        EXPECT_EQ(names, folder.Names());
        EXPECT_EQ(converted, Reopen());
        ASSERT_TRUE(files->EraseLogBuffers());
        EXPECT_TRUE(Reopen().empty());
        files.reset();
    };
    const std::size_t count = ForEveryCrashPoint(folder.Path(), prepare, convert, check);
    if (count == 0)
        GTEST_SKIP() << "no tracing on this machine";
    EXPECT_GT(count, 4u);
}
} // namespace
