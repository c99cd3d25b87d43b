#pragma once

#include <sched.h>

#include <chrono>
#include <thread>

namespace Platform
{

// Lets a thread that is about to block poll a little first, while what it waits for keeps
// coming soon after it starts waiting (the answers of a transfer in full swing). A blocked
// thread takes tens of microseconds to run again once woken, more on a virtual machine, and
// its waker pays for the wake as well; a thread that polls pays neither. Polls only where
// cores are to spare, and only after a wait that was short: a thread that waits for long
// (an idle link, a periodic tick) never polls. One object per waiting thread.
class TSpinWait
{
public:
    using Clock = std::chrono::steady_clock;
    // The longest poll, and the wait below which the next wait polls first.
    static constexpr std::chrono::microseconds budget{300};
    static constexpr std::chrono::microseconds shortWait{600};

    using Now = Clock::time_point (*)();

    // spare: false never polls. By default: at least four cores. The clock is the system's
    // own but for tests.
    explicit TSpinWait(bool spare = SpareCores(), Now now = &Clock::now) : m_spare(spare), m_now(now) {}

    // Calls ready() until it gives true (returned) or the poll is over (false: block now,
    // then call Woke). False at once when polling is not worth it.
    template <class Ready> bool Spin(Ready&& ready)
    {
        m_waitStart = m_now();
        if (!m_spare || !m_hot)
            return false;
        const Clock::time_point until = m_waitStart + budget;
        do
        {
            if (ready())
                return true;
            std::this_thread::yield();
        } while (m_now() < until);
        return false;
    }

    // The blocking wait that followed a Spin has ended.
    void Woke() { m_hot = m_now() - m_waitStart < shortWait; }

    bool Hot() const { return m_hot; }
    // The cores this process may run on, not those of the machine: a container or an
    // affinity mask may leave it fewer.
    static bool SpareCores()
    {
        static const bool spare = []
        {
            cpu_set_t set;
            if (::sched_getaffinity(0, sizeof set, &set) == 0)
                return CPU_COUNT(&set) >= 4;
            return std::thread::hardware_concurrency() >= 4;
        }();
        return spare;
    }

private:
    bool m_spare;
    Now m_now;
    bool m_hot{false};
    Clock::time_point m_waitStart{};
};

} // namespace Platform
