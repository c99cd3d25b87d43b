#include "tools/panelsim/PanelEventLog.h"
#include "tests/kov/runtime/SyscallRefusal.h"
#include "tests/support/CrashPoints.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
const KovLibrary::T_DateTime when{2026, 3, 14, 9, 26, 5, 0};

T_PanelEvent Event(const std::string& text)
{
    T_PanelEvent event;
    event.event = 41;
    event.actor = 1;
    event.actorNr = 8991;
    event.text = text;
    return event;
}
} // namespace

// A kill can leave the last line of the file cut short: the next start does not glue the next
// event onto it, so neither that event nor the ones after it are lost. A line cut in its text
// still counts with what is left of the text; one cut in its head is dropped, but its number
// was given and is not given again, not even after another start.
TEST(PanelEventLog, ALineCutShortByAKillCostsNoLaterEvent)
{
    TTempFolder folder;
    const std::string path = folder / "panel.events";
    {
        TPanelEventLog log;
        ASSERT_TRUE(log.Open(path, 0));
        log.Add(Event("een"), when);
        log.Add(Event("twee"), when);
    }
    const std::string whole = ReadFile(path);
    struct T_Case
    {
        const char* name;
        std::size_t cut;
        std::uint32_t next;
        std::uint32_t size;
    };
    const std::size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    const T_Case cases[] = {
        {"in the text", whole.size() - 3, 3, 4},
        {"in the head", lastLine + 3, 3, 3},
        {"in the number", lastLine + 1, 3, 3},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteFile(path, whole.substr(0, c.cut));
        {
            TPanelEventLog started;
            ASSERT_TRUE(started.Open(path, 0));
        }
        {
            TPanelEventLog log;
            ASSERT_TRUE(log.Open(path, 0));
            EXPECT_EQ(c.next, log.Add(Event("drie"), when));
            EXPECT_EQ(c.next + 1, log.Add(Event("vier"), when));
        }
        TPanelEventLog reread;
        ASSERT_TRUE(reread.Open(path, 0));
        EXPECT_EQ(c.next + 1, reread.LastNumber());
        EXPECT_EQ(c.size, reread.Size());
    }
}

// An event whose line cannot be written (a full disk) is not logged: it is in no answer, and its
// number goes to the next event, so that a number once answered is never given again, not even
// after a restart.
TEST(PanelEventLog, AnEventItCannotWriteIsNotLoggedAndItsNumberNotGivenTwice)
{
    TTempFolder folder;
    const std::string path = folder / "panel.events";
    std::uint32_t last = 0;
    {
        TPanelEventLog log;
        ASSERT_TRUE(log.Open(path, 0));
        ASSERT_EQ(log.Add(Event("een"), when), 1u);
        std::uint32_t refused = 99;
        if (!WithRefusedSyscalls({SYS_write, SYS_writev, SYS_pwrite64}, ENOSPC,
                                 [&] { refused = log.Add(Event("vol"), when); }))
            GTEST_SKIP() << "no system call filter here";
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(log.LastNumber(), 1u);
        EXPECT_EQ(log.Answer(0, 0).find("vol"), std::string::npos);
        last = log.Add(Event("twee"), when);
        EXPECT_EQ(last, 2u);
        EXPECT_NE(log.Answer(0, 0).find("twee"), std::string::npos);
    }
    TPanelEventLog restarted;
    ASSERT_TRUE(restarted.Open(path, 0));
    EXPECT_EQ(restarted.LastNumber(), last);
    EXPECT_EQ(restarted.Add(Event("drie"), when), last + 1);
    EXPECT_NE(restarted.Answer(0, 0).find("twee"), std::string::npos);
}

namespace
{
// Runs work with files limited to size bytes: a write that would pass it writes up to it, and the
// next one fails, as on a disk that fills up in the middle of a line.
void WithFilesLimitedTo(rlim_t size, const std::function<void()>& work)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*const signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = size;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    work();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signal);
}

#ifdef SYS_rename
const std::initializer_list<long> renames = {SYS_rename, SYS_renameat, SYS_renameat2};
#else
const std::initializer_list<long> renames = {SYS_renameat, SYS_renameat2};
#endif
} // namespace

