#pragma once
// Crash points: a scenario run in a child process that is killed just before its Nth system call
// that changes a file, for every N the scenario makes. What a store leaves at each of those
// points is what a crash or a power cut between two calls leaves, so checking the store after
// every one proves its recovery rather than samples it. Failure points: the Nth call fails with
// an error instead (a full disk, a failing one) and the scenario goes on, for every N.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/Patience.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct TCrashPointRun
{
    // The file-changing calls the child made (up to and with the one it was killed at).
    std::size_t calls{0};
    bool killed{false};
    // The scenario's result when it ran to its end; -1 when it died some other way.
    int exitCode{-1};
    // False when the machine allows no tracing: nothing was run.
    bool available{true};
    // Of a failure point: the call that failed and the path it would have changed.
    long failedCall{-1};
    std::string failedPath;
    // The child stopped moving and was killed: a process with threads forked while one of them
    // held a lock leaves it held in the child for good. Not the code's fault; run it again.
    bool hung{false};
};

namespace CrashPoints
{

// The system calls that may change a file. Writes and the like are judged by their descriptor,
// the others by their path, so that pipes, sockets and the console do not count.
enum class T_Operand
{
    Descriptor,  // args[0] is the descriptor
    Path,        // args[0] is the path
    AtPath,      // args[0] is a folder descriptor, args[1] the path
    SecondPath,  // args[1] is the path (rename, link: the name that changes)
    AtSecondPath // args[2] is a folder descriptor, args[3] the path
};

struct T_Call
{
    long number;
    T_Operand operand;
    // Only opens that create or truncate count; the flags' argument.
    int openFlagsArg;
};

inline const std::vector<T_Call>& Calls()
{
    static const std::vector<T_Call> calls = {
        {SYS_write, T_Operand::Descriptor, -1},
        {SYS_pwrite64, T_Operand::Descriptor, -1},
        {SYS_writev, T_Operand::Descriptor, -1},
        {SYS_pwritev, T_Operand::Descriptor, -1},
        {SYS_pwritev2, T_Operand::Descriptor, -1},
        {SYS_ftruncate, T_Operand::Descriptor, -1},
        {SYS_fallocate, T_Operand::Descriptor, -1},
        {SYS_fsync, T_Operand::Descriptor, -1},
        {SYS_fdatasync, T_Operand::Descriptor, -1},
        {SYS_sync_file_range, T_Operand::Descriptor, -1},
        {SYS_fchmod, T_Operand::Descriptor, -1},
        {SYS_truncate, T_Operand::Path, -1},
        {SYS_renameat, T_Operand::AtSecondPath, -1},
        {SYS_renameat2, T_Operand::AtSecondPath, -1},
        {SYS_unlinkat, T_Operand::AtPath, -1},
        {SYS_linkat, T_Operand::AtSecondPath, -1},
        {SYS_symlinkat, T_Operand::AtPath, -1},
        {SYS_mkdirat, T_Operand::AtPath, -1},
        {SYS_openat, T_Operand::AtPath, 2},
        {SYS_fchmodat, T_Operand::AtPath, -1},
#ifdef SYS_rename
        {SYS_rename, T_Operand::SecondPath, -1},
        {SYS_unlink, T_Operand::Path, -1},
        {SYS_link, T_Operand::SecondPath, -1},
        {SYS_symlink, T_Operand::SecondPath, -1},
        {SYS_mkdir, T_Operand::Path, -1},
        {SYS_rmdir, T_Operand::Path, -1},
        {SYS_open, T_Operand::Path, 1},
        {SYS_creat, T_Operand::Path, -1},
        {SYS_chmod, T_Operand::Path, -1},
#endif
    };
    return calls;
}

// In the child: every call above stops at the tracer, an open only when it creates or
// truncates (a stop costs the tracer a wake-up, and most opens only read); the rest run freely.
inline bool InstallFilter()
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the flags are read as an argument's low half");
    const std::vector<T_Call>& calls = Calls();
    // The program: the call's number, a jump per call, allow, trace, then per open a look at
    // its flags.
    const std::size_t allow = 1 + calls.size();
    const std::size_t trace = allow + 1;
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    std::vector<const T_Call*> opens;
    for (const T_Call& call : calls)
    {
        std::size_t target = trace;
        if (call.openFlagsArg >= 0)
        {
            target = trace + 1 + 4 * opens.size();
            opens.push_back(&call);
        }
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call.number),
                                   static_cast<__u8>(target - program.size() - 1), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    for (const T_Call* open : opens)
    {
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(offsetof(seccomp_data, args) +
                                                                                8 * open->openFlagsArg)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT | O_TRUNC, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

inline std::string ReadLink(const std::string& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A NUL-ended string out of the stopped thread's memory, read a byte range at a time so that
// the end of a mapping does not lose it.
inline std::string ReadString(pid_t tid, std::uint64_t address)
{
    std::string text;
    while (text.size() < 4096)
    {
        char chunk[256];
        // Never read across a page edge: the next page may not be mapped.
        const std::uint64_t room = 4096 - (address % 4096);
        const std::size_t want = room < sizeof chunk ? static_cast<std::size_t>(room) : sizeof chunk;
        iovec local{chunk, want};
        iovec remote{reinterpret_cast<void*>(address), want};
        const ssize_t n = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
        {
            if (chunk[i] == '\0')
                return text;
            text += chunk[i];
        }
        address += static_cast<std::uint64_t>(n);
    }
    return text;
}

inline std::string Resolve(pid_t tid, long folderFd, const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    const std::string base =
        static_cast<int>(folderFd) == AT_FDCWD
            ? ReadLink("/proc/" + std::to_string(tid) + "/cwd")
            : ReadLink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(folderFd));
    return base + "/" + path;
}

inline bool Under(const std::string& path, const std::string& folder)
{
    // The folder itself counts: syncing it is what makes its renames last.
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Whether the call the thread is stopped at changes something under the folder; number and
// path, when given, take the call's number and the path it changes.
inline bool Counts(pid_t tid, const std::string& folder, long* number = nullptr,
                   std::string* changed = nullptr)
{
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_SECCOMP)
        return false;
    const auto& args = info.seccomp.args;
    for (const T_Call& call : Calls())
    {
        if (static_cast<long>(info.seccomp.nr) != call.number)
            continue;
        if (call.openFlagsArg >= 0 && (args[call.openFlagsArg] & (O_CREAT | O_TRUNC)) == 0)
            return false;
        std::string path;
        switch (call.operand)
        {
        case T_Operand::Descriptor:
            path =
                ReadLink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(static_cast<int>(args[0])));
            break;
        case T_Operand::Path:
            path = Resolve(tid, AT_FDCWD, ReadString(tid, args[0]));
            break;
        case T_Operand::AtPath:
            path = Resolve(tid, static_cast<long>(args[0]), ReadString(tid, args[1]));
            break;
        case T_Operand::SecondPath:
            path = Resolve(tid, AT_FDCWD, ReadString(tid, args[1]));
            break;
        case T_Operand::AtSecondPath:
            path = Resolve(tid, static_cast<long>(args[2]), ReadString(tid, args[3]));
            break;
        }
        if (number)
            *number = call.number;
        if (changed)
            *changed = path;
        return Under(path, folder);
    }
    return false;
}

// Skips the call the thread is stopped at (at its seccomp stop), which then returns the error.
inline bool FailCall(pid_t tid, int error)
{
#if defined(__x86_64__)
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0)
        return false;
    regs.orig_rax = static_cast<unsigned long long>(-1);
    regs.rax = static_cast<unsigned long long>(-static_cast<long long>(error));
    return ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs) == 0;
