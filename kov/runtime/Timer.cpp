/*
 * Counts named timers down on one thread per list and reports each expiry through a queue message
 * or a callback thread. A list's ExecuteThread makes one pass per call: it ticks its timers under
 * the list's lock, notifies for those that fall due, then sleeps until the next pass is due. Each
 * start, stop, expiry or change of value raises the timer's mark, and a posted expiry carries the
 * mark of its moment, so IsCurrent can tell a stale message from a live one. The lists enter
 * themselves in one shared diagnostics page, which shows one list at a time.
 */
#include "kov/runtime/Timer.h"

#include "kov/console/Console.h"
#include "kov/runtime/Buffer.h"

#include <string>
#include <system_error>
#include <thread>

namespace KovLibrary
{
namespace
{
// Bits of m_flags, combined freely: a periodic timer that runs has RUNNING and PERIODIC set.
constexpr std::uint8_t RUNNING = 1, PERIODIC = 2, EXPIRED = 4;

T_TimeValue FromMs(std::int64_t ms)
{
    T_TimeValue t{ms / 1000, static_cast<std::int32_t>(ms % 1000) * 1000};
    // The remainder of a negative number is negative in C++, so one second is borrowed to keep
    // tv_usec from 0 to 999999: -1500 ms first gives -1 s and -500000 us, then -2 s and 500000 us.
    if (t.tv_usec < 0)
    {
        t.tv_usec += 1000000;
        --t.tv_sec;
    }
    return t;
}

std::int64_t ToMs(const T_TimeValue& t)
{
    return t.tv_sec * 1000 + t.tv_usec / 1000;
}

// "hh:mm:ss.mmm" of a time value, hours counted mod 24.
std::string Clock24(const T_TimeValue& t)
{
    char text[32];
    // With 90061 seconds the hours come to 25 and are shown as 01, giving "01:01:01".
    const auto s = static_cast<std::uint64_t>(t.tv_sec < 0 ? 0 : t.tv_sec);
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", static_cast<unsigned>((s / 3600) % 24),
                  static_cast<unsigned>((s / 60) % 60), static_cast<unsigned>(s % 60),
                  static_cast<unsigned>(t.tv_usec / 1000));
    return text;
}
} // namespace

TClassStatics TKovTimer::statics(TKovTimer::className);

TKovTimer::TKovTimer(const char* name, TMessageQueue* queue, std::uint16_t id)
    : TBaseClass(className), TMutex(true), m_queue(queue), m_id(id)
{
    Init(name);
}

TKovTimer::TKovTimer(const char* name, TTimerCallback callback, std::uint16_t id)
    : TBaseClass(className), TMutex(true), m_callback(callback), m_id(id)
{
    Init(name);
}

// Shared by both constructors and meant to run once per timer: it calls statics.Enter, which the
// destructor matches with a single Leave.
void TKovTimer::Init(const char* name)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    m_flags = 0;
    m_ticksLeft = m_ticks = 0;
    m_expiryTick = 0;
    m_value = {};
    SetInstanceName(name);
}