// A line written in part (a disk that fills up in the middle of it) is cut off again, even as the
// file's first; when the cut itself fails, the file is written anew before the next event, and
// an event is refused while that fails too. Every event answered as logged is there after a
// restart, under the number it was given.
TEST(PanelEventLog, ALineWrittenInPartIsCutOffBeforeTheNextEvent)
{
    struct T_Case
    {
        const char* name;
        // What fails after the line is written in part: the cut, then the new file.
        bool cutFails;
        bool rewriteFails;
    };
    const T_Case cases[] = {
        {"the cut done", false, false},
        {"the cut failed", true, false},
        {"the cut and the new file failed", true, true},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTempFolder folder;
        const std::string path = folder / "panel.events";
        std::vector<std::pair<std::uint32_t, std::string>> answered;
        {
            TPanelEventLog log;
            ASSERT_TRUE(log.Open(path, 0));
            std::uint32_t cut = 99;
            bool filtered = true;
            const auto add = [&] { cut = log.Add(Event("afgebroken"), when); };
            WithFilesLimitedTo(10,
                               [&]
                               {
                                   if (c.cutFails)
                                       filtered = WithRefusedSyscalls({SYS_ftruncate}, EIO, add);
                                   else
                                       add();
                               });
            if (!filtered)
                GTEST_SKIP() << "no system call filter here";
            EXPECT_EQ(cut, 0u);
            if (c.rewriteFails)
            {
                std::uint32_t refused = 99;
                ASSERT_TRUE(
                    WithRefusedSyscalls(renames, EIO, [&] { refused = log.Add(Event("geweigerd"), when); }));
                EXPECT_EQ(refused, 0u) << "a line that would run on from the cut one";
            }
            for (const char* text : {"een", "twee"})
            {
                const std::uint32_t number = log.Add(Event(text), when);
                EXPECT_NE(number, 0u);
                answered.emplace_back(number, text);
            }
        }
        TPanelEventLog restarted;
        ASSERT_TRUE(restarted.Open(path, 0));
        EXPECT_EQ(restarted.Size(), answered.size());
        for (const auto& [number, text] : answered)
        {
            const std::string answer = restarted.Answer(number, 1);
            EXPECT_NE(answer.find("id=\"" + std::to_string(number) + "\""), std::string::npos) << answer;
            EXPECT_NE(answer.find(text), std::string::npos) << answer;
        }
        EXPECT_GT(restarted.Add(Event("drie"), when), answered.back().first);
    }
}

// With each call that changes the log's file failing in turn (a full disk, a failing one), every
// event answered as logged comes back after a restart under its number, and no number is given
// twice.
TEST(PanelEventLog, EveryEventAnsweredAsLoggedOutlivesAFailedCall)
{
    TTempFolder folder;
    TTempFolder record;
    const std::string path = folder / "panel.events";
    const std::string answeredPath = record / "answered";
    const auto prepare = [&]
    {
        std::filesystem::remove(path);
        std::filesystem::remove(answeredPath);
        TPanelEventLog log;
        ASSERT_TRUE(log.Open(path, 0));
        log.Add(Event("voor"), when);
    };
    // Each event answered as logged: its number and text, a line each.
    const auto scenario = [&]
    {
        TPanelEventLog log;
        if (!log.Open(path, 0))
            return 0;
        std::ofstream answered(answeredPath);
        for (int i = 0; i < 4; ++i)
        {
            const std::string text = "gebeurtenis " + std::to_string(i);
            if (const std::uint32_t number = log.Add(Event(text), when))
                answered << number << ' ' << text << '\n' << std::flush;
        }
        return 0;
    };
    for (const int error : {ENOSPC, EIO})
    {
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE(Described(run, error));
            ASSERT_EQ(run.exitCode, 0);
            std::vector<std::pair<std::uint32_t, std::string>> answered{{1, "voor"}};
            std::ifstream in(answeredPath);
            for (std::uint32_t number = 0; in >> number;)
            {
                std::string text;
                std::getline(in >> std::ws, text);
                EXPECT_GT(number, answered.back().first) << "a number given twice";
                answered.emplace_back(number, text);
            }
            TPanelEventLog restarted;
            ASSERT_TRUE(restarted.Open(path, 0));
            for (const auto& [number, text] : answered)
            {
                const std::string answer = restarted.Answer(number, 1);
                EXPECT_NE(answer.find("id=\"" + std::to_string(number) + "\""), std::string::npos)
                    << number << " " << text;
                EXPECT_NE(answer.find(text), std::string::npos) << answer;
            }
            EXPECT_GT(restarted.Add(Event("na"), when), answered.back().first);
        };
        const std::size_t points = ForEveryFailurePoint(folder.Path(), error, prepare, scenario, check);
        if (points == 0)
            GTEST_SKIP() << "no tracing on this machine";
    }
}
