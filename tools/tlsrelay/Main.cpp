#include "tools/tlsrelay/TlsRelay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// tlsrelay [--handshake-timeout MS] cert key target-address target-port [port]: a TLS relay on
// loopback to a plain TCP target (panelsim's plain port), until its input ends.
int main(int argc, char** argv)
{
    unsigned long handshakeTimeout = TTlsRelay::defaultHandshakeTimeout.count();
    if (argc > 2 && std::strcmp(argv[1], "--handshake-timeout") == 0)
    {
        char* end = nullptr;
        handshakeTimeout = std::strtoul(argv[2], &end, 10);
        if (!*argv[2] || *end || handshakeTimeout == 0 || handshakeTimeout > 3600000)
        {
            std::fputs("tlsrelay: the handshake time-out is 1 to 3600000 ms\n", stderr);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc != 5 && argc != 6)
    {
        std::fputs(
            "usage: tlsrelay [--handshake-timeout MS] certificate.pem key.pem target-address target-port "
            "[port]\n"
            "A client that has not done its TLS handshake within MS ms (10000) is dropped.\n"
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
                    static_cast<std::uint16_t>(port), std::chrono::milliseconds(handshakeTimeout));
    if (relay.Port() == 0)
    {
        std::fputs("tlsrelay: cannot read the certificate or key, or cannot listen\n", stderr);
        return 1;
    }
    std::printf("listening %u\n", relay.Port());
    std::fflush(stdout);
    char drain[256];
    while (::read(STDIN_FILENO, drain, sizeof drain) > 0)
    {
    }
    return 0;
}
