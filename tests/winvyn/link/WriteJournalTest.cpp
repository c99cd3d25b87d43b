/*
 * Checks what recovery does with a write journal found in a folder. Each test lets Begin put a
 * real journal on disk, spoils the journal, holds a file or names a bad target, calls Recover on
 * the path and compares the target files byte for byte. Recover's result follows the journal's
 * fate: true when the journal is gone afterwards, applied or dropped, and false when it stays for
 * another try.
 */
#include "tests/winvyn/link/FileTestSupport.h"

#include "winvyn/link/WriteJournal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

using namespace FileTest;

namespace
{
// A journal in place is made whole in its files, whatever stopped its unit; anything else in
// its place is no unit of ours and writes nothing. A file held by another keeps the journal.
TEST(WriteJournal, RecoverMakesAWholeJournalAndNothingElse)
{
    const std::vector<unsigned char> before(16, 0xFF);
    const std::vector<unsigned char> bytesA = {1, 2, 3};
    const std::vector<unsigned char> bytesB = {9, 8};
    std::vector<unsigned char> afterA = before;
    // Three bytes at offset 5 take the place of bytes 5 to 7 of the sixteen; the 0xFF around them
    // would show a write that strays.
    std::copy(bytesA.begin(), bytesA.end(), afterA.begin() + 5);
    std::vector<unsigned char> afterB = before;
    std::copy(bytesB.begin(), bytesB.end(), afterB.begin());
    const struct
    {
        const char* name;
        // Changes the journal's bytes between Begin and Recover.
        std::function<void(std::vector<unsigned char>&)> damage;
        bool hold;
        bool made;
        bool kept;
    } cases[] = {
        {"whole", [](auto&) {}, false, true, false},
        {"a byte of the writes changed", [](auto& journal) { journal[27] ^= 0x01; }, false, false, false},
        {"cut short", [](auto& journal) { journal.resize(journal.size() - 1); }, false, false, false},
        {"a byte appended", [](auto& journal) { journal.push_back(0); }, false, false, false},
        {"a file held by another", [](auto&) {}, true, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTempFolder folder;
        WriteBytes(folder / "a", before);
        WriteBytes(folder / "b", before);
        const std::string path = folder / "unit.journal";
        TWriteJournal journal(path);
        // Begin leaves the targets alone: the damaged cases still expect 0xFF throughout in both
        // files.
        ASSERT_TRUE(journal.Begin({{"a", 5, bytesA}, {"b", 0, bytesB}}));
        std::vector<unsigned char> bytes = ReadBytes(path);
        c.damage(bytes);
        WriteBytes(path, bytes);
        // flock belongs to the open file, not to the process, so this second open can stand in for
        // another holder. Only b is locked, yet a must stay unchanged as well.
        const int held = c.hold ? ::open((folder / "b").c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (held >= 0)
        {
            ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
        }

        EXPECT_EQ(!c.kept, TWriteJournal::Recover(path));
        EXPECT_EQ(c.made ? afterA : before, ReadBytes(folder / "a"));
        EXPECT_EQ(c.made ? afterB : before, ReadBytes(folder / "b"));
        const std::vector<std::string> names =
            c.kept ? std::vector<std::string>{"a", "b", "unit.journal"} : std::vector<std::string>{"a", "b"};
        // The full list of names also catches a stray file left beside the targets.
        EXPECT_EQ(names, folder.Names());
        // Closing the descriptor gives up the lock, and the same journal must then be applied in
        // full.
        if (held >= 0)
        {
            ::close(held);
            EXPECT_TRUE(TWriteJournal::Recover(path));
            EXPECT_EQ(afterA, ReadBytes(folder / "a"));
            EXPECT_EQ(afterB, ReadBytes(folder / "b"));
        }
    }
}

// Only files of the journal's own folder, and only within them.
TEST(WriteJournal, RecoverWritesNothingOutsideTheFilesOfItsFolder)
{
    TTempFolder outer;
    const std::string inner = outer / "inner";
    ASSERT_TRUE(std::filesystem::create_directory(inner));
    const std::vector<unsigned char> before(8, 0xFF);
    WriteBytes(outer / "x", before);
    WriteBytes(inner + "/a", before);
    const std::vector<unsigned char> bytes = {7, 7};
    // Each write fails in its own way: "../x" leaves the folder, two bytes at offset 7 would end
    // at 9 in a file of 8, and "missing" names no file.
    for (const TWriteJournal::T_Write& write :
         std::vector<TWriteJournal::T_Write>{{"../x", 0, bytes}, {"a", 7, bytes}, {"missing", 0, bytes}})
    {
        SCOPED_TRACE(write.name);
        const std::string path = inner + "/unit.journal";
        ASSERT_TRUE(TWriteJournal(path).Begin({write}));
        // A refused write does not keep the journal for another try.
        EXPECT_TRUE(TWriteJournal::Recover(path));
        EXPECT_EQ(before, ReadBytes(outer / "x"));
        EXPECT_EQ(before, ReadBytes(inner + "/a"));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(inner + "/missing"));
    }
}
} // namespace
