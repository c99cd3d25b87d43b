/*
 * Tracks calendar periods and notifies observers when local time enters or leaves one. Each
 * constructed TSchedule joins the list of one shared TScheduleThread, which is list, thread and
 * lock in one object. A pass reads the clock once and hands that time to UpdateState of every
 * listed schedule, which compares it with the period and recurrence. The ACTIVE bit remembers the
 * last result, so messages go out on changes only. After construction, periods, flags and the zone
 * are changed under the thread object's lock.
 */
#include "kov/runtime/Schedule.h"

#include <mutex>

namespace KovLibrary
{
namespace
{
// The same bits that Active, Suspended and Invalid test in the header.
constexpr std::uint8_t ACTIVE = 1, SUSPENDED = 2, INVALID = 4;
// A leap year, so that 29 February is a valid day of a period.
constexpr std::uint16_t periodYear = 2004;

unsigned Packed(T_Date d)
{
    // Month in the high byte makes plain comparison follow the calendar: 29 February is 541, 1
    // March is 769. The year is left out, so a period comes round again every year.
    return d.month * 256u + d.day;
}

unsigned Packed(T_Time t)
{
    return t.hour * 256u + t.minute;
}
} // namespace

TClassStatics TSchedule::statics(TSchedule::className);
TScheduleThread* TSchedule::pScheduleThread = nullptr;
T_TimeDiff TSchedule::timeZone{};
bool TSchedule::dst = false;

bool TSchedule::ValidPeriod(const T_ScheduleDate& start, const T_ScheduleDate& end, bool checkTimes)
{
    if (checkTimes && (!CheckValidTime(start.time) || !CheckValidTime(end.time)))
        return false;
    // Each end is checked by itself. A start later than the end is valid and means a period across
    // New Year.
    return CheckValidDate(start.date, periodYear) && CheckValidDate(end.date, periodYear);
}

TSchedule::TSchedule(T_ScheduleDate start, T_ScheduleDate end, T_Recurrence recurrence)
    : TBaseClass(className), m_start(start), m_end(end), m_recurrence(recurrence)
{
    if (!ValidPeriod(start, end, true))
        m_flags |= INVALID;
    statics.Enter([] { pScheduleThread = new TScheduleThread(); });
    TLockGuard lock(*pScheduleThread);
    // Appended once flags and period are set, since the thread may check the schedule as soon as
    // the lock is free.
    pScheduleThread->Append(this);
}

TSchedule::~TSchedule()
{
    {
        // The inner block releases the lock before Leave, which may delete the object that holds
        // it.
        TLockGuard lock(*pScheduleThread);
        pScheduleThread->Disconnect(this);
    }
    statics.Leave(
        []
        {
            delete pScheduleThread;
            pScheduleThread = nullptr;
        });
}

void TSchedule::End()
{
    // Repeated calls send nothing more, so UpdateState can call this on every inactive pass.
    if (m_flags & ACTIVE)
    {
        Notify(MSG_SCHEDULE_END, Index(), nullptr, 0, false);
        m_flags &= ~ACTIVE;
    }
}

void TSchedule::Reconfigure(T_ScheduleDate start, T_ScheduleDate end, T_Recurrence recurrence)
{
    TLockGuard lock(*pScheduleThread);
    m_start = start;
    m_end = end;
    m_recurrence = recurrence;
    m_flags &= ~INVALID;
    // With bit 7 set the window is the whole day, so the times are not used and need not be valid.
    // A valid new period sends nothing here; the next pass compares and notifies.
    if (!ValidPeriod(start, end, !(recurrence & 0x80)))
    {
        m_flags |= INVALID;
        End();
    }
}

void TSchedule::Suspend()
{
    TLockGuard lock(*pScheduleThread);
    m_flags |= SUSPENDED;
    // The end notification is raised here on the caller's thread, because UpdateState returns
    // early for a suspended schedule and would not send it.
    End();
}

void TSchedule::Resume()
{
    TLockGuard lock(*pScheduleThread);
    // If the time lies within the period, the next pass that runs the checks sends a new start
    // message.
    m_flags &= ~SUSPENDED;
}

void TSchedule::SetTimeZone(T_TimeDiff difference, bool daylightSaving)
{
    // Statics are read under the schedule lock by the thread; take it when there is one.
    std::unique_lock<TMutex> lock;
    if (TScheduleThread* thread = pScheduleThread)
        lock = std::unique_lock<TMutex>(*thread);
    timeZone = difference;
    dst = daylightSaving;
}

T_TimeDiff TSchedule::TimeZone()
{
    return timeZone;
}

bool TSchedule::Dst()
{
    return dst;
}

std::uint8_t TSchedule::DateWithinPeriod(const T_DateTime& now)
{
    const unsigned s = Packed(m_start.date), e = Packed(m_end.date), d = Packed(T_Date{now.month, now.day});
    std::uint8_t result;
    // Start after end wraps over New Year. From 20 December (3092) to 10 January (266), 5 January
    // (261) is not above 266 and gives 3, while 1 June (1537) lies in the gap and gives 0. Both
    // end days belong to the period.
    if (s > e)
        result = (e < d && d < s) ? 0 : d == s ? 2 : d == e ? 4 : 3;
    else
        result = (d < s || d > e) ? 0 : (d == s && s == e) ? 1 : d == s ? 2 : d < e ? 3 : 4;
    static constexpr const char* traces[] = {
        "Schedule not active\n", "Schedule date on this day only\n", "Schedule date on start of period\n",
        "Schedule date in middle of period\n", "Schedule date on end of period\n"};
    statics.Print(2, "%s", traces[result]);
    return result;
}

std::uint8_t TSchedule::TimeWithinPeriod(const T_DateTime& now)
{
    if (m_recurrence & 0x80)
        return 3;
    const unsigned s = Packed(m_start.time), t = Packed(T_Time{now.hour, now.minute});
    unsigned e = Packed(m_end.time);
    // A window over midnight. From 22:00 (5632) to 06:00 (1536), 23:30 (5918) is inside, but 06:00
    // itself is already outside: unlike the end day, the end minute is excluded.
    if (s > e)
        return (e <= t && t < s) ? 0 : t == s ? 2 : t == e - 1 ? 4 : 3;
    // Only a start of 00:00 gets here with an end of 00:00; the window then covers the whole day
    // instead of being empty.
    if (e == 0)
        e = 24 * 256;
    if (t == s && s == e)
        return 1;
    if (t < s || t >= e)
        return 0;
    return t == s ? 2 : t == e - 1 ? 4 : 3;
}

void TSchedule::UpdateState(const T_DateTime& now)
{
    // Nothing is left to notify: Suspend and Reconfigure have already ended an active schedule
    // when they set these bits.
    if (m_flags & (SUSPENDED | INVALID))
        return;
    statics.Print(2, "Check schedule state:\n");
    statics.Print(2, "start %02u/%02u %02u:%02u\n", m_start.date.day, m_start.date.month, m_start.time.hour,
                  m_start.time.minute);
    statics.Print(2, "end   %02u/%02u %02u:%02u\n", m_end.date.day, m_end.date.month, m_end.time.hour,
                  m_end.time.minute);
    statics.Print(2, "Recurrence %02X\n", m_recurrence);

    bool active = false;
    // One continuous stretch: the start time counts on the first day only and the end time on the
    // last. From 3 March 08:00 to 5 March 17:00, all of 4 March is active.
    if (m_recurrence == 0)
    {
        const unsigned t = Packed(T_Time{now.hour, now.minute});
        switch (DateWithinPeriod(now))
        {
        case 1:
            // Above 1 because 1 stands for an empty window, which must not activate the schedule.
            active = TimeWithinPeriod(now) > 1;
            break;
        case 2:
            active = t >= Packed(m_start.time);
            break;
        case 3:
            active = true;
            break;
        case 4:
            active = t < Packed(m_end.time);
            break;
        default:
            break;
        }
    }
    else if (m_recurrence == 0x80)
    {
        active = DateWithinPeriod(now) != 0;
    }
    else
    {
        const std::uint8_t weekday = GetCurrentDay(now.year, static_cast<MONTH>(now.month), now.day);
        // Sunday is 0 here but has the highest day bit; Saturday, 6, gives 1 << 5 = 0x20. The bit
        // is that of the current day, so the hours after midnight of a 22:00 to 06:00 window count
        // by the new day's bit.
        const std::uint8_t bit = weekday == 0 ? 0x40 : static_cast<std::uint8_t>(1u << (weekday - 1));
        active = (m_recurrence & bit) && DateWithinPeriod(now) != 0 && TimeWithinPeriod(now) > 1;
    }

    if (active)
    {
        statics.Print(2, "Schedule active\n");
        if (!(m_flags & ACTIVE))
        {
            statics.Print(1, "Notify start schedule\n");
            Notify(MSG_SCHEDULE_START, Index(), nullptr, 0, false);
            m_flags |= ACTIVE;
        }
    }
    else
    {
        statics.Print(2, "Schedule not active\n");
        if (m_flags & ACTIVE)
            statics.Print(1, "Notify end schedule\n");
        End();
    }
}

TScheduleThread::TScheduleThread() : TBaseClass(className), TElementList(false), TThread(), TMutex(true)
{
    // Passes may begin before the constructor's caller has stored pScheduleThread, so
    // ExecuteThread works through this and not through that pointer.
    Start();
}

TScheduleThread::~TScheduleThread()
{
    // Cancelled before the sleep is cut short: a thread that found its sleeps cut short while
    // still running would make pass after pass, busy, until the cancel came.
    Cancel();
    m_stop.request_stop();
    // Waits for the last pass while the list, lock and stop source it uses still exist.
    Stop();
}

void TScheduleThread::ExecuteThread()
{
    T_DateTime now{};
    T_TimeDiff zone;
    bool summer;
    {
        TLockGuard lock(*this);
        zone = TSchedule::timeZone;
        summer = TSchedule::dst;
    }
    GetDateTime(&now, &zone, summer);
    // A pass that finds the lock taken skips the checks rather than waiting, yet is still counted;
    // the next pass makes up for it with a fresh time.
    if (std::unique_lock lock(static_cast<TMutex&>(*this), std::try_to_lock); lock.owns_lock())
    {
        for (TListElement* e = GetFirst(); e; e = e->Next())
            static_cast<TSchedule*>(e)->UpdateState(now);
    }
    // The end of the pause is fixed before the pass is counted: a test that advances a fake
    // clock as soon as it sees the count must not find the advance lost.
    const std::uint64_t until = TClock::Current().Tick() + periodMs;
    ++m_passes;
    TClock::SleepUntilTick(until, m_stop.get_token());
}

} // namespace KovLibrary
