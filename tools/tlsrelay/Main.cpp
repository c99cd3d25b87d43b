/*
 * Turns the command line into a running relay and keeps it alive as long as standard input stays
 * open. Leading name and value pairs are consumed first, so that the positional arguments then
 * stand at fixed places in argv. The relay does its work on threads of its own, while the main
 * thread only waits.
 */
#include "tools/tlsrelay/TlsRelay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unistd.h>

// tlsrelay [options] cert key target-address target-port [port]: a TLS relay on
// loopback to a plain TCP target (panelsim's plain port), until its input ends.
int main(int argc, char** argv)
{
    unsigned long handshakeTimeout = TTlsRelay::defaultHandshakeTimeout.count();
    KovLibrary::TAdmission::T_Limits admission = TTlsRelay::DefaultAdmission();
    T_RelaySendLimits send;
    // Gives 1 when it took the option, 0 when argv[1] is another word or has no value after it,
    // and -1 on a bad value. Taking one moves argv on by two, so the next option is again at
    // argv[1].
    const auto option = [&](const char* name, unsigned long minimum, unsigned long maximum, auto& value)
    {
        if (argc <= 2 || std::strcmp(argv[1], name) != 0)
            return 0;
        char* end = nullptr;
        const unsigned long given = std::strtoul(argv[2], &end, 10);
        // Empty text and trailing characters are refused; "-1" wraps to a huge number and fails
        // the maximum.
        if (!*argv[2] || *end || given < minimum || given > maximum)
        {
            std::fprintf(stderr, "tlsrelay: %s is %lu to %lu\n", name, minimum, maximum);
            return -1;
        }
        value = static_cast<std::remove_reference_t<decltype(value)>>(given);
        argc -= 2;
        argv += 2;
        return 1;
    };
    // Each pass takes at most one option, so they may come in any order and a repeated one
    // overrides the earlier. A pass that takes none ends the loop.
    for (int taken = 1; taken == 1;)
    {
        taken = option("--handshake-timeout", 1, 3600000, handshakeTimeout);
        taken = taken ? taken : option("--max-links", 1, 1000000, admission.links);
        taken = taken ? taken : option("--max-per-address", 1, 1000000, admission.perAddress);
        taken = taken ? taken : option("--idle-timeout", 0, 86400000, admission.idleTimeoutMs);
        taken = taken ? taken : option("--send-mark", 1, 1 << 30, send.mark);
        taken = taken ? taken : option("--send-timeout", 0, 86400000, send.timeoutMs);
        if (taken < 0)
            return 2;
    }
    // Both caps stay equal, as in the defaults: --max-links 200 makes both 200.
    admission.strangers = admission.links;
    if (argc != 5 && argc != 6)
    {
        std::fputs(
            "usage: tlsrelay [--handshake-timeout MS] [--max-links N] [--max-per-address N] [--idle-timeout "
            "MS]\n"
            "                [--send-mark BYTES] [--send-timeout MS]\n"
            "                certificate.pem key.pem target-address target-port [port]\n"
            "A client that has not done its TLS handshake within MS ms (10000) is dropped. At most N\n"
            "connections are carried (64), N from one address (16): past them the one quiet longest ends\n"
            "for a newcomer. One that carries nothing either way for MS ms (600000; 0: never) ends.\n"
            "While BYTES (262144) wait for a side, the other is not read; bytes of which a side takes\n"
            "none for MS ms (30000; 0: never) end the connection.\n"
            "Serves until its standard input ends.\n",
            stderr);
        return 2;
    }
    const unsigned long target = std::strtoul(argv[4], nullptr, 10);
    const unsigned long port = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 0;
    if (target == 0 || target > 65535 || port > 65535)
    {
        std::fputs("tlsrelay: ports are 1 to 65535\n", stderr);
        return 2;
    }
    TTlsRelay relay(argv[1], argv[2], argv[3], static_cast<std::uint16_t>(target),
                    static_cast<std::uint16_t>(port), std::chrono::milliseconds(handshakeTimeout), admission,
                    send);
    // The port stays 0 when the constructor gave up early.
    if (relay.Port() == 0)
    {
        std::fputs("tlsrelay: cannot read the certificate or key, or cannot listen\n", stderr);
        return 1;
    }
    std::printf("listening %u\n", relay.Port());
    // Output to a pipe is buffered, so a waiting reader would not see the port without this.
    std::fflush(stdout);
    char drain[256];
    // Input is discarded; its end or a read error leads to the return, where the relay's
    // destructor joins its threads.
    while (::read(STDIN_FILENO, drain, sizeof drain) > 0)
    {
    }
    return 0;
}
