#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs work on a thread of its own under the filter program; false, work not run, where the
// system allows no such filter.
inline bool RunFiltered(const std::vector<sock_filter>& program, const std::function<void()>& work)
{
    bool filtered = false;
    std::thread(
        [&]
        {
            const sock_fprog filter{static_cast<unsigned short>(program.size()),
                                    const_cast<sock_filter*>(program.data())};
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
                return;
            filtered = true;
            work();
        })
        .join();
    return filtered;
}

// Runs work on a thread of its own on which the given system calls fail with the error (and
// so do they on the threads it starts): the way to reach the failure paths of calls that do
// not fail on a healthy machine. With handles given, only calls whose first argument is one of
// them fail. False, work not run, where the system allows no such filter.
inline bool WithRefusedSyscalls(std::initializer_list<long> calls, int error,
                                const std::function<void()>& work, const std::vector<int>& handles = {})
{
    // Under valgrind the thread's calls are valgrind's too: refused, they end the process.
    if (const char* preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vgpreload"))
        return false;
    // A call that matches jumps over the other comparisons and the step after them: the allow
    // (then comes the refusal) or, where handles narrow it, the jump to the allow (then comes the
    // test of the first argument).
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    std::size_t left = calls.size();
    for (long call : calls)
    {
        --left;
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), static_cast<__u8>(left + 1), 0));
    }
    if (!handles.empty())
    {
        // Not one of the calls: allow.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JA, static_cast<__u32>(handles.size() + 1), 0, 0));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        left = handles.size();
        for (int handle : handles)
        {
            --left;
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(handle),
                                       static_cast<__u8>(left + 1), 0));
        }
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)));
    return RunFiltered(program, work);
}

// One call to refuse: with handles given, only on them (its first argument); with a third of 0 or
// more, only a call whose third argument is that (a write of that many bytes, an open of those
// flags), so that a one-byte mark is refused while the entry written beside it is not.
struct T_Refusal
{
    long call;
    int error;
    std::vector<int> handles{};
    long third{-1};
};

// As WithRefusedSyscalls, each call refused as its rule says; the first rule that matches decides.
inline bool WithRefusals(const std::vector<T_Refusal>& refusals, const std::function<void()>& work)
{
    if (const char* preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vgpreload"))
        return false;
    std::vector<sock_filter> program;
    // Each rule is a block that ends in the refusal; every test that fails jumps past its end.
    for (const T_Refusal& refusal : refusals)
    {
        std::vector<std::size_t> toEnd;
        std::vector<std::size_t> toMatch;
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        toEnd.push_back(program.size());
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(refusal.call), 0, 0));
        if (!refusal.handles.empty())
        {
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
            for (int handle : refusal.handles)
            {
                toMatch.push_back(program.size());
                program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(handle), 0, 0));
            }
            toEnd.push_back(program.size());
            program.push_back(BPF_STMT(BPF_JMP | BPF_JA, 0));
        }
        const std::size_t match = program.size();
        if (refusal.third >= 0)
        {
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
            toEnd.push_back(program.size());
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(refusal.third), 0, 0));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (refusal.error & SECCOMP_RET_DATA)));
        const std::size_t end = program.size();
        for (std::size_t at : toMatch)
            program[at].jt = static_cast<__u8>(match - at - 1);
        for (std::size_t at : toEnd)
            if (BPF_OP(program[at].code) == BPF_JA)
                program[at].k = static_cast<__u32>(end - at - 1);
            else
                program[at].jf = static_cast<__u8>(end - at - 1);
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return RunFiltered(program, work);
}

// The lowest handle not in use: the one the next file opened gets.
inline int NextHandle()
{
    const int handle = ::dup(0);
    ::close(handle);
    return handle;
}

// The handles this process holds on the files.
inline std::vector<int> HandlesOf(const std::vector<std::string>& paths)
{
    std::vector<int> handles;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && std::find(paths.begin(), paths.end(), target.string()) != paths.end())
            handles.push_back(std::stoi(entry.path().filename().string()));
    }
    return handles;
}
