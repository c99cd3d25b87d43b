#pragma once

#include "kov/runtime/Schedule.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>

// Report labels by mask bit, shared with the duty schedule.
extern const T_KeyedText ScheduleLabels[];

// The rows under "SCHEDULE"; a holiday schedule's inline periods are read with them too.
extern const KovLibrary::_xmlFnc ScheduleElementTable[];

// A period of days. Only the dates are shown, written and read; the times stay as they were
// set and take part in comparing and copying only.
class TVynScheduleData : public virtual TVynData
{
public:
    TVynScheduleData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    KovLibrary::T_ScheduleDate Start{};
    KovLibrary::T_ScheduleDate End{};
};

// A schedule: the periods of holiday schedules.
class TVynSchedule : public TVynEntity, public TVynScheduleData
{
public:
    static constexpr const char* className = "TVynSchedule";

    TVynSchedule(std::uint32_t number, std::uint8_t type);
    ~TVynSchedule() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    // Nothing in the model changes it.
    std::uint8_t State() const override { return m_state; }
    TVynSchedule* Next() const { return dynamic_cast<TVynSchedule*>(TVynEntity::Next()); }

    // The setter of ScheduleElementTable (instance: the schedule); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{2};
};
