/*
 * Replaces a file through a temporary neighbour and checks what a reader finds at each stage: the
 * old text until the commit renames the new file into place, the new text afterwards. Each test
 * works in a fresh folder holding one file, so counting or naming the folder's entries shows
 * whether a temporary was left. Later tests kill a writer, or make its file calls fail one by one,
 * and look at the folder again. The remaining ones cover permissions, the clearing of leftovers
 * and missing folders.
 */
#include "kov/runtime/FileReplacement.h"

#include "tests/support/CrashPoints.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
class FileReplacement : public ::testing::Test
{
protected:
    FileReplacement()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kov-replace-XXXXXX").string();
        // mkdtemp writes the generated name into the buffer it is given, so pattern itself holds
        // the folder's path afterwards.
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        path = folder + "/file.txt";
        // The unnamed stream closes at the end of the statement, so the text is on file before a
        // test begins.
        std::ofstream(path) << "old";
    }
    ~FileReplacement() override { std::filesystem::remove_all(folder); }

    std::string Text() const
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // One entry means just the target; two mean a temporary is beside it.
    std::size_t Files() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string folder;
    std::string path;
};

// Stands in for rename and reports failure without touching either file.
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
        // A failed commit ends the replacement: later writes are refused, and the temporary is
        // gone once the object is.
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

// Closed, a new file holds no descriptor while it waits for its rename, and still goes
// when it is never committed.
TEST_F(FileReplacement, AClosedNewFileWaitsForItsCommitWithoutADescriptor)
{
    {
        TFileReplacement file(path);
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Close());
        // Closing gives up the descriptor and further writes, but the temporary stays, so the
        // count is still 2.
        EXPECT_EQ(-1, file.Handle());
        EXPECT_FALSE(file.Write("more", 4));
        EXPECT_EQ(2u, Files());
    }
    EXPECT_EQ("old", Text());
    EXPECT_EQ(1u, Files());

    TFileReplacement file(path);
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ("old", Text());
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ("new", Text());
    EXPECT_EQ(1u, Files());
    // The first commit used up the temporary, so there is nothing left to rename.
    EXPECT_FALSE(file.Commit()) << "once";
}

TEST_F(FileReplacement, TheNewFileIsPrivateWhateverTheUmask)
{
    // Mask 0 removes no permission bits, while 0277 takes even the owner's write bit: a file
    // created with 0600 would come out as 0400. Expecting 0600 under all three means the mode
    // cannot rest on creation alone.
    for (const mode_t mask : {0000, 0022, 0277})
    {
        SCOPED_TRACE(mask);
        const TScopedUmask umask(mask);
        TFileReplacement file(path);
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(FileMode(path), 0600);
    }
}

TEST_F(FileReplacement, FoldersAreMadePrivateWhateverTheUmaskAndOnlyThoseMade)
{
    // With no mask, the 0755 below is applied in full, and the 0700 of the new folders has to come
    // from MakeFolders.
    const TScopedUmask umask(0);
    const std::string shared = folder + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    EXPECT_TRUE(TFileReplacement::MakeFolders(shared + "/a/b"));
    EXPECT_EQ(FileMode(shared), 0755);
    EXPECT_EQ(FileMode(shared + "/a"), 0700);
    EXPECT_EQ(FileMode(shared + "/a/b"), 0700);
    // Folders that already exist count as success; a plain file at the end of the path or in the
    // middle of it does not.
    EXPECT_TRUE(TFileReplacement::MakeFolders(shared + "/a/b"));
    EXPECT_FALSE(TFileReplacement::MakeFolders(path));
    EXPECT_FALSE(TFileReplacement::MakeFolders(path + "/below"));
}

