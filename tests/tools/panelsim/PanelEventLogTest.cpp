#include "tools/panelsim/PanelEventLog.h"
#include "tests/kov/runtime/SyscallRefusal.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <string>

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
