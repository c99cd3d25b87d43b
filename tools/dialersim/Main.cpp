#include "tools/dialersim/DialerSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
const char usage[] = "usage: dialersim [--call-timeout MS] [port]   (default 11000; 0 takes a free one)\n"
                     "A call not answered within MS ms (10000) is told as not answered.\n"
                     "Serves until its standard input ends.\n";

bool Number(const char* text, unsigned long maximum, unsigned long& value)
{
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text && !*end && value <= maximum;
}
} // namespace

// dialersim [--call-timeout MS] [port]: the simulated ISDN dialer service on loopback, until its
// input ends.
int main(int argc, char** argv)
{
    unsigned long port = 11000;
    unsigned long callTimeout = TDialerSim::defaultCallTimeout.count();
    bool portGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(usage, stdout);
            return 0;
        }
        const bool ok = arg == "--call-timeout" ? i + 1 < argc && Number(argv[++i], 3600000, callTimeout)
                                                : !portGiven && Number(argv[i], 65535, port);
        portGiven = portGiven || arg != "--call-timeout";
        if (!ok)
        {
            std::fprintf(stderr, "dialersim: bad argument %s\n%s", argv[i], usage);
            return 2;
        }
    }
    TDialerSim sim(static_cast<std::uint16_t>(port), std::chrono::milliseconds(callTimeout));
    if (sim.Port() == 0)
    {
        std::fprintf(stderr, "dialersim: cannot listen on port %lu\n", port);
        return 1;
    }
    std::printf("listening %u\n", sim.Port());
    std::fflush(stdout);
    char drain[256];
    while (::read(STDIN_FILENO, drain, sizeof drain) > 0)
    {
    }
    return 0;
}
