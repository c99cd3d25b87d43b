#pragma once

#include "tests/support/Patience.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// A simulated peer run as a child process: commands go to its standard input, the lines of its
// standard output are collected by a reader thread. Ending it sends "quit", closes its input and
// waits for it.
class TChildProcess
{
public:
    TChildProcess(const char* path, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), path);
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, path, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        m_reader = std::thread([this] { ReadLines(); });
    }
    virtual ~TChildProcess() { Finish(); }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // The process id while it runs (for its /proc entries and its limits).
    pid_t Pid() const { return m_pid; }

    // The first line from the last one found on that starts with the prefix; empty when none
    // came within patience.
    std::string WaitLine(const std::string& prefix)
    {
        std::unique_lock lock(m_lock);
        std::string found;
        m_changed.wait_for(lock, TestSupport::patience,
                           [&]
                           {
                               for (; m_consumed < m_lines.size(); ++m_consumed)
                                   if (m_lines[m_consumed].rfind(prefix, 0) == 0)
                                   {
                                       found = m_lines[m_consumed++];
                                       return true;
                                   }
                               return m_ended;
                           });
        return found;
    }
    // The lines so far that start with the prefix.
    std::size_t CountLines(const std::string& prefix)
    {
        std::lock_guard lock(m_lock);
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(),
                                                      [&](const std::string& line)
                                                      { return line.rfind(prefix, 0) == 0; }));
    }

    void Command(const std::string& line)
    {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(m_input, text.data(), text.size());
    }

    // Ends the process at once with SIGKILL, as a crash or `kill -9` would; nothing of it
    // runs after.
    void Kill()
    {
        if (m_input < 0)
            return;
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        ::close(m_input);
        m_input = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_output);
    }

    // Sends the signal to the process: SIGSTOP holds it still while a test sets something up
    // around it, SIGCONT lets it go on (a stopped process must be let go before it ends).
    void Signal(int signal)
    {
        if (m_pid > 0 && m_input >= 0)
            ::kill(m_pid, signal);
    }

protected:
    // Ends the process once; its wait status (0 also when it never started or already ended).
    int Finish()
    {
        if (m_input < 0)
            return 0;
        Command("quit");
        ::close(m_input);
        m_input = -1;
        int status = 0;
        if (m_pid > 0)
            ::waitpid(m_pid, &status, 0);
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_output);
        return status;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::size_t m_consumed{0};
    bool m_ended{false};

private:
    void ReadLines()
    {
        std::string pending;
        char bytes[4096];
        for (;;)
        {
            const ssize_t n = ::read(m_output, bytes, sizeof bytes);
            if (n <= 0)
                break;
            pending.append(bytes, static_cast<std::size_t>(n));
            std::lock_guard guard(m_lock);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;)
            {
                m_lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            m_changed.notify_all();
        }
        std::lock_guard guard(m_lock);
        m_ended = true;
        m_changed.notify_all();
    }

    pid_t m_pid{-1};
    int m_input{-1};
    int m_output{-1};
    std::thread m_reader;
};
