#include "tools/dialersim/DialerSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// dialersim [port]: the simulated ISDN dialer service on loopback, until its input ends.
int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)))
    {
        std::fputs("usage: dialersim [port]   (default 11000; 0 takes a free one)\n"
                   "Serves until its standard input ends.\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    const unsigned long port = argc == 2 ? std::strtoul(argv[1], nullptr, 10) : 11000;
    if (port > 65535)
    {
        std::fprintf(stderr, "dialersim: no such port: %s\n", argv[1]);
        return 2;
    }
    TDialerSim sim(static_cast<std::uint16_t>(port));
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
