#pragma once
// A failing disk for one child process: the child's calls that change a file under a folder
// (and, with names, those that open, remove or link one; with reads, those that read one too) stop at the
// parent, which lets each run, fails it with an error or kills the child just before it. The calls are the
// kernel's, so the buffered writes of the C library are caught as well as the plain ones.

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

namespace AlarmSoak
{

enum class T_FailingCalls
{
    // write, pwrite, ftruncate, fsync, fdatasync, rename and their kin.
    Writes,
    // Those, and every open, unlink and link.
    WritesAndNames,
    // Those, and every read.
    WritesNamesAndReads,
};

// In the child, first: waits until the parent follows it, then has the calls stop at it. False
// when the system allows neither.
bool FollowMe(T_FailingCalls calls);

// What the parent makes of a call of one of the child's threads: 0 lets it run, an error number
// fails it with that error, Kill ends the child just before it.
constexpr int Kill = -1;
using T_Decide = std::function<int(pid_t thread, long call, const std::string& path)>;

struct T_Followed
{
    bool followed{false};
    bool killed{false};
    // The child's exit code when it ended on its own, -1 otherwise.
    int exitCode{-1};
    // Calls on files under the folder, and those of them failed.
    std::size_t calls{0};
    std::size_t failed{0};
};

// In the parent: follows the child (forked, calling FollowMe) to its end, asking decide about
// each of its calls on a file under the folder; the rest run.
T_Followed Follow(pid_t child, const std::string& folder, const T_Decide& decide);

// The call's name, for a trace.
const char* CallName(long call);

} // namespace AlarmSoak
