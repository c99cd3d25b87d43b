#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// bussim as a child process playing the given devices on a pty of its own; its lines are
// collected, commands go to its standard input.
class TBussimProcess : public TChildProcess
{
public:
    static constexpr std::chrono::seconds patience{20};

    explicit TBussimProcess(const std::vector<std::string>& serials, std::vector<std::string> options = {})
        : TChildProcess(BUSSIM_PATH, WithDevices(serials, std::move(options)))
    {
        const std::string first = WaitLine("pty ");
        if (first.size() > 4)
            pty = first.substr(4);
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
    // Whether that very line came, at any time, at least so many times; waits up to patience.
    bool AwaitLine(const std::string& line, std::size_t times = 1)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, patience, [&] { return CountLocked(line) >= times || m_ended; }) &&
               CountLocked(line) >= times;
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
    static std::vector<std::string> WithDevices(const std::vector<std::string>& serials,
                                                std::vector<std::string> arguments)
    {
        for (const std::string& serial : serials)
        {
            arguments.push_back("--device");
            arguments.push_back(serial);
        }
        return arguments;
    }
};
