#include "winvyn/model/kinds/VynAlarm.h"

#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"
#include "winvyn/model/VynConnectionDB.h"

#include <cstring>

using namespace KovLibrary;

constinit const _xmlFnc AlarmElementTable[] = {
    {0, nullptr, nullptr, nullptr, false},
};

constinit TVynClassParser TVynAlarm::writer{AlarmElementTable};

bool TVynAlarmData::IsEqual(const TVynData* other) const
{
    const auto* alarm = dynamic_cast<const TVynAlarmData*>(other);
    return alarm && TVynData::IsEqual(other) && std::strncmp(Code, alarm->Code, codeLength) == 0 &&
           Value == alarm->Value && Option == alarm->Option;
}

bool TVynAlarmData::Assign(const TVynData* other)
{
    const auto* alarm = dynamic_cast<const TVynAlarmData*>(other);
    if (!alarm || !TVynData::Assign(other))
        return false;
    std::memcpy(Code, alarm->Code, codeLength);
    Code[codeLength] = '\0';
    Value = alarm->Value;
    Option = alarm->Option;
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
