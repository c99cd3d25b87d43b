#pragma once

// panelsim as the tests run it: a child process on free loopback ports, its log lines
// collected.

#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TPanelSimProcess : public TChildProcess
{
public:
    // Without a live state that moves by itself; waits for its ports.
    explicit TPanelSimProcess(std::vector<std::string> arguments)
        : TChildProcess(PANELSIM_PATH, WithPorts(std::move(arguments)))
    {
        std::sscanf(WaitLine("listening ").c_str(), "listening %*u %hu", &plainPort);
    }

    // The lines up to the answer of a clock command, and so everything logged before it.
    std::vector<std::string> LinesSoFar()
    {
        std::unique_lock lock(m_lock);
        std::size_t seen = m_lines.size();
        Command("clock");
        m_changed.wait_for(lock, TestSupport::patience,
                           [&]
                           {
                               for (; seen < m_lines.size(); ++seen)
                                   if (m_lines[seen].rfind("clock ", 0) == 0)
                                       return true;
                               return m_ended;
                           });
        return m_lines;
    }

    std::uint16_t plainPort{0};

private:
    static std::vector<std::string> WithPorts(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.end(), {"--enc-port", "0", "--plain-port", "0", "--live-period", "0"});
        return arguments;
    }
};
