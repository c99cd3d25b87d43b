#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace KovLibrary
{

// A point of wall-clock time: seconds since 1970-01-01 00:00 UTC and microseconds
// (0 to 999999). Seconds are 64 bits wide so the value stays right after 2038.
struct T_TimeValue
{
    std::int64_t tv_sec{0};
    std::int32_t tv_usec{0};

    friend bool operator==(const T_TimeValue&, const T_TimeValue&) = default;
};

// Where the library gets its time: wall-clock time for dates, and a monotonic
// millisecond tick (with a way to wait for it) for timer lists and other periodic work.
// One clock is installed for the whole process; it is the real one unless a test puts
// another in place with TScopedClock.
class TClock
{
public:
    virtual ~TClock() = default;

    // Current UTC time.
    virtual T_TimeValue Now() const = 0;
    // Milliseconds from an arbitrary start; never goes backwards.
    virtual std::uint64_t Tick() const = 0;
    // Blocks until Tick() reaches the tick or a stop is requested; false when stopped first.
    virtual bool SleepUntil(std::uint64_t tick, std::stop_token stop = {}) = 0;
    bool SleepFor(std::uint64_t milliseconds, std::stop_token stop = {})
    {
        return SleepUntil(Tick() + milliseconds, std::move(stop));
    }

    // The installed clock; safe to call from any thread.
    static TClock& Current();
    // Sleeps on the installed clock as SleepUntil / SleepFor do, and wakes early when that clock
    // is taken out: threads that outlive a test's clock use these, so the clock can go.
    static bool SleepUntilTick(std::uint64_t tick, std::stop_token stop = {});
    static bool Sleep(std::uint64_t milliseconds, std::stop_token stop = {});

protected:
    // While taken out, sleepers of the clock wake and later sleeps return at once.
    virtual void TakeOut() {}
    virtual void PutIn() {}

private:
    friend class TScopedClock;
    // Threads inside SleepUntilTick on this clock, and the guards that installed it; both
    // guarded by the slot's lock.
    unsigned m_sleepersOfSlot{0};
    unsigned m_installs{0};
};

// The system's clocks: the realtime clock for Now, the monotonic clock for Tick.
class TSystemClock final : public TClock
{
public:
    T_TimeValue Now() const override;
    std::uint64_t Tick() const override;
    bool SleepUntil(std::uint64_t tick, std::stop_token stop = {}) override;
};

// A clock that moves only when told to. Advance moves wall time and tick together and
// wakes the threads sleeping on it whose tick has come. Thread-safe.
class TFakeClock final : public TClock
{
public:
    explicit TFakeClock(T_TimeValue now = {}, std::uint64_t tick = 0) : m_now(now), m_tick(tick) {}
    // Wakes the threads still sleeping on it and waits until they have left.
    ~TFakeClock() override;

    T_TimeValue Now() const override;
    std::uint64_t Tick() const override;
    bool SleepUntil(std::uint64_t tick, std::stop_token stop = {}) override;

    // Sets the wall time only; the tick is left alone, as when a real clock is adjusted.
    void Set(T_TimeValue now);
    void Set(std::int64_t seconds, std::int32_t microseconds = 0) { Set(T_TimeValue{seconds, microseconds}); }
    void Advance(std::uint64_t milliseconds);
    void AdvanceMicroseconds(std::uint64_t microseconds);
    // Threads blocked in SleepUntil right now: a test waits for a worker to have gone to sleep
    // before it checks that nothing more happens until the clock moves.
    unsigned Sleepers() const;

protected:
    void TakeOut() override;
    void PutIn() override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    T_TimeValue m_now;
    std::uint64_t m_tick;
    std::uint64_t m_tickMicroseconds{0};
    unsigned m_sleepers{0};
    bool m_takenOut{false};
};

// Installs a clock for the lifetime of the guard and puts the previous one back after; the
// destructor wakes the threads sleeping on the clock (TClock::Sleep*) and waits until they
// have left it. The clock must outlive the guard; guards are to be nested, not interleaved.
class TScopedClock
{
public:
    explicit TScopedClock(TClock& clock);
    ~TScopedClock();
    TScopedClock(const TScopedClock&) = delete;
    TScopedClock& operator=(const TScopedClock&) = delete;

private:
    TClock& m_clock;
    TClock* m_previous;
};

} // namespace KovLibrary
