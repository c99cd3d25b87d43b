#pragma once

#include "kov/runtime/DateTime.h"
#include "kov/runtime/Message.h"
#include "kov/runtime/Thread.h"

#include <stop_token>

namespace KovLibrary
{

// A schedule's start or end: date and time of day.
struct T_ScheduleDate
{
    T_Date date;
    T_Time time;
};

// 0: one period from start to end; 0x80: every day of the date period, all day; otherwise
// the weekdays whose bit is set (bit 0 Monday ... bit 5 Saturday, bit 6 Sunday) in the daily
// window from start to end time, bit 7 making the window the whole day.
using T_Recurrence = std::uint8_t;

class TScheduleThread;

// A calendar period with a recurrence rule. While the local date-time lies within it the
// schedule is active; observers get message 20 when it becomes active and 21 when it stops
// (param: its element id, sender: the schedule), posted from the schedule thread.
class TSchedule : public TListElement, public TSubject
{
public:
    static constexpr const char* className = "TSchedule";
    static TClassStatics statics;
    static TScheduleThread* pScheduleThread;
    static T_TimeDiff timeZone;
    static bool dst;

    TSchedule(T_ScheduleDate start, T_ScheduleDate end, T_Recurrence recurrence);
    ~TSchedule() override;

    void Reconfigure(T_ScheduleDate start, T_ScheduleDate end, T_Recurrence recurrence);
    void Suspend();
    void Resume();
    // The zone and summer-time setting by which every schedule reads the clock.
    static void SetTimeZone(T_TimeDiff difference, bool daylightSaving);
    static T_TimeDiff TimeZone();
    static bool Dst();

    // One check against the date-time; called by the schedule thread under its lock.
    void UpdateState(const T_DateTime& now);
    // 0 outside, 1 the period is this one day, 2 start day, 3 a day between, 4 end day.
    std::uint8_t DateWithinPeriod(const T_DateTime& now);
    // 0 outside, 1 empty window at this minute, 2 start minute, 3 inside, 4 the last minute.
    std::uint8_t TimeWithinPeriod(const T_DateTime& now);

    bool Active() const { return m_flags & 1; }
    bool Suspended() const { return m_flags & 2; }
    bool Invalid() const { return m_flags & 4; }

private:
    static bool ValidPeriod(const T_ScheduleDate& start, const T_ScheduleDate& end, bool checkTimes);
    void End();

    std::uint8_t m_flags{0};
    T_ScheduleDate m_start;
    T_ScheduleDate m_end;
    T_Recurrence m_recurrence;
};

// The one thread that checks every schedule each 100 ms; exists while schedules exist.
// Lock order: its lock (held while schedules are updated), then the locks of the observers'
// queues their notifications go to.
class TScheduleThread : public TElementList, public TThread, public TMutex
{
public:
    static constexpr const char* className = "TScheduleThread";
    static constexpr int periodMs = 100;

    TScheduleThread();
    ~TScheduleThread() override;
    void ExecuteThread() override;
    std::uint64_t Passes() const { return m_passes; }

private:
    std::stop_source m_stop;
    std::atomic<std::uint64_t> m_passes{0};
};

} // namespace KovLibrary
