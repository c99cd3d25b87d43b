/*
 * Turns the command line into limits and timeouts, builds one TDialerSim from them and keeps it
 * alive while standard input stays open. Every value starts from a default, is range-checked as an
 * unsigned long and is narrowed only after the whole line has been accepted. The simulator is
 * built once, and its port then tells whether it listens. The exit code is 0 for help or a normal
 * end, 1 when no port could be opened and 2 for a bad argument.
 */
#include "tools/dialersim/DialerSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
const char usage[] =
    "usage: dialersim [--call-timeout MS] [--max-links N] [--max-per-address N] [--idle-timeout MS]\n"
    "                 [--send-timeout MS] [port]\n"
    "  (port 11000 by default; 0 takes a free one)\n"
    "A call not answered within MS ms (10000) is told as not answered. At most N clients (256), N from\n"
    "one address (16): past them the one quiet longest is closed for a newcomer. A client whose link\n"
    "and call carry nothing for MS ms (600000; 0: never) is closed, and one that takes none of its\n"
    "answers for MS ms (30000; 0: never).\n"
    "Serves until its standard input ends.\n";

// The whole text must be consumed, so "80x" and an empty text fail. A number too long for the type
// saturates and so exceeds the maximum. The value is overwritten even when the result is false.
bool Number(const char* text, unsigned long maximum, unsigned long& value)
{
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text && !*end && value <= maximum;
}
} // namespace

// dialersim [options] [port]: the simulated ISDN dialer service on loopback, until its input ends.
int main(int argc, char** argv)
{
    unsigned long port = 11000;
    unsigned long callTimeout = TDialerSim::defaultCallTimeout.count();
    KovLibrary::TAdmission::T_Limits admission = TDialerSim::DefaultAdmission();
    unsigned long links = admission.links;
    unsigned long perAddress = admission.perAddress;
    unsigned long idleTimeout = admission.idleTimeoutMs;
    unsigned long sendTimeout = TDialerSim::defaultSendTimeout.count();
    bool portGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(usage, stdout);
            return 0;
        }
        // Advances i onto the option's value, so the error message below names the bad value, or
        // the option itself when nothing follows it.
        const auto option = [&](unsigned long maximum, unsigned long& value)
        { return i + 1 < argc && Number(argv[++i], maximum, value); };
        bool ok = false;
        if (arg == "--call-timeout")
            ok = option(3600000, callTimeout);
        else if (arg == "--max-links")
            ok = option(1000000, links);
        else if (arg == "--max-per-address")
            ok = option(1000000, perAddress);
        else if (arg == "--idle-timeout")
            ok = option(86400000, idleTimeout);
        else if (arg == "--send-timeout")
            ok = option(86400000, sendTimeout);
        else
        {
            // An unknown option also ends up here and fails as a number; a second port is refused.
            ok = !portGiven && Number(argv[i], 65535, port);
            portGiven = true;
        }
        if (!ok)
        {
            std::fprintf(stderr, "dialersim: bad argument %s\n%s", argv[i], usage);
            return 2;
        }
    }
    admission.links = static_cast<std::uint32_t>(links);
    // Follows links, so --max-links moves both bounds.
    admission.strangers = admission.links;
    admission.perAddress = static_cast<std::uint32_t>(perAddress);
    admission.idleTimeoutMs = idleTimeout;
    TDialerSim sim(static_cast<std::uint16_t>(port), std::chrono::milliseconds(callTimeout), admission,
                   std::chrono::milliseconds(sendTimeout));
    if (sim.Port() == 0)
    {
        std::fprintf(stderr, "dialersim: cannot listen on port %lu\n", port);
        return 1;
    }
    std::printf("listening %u\n", sim.Port());
    // Into a pipe the line would otherwise stay in the buffer while the loop below blocks.
    std::fflush(stdout);
    char drain[256];
    // What is read is discarded; end of input and a read error both end the loop, and returning
    // destroys the simulator.
    while (::read(STDIN_FILENO, drain, sizeof drain) > 0)
    {
    }
    return 0;
}