#else
    (void)tid;
    (void)error;
    return false;
#endif
}

// What Follow makes of a call the child stopped at: 0 lets it run, an error fails it with that
// error, Kill ends the child just before it.
constexpr int Kill = -1;

struct T_Followed
{
    // False when the child could not be followed (it is killed then).
    bool followed{false};
    bool killed{false};
    // A call that was to fail could not be made to (the child was killed there).
    bool unfailed{false};
    // The child's exit code when it ended on its own, -1 otherwise.
    int exitCode{-1};
};

// Follows a forked child that asked to be traced, stopped itself and installed a filter that
// traces calls (see InstallFilter), to its end, its threads included; each traced call is
// given to decide (the thread stopped at it) until the child is killed.
inline T_Followed Follow(pid_t child, const std::function<int(pid_t tid)>& decide)
{
    T_Followed run;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return run;
    const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE;
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return run;
    }
    run.followed = true;
    ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
    for (;;)
    {
        const pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
        {
            if (tid != child)
                continue;
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            break;
        }
        if (!WIFSTOPPED(status))
            continue;
        const int event = status >> 16;
        int deliver = 0;
        if (event == PTRACE_EVENT_SECCOMP && !run.killed)
        {
            const int verdict = decide(tid);
            if (verdict == Kill || (verdict > 0 && !FailCall(tid, verdict)))
            {
                run.killed = verdict == Kill;
                run.unfailed = verdict != Kill;
                ::kill(child, SIGKILL);
                continue;
            }
        }
        else if (event == 0 && WSTOPSIG(status) != SIGSTOP && WSTOPSIG(status) != SIGTRAP)
            deliver = WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    return run;
}