TKovTimer::~TKovTimer()
{
    // Messages still queued name this timer as their sender, so they go before the object does.
    if (m_queue)
        m_queue->DeleteMessages(this);
    {
        std::unique_lock lock(m_callbackLock);
        // A callback thread uses the timer until it has counted itself out, so the memory must
        // stay until the count is zero. A callback therefore must not delete its own timer, as it
        // would wait for itself.
        m_callbackDone.wait(lock, [this] { return m_callbacksRunning == 0; });
    }
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

TTimerList* TKovTimer::TimerList() const
{
    // Null when the timer's list is not a TTimerList; Set then has no resolution to work with.
    return dynamic_cast<TTimerList*>(ListPtr());
}

bool TKovTimer::Set(std::uint32_t ticks)
{
    // Stays zero without a list or with zero ticks, and Start refuses a zero value.
    T_TimeValue value{};
    if (TTimerList* list = TimerList(); list && ticks)
    {
        const T_TimeValue resolution = list->Resolution();
        // Seconds and milliseconds are multiplied apart and the carry added. At a resolution of
        // 1.5 s, 3 ticks give 3 s plus 1500 ms, so 4 s and 500000 us.
        value.tv_sec = resolution.tv_sec * static_cast<std::int64_t>(ticks);
        if (resolution.tv_usec)
        {
            const std::uint64_t m = static_cast<std::uint64_t>(resolution.tv_usec / 1000) * ticks;
            value.tv_sec += static_cast<std::int64_t>(m / 1000);
            value.tv_usec = static_cast<std::int32_t>(m % 1000) * 1000;
        }
    }
    statics.Print(2, "[%u] %s: Timer set to %s\n", Index(), InstanceName(), Clock24(value).c_str());
    TLockGuard lock(*this);
    // Leaves before RUNNING is cleared, so setting the same value again does not disturb a running
    // timer.
    if (value == m_value)
        return false;
    m_flags &= ~RUNNING;
    Remark();
    m_value = value;
    m_ticks = ticks;
    return true;
}

void TKovTimer::TraceStart(bool periodic)
{
    statics.Print(2, "[%u] %s: Timer start, interval = %s\n", Index(), InstanceName(),
                  periodic ? "TRUE" : "FALSE");
}

void TKovTimer::Arm(bool periodic)
{
    // Assigned whole, not or-ed in, so an earlier EXPIRED is dropped.
    m_flags = static_cast<std::uint8_t>((periodic ? PERIODIC : 0) | RUNNING);
    Remark();
    m_ticksLeft = m_ticks;
    // Serves TimeLeft only; the expiry itself is decided by m_ticksLeft reaching zero in Tick.
    m_expiryTick = TClock::Current().Tick() + static_cast<std::uint64_t>(ToMs(m_value));
}

void TKovTimer::Start(bool periodic)
{
    TraceStart(periodic);
    TLockGuard lock(*this);
    if (m_value.tv_sec == 0 && m_value.tv_usec == 0)
    {
        statics.Print(1, "[%u] %s: Timer not set!\n", Index(), InstanceName());
        return;
    }
    Arm(periodic);
}

void TKovTimer::Stop()
{
    statics.Print(2, "[%u] %s: Timer stop\n", Index(), InstanceName());
    TLockGuard lock(*this);
    // PERIODIC may stay set, since the next Arm writes all the flags anew.
    m_flags &= ~(RUNNING | EXPIRED);
    // Raised even when the timer is not running: a one-shot that has just run out may still have
    // its message in the queue.
    Remark();
}

bool TKovTimer::Tick(bool& periodic, std::uint32_t& mark)
{
    TLockGuard lock(*this);
    if (!(m_flags & RUNNING))
        return false;
    // The test keeps the unsigned count from wrapping below zero. A count of 3 falls due on the
    // third pass after Arm.
    if (m_ticksLeft)
        --m_ticksLeft;
    if (m_ticksLeft != 0)
        return false;
    periodic = m_flags & PERIODIC;
    if (periodic)
        Arm(true);
    else
        m_flags = static_cast<std::uint8_t>((m_flags & ~RUNNING) | EXPIRED);
    // Arm has already raised the mark for a periodic timer, so its new value is the one to send. A
    // mark read before Arm would make the message stale at once.
    mark = periodic ? m_mark : Remark();
    return true;
}

// Forces the expiry without waiting for the count. A periodic timer ends here too, as nothing arms
// it again.
void TKovTimer::Expire()
{
    std::uint32_t mark = 0;
    {
        TLockGuard lock(*this);
        m_flags = static_cast<std::uint8_t>((m_flags & ~RUNNING) | EXPIRED);
        mark = Remark();
    }
    // Called with the timer's lock released, so posting and thread creation do not hold up its
    // other users.
    Notify(mark);
}

void TKovTimer::Notify(std::uint32_t mark)
{
    if (m_queue)
    {
        // Highest byte first, the order in which IsCurrent puts the mark together again: mark 258
        // travels as 0, 0, 1, 2.
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(mark >> 24), static_cast<unsigned char>(mark >> 16),
            static_cast<unsigned char>(mark >> 8), static_cast<unsigned char>(mark)};
        const T_MessageData data{bytes, sizeof bytes};
        m_queue->PostMessageA(MSG_TIMER_EXPIRED, Index(), &data, this);
    }
    if (m_callback)
    {
        {
            std::lock_guard lock(m_callbackLock);
            // Counted before the thread exists. If the thread counted itself, the destructor could
            // see zero in between and free the timer under it.
            ++m_callbacksRunning;
        }
        try
        {
            // Each expiry gets a thread of its own, so callbacks of one timer can overlap when one
            // takes longer than the interval.
            std::thread(
                [this]
                {
                    RunTimerFnc(this);
                    // Told under the lock: the destructor cannot finish, and free it, before.
                    std::lock_guard lock(m_callbackLock);
                    --m_callbacksRunning;
                    m_callbackDone.notify_all();
                })
                .detach();
        }
        catch (const std::system_error&)
        {
            // No thread for the callback: this expiry goes without it, and nobody waits for it.
            statics.Print(1, "[%u] %s: Timer callback thread not started\n", Index(), InstanceName());
            std::lock_guard lock(m_callbackLock);
            --m_callbacksRunning;
            m_callbackDone.notify_all();
        }
    }
}

