/*
 * Implements the alarm entity: its record is compared and copied through a field table, while its
 * element table holds just the end row. Besides the record, an alarm owns an area list and
 * registers a timer in the entity timer list. The constructor sets these up and the destructor
 * undoes them, so changes to one need a match in the other.
 */
#include "winvyn/model/kinds/VynAlarm.h"

#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>

using namespace KovLibrary;

constinit const _xmlFnc AlarmElementTable[] = {
    {0, nullptr, nullptr, nullptr, false},
};

constinit TVynClassParser TVynAlarm::writer{AlarmElementTable};

namespace
{
using T_Field = T_KindField<TVynAlarmData>;
using TFields = std::span<const T_Field>;

// Of the code only its two letters count.
bool SameCode(const TVynAlarmData& a, const TVynAlarmData& b)
{
    // The terminator is left out of the comparison, and case counts: "BA" and "ba" differ.
    return std::strncmp(a.Code, b.Code, TVynAlarmData::codeLength) == 0;
}

void CopyCode(TVynAlarmData& to, const TVynAlarmData& from)
{
    std::memcpy(to.Code, from.Code, TVynAlarmData::codeLength);
    // The terminator is set here rather than copied, so the target ends properly whatever the
    // third character of the source is.
    to.Code[TVynAlarmData::codeLength] = '\0';
}

// The fields of an alarm, in the order of those of log entries and troubles; no document
// carries them, so they are only compared and copied.
constexpr T_Field fields[] = {
    {XML_NONE, 0, T_CustomField<TVynAlarmData>{nullptr, nullptr, SameCode, CopyCode}},
    {XML_NONE, 0, &TVynAlarmData::Value},
    {XML_NONE, 0, &TVynAlarmData::Option},
};
} // namespace

bool TVynAlarmData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynAlarmData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynAlarmData&>(*this), other, TFields(fields));
}

TVynAlarm::TVynAlarm(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_ALARM, type),
      m_areas(std::make_unique<TVynElementList>(VYN_CLASS_AREA))
{
    writer.Enter();
    m_areas->SetOwner(Connections());
    // Without a timer list the pointer keeps its null default, which DualDetectTimer then returns.
    if (TTimerList* timers = TimerList())
    {
        // The cast passes a null queue when the observer is absent or is not a message queue.
        m_dualDetectTimer = timers->Add("Dual detect timer", dynamic_cast<TMessageQueue*>(Observer()));
        m_dualDetectTimer->SetOwner(this);
    }
}

TVynAlarm::~TVynAlarm()
{
    m_areas.reset();
    // The timer names this alarm as its owner, so it has to leave the list before the alarm is
    // gone.
    if (TTimerList* timers = TimerList())
        timers->Delete(m_dualDetectTimer);
    writer.Leave();
}