// A writer killed in the middle of its file leaves it; the next replacement of the same file
// removes it, and what others left only when their process is gone.
TEST_F(FileReplacement, WhatAKilledWriterLeftIsRemovedByTheNextReplacement)
{
    // The file of a replacement that runs in this process stays.
    TFileReplacement running(path);
    ASSERT_TRUE(running.Write("running", 7));
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        // SIGKILL cannot be caught, so no destructor runs and the half-written temporary stays.
        // The child must not return from this block either: it would go on with the test and
        // destroy its own copy of running.
        TFileReplacement file(path);
        if (!file.Write("half of it", 10))
            ::_exit(1);
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its process id would still exist and the writer
    // would not count as gone.
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::set<std::string> before = Names();
    // The target, the temporary of running and that of the killed writer; the child's own
    // replacement left the parent's file alone.
    ASSERT_EQ(before.size(), 3u);
    // Temporaries are named after the target, the writer's process id and a random ending, so the
    // killed one is found by its prefix.
    const std::string mark = "file.txt.tmp-" + std::to_string(writer) + "-";
    const auto killed = std::find_if(before.begin(), before.end(),
                                     [&](const std::string& name) { return name.rfind(mark, 0) == 0; });
    ASSERT_NE(killed, before.end());

    const std::string ended = std::to_string(EndedProcessId());
    const std::string parent = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    struct T_Left
    {
        const char* kind;
        std::string name;
        bool removed;
    };
    // A name qualifies with the exact target name, a process id and six letters or digits: five,
    // seven or an underscore do not match, nor does an id that is empty, 0 or led by a letter. The
    // process must also have ended, or be this one with no replacement using the file. Links,
    // folders and other users' files stay.
    const std::vector<T_Left> left{
        {"file", "file.txt.tmp-" + ended + "-Ab12Cd", true},
        {"file", "file.txt.tmp-" + self + "-Zz99Zz", true},
        {"file", "file.txt.tmp-" + parent + "-Ab12Cd", false},
        {"file", "file.txt.tmp-" + ended + "-Ab12C", false},
        {"file", "file.txt.tmp-" + ended + "-Ab1_Cd", false},
        {"file", "file.txt.tmp-" + ended + "-Ab12Cde", false},
        {"file", "file.txt.tmp--Ab12Cd", false},
        {"file", "file.txt.tmp-0-Ab12Cd", false},
        {"file", "file.txt.tmp-x" + ended + "-Ab12Cd", false},
        {"file", "file.txt.Ab12Cd", false},
        {"file", "file.txt.bak", false},
        {"file", "other.txt.tmp-" + ended + "-Ab12Cd", false},
        {"file", "xfile.txt.tmp-" + ended + "-Ab12Cd", false},
        {"link", "file.txt.tmp-" + ended + "-Sy12Mb", false},
        {"folder", "file.txt.tmp-" + ended + "-Fo12Ld", false},
        {"other user's", "file.txt.tmp-" + ended + "-Ot12Hr", false},
    };
    for (const T_Left& entry : left)
    {
        const std::string at = folder + "/" + entry.name;
        if (std::string(entry.kind) == "link")
            ASSERT_EQ(::symlink("file.txt", at.c_str()), 0);
        else if (std::string(entry.kind) == "folder")
            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
        else
            std::ofstream(at) << "left";
        // Changing the owner takes root. Elsewhere the entry is removed again before the names are
        // recorded, so it plays no part in the comparison.
        if (std::string(entry.kind) == "other user's" &&
            (::geteuid() != 0 || ::chown(at.c_str(), 65534, 65534) != 0))
            std::filesystem::remove(at);
    }
    // Taken after the setup, so it lists what is really on disk.
    const std::set<std::string> kept = Names();

    TFileReplacement next(path);
    ASSERT_TRUE(next.Write("next", 4));
    ASSERT_TRUE(next.Commit());
    // Gone: the killed writer's and the others of processes that ended; everything else stays,
    // the running replacement's own file with it.
    std::set<std::string> expected = kept;
    expected.erase(*killed);
    for (const T_Left& entry : left)
    {
        if (entry.removed)
        {
            // A count of 1 proves the leftover existed before the replacement, so its absence is a
            // real removal.
            EXPECT_EQ(expected.erase(entry.name), 1u) << entry.name;
        }
    }
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Text(), "next");
    // The replacement begun first commits last, so its text wins over the one already in place.
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(Text(), "running");
    EXPECT_EQ(TFileReplacement::RemoveStaleTemporaries(path), 0u);
}

