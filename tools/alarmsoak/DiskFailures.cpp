/*
 * Makes a child's file calls stop at its parent by means of a seccomp filter and ptrace. One table
 * of system calls drives it all: FollowMe builds the child's filter from it, PathOf finds in it
 * which argument names the file, and CallName takes its names from it. In the parent, Follow hands
 * the child to CrashPoints::Follow and, at each stop, turns the call into a path, drops those
 * outside the folder and asks the caller's decide about the rest. The child must call FollowMe
 * before it starts threads or touches the files, as a filter covers only its own thread and those
 * started later.
 */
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

// One system call that can be made to stop. The operand says where its arguments hold the file,
// and must match the kernel's argument order for that call, or PathOf would read the wrong
// register.
struct T_Followable
{
    long number;
    const char* name;
    T_Operand operand;
    // The least mode that follows it.
    T_FailingCalls from;
};

// A call added here is filtered, resolved and named without further changes. Renames and links are
// listed by their second path, so it is the new name that decides whether they fall under the
// folder.
const std::vector<T_Followable>& Followable()
{
    static const std::vector<T_Followable> calls = {
        {SYS_write, "write", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_pwrite64, "pwrite", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_writev, "writev", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_pwritev, "pwritev", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_pwritev2, "pwritev2", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_ftruncate, "ftruncate", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_fallocate, "fallocate", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_fsync, "fsync", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_fdatasync, "fdatasync", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_sync_file_range, "sync_file_range", T_Operand::Descriptor, T_FailingCalls::Writes},
        {SYS_renameat, "renameat", T_Operand::AtSecondPath, T_FailingCalls::Writes},
        {SYS_renameat2, "renameat2", T_Operand::AtSecondPath, T_FailingCalls::Writes},
        {SYS_rename, "rename", T_Operand::SecondPath, T_FailingCalls::Writes},
        {SYS_openat, "openat", T_Operand::AtPath, T_FailingCalls::WritesAndNames},
        {SYS_open, "open", T_Operand::Path, T_FailingCalls::WritesAndNames},
        {SYS_creat, "creat", T_Operand::Path, T_FailingCalls::WritesAndNames},
        {SYS_unlinkat, "unlinkat", T_Operand::AtPath, T_FailingCalls::WritesAndNames},
        {SYS_unlink, "unlink", T_Operand::Path, T_FailingCalls::WritesAndNames},
        {SYS_linkat, "linkat", T_Operand::AtSecondPath, T_FailingCalls::WritesAndNames},
        {SYS_link, "link", T_Operand::SecondPath, T_FailingCalls::WritesAndNames},
        {SYS_read, "read", T_Operand::Descriptor, T_FailingCalls::WritesNamesAndReads},
        {SYS_pread64, "pread", T_Operand::Descriptor, T_FailingCalls::WritesNamesAndReads},
        {SYS_readv, "readv", T_Operand::Descriptor, T_FailingCalls::WritesNamesAndReads},
        {SYS_preadv, "preadv", T_Operand::Descriptor, T_FailingCalls::WritesNamesAndReads},
    };
    return calls;
}

bool Followed(const T_Followable& call, T_FailingCalls calls)
{
    // Relies on the order of T_FailingCalls, where each mode includes those before it: a call
    // listed from Writes (0) is followed in WritesAndNames (1) too, but one listed from
    // WritesNamesAndReads (2) is not.
    return static_cast<int>(call.from) <= static_cast<int>(calls);
}

// The path the call stopped at changes or opens; empty for a call not followed.
std::string PathOf(pid_t tid, long& number)
{
    __ptrace_syscall_info info{};
    // The thread must be stopped at a seccomp event. At any other stop, or when ptrace fails, the
    // number is left as the caller set it.
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_SECCOMP)
        return {};
    number = static_cast<long>(info.seccomp.nr);
    const auto& args = info.seccomp.args;
    const std::string process = "/proc/" + std::to_string(tid);
    // Looks through the whole table whatever the mode, since the child's filter stops only the
    // calls of its mode.
    for (const T_Followable& call : Followable())
    {
        if (call.number != number)
            continue;
        switch (call.operand)
        {
        case T_Operand::Descriptor:
            // A descriptor is an int, so only the low half of the register counts. The link of a
            // pipe or socket is no path in the folder, so Follow lets calls on those run.
            return CrashPoints::ReadLink(process + "/fd/" + std::to_string(static_cast<int>(args[0])));
        case T_Operand::Path:
            // Without a directory argument, a relative path starts at the thread's working
            // directory, which AT_FDCWD stands for.
            return CrashPoints::Resolve(tid, AT_FDCWD, CrashPoints::ReadString(tid, args[0]));
        case T_Operand::AtPath:
            return CrashPoints::Resolve(tid, static_cast<long>(args[0]),
                                        CrashPoints::ReadString(tid, args[1]));
        case T_Operand::SecondPath:
            return CrashPoints::Resolve(tid, AT_FDCWD, CrashPoints::ReadString(tid, args[1]));
        case T_Operand::AtSecondPath:
            // The arguments are old directory, old path, new directory, new path, so the new name
            // is in the third and fourth.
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
    // Also the answer for -1, the number Follow starts from. The names are literals, so the
    // pointer stays valid.
    return "?";
}

// The stop comes between asking to be traced and installing the filter, so that the parent can set
// its tracing options first. Until a tracer asks for seccomp events, the kernel fails a call sent
// to it with ENOSYS instead of stopping there.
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
    // A jump counts from the instruction after it, so the distance shrinks by one per call. With
    // the 13 calls of Writes, the load is instruction 0, the jumps are 1 to 13, allow is 14 and
    // trace 15: the first jump skips 13 from 2, the last skips 1 from 14, and both land on 15. The
    // distance is a single byte, so the table must stay below 256 calls.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(numbers[i]),
                                   static_cast<__u8>(numbers.size() - i), 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // An unprivileged process may install a filter only after giving up new privileges, so this
    // order is required.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

T_Followed Follow(pid_t child, const std::string& folder, const T_Decide& decide)
{
    T_Followed run;
    // The folder as the kernel names it, so that descriptors' links compare.
    char real[4096];
    // When realpath fails, the folder is compared as it was given.
    const std::string root = ::realpath(folder.c_str(), real) ? std::string(real) : folder;
    const CrashPoints::T_Followed followed =
        CrashPoints::Follow(child,
                            [&](pid_t tid)
                            {
                                long number = -1;
                                // Path and number are read before decide is asked, because decide
                                // may change the stopped thread's registers, as the soak does to
                                // shorten a write.
                                const std::string path = PathOf(tid, number);
                                if (path.empty() || !CrashPoints::Under(path, root))
                                    return 0;
                                // Counted before the verdict, so a call the child is killed at is
                                // among the calls but not among the failed.
                                ++run.calls;
                                const int verdict = decide(tid, number, path);
                                if (verdict > 0)
                                    ++run.failed;
                                return verdict == Kill ? CrashPoints::Kill : verdict;
                            });
    // A run that CrashPoints reports as unfailed is not passed off as followed, so a caller has
    // one flag to test.
    run.followed = followed.followed && !followed.unfailed;
    run.killed = followed.killed;
    run.exitCode = followed.exitCode;
    return run;
}

} // namespace AlarmSoak
