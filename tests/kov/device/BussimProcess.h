#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// bussim as a child process playing the given devices on a pty of its own; its lines are
// collected, commands go to its standard input.
class TBussimProcess
{
public:
    static constexpr std::chrono::seconds patience{20};

    explicit TBussimProcess(const std::vector<std::string>& serials, std::vector<std::string> options = {})
    {
        std::vector<std::string> arguments{BUSSIM_PATH};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (const std::string& serial : serials)
        {
            arguments.push_back("--device");
            arguments.push_back(serial);
        }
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
        if (posix_spawn(&m_pid, BUSSIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        m_reader = std::thread([this] { ReadLines(); });
        const std::string first = WaitLine("pty ");
        if (first.size() > 4)
            pty = first.substr(4);
    }
    ~TBussimProcess()
    {
        Command("quit");
        ::close(m_input);
        if (m_pid > 0)
        {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_output);
    }
    TBussimProcess(const TBussimProcess&) = delete;
    TBussimProcess& operator=(const TBussimProcess&) = delete;

    void Command(const std::string& line)
    {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(m_input, text.data(), text.size());
    }
    // The next line from the last one found on that matches; empty after patience.
    std::string WaitLine(const std::function<bool(const std::string&)>& match)
    {
        std::unique_lock lock(m_lock);
        std::string found;
        m_changed.wait_for(lock, patience,
                           [&]
                           {
                               for (std::size_t i = m_consumed; i < m_lines.size(); ++i)
                                   if (match(m_lines[i]))
                                   {
                                       found = m_lines[i];
                                       m_consumed = i + 1;
                                       return true;
                                   }
                               return m_ended;
                           });
        return found;
    }
    std::string WaitLine(const std::string& prefix)
    {
        return WaitLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    // Whether that very line came, at any time; waits up to patience for it.
    bool AwaitLine(const std::string& line)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, patience,
                                  [&]
                                  {
                                      for (const std::string& seen : m_lines)
                                          if (seen == line)
                                              return true;
                                      return m_ended;
                                  }) &&
               CountLocked(line) > 0;
    }
    std::size_t CountLines(const std::string& line)
    {
        std::lock_guard guard(m_lock);
        return CountLocked(line);
    }

    std::string pty;

private:
    std::size_t CountLocked(const std::string& line) const
    {
        std::size_t n = 0;
        for (const std::string& seen : m_lines)
            n += seen == line;
        return n;
    }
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
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos)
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
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::size_t m_consumed{0};
    bool m_ended{false};
};
