#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <vector>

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
    bool filtered = false;
    std::thread(
        [&]
        {
            const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
                return;
            filtered = true;
            work();
        })
        .join();
    return filtered;
}
