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

// The fields of an alarm, in the order of the text on log entries, troubles and alarms; no
// document carries them, so they are only compared and copied. Of the code only its two
// letters count, which no row can say.
constexpr T_Field fields[] = {
    {XML_NONE, 0, &TVynAlarmData::Value},
    {XML_NONE, 0, &TVynAlarmData::Option},
};
} // namespace

bool TVynAlarmData::IsEqual(const TVynData* other) const
{
    const auto* alarm = dynamic_cast<const TVynAlarmData*>(other);
    return EqualRecords(*this, other, TFields(fields)) && std::strncmp(Code, alarm->Code, codeLength) == 0;
}

bool TVynAlarmData::Assign(const TVynData* other)
{
    const auto* alarm = dynamic_cast<const TVynAlarmData*>(other);
    if (!AssignRecord(static_cast<TVynAlarmData&>(*this), other, TFields(fields)))
        return false;
    std::memcpy(Code, alarm->Code, codeLength);
    Code[codeLength] = '\0';
    return true;
}

TVynAlarm::TVynAlarm(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_ALARM, type),
      m_areas(std::make_unique<TVynElementList>(VYN_CLASS_AREA))
{
    writer.Enter();
    m_areas->SetOwner(Connections());
    if (TTimerList* timers = TimerList())
    {
        m_dualDetectTimer = timers->Add("Dual detect timer", dynamic_cast<TMessageQueue*>(Observer()));
        m_dualDetectTimer->SetOwner(this);
    }
}

TVynAlarm::~TVynAlarm()
{
    m_areas.reset();
    if (TTimerList* timers = TimerList())
        timers->Delete(m_dualDetectTimer);
    writer.Leave();
}
