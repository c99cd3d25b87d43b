#pragma once

#include <atomic>
#include <cstdint>

namespace KovLibrary
{

// What a connection may have queued for its peer and not yet sent. While the queued bytes reach
// the mark the connection reads no more of the peer's requests, so that a peer that does not
// read its answers is held back by its own window and not by our memory. Answers to requests
// read before that may still pass the mark; past the limit (sixteen marks) nothing more is
// queued and the link is closed. A link with bytes waiting of which the peer has taken none for
// the time-out is stalled and closed too. A mark or time-out of 0 turns that part off, which is a
// socket's default; servers set theirs. Ticks come from the installed clock (TClock).
class TSendBudget
{
public:
    // What a server's connections get unless the server's settings say otherwise.
    static constexpr std::uint32_t defaultMark = 256 * 1024;
    static constexpr std::uint32_t defaultTimeoutMs = 30 * 1000;
    static constexpr std::uint32_t limitMarks = 16;

    void SetMark(std::uint32_t bytes) { m_mark.store(bytes); }
    std::uint32_t Mark() const { return m_mark.load(); }
    void SetTimeout(std::uint32_t milliseconds) { m_timeoutMs.store(milliseconds); }
    std::uint32_t Timeout() const { return m_timeoutMs.load(); }

    // True while the reader is to pause for these queued bytes.
    bool Spent(std::uint64_t queued) const;
    // True when queuing count more would pass the limit.
    bool Exceeds(std::uint64_t queued, std::uint64_t count) const;
    // The peer took bytes, or they began to wait when none did: the time-out starts again.
    void Progress();
    // Milliseconds until the link with these bytes queued is stalled: 0 when it is, -1 when it
    // cannot be (nothing waits, or no time-out).
    std::int64_t MillisecondsToStall(std::uint64_t queued) const;

private:
    std::atomic<std::uint32_t> m_mark{0};
    std::atomic<std::uint32_t> m_timeoutMs{0};
    std::atomic<std::uint64_t> m_progressTick{0};
};

} // namespace KovLibrary
