#pragma once
// The TLS route tests' fixture: test certificates, the route's settings, and the peers that
// stall a write.

#include "tests/support/TestFiles.h"
#include "tests/winvyn/link/TlsTestSupport.h"
#include "winvyn/link/TlsRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <linux/sockios.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>

namespace RouteTest
{
// The link client's queue as the TLS route reaches it.
class TSink : public TVynRouteSink
{
public:
    std::uint32_t PostToQueue(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length,
                              KovLibrary::TBaseClass* sender) override
    {
        return reports.PostMessageA(id, param, data, length, sender);
    }
    TReports reports;
};

// A test CA with a panel certificate for the loopback address, a second CA with a panel
// certificate of its own, an expired panel certificate and one that names other addresses.
class TlsRouteFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TTempFolder>();
        const std::string path = folder->Path();
        MakeIdentity(ca, {"Test root", "", -3600, 3600L * 24 * 365, true}, nullptr, path,
                     "winvyn_applet_public");
        MakeIdentity(panel, {"panel", "IP:127.0.0.1, DNS:localhost"}, &ca, path, "panel");
        MakeIdentity(otherCa, {"Other root", "", -3600, 3600L * 24 * 365, true}, nullptr, path, "other_ca");
        MakeIdentity(foreign, {"panel", "IP:127.0.0.1, DNS:localhost"}, &otherCa, path, "foreign");
        MakeIdentity(expired, {"panel", "IP:127.0.0.1, DNS:localhost", -3 * 24 * 3600, -24 * 3600}, &ca, path,
                     "expired");
        MakeIdentity(elsewhere, {"relay", "IP:10.9.8.7, DNS:relay.example"}, &ca, path, "elsewhere");
    }
    static void TearDownTestSuite() { folder.reset(); }

    T_TlsSettings Settings(bool checkHostName = false) const
    {
        T_TlsSettings settings;
        settings.rootCertFile = ca.certFile;
        settings.checkHostName = checkHostName;
        return settings;
    }
    // The route's client writes the bytes on a thread of its own.
    static std::future<bool> WriteAsync(TTlsRoute& route, const std::string& bytes)
    {
        return std::async(std::launch::async,
                          [&route, &bytes] {
                              return route.Client()->Write(
                                  reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                          });
    }
    // Connects the route's client to the server on loopback.
    static bool Connect(TTlsRoute& route, const TTlsServer& server, const char* host = "127.0.0.1")
    {
        route.Client()->SetHost(host);
        route.Client()->SetPort(server.Port());
        return route.Client()->Connect();
    }

    static inline std::unique_ptr<TTempFolder> folder;
    static inline T_TestIdentity ca, panel, otherCa, foreign, expired, elsewhere;
    TSink sink;
};

// Writes all of the bytes to the TLS connection; false when it fails first.
inline bool SslWriteAll(SSL* ssl, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();)
    {
        const int n = SSL_write(ssl, bytes.data() + sent,
                                static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20)));
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps the server's socket buffers small, so that a peer that is not read stalls soon, and
// gives up a write that stalls for patience, so that a test that fails still ends.
inline void SmallBuffers(int handle)
{
    const int size = 64 * 1024;
    ::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(patience).count(), 0};
    ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// More than the socket buffers of both ends hold.
inline const std::string manyBytes(8 << 20, 'w');

// Bytes of the connection that its peer has not yet acknowledged / that are not yet read here.
inline int Unacknowledged(int handle)
{
    int bytes = -1;
    ::ioctl(handle, SIOCOUTQ, &bytes);
    return bytes;
}
inline int Unread(int handle)
{
    int bytes = -1;
    ::ioctl(handle, SIOCINQ, &bytes);
    return bytes;
}
} // namespace RouteTest
