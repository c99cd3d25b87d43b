#pragma once

// What /proc tells of a running process, as the load tests judge a server from outside.

#include "tests/support/DescriptorLimit.h"
#include "tests/support/ProcessLoad.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

class TProcessProbe
{
public:
    explicit TProcessProbe(pid_t pid) : m_pid(std::to_string(pid)) {}

    std::size_t Descriptors() const { return DescriptorsOf(m_pid).size(); }
    int HighestDescriptor() const { return HighestDescriptorOf(m_pid); }
    // Resident memory now, and at its highest so far; -1 when it cannot be read.
    std::int64_t ResidentKiB() const { return TestSupport::StatusKiB(m_pid, "VmRSS"); }
    std::int64_t PeakKiB() const { return TestSupport::StatusKiB(m_pid, "VmHWM"); }
    // User and system time so far.
    std::chrono::milliseconds Cpu() const
    {
        std::ifstream stat("/proc/" + m_pid + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                ticks += std::atol(field.c_str());
        return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
    }

private:
    std::string m_pid;
};