void TKovTimer::RunTimerFnc(TKovTimer* timer)
{
    // Runs without the timer's lock, so the callback may itself start, stop or set the timer.
    if (timer && timer->m_callback)
        timer->m_callback(timer);
}

bool TKovTimer::Running()
{
    TLockGuard lock(*this);
    return m_flags & RUNNING;
}

bool TKovTimer::Expired()
{
    TLockGuard lock(*this);
    return m_flags & EXPIRED;
}

bool TKovTimer::IsCurrent(const TMessage& message)
{
    // The sender is compared as a base pointer, since with several bases the address of the timer
    // object and that of its base may differ. Length and data are checked before the four bytes
    // are read.
    if (message.id != MSG_TIMER_EXPIRED || message.sender != static_cast<TBaseClass*>(this) ||
        message.length != 4 || !message.data)
        return false;
    const unsigned char* b = message.data.get();
    const std::uint32_t mark = static_cast<std::uint32_t>(b[0]) << 24 |
                               static_cast<std::uint32_t>(b[1]) << 16 |
                               static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    TLockGuard lock(*this);
    // If an expiry was posted with mark 7 and Stop then raised the mark to 8, the message no
    // longer counts.
    return mark == m_mark;
}

std::uint32_t TKovTimer::TicksLeft()
{
    TLockGuard lock(*this);
    return m_ticksLeft;
}

T_TimeValue TKovTimer::TimeLeft()
{
    TLockGuard lock(*this);
    if (!(m_flags & RUNNING))
        return m_value;
    // Computed signed, because the expiry time may already lie behind the clock while the pass
    // that ends the timer is still to come.
    return FromMs(static_cast<std::int64_t>(m_expiryTick) -
                  static_cast<std::int64_t>(TClock::Current().Tick()));
}

T_TimeValue TKovTimer::Value()
{
    TLockGuard lock(*this);
    return m_value;
}

TClassStatics TTimerList::statics(TTimerList::className);
// One page for all lists, handed to EnterWithPage and LeaveWithPage by the lists as they come and
// go.
TTimerDiagnostics* TTimerList::pDiagnostics = nullptr;

TTimerList::TTimerList(const char* name, std::uint16_t resolutionMs)
    : TBaseClass(className), TElementList(true), TThread(), TMutex(true),
      m_resolutionMs(resolutionMs ? resolutionMs : 1)
{
    statics.EnterWithPage(pDiagnostics);
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    pDiagnostics->AddList(this);
    SetInstanceName(name);
    // Must be set before Start, because the new thread reads it as the due time of its first pass.
    // That pass is due at once, not one resolution later.
    m_nextTick = TClock::Current().Tick();
    Start();
}

TTimerList::~TTimerList()
{
    // Cancelled before the sleep is cut short: a thread that found its sleeps cut short while
    // still running would make pass after pass, busy, until the cancel came.
    Cancel();
    // Ends a pause under way in ExecuteThread, which sleeps with a token of this source, so
    // shutdown need not sit out the resolution.
    m_stop.request_stop();
    Stop();
    {
        TLockGuard lock(*this);
        TElementList::Clear();
    }
    // Done after the list's lock is released: RemoveList takes the page's lock, which comes before
    // the list's in the lock order.
    pDiagnostics->RemoveList(this);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.LeaveWithPage(pDiagnostics);
}

TKovTimer* TTimerList::Added(TKovTimer* timer)
{
    {
        TLockGuard lock(*this);
        TElementList::Add(timer);
    }
    TKovTimer::statics.Print(1, "[%u] %s: Timer added\n", timer->Index(), timer->InstanceName());
    return timer;
}

TKovTimer* TTimerList::Add(const char* name, TMessageQueue* queue)
{
    return Added(new TKovTimer(name, queue, 0));
}

TKovTimer* TTimerList::Add(const char* name, TTimerCallback callback)
{
    return Added(new TKovTimer(name, callback, 0));
}

void TTimerList::Delete(TKovTimer* timer)
{
    TLockGuard lock(*this);
    // The owner is tested under the lock, so a null pointer or another list's timer changes
    // nothing.
    if (!timer || timer->ListPtr() != this)
        return;
    // Taken out of the chain before it is freed, so that the next pass does not walk into it. The
    // delete may wait for a running callback, and the list stays locked meanwhile.
    Disconnect(timer);
    delete timer;
}

T_TimeValue TTimerList::Resolution() const
{
    return FromMs(m_resolutionMs);
}

