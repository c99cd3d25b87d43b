/*
 * Runs a simulated alarm receiving centre as a console program. Arguments fill one settings
 * object, the key comes from the command line or else from the shared configuration, and only then
 * is the simulator built. From there standard input drives it, one command per line, until the
 * input ends or says quit. Bad arguments or a missing key exit with 2, ports that could not be had
 * with 1.
 */
#include "tools/arcsim/ArcSim.h"

#include "kov/device/agent/EventManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
// Reads two hex digits per byte, first pair into key[0], so "1f" becomes 31. The length test comes
// first because the loop indexes up to text[63]. On false the key may already be partly
// overwritten.
bool ParseKey(const char* text, std::array<unsigned char, 32>& key)
{
    if (std::strlen(text) != 64)
        return false;
    for (std::size_t i = 0; i < 32; ++i)
    {
        const char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        char* end = nullptr;
        key[i] = static_cast<unsigned char>(std::strtoul(pair, &end, 16));
        if (*end)
            return false;
    }
    return true;
}
} // namespace

// arcsim [--port N] [--port2 N] [--key HEX64] [--list TEXT] [--max-sources N]: a simulated alarm receiving
// centre on loopback, until its input ends; commands on standard input (see --help).
int main(int argc, char** argv)
{
    T_ArcSimSettings settings;
    bool keyGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Null for the last argument. Help is tested before the value is required, so it works
        // alone.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h")
        {
            std::puts("usage: arcsim [--port N] [--port2 N] [--key HEX64] [--list TEXT] [--max-sources N]\n"
                      "Listens on 127.0.0.1 ports 31001 and 31000 (0 takes a free one). The fixed key is\n"
                      "--key, else RMS_KEY of config.txt. Logs one line per alarm, poll and answer.\n"
                      "Carries the sessions of at most N panel sockets a port at once (256), the one\n"
                      "heard from longest ago going for a new one.\n"
                      "Commands: silent, back, drop N, late MS, stale, key, list TEXT, lose in|out TYPE N,\n"
                      "quit.");
            return 0;
        }
        if (!value)
        {
            std::fprintf(stderr, "arcsim: %s needs a value\n", arg.c_str());
            return 2;
        }
        if (arg == "--port")
            settings.port = static_cast<std::uint16_t>(std::strtoul(value, nullptr, 10));
        else if (arg == "--port2")
            settings.port2 = static_cast<std::uint16_t>(std::strtoul(value, nullptr, 10));
        else if (arg == "--key")
        {
            if (!ParseKey(value, settings.key))
            {
                std::fputs("arcsim: the key is 64 hex digits\n", stderr);
                return 2;
            }
            keyGiven = true;
        }
        else if (arg == "--list")
            settings.accountList = value;
        else if (arg == "--max-sources")
        {
            char* end = nullptr;
            const unsigned long count = std::strtoul(value, &end, 10);
            // Digits must fill the whole value: "12x" leaves end at the x and is refused.
            if (!*value || *end || count == 0 || count > 65536)
            {
                std::fputs("arcsim: --max-sources is 1 to 65536\n", stderr);
                return 2;
            }
            settings.maxSources = count;
        }
        else
        {
            std::fprintf(stderr, "arcsim: unknown argument %s\n", arg.c_str());
            return 2;
        }
        // Steps over the value just used; the loop's own increment then reaches the next option.
        ++i;
    }
    if (!keyGiven && !KovLibrary::TEventManager::SharedKey(settings.key))
    {
        std::fputs("arcsim: no key: give --key or RMS_KEY in config.txt\n", stderr);
        return 2;
    }
    TArcSim sim(settings);
    if (sim.Port() == 0 || sim.Port2() == 0)
    {
        std::fprintf(stderr, "arcsim: cannot listen on ports %u and %u\n", settings.port, settings.port2);
        return 1;
    }
    // Prints the ports really in use, which differ from the settings when 0 was asked for. The
    // flush matters when output is a pipe, where the line would otherwise sit in the buffer.
    std::printf("listening %u %u\n", sim.Port(), sim.Port2());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit")
        if (!line.empty() && !sim.Command(line))
            std::fprintf(stderr, "arcsim: unknown command %s\n", line.c_str());
    return 0;
}
