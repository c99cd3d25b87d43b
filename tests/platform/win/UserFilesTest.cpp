// The one way files of settings (the registry, the scheme handler entries) are rewritten: the old
// text stays unless the new one reached the disk whole, and what a killed writer left goes.

#include "platform/win/UserFiles.h"

#include "tests/kov/runtime/SyscallRefusal.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t FilesIn(const std::string& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// The number of a process that has ended.
pid_t GonePid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}
} // namespace

TEST(UserFiles, AFailedStepKeepsTheOldTextAndLeavesNoTemporary)
{
    struct T_Row
    {
        const char* name;
        std::vector<T_Refusal> refusals;
    };
    const T_Row rows[] = {
        {"a full disk at the write", {{SYS_write, ENOSPC}}},
        {"the sync of the new text", {{SYS_fsync, EIO}}},
        {"the rename", {{SYS_rename, EIO}, {SYS_renameat, EIO}, {SYS_renameat2, EIO}}},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TTempFolder folder;
        const std::string path = folder.Path() + "/registry";
        ASSERT_TRUE(Platform::ReplaceFileText(path, "[old]\n"));
        bool replaced = true;
        ASSERT_TRUE(
            WithRefusals(row.refusals, [&] { replaced = Platform::ReplaceFileText(path, "[new]\n"); }));
        EXPECT_FALSE(replaced);
        EXPECT_EQ(Contents(path), "[old]\n");
        EXPECT_EQ(FilesIn(folder.Path()), 1u);
        EXPECT_TRUE(Platform::ReplaceFileText(path, "[new]\n"));
        EXPECT_EQ(Contents(path), "[new]\n");
    }
}

TEST(UserFiles, TheTemporaryOfAWriterThatIsGoneIsRemovedAndNoOtherFile)
{
    TTempFolder folder;
    const std::string path = folder.Path() + "/wvyn.desktop";
    const std::string gone = path + ".new." + std::to_string(GonePid());
    // The first process is never gone; the others are not the writer's names.
    const std::vector<std::string> kept = {path + ".new.1", path + ".new.x1", folder.Path() + "/other.new.7"};
    std::ofstream(gone) << "[half";
    for (const std::string& name : kept)
        std::ofstream(name) << "kept";
    ASSERT_TRUE(Platform::ReplaceFileText(path, "[Desktop Entry]\n"));
    EXPECT_FALSE(std::filesystem::exists(gone));
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    EXPECT_EQ(Contents(path), "[Desktop Entry]\n");
}