void TTimerList::ExecuteThread()
{
    m_now = TClock::Current().Tick();
    // Lateness is measured against the time this pass was due, so that a pass half a
    // resolution late is followed by half a pause and the average rate stays one a tick.
    const std::uint64_t due = m_nextTick;
    m_nextTick += m_resolutionMs;
    {
        // Held for the whole walk, so no timer can be added or deleted while the chain is
        // followed.
        TLockGuard lock(*this);
        for (TListElement* e = GetFirst(); e; e = e->Next())
        {
            auto* timer = static_cast<TKovTimer*>(e);
            bool periodic = false;
            std::uint32_t mark = 0;
            if (!timer->Tick(periodic, mark))
                continue;
            timer->Notify(mark);
            TKovTimer::statics.Print(1, "[%u] %s: Timer expired\n", timer->Index(), timer->InstanceName());
            // Only the trace: Tick has already armed the timer again under its lock.
            if (periodic)
                timer->TraceStart(true);
        }
    }
    std::uint64_t pause = m_resolutionMs;
    if (m_now > due)
    {
        const std::uint64_t lateness = m_now - due;
        // A whole resolution or more behind: the next pass follows at once and the schedule
        // restarts from now, so missed ticks are not made up one by one.
        if (lateness >= m_resolutionMs)
        {
            pause = 0;
            m_nextTick = m_now;
        }
        else
        {
            // At a resolution of 100 ms, a pass due at 1000 that begins at 1030 pauses 70 ms and
            // ends at 1100, the next due time.
            pause = m_resolutionMs - lateness;
        }
    }
    // Stored before the pass is counted, so whoever has seen the count go up does not read the
    // pause of an earlier pass.
    m_sleep = pause;
    // The end of the pause is fixed before the pass is counted, measured from this pass's reading
    // of the clock (not from after its work): a test that advances a fake clock as soon as it
    // sees the count must not find the advance lost.
    const std::uint64_t until = m_now + pause;
    ++m_passes;
    if (pause)
        TClock::SleepUntilTick(until, m_stop.get_token());
}

void TTimerList::ShowDiagnostics(TBuffer* buffer)
{
    TLockGuard lock(*this);
    buffer->CatPrintf("[%u] Timerlist %s, nr of timers = %u, resolution ", Index(), InstanceName(), Size());
    buffer->CatPrintf("%u.%03u sec\n", m_resolutionMs / 1000u, m_resolutionMs % 1000u);
    buffer->CatPrintf("%s\n\n", std::string(66, '-').c_str());
    for (TListElement* e = GetFirst(); e; e = e->Next())
    {
        auto* timer = static_cast<TKovTimer*>(e);
        // Read once, so that the state and the time left on a line agree. The other values are
        // each read under a lock of their own and may be slightly newer.
        const bool running = timer->Running();
        buffer->CatPrintf("[%02u] %-30s ", timer->Index(), timer->InstanceName());
        buffer->CatPrintf("%s", running ? "running" : timer->Expired() ? "expired" : "stopped");
        buffer->CatPrintf(", value = %s", Clock24(timer->Value()).c_str());
        if (running)
            buffer->CatPrintf(", time left = %s", Clock24(timer->TimeLeft()).c_str());
        buffer->CatPrintf("\n");
    }
    buffer->CatPrintf("\n");
}

TTimerDiagnostics::TTimerDiagnostics() : TBaseClass(className) {}

void TTimerDiagnostics::AddList(TTimerList* list)
{
    TLockGuard lock(m_lock);
    // After the last one, never a number a live list still has.
    const std::uint32_t id = GetLast() ? GetLast()->Index() + 1 : 1;
    // The list carries the same number as its reference, so the number it prints is the one the
    // page is chosen by.
    list->SetIndex(id);
    TElementRefList::Add(list, id);
}

void TTimerDiagnostics::RemoveList(TTimerList* list)
{
    TLockGuard lock(m_lock);
    TElementRefList::Delete(list);
}

void TTimerDiagnostics::Show(TBuffer* buffer)
{
    // Kept while the list prints itself: a list being destroyed waits in RemoveList until the page
    // is done with it.
    TLockGuard lock(m_lock);
    buffer->CatPrintf("\r\nNumber of Timer lists : %u\n\n", Size());
    TElementRef* node = Get(m_current);
    // The chosen list may be gone. The first one is then shown, while m_current keeps its number;
    // with no lists only the count appears.
    if (!node)
        node = GetFirst();
    if (node)
        dynamic_cast<TTimerList*>(node->Ref())->ShowDiagnostics(buffer);
}

void TTimerDiagnostics::HandleKey(char key)
{
    TLockGuard lock(m_lock);
    // Numbers can have gaps after a list is removed, so the key handling is given a test for which
    // ones exist.
    m_current = PageAfterKey(key, m_current, Size(), [this](std::uint32_t id) { return Get(id) != nullptr; });
}

} // namespace KovLibrary
