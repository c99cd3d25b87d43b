/*
 * Gives TFTP tests repeatable file contents, a way to run client programs and a real server to
 * talk to. The server object starts its process on construction and ends it on destruction, and it
 * reports trouble as text instead of throwing, so a test must look at that text before it uses the
 * port.
 */
#pragma once

#include "SocketTestSupport.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

// Bytes of a known pattern, different for every length.
inline std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    std::uint32_t x = static_cast<std::uint32_t>(length) * 2654435761u + 1;
    for (char& c : bytes)
    {
        // Unsigned arithmetic wraps modulo 2^32; the byte comes from bits 16 to 23 because the low
        // bits of such a generator repeat after short cycles.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

inline bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

// Runs a program with arguments; its exit code, -1 when it could not be started.
inline int RunProgram(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    // The pointers refer to the strings themselves, so the vector must stay unchanged until the
    // spawn.
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal also gives -1, like one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool ProgramExists(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Debian's tftpd-hpa, run in the foreground on a free loopback port, serving one folder.
class TTftpd
{
public:
    explicit TTftpd(const std::string& folder)
    {
        if (!ProgramExists("in.tftpd"))
        {
            m_why = "in.tftpd is not installed (package tftpd-hpa)";
            return;
        }
        if (::geteuid() != 0)
        {
            m_why = "in.tftpd confines itself to its folder only when started as root";
            return;
        }
        m_port = ClosedPort(SOCK_DGRAM);
        std::vector<std::string> arguments = {"in.tftpd", "-L", "-s",
                                              folder,     "-a", "127.0.0.1:" + std::to_string(m_port)};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        {
            // A failed spawn leaves the pid unspecified; zero keeps the destructor from signalling
            // or waiting for it.
            m_pid = 0;
            m_why = "in.tftpd could not be started";
            return;
        }
        // Up once its port is taken.
        if (!WaitFor([&] { return PortTaken(); }))
            m_why = "in.tftpd did not bind its port";
    }
    ~TTftpd()
    {
        // Also ends a server that started but missed the bind deadline. Zero must be kept out,
        // since kill would then signal the test's own process group.
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Empty when the server runs, otherwise why not.
    const std::string& Why() const { return m_why; }
    std::uint16_t Port() const { return m_port; }

private:
    bool PortTaken() const
    {
        const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(m_port);
        // Only EADDRINUSE counts as taken; any other bind failure reads as not yet up.
        const bool taken =
            ::bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
        ::close(handle);
        return taken;
    }
    static bool WaitFor(const std::function<bool()>& condition)
    {
        // 4000 sleeps of 1 ms give the server at least four seconds.
        for (int i = 0; i < 4000; ++i)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    pid_t m_pid{0};
    std::uint16_t m_port{0};
    std::string m_why;
};
