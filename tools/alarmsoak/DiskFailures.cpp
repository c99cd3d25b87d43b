#include "tools/alarmsoak/DiskFailures.h"

#include "tests/support/CrashPoints.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace AlarmSoak
{
namespace
{
using CrashPoints::T_Operand;

struct T_Followable
{
    long number;
    const char* name;
    T_Operand operand;
    // Only with names.
    bool withNames;
};

const std::vector<T_Followable>& Followable()
{
    static const std::vector<T_Followable> calls = {
        {SYS_write, "write", T_Operand::Descriptor, false},
        {SYS_pwrite64, "pwrite", T_Operand::Descriptor, false},
        {SYS_writev, "writev", T_Operand::Descriptor, false},
        {SYS_pwritev, "pwritev", T_Operand::Descriptor, false},
        {SYS_pwritev2, "pwritev2", T_Operand::Descriptor, false},
        {SYS_ftruncate, "ftruncate", T_Operand::Descriptor, false},
        {SYS_fallocate, "fallocate", T_Operand::Descriptor, false},
        {SYS_fsync, "fsync", T_Operand::Descriptor, false},
        {SYS_fdatasync, "fdatasync", T_Operand::Descriptor, false},
        {SYS_sync_file_range, "sync_file_range", T_Operand::Descriptor, false},
        {SYS_renameat, "renameat", T_Operand::AtSecondPath, false},
        {SYS_renameat2, "renameat2", T_Operand::AtSecondPath, false},
        {SYS_rename, "rename", T_Operand::SecondPath, false},
        {SYS_openat, "openat", T_Operand::AtPath, true},
        {SYS_open, "open", T_Operand::Path, true},
        {SYS_creat, "creat", T_Operand::Path, true},
        {SYS_unlinkat, "unlinkat", T_Operand::AtPath, true},
        {SYS_unlink, "unlink", T_Operand::Path, true},
        {SYS_linkat, "linkat", T_Operand::AtSecondPath, true},
        {SYS_link, "link", T_Operand::SecondPath, true},
    };
    return calls;
}

bool Followed(const T_Followable& call, T_FailingCalls calls)
{
    return !call.withNames || calls == T_FailingCalls::WritesAndNames;
}

// The path the call stopped at changes or opens; empty for a call not followed.
std::string PathOf(pid_t tid, long& number)
{
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_SECCOMP)
        return {};
    number = static_cast<long>(info.seccomp.nr);
    const auto& args = info.seccomp.args;
    const std::string process = "/proc/" + std::to_string(tid);
    for (const T_Followable& call : Followable())
    {
        if (call.number != number)
            continue;
        switch (call.operand)
        {
        case T_Operand::Descriptor:
            return CrashPoints::ReadLink(process + "/fd/" + std::to_string(static_cast<int>(args[0])));
        case T_Operand::Path:
            return CrashPoints::Resolve(tid, AT_FDCWD, CrashPoints::ReadString(tid, args[0]));
        case T_Operand::AtPath:
            return CrashPoints::Resolve(tid, static_cast<long>(args[0]),
                                        CrashPoints::ReadString(tid, args[1]));
        case T_Operand::SecondPath:
            return CrashPoints::Resolve(tid, AT_FDCWD, CrashPoints::ReadString(tid, args[1]));
        case T_Operand::AtSecondPath:
            return CrashPoints::Resolve(tid, static_cast<long>(args[2]),
                                        CrashPoints::ReadString(tid, args[3]));
        }
    }
    return {};
}
} // namespace

const char* CallName(long call)
{
    for (const T_Followable& followable : Followable())
        if (followable.number == call)
            return followable.name;
    return "?";
}

bool FollowMe(T_FailingCalls calls)
{
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        return false;
    ::raise(SIGSTOP);
    std::vector<long> numbers;
    for (const T_Followable& call : Followable())
        if (Followed(call, calls))
            numbers.push_back(call.number);
    // The call's number, a jump to the trace per followed call, allow, trace.
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(numbers[i]),
                                   static_cast<__u8>(numbers.size() - i), 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

T_Followed Follow(pid_t child, const std::string& folder, const T_Decide& decide)
{
    T_Followed run;
    // The folder as the kernel names it, so that descriptors' links compare.
    char real[4096];
    const std::string root = ::realpath(folder.c_str(), real) ? std::string(real) : folder;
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
            long number = -1;
            const std::string path = PathOf(tid, number);
            if (!path.empty() && CrashPoints::Under(path, root))
            {
                ++run.calls;
                const int verdict = decide(tid, number, path);
                if (verdict == Kill)
                {
                    run.killed = true;
                    ::kill(child, SIGKILL);
                    continue;
                }
                if (verdict > 0 && CrashPoints::FailCall(tid, verdict))
                    ++run.failed;
            }
        }
        else if (event == 0 && WSTOPSIG(status) != SIGSTOP && WSTOPSIG(status) != SIGTRAP)
            deliver = WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    return run;
}

} // namespace AlarmSoak
