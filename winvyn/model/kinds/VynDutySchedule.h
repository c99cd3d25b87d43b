#pragma once

#include "kov/runtime/Schedule.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>

// An action the panel performs (the duty schedule's tasks, the action kind's type).
using VYN_ACTION_TYPE = std::uint8_t;

// The rows under "DUTY_SCHEDULE".
extern const KovLibrary::_xmlFnc DutyScheduleElementTable[];

// A time schedule: from start to end by the recurrence, with a task at each end, an optional
// holiday schedule and the areas it acts on. Task 9 arms, task 4 disarms: the panel also
// takes them as the AUTO_ARM and AUTO_DISARM elements (3 at the start, 4 at the end).
class TVynDutyScheduleData : public virtual TVynData
{
public:
    static constexpr VYN_ACTION_TYPE taskArm = 9;
    static constexpr VYN_ACTION_TYPE taskDisarm = 4;

    TVynDutyScheduleData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    // Neither the areas nor Temporary are reported.
    void Print(std::string& text, std::int32_t mask) const override;

    // AUTO_ARM and AUTO_DISARM: 3 when the start task is the task, else 4 when the end task
    // is, else 0.
    std::uint8_t AutoArm() const;
    std::uint8_t AutoDisarm() const;
    // Reading them: 3 sets the start task, 4 the end task, anything else clears the task
    // wherever it is.
    void SetAutoArm(std::uint32_t value) { SetAutoTask(value, taskArm); }
    void SetAutoDisarm(std::uint32_t value) { SetAutoTask(value, taskDisarm); }

    KovLibrary::T_ScheduleDate Start{{1, 1}, {0, 0}};
    KovLibrary::T_ScheduleDate End{{12, 31}, {0, 0}};
    KovLibrary::T_Recurrence Recurrence{0};
    std::uint8_t HolidaySchedule{0}; // the number of the holiday schedule that applies
    VYN_ACTION_TYPE TaskStart{0};
    VYN_ACTION_TYPE TaskEnd{0};
    std::uint8_t Temporary{0}; // 0 or 1

private:
    void SetAutoTask(std::uint32_t value, VYN_ACTION_TYPE task);
};

class TVynDutySchedule : public TVynEntity, public TVynDutyScheduleData
{
public:
    static constexpr const char* className = "TVynDutySchedule";

    TVynDutySchedule(std::uint32_t number, std::uint8_t type);
    ~TVynDutySchedule() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    // Nothing in the model changes it.
    std::uint8_t State() const override { return m_state; }
    TVynDutySchedule* Next() const { return dynamic_cast<TVynDutySchedule*>(TVynEntity::Next()); }

    // Whether the panel reports it running; the diagnostics window sets and reads it.
    std::uint8_t Active{0};

    // The setter of DutyScheduleElementTable (instance: the duty schedule); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{2};
};
