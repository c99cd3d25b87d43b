/*
 * Tests that one copy of the program runs per user and data folder, and that a later start hands
 * its request to the first and ends. The later start is a forked child that reports its outcome as
 * an exit code, while the first copy, or an imitation of one, stays in the test process. Both
 * sides find each other through the same name and temporary folder. Callbacks record what the
 * first copy hears in a locked record that the test waits on. The last two tests need no second
 * process: one checks the rule for admitting a peer, the other the main window's reaction to the
 * activation message.
 */
#include "ProgramTestSupport.h"

#include "winvyn/shell/SingleInstance.h"

#include "tests/support/Patience.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{
constexpr const char* testName = "WinVyn test instance";

// The test blocks while it waits, so the callbacks that fill this must come from another thread.
// They change the counts under the lock and then notify.
struct T_Heard
{
    std::mutex lock;
    std::condition_variable changed;
    int activations{0};
    std::vector<std::uint32_t> commands;

    // Both counts must be reached. The condition is tested before waiting, so a message that
    // arrived earlier is not missed; false means ten seconds went by without them.
    bool WaitFor(int wantedActivations, std::size_t wantedCommands)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(
            guard, std::chrono::seconds(10),
            [&] { return activations >= wantedActivations && commands.size() >= wantedCommands; });
    }
};

// Runs a second start in a process of its own (this same program file): 0 when it found
// the first copy and told it; 3 when it found it but was not answered in the answer time;
// 1 when it thought itself the first; -2 when it had not ended after patience.
int SecondStart(const std::string& folder, std::uint32_t command,
                std::chrono::milliseconds answerTime = TSingleInstance::defaultAnswerTime)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // The child leaves through _exit on every path, so that neither the destructors of the
        // copied test nor the exit handlers of the test program run a second time.
        TSingleInstance second(testName, folder);
        second.SetAnswerTime(answerTime);
        if (second.CheckSingleInstance({}))
            _exit(1);
        // Command 0 means that there is none to send, only the activation. Exit code 2 marks a
        // command that could not be sent.
        if (command && !second.SendRemoteCommand(command))
            _exit(2);
        _exit(second.Answered() ? 0 : 3);
    }
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + TestSupport::patience;
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > end)
        {
            kill(child, SIGKILL);
            // The killed child is still waited for, so that it does not stay behind as a zombie.
            waitpid(child, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    // The counts add up over both starts: the first brings an activation only, the second an
    // activation and the command, which makes 2 and 1.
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
    // The mask keeps the rights of group and others: 0600 gives 0, while 0644 would give 044 and
    // fail.
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

// A first copy that holds the lock but does not answer (hung, or at its descriptor limit):
// the second start gives up after its answer time and ends as it would have anyway.
TEST(SingleInstance, ASecondStartDoesNotWaitForAFirstThatDoesNotAnswer)
{
    struct T_Case
    {
        const char* name;
        // Connections queued up before the second start, so that its own finds no room.
        bool backlogFull;
    };
    const T_Case cases[] = {{"listens and never accepts", false}, {"its backlog is full", true}};
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTempFolder folder;
        // Used only for its paths. The test takes the lock and binds the socket by hand, to play a
        // first copy that never answers.
        const TSingleInstance paths(testName, folder.path);
        const int lock = open(paths.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // flock belongs to the open file, not to the process, so a separate open of the same path
        // is refused even in the forked child. The descriptor must stay open until that child has
        // ended.
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", paths.SocketPath().c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 0), 0);
        std::vector<int> queued;
        while (c.backlogFull)
        {
            // Non-blocking, so that connect fails once the queue is full; a blocking one would
            // hang the test there. The descriptor is stored before connect is tried, so the one
            // that fails is closed with the others.
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            queued.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                break;
        }
        const auto start = std::chrono::steady_clock::now();
        // The answer time is cut to 200 milliseconds, and the limit of two seconds leaves the rest
        // for starting and ending the process.
        EXPECT_EQ(SecondStart(folder.path, 0, std::chrono::milliseconds(200)), 3);
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(2 * TestSupport::sanitizerSlowdown));
        for (int fd : queued)
            close(fd);
        close(listener);
        close(lock);
    }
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

// User and program path must both match; an empty path is refused even for the right user.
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
    // Registering the same text gives the same message number, so it must match the window's own
    // text exactly. The message is only posted, and the window handles it once events run.
    const Platform::UINT activate = Platform::RegisterWindowMessage("WinVyn, Kovmark");
    Platform::PostMessage(main.Handle(), activate, 0, 0);
    EXPECT_TRUE(RunEventsUntil([&] { return !main.isMinimized(); }));
}
} // namespace
