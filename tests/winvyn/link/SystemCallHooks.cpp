#include "tests/winvyn/link/SystemCallHooks.h"

#include "tests/support/Patience.h"
#include "tests/winvyn/link/TlsRouteFixture.h"

#include <cerrno>
#include <dlfcn.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace RouteTest
{
std::atomic<std::uint16_t> interruptConnectTo{0};
thread_local bool holdNextReadWait = false;
std::function<void(int handle)> readWaitHold;

namespace
{
std::atomic<std::uint16_t> watchedWritesTo{0};
// The system's id of the last thread that waited to write to the watched port.
std::atomic<pid_t> writeWaiter{0};

std::uint16_t PeerPort(int handle)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return 0;
    return ntohs(peer.sin_port);
}

// The thread is inside the system's poll right now, not merely about to call it.
bool InPoll(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return file >> number && (number == SYS_poll || number == SYS_ppoll);
}
} // namespace

TWriteWaits::TWriteWaits(std::uint16_t peerPort)
{
    writeWaiter = 0;
    watchedWritesTo = peerPort;
}

TWriteWaits::~TWriteWaits()
{
    watchedWritesTo = 0;
}

bool TWriteWaits::Stalled(int peerHandle) const
{
    return TestSupport::WaitUntil(
        [&]
        {
            const pid_t thread = writeWaiter;
            return thread != 0 && peerHandle >= 0 && InPoll(thread) && Unread(peerHandle) > 0;
        });
}
} // namespace RouteTest

using namespace RouteTest;

// Stands in for the system's connect in this test binary and passes every call on to it.
extern "C" int connect(int handle, const sockaddr* address, socklen_t length)
{
    using TConnect = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<TConnect>(::dlsym(RTLD_NEXT, "connect"));
    const int result = next(handle, address, length);
    std::uint16_t armed = interruptConnectTo;
    if (armed != 0 && address && address->sa_family == AF_INET &&
        reinterpret_cast<const sockaddr_in*>(address)->sin_port == htons(armed) &&
        interruptConnectTo.compare_exchange_strong(armed, 0))
    {
        errno = EINTR;
        return -1;
    }
    return result;
}

// Stands in for the system's poll in this test binary and passes every call on to it.
extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    using TPoll = int (*)(pollfd*, nfds_t, int);
    static const auto next = reinterpret_cast<TPoll>(::dlsym(RTLD_NEXT, "poll"));
    if (holdNextReadWait && count == 1 && fds[0].events == POLLIN)
    {
        holdNextReadWait = false;
        if (readWaitHold)
            readWaitHold(fds[0].fd);
    }
    if (const std::uint16_t watched = watchedWritesTo;
        watched != 0 && count == 1 && fds[0].events == POLLOUT && PeerPort(fds[0].fd) == watched)
        writeWaiter = static_cast<pid_t>(::syscall(SYS_gettid));
    return next(fds, count, timeout);
}