// Killed before any call of a replacement that changes the folder, the file reads whole with the
// old or the new text, and the next replacement leaves nothing of the killed one behind.
TEST_F(FileReplacement, AKillAtEveryFileChangeLeavesTheOldOrTheNewFileWhole)
{
    // Long enough to split into two writes of 10000 bytes; a partly written file would match
    // neither allowed text.
    const std::string newText(20000, 'n');
    bool sawNew = false;
    const std::size_t points = ForEveryCrashPoint(
        folder, [&] { WriteFile(path, "old"); },
        [&]
        {
            TFileReplacement file(path);
            // Two writes, so that a kill can fall between them.
            return file.Write(newText.data(), 10000) && file.Write(newText.data() + 10000, 10000) &&
                           file.Commit()
                       ? 0
                       : 1;
        },
        [&](std::size_t n)
        {
            const std::string text = Text();
            EXPECT_TRUE(text == "old" || text == newText) << "killed at call " << n;
            // At least one kill has to fall after the rename, or the run would have tested the old
            // file alone.
            sawNew = sawNew || text == newText;
            TFileReplacement next(path);
            // Runs after each kill, so the leftover must be cleared by an ordinary replacement. A
            // failing assertion leaves this lambda, not the whole test.
            ASSERT_TRUE(next.Write("x", 1) && next.Commit());
            EXPECT_EQ(Names(), std::set<std::string>{"file.txt"}) << "killed at call " << n;
        });
    if (points == 0)
        GTEST_SKIP() << "no tracing here";
    // Create, two writes, sync, rename, folder sync at the least.
    EXPECT_GE(points, 6u);
    EXPECT_TRUE(sawNew);
}

// Each of those calls failing in turn, on a full disk and on a failing one: the replacement
// says so, the folder's sync after the rename included; the old file stays unless the new one
// is in place, and nothing is left beside it.
TEST_F(FileReplacement, EveryFailedFileChangeIsReported)
{
    const std::string newText(20000, 'n');
    for (const int error : {ENOSPC, EIO})
    {
        std::size_t folderSyncs = 0;
        const std::size_t points = ForEveryFailurePoint(
            folder, error, [&] { WriteFile(path, "old"); },
            [&]
            {
                TFileReplacement file(path);
                // The exit code carries the result out of the run: 1 says that a write or the
                // commit reported the failure.
                return file.Write(newText.data(), newText.size()) && file.Commit() ? 0 : 1;
            },
            [&](const TCrashPointRun& run)
            {
                SCOPED_TRACE(Described(run, error));
                EXPECT_EQ(1, run.exitCode);
                const std::string text = Text();
                // The new text may be in place despite the error just when the failing call was a
                // sync, as with the folder's sync after the rename.
                EXPECT_TRUE(text == "old" || (text == newText && IsSync(run.failedCall)));
                // The canonical form resolves links in the temporary folder's path before the
                // comparison.
                folderSyncs += run.failedPath == std::filesystem::canonical(folder).string() ? 1 : 0;
                EXPECT_EQ(Names(), std::set<std::string>{"file.txt"});
            });
        if (points == 0)
            GTEST_SKIP() << "no tracing here";
        // Counted afresh for each error: one replacement syncs its folder exactly once.
        EXPECT_EQ(1u, folderSyncs);
    }
}

TEST_F(FileReplacement, MissingFolderIsReportedNotCreated)
{
    TFileReplacement file(folder + "/missing/file.txt");
    // The constructor does not throw for a missing folder; the object stays closed, and writing
    // and committing both return false.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
    // The folder is what precedes the last slash, except that a file in the root gives the slash
    // itself and a bare name gives the current folder.
    EXPECT_EQ("/", TFileReplacement::FolderOf("/file"));
    EXPECT_EQ(".", TFileReplacement::FolderOf("file"));
    EXPECT_EQ("a/b", TFileReplacement::FolderOf("a/b/file"));
}
} // namespace
