#include "ProgramTestSupport.h"

#include "winvyn/shell/SingleInstance.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{
constexpr const char* testName = "WinVyn test instance";

struct T_Heard
{
    std::mutex lock;
    std::condition_variable changed;
    int activations{0};
    std::vector<std::uint32_t> commands;

    bool WaitFor(int wantedActivations, std::size_t wantedCommands)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(
            guard, std::chrono::seconds(10),
            [&] { return activations >= wantedActivations && commands.size() >= wantedCommands; });
    }
};

// Runs a second start in a process of its own (this same program file): 0 when it found
// the first copy, told it and would have ended; 1 when it thought itself the first.
int SecondStart(const std::string& folder, std::uint32_t command)
{
    const pid_t child = fork();
    if (child == 0)
    {
        TSingleInstance second(testName, folder);
        if (second.CheckSingleInstance({}))
            _exit(1);
        if (command && !second.SendRemoteCommand(command))
            _exit(2);
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, ASecondStartRaisesTheFirstAndEnds)
{
    TTempFolder folder;
    T_Heard heard;
    TSingleInstance first(testName, folder.path);
    ASSERT_TRUE(first.CheckSingleInstance({
        [&]
        {
            std::lock_guard guard(heard.lock);
            ++heard.activations;
            heard.changed.notify_all();
        },
        [&](std::uint32_t command)
        {
            std::lock_guard guard(heard.lock);
            heard.commands.push_back(command);
            heard.changed.notify_all();
        },
    }));
    EXPECT_EQ(SecondStart(folder.path, 0), 0);
    EXPECT_TRUE(heard.WaitFor(1, 0));
    EXPECT_EQ(SecondStart(folder.path, 4711), 0);
    EXPECT_TRUE(heard.WaitFor(2, 1));
    EXPECT_EQ(heard.commands, std::vector<std::uint32_t>{4711});
    // The socket and lock are the user's only.
    struct stat info
    {
    };
    ASSERT_EQ(stat(first.SocketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST(SingleInstance, TheFirstStartAfterTheLastEndedIsFirstAgain)
{
    TTempFolder folder;
    {
        TSingleInstance first(testName, folder.path);
        ASSERT_TRUE(first.CheckSingleInstance({}));
    }
    EXPECT_EQ(SecondStart(folder.path, 0), 1);
}

TEST(SingleInstance, OnlyThisProgramOfThisUserIsHeard)
{
    struct
    {
        std::uint32_t peerUid;
        const char* peerExe;
        bool admitted;
    } cases[] = {{1000, "/opt/winvyn/WinVyn", true},
                 {1001, "/opt/winvyn/WinVyn", false},
                 {1000, "/usr/bin/python3", false},
                 {1000, "", false}};
    for (const auto& c : cases)
        EXPECT_EQ(TSingleInstance::PeerAdmitted(c.peerUid, c.peerExe, 1000, "/opt/winvyn/WinVyn"), c.admitted)
            << c.peerUid << " " << c.peerExe;
}

TEST(SingleInstance, TheMainWindowComesBackFromMinimised)
{
    TTempFolder folder;
    TScriptedPrompter prompter;
    prompter.passwords = {firstPassword, firstPassword};
    T_MainOptions options;
    options.settings.dataFolder = folder.path;
    options.prompter = &prompter;
    options.passwordIterations = testIterations;
    options.startTimer = false;
    TMainFM main(options);
    main.showMinimized();
    const Platform::UINT activate = Platform::RegisterWindowMessage("WinVyn, Kovmark");
    Platform::PostMessage(main.Handle(), activate, 0, 0);
    EXPECT_TRUE(RunEventsUntil([&] { return !main.isMinimized(); }));
}
} // namespace
