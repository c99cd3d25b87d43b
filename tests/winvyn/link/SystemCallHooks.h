#pragma once
// The link test binary stands in for the system's connect and poll and passes every call on
// to them; these let a test interrupt, hold or watch one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace RouteTest
{
// The loopback port whose next connect reports EINTR, as a signal arriving meanwhile does: the
// connection goes on by itself. 0 arms nothing.
extern std::atomic<std::uint16_t> interruptConnectTo;

// Set on a thread whose next wait for bytes to read is held first, by readWaitHold.
extern thread_local bool holdNextReadWait;
// Called on that thread with the handle it is about to wait on.
extern std::function<void(int handle)> readWaitHold;

// While it lives, the threads that wait to write to a connection to the loopback port are
// noted, so that a test can tell when a write stalls.
class TWriteWaits
{
public:
    explicit TWriteWaits(std::uint16_t peerPort);
    ~TWriteWaits();
    TWriteWaits(const TWriteWaits&) = delete;
    TWriteWaits& operator=(const TWriteWaits&) = delete;

    // Waits until a write to the peer stalls: its thread sits in poll while the peer's end
    // (peerHandle) holds bytes it does not read. False when none did within patience.
    bool Stalled(int peerHandle) const;
};
} // namespace RouteTest
