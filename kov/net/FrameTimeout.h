#pragma once

#include "kov/runtime/Clock.h"

#include <cstdint>

namespace KovLibrary
{

// The quiet time after which bytes gathered from a line make a frame, and the deadline of the
// frame being gathered, read from the installed clock. Default 1 ms; 0 turns framing off.
// Not locked: its owner's lock covers it.
class TFrameTimeout
{
public:
    void Set(std::uint16_t milliseconds)
    {
        m_seconds = milliseconds / 1000;
        m_microseconds = (milliseconds % 1000) * 1000;
    }
    bool On() const { return m_seconds != 0 || m_microseconds != 0; }
    // A byte has arrived: the frame ends a quiet time from now.
    void Restart()
    {
        const T_TimeValue now = TClock::Current().Now();
        m_deadline = T_TimeValue{now.tv_sec + m_seconds, now.tv_usec + m_microseconds};
        m_deadline.tv_sec += m_deadline.tv_usec / 1000000;
        m_deadline.tv_usec %= 1000000;
    }
    bool Passed() const
    {
        const T_TimeValue now = TClock::Current().Now();
        return now.tv_sec > m_deadline.tv_sec ||
               (now.tv_sec == m_deadline.tv_sec && now.tv_usec >= m_deadline.tv_usec);
    }

private:
    std::int32_t m_seconds{0};
    std::int32_t m_microseconds{1000};
    T_TimeValue m_deadline{};
};

} // namespace KovLibrary
