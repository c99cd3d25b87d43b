#include "kov/runtime/Clock.h"

#include <atomic>
#include <chrono>

namespace KovLibrary
{

namespace
{
TClock& SystemClock()
{
    // Never destroyed, so that objects torn down at exit may still read the time.
    static TSystemClock* const clock = new TSystemClock;
    return *clock;
}

// The one process-wide setting: null means the system clock.
std::atomic<TClock*> installed{nullptr};

// Guards the count of each clock's sleepers, so that a clock taken out can wait for them.
struct T_Slot
{
    std::mutex lock;
    std::condition_variable left;
};

// Never destroyed: threads may sleep while the process ends.
T_Slot& Slot()
{
    static T_Slot* slot = new T_Slot;
    return *slot;
}

constexpr std::int64_t microsecondsPerSecond = 1000000;
} // namespace

TClock& TClock::Current()
{
    TClock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock();
}

bool TClock::SleepUntilTick(std::uint64_t tick, std::stop_token stop)
{
    T_Slot& slot = Slot();
    TClock* clock;
    {
        std::lock_guard lock(slot.lock);
        clock = &Current();
        ++clock->m_sleepersOfSlot;
    }
    const bool reached = clock->SleepUntil(tick, std::move(stop));
    {
        std::lock_guard lock(slot.lock);
        --clock->m_sleepersOfSlot;
    }
    slot.left.notify_all();
    return reached;
}

bool TClock::Sleep(std::uint64_t milliseconds, std::stop_token stop)
{
    return SleepUntilTick(Current().Tick() + milliseconds, std::move(stop));
}

T_TimeValue TSystemClock::Now() const
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // Floor division keeps the microseconds in 0..999999 for times before 1970 too.
    std::int64_t seconds = us / microsecondsPerSecond;
    std::int64_t rest = us % microsecondsPerSecond;
    if (rest < 0)
    {
        rest += microsecondsPerSecond;
        --seconds;
    }
    return {seconds, static_cast<std::int32_t>(rest)};
}

std::uint64_t TSystemClock::Tick() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool TSystemClock::SleepUntil(std::uint64_t tick, std::stop_token stop)
{
    const std::chrono::steady_clock::time_point deadline{std::chrono::milliseconds(tick)};
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

T_TimeValue TFakeClock::Now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::uint64_t TFakeClock::Tick() const
{
    std::lock_guard lock(m_mutex);
    return m_tick;
}

TFakeClock::~TFakeClock()
{
    std::unique_lock lock(m_mutex);
    m_takenOut = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_sleepers == 0; });
}

bool TFakeClock::SleepUntil(std::uint64_t tick, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    ++m_sleepers;
    const bool reached = m_changed.wait(lock, stop, [&] { return m_tick >= tick || m_takenOut; });
    --m_sleepers;
    if (m_takenOut)
        m_changed.notify_all();
    return reached;
}

void TFakeClock::TakeOut()
{
    {
        std::lock_guard lock(m_mutex);
        m_takenOut = true;
    }
    m_changed.notify_all();
}

void TFakeClock::PutIn()
{
    std::lock_guard lock(m_mutex);
    m_takenOut = false;
}

unsigned TFakeClock::Sleepers() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

void TFakeClock::Set(T_TimeValue now)
{
    std::lock_guard lock(m_mutex);
    m_now = now;
}

void TFakeClock::Advance(std::uint64_t milliseconds)
{
    AdvanceMicroseconds(milliseconds * 1000);
}

void TFakeClock::AdvanceMicroseconds(std::uint64_t microseconds)
{
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t us = static_cast<std::uint64_t>(m_now.tv_usec) + microseconds;
        m_now.tv_sec += static_cast<std::int64_t>(us / microsecondsPerSecond);
        m_now.tv_usec = static_cast<std::int32_t>(us % microsecondsPerSecond);
        m_tickMicroseconds += microseconds;
        m_tick += m_tickMicroseconds / 1000;
        m_tickMicroseconds %= 1000;
    }
    m_changed.notify_all();
}

TScopedClock::TScopedClock(TClock& clock) : m_clock(clock)
{
    std::lock_guard lock(Slot().lock);
    if (clock.m_installs++ == 0)
        clock.PutIn();
    m_previous = installed.exchange(&clock, std::memory_order_acq_rel);
}

TScopedClock::~TScopedClock()
{
    T_Slot& slot = Slot();
    {
        std::lock_guard lock(slot.lock);
        installed.store(m_previous, std::memory_order_release);
        // Still installed by an outer guard: its sleepers stay.
        if (--m_clock.m_installs != 0)
            return;
    }
    // A timer thread of the process may sleep on this clock; it must wake and move to the
    // clock put back before this one can go.
    m_clock.TakeOut();
    std::unique_lock lock(slot.lock);
    slot.left.wait(lock, [&] { return m_clock.m_sleepersOfSlot == 0; });
}

} // namespace KovLibrary