// Runs the scenario in a forked child; the at-th system call that changes a file under the
// folder kills it (error 0) or fails with the error; at 0 lets it run to its end, counting.
inline TCrashPointRun RunToPoint(const std::string& folder, std::size_t at, int error,
                                 const std::function<int()>& scenario);

} // namespace CrashPoints

// Runs the scenario in a forked child and kills it (SIGKILL, the whole process) just before its
// killAt-th system call that changes a file under the folder; killAt 0 lets it run to its end,
// counting. The child _exits with the scenario's result, so nothing of the parent's exit runs
// in it. Call from a test with no other children of its own running.
inline TCrashPointRun RunToCrashPoint(const std::string& folder, std::size_t killAt,
                                      const std::function<int()>& scenario)
{
    return CrashPoints::RunToPoint(folder, killAt, 0, scenario);
}

inline TCrashPointRun CrashPoints::RunToPoint(const std::string& folder, std::size_t at, int error,
                                              const std::function<int()>& scenario)
{
    TCrashPointRun run;
    // Under valgrind the child's system calls are valgrind's and its exit reports what the
    // parent's libraries hold: nothing a crash point could show.
    if (const char* preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vgpreload"))
    {
        run.available = false;
        return run;
    }
    // The folder as the kernel names it, so that descriptors' links compare.
    char real[4096];
    const std::string root = ::realpath(folder.c_str(), real) ? std::string(real) : folder;
    const pid_t child = ::fork();
    if (child < 0)
    {
        run.available = false;
        return run;
    }
    if (child == 0)
    {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(120);
        ::raise(SIGSTOP);
        if (!CrashPoints::InstallFilter())
            ::_exit(121);
        int result = 122;
        try
        {
            result = scenario();
        }
        catch (...)
        {
        }
        ::_exit(result);
    }
    // A child that makes no progress within the patience is killed from beside the tracer.
    std::mutex watching;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog(
        [&]
        {
            std::unique_lock lock(watching);
            if (!ended.wait_for(lock, TestSupport::patience, [&] { return done; }))
            {
                run.hung = true;
                ::kill(child, SIGKILL);
            }
        });
    const CrashPoints::T_Followed followed = CrashPoints::Follow(
        child,
        [&](pid_t tid)
        {
            long number = -1;
            std::string changed;
            if (run.failedCall >= 0 || !Counts(tid, root, &number, &changed) || ++run.calls != at)
                return 0;
            if (error == 0)
                return CrashPoints::Kill;
            run.failedCall = number;
            run.failedPath = changed;
            return error;
        });
    {
        std::lock_guard lock(watching);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    run.killed = followed.killed;
    run.exitCode = followed.exitCode;
    if (!followed.followed || followed.unfailed || run.exitCode == 120 || run.exitCode == 121)
        run.available = false;
    if (followed.unfailed)
        run.failedCall = -1;
    return run;
}

namespace CrashPoints
{
// Prepares the folder and runs the scenario to the point, again (at most three times) where a
// run hung.
inline TCrashPointRun RunPrepared(const std::function<void()>& prepare, const std::string& folder,
                                  std::size_t at, int error, const std::function<int()>& scenario)
{
    TCrashPointRun run;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        prepare();
        run = RunToPoint(folder, at, error, scenario);
        if (!run.hung)
            break;
    }
    return run;
}
} // namespace CrashPoints

// Prepares the folder and runs the scenario once to count its calls, then for every N of them:
// prepares again, runs it to the Nth (killed there with error 0, else that call failing) and
// checks the run. The count of calls; 0 when the machine allows no tracing; a counting run that
// does not end with 0 fails the test.
inline std::size_t ForEveryPoint(const std::string& folder, int error, const std::function<void()>& prepare,
                                 const std::function<int()>& scenario,
                                 const std::function<void(const TCrashPointRun&)>& check)
{
    const TCrashPointRun whole = CrashPoints::RunPrepared(prepare, folder, 0, 0, scenario);
    if (!whole.available)
        return 0;
    if (whole.exitCode != 0)
    {
        ADD_FAILURE() << "the scenario run whole ended with " << whole.exitCode;
        return 0;
    }
    for (std::size_t n = 1; n <= whole.calls; ++n)
    {
        TCrashPointRun run = CrashPoints::RunPrepared(prepare, folder, n, error, scenario);
        if (!run.available)
            return 0;
        run.calls = n;
        check(run);
    }
    return whole.calls;
}

// Killed at every call in turn; check is given the call killed at.
inline std::size_t ForEveryCrashPoint(const std::string& folder, const std::function<void()>& prepare,
                                      const std::function<int()>& scenario,
                                      const std::function<void(std::size_t)>& check)
{
    return ForEveryPoint(folder, 0, prepare, scenario, [&](const TCrashPointRun& run) { check(run.calls); });
}

// Each call in turn failing with the error, the scenario going on to its end; check is given the
// run (its exit code, the call that failed).
inline std::size_t ForEveryFailurePoint(const std::string& folder, int error,
                                        const std::function<void()>& prepare,
                                        const std::function<int()>& scenario,
                                        const std::function<void(const TCrashPointRun&)>& check)
{
    return ForEveryPoint(folder, error, prepare, scenario, check);
}

// Whether the call makes what was written reach the disk.
inline bool IsSync(long call)
{
    return call == SYS_fsync || call == SYS_fdatasync || call == SYS_sync_file_range;
}

// Of a failure point: the error and the call that failed, for a trace.
inline std::string Described(const TCrashPointRun& run, int error)
{
    return "error " + std::to_string(error) + " at call " + std::to_string(run.calls) + " (" +
           std::to_string(run.failedCall) + " on " + run.failedPath + ")";
}

// A save run to a failure point exits with 0 when it said it saved, 1 when it said it did not:
// never saved when a sync failed, since what it wrote may not be on the disk.
inline void ExpectSaidSo(const TCrashPointRun& run)
{
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
    if (IsSync(run.failedCall))
    {
        EXPECT_EQ(1, run.exitCode) << "a save whose sync failed is not on the disk";
    }
}
