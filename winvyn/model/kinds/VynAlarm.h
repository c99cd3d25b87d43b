#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <memory>

namespace KovLibrary
{
class TKovTimer;
} // namespace KovLibrary

class TVynElementList;

// No rows: no document carries alarms.
extern const KovLibrary::_xmlFnc AlarmElementTable[];

// The record of an alarm, a run-time record. It reports the name only.
class TVynAlarmData : public virtual TVynData
{
public:
    static constexpr std::size_t codeLength = 2;

    TVynAlarmData() = default;

    // Of the code, its two letters take part.
    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    char Code[codeLength + 1]{"BA"};
    std::uint32_t Value{0}; // neither shown nor written
    std::uint8_t Option{4}; // neither shown nor written
};

// An alarm the panel reports. The model makes, compares and copies alarms but writes and reads
// no XML for them. Its own area list is none of its references; its timer sits in the entity
// timer list, reports to the observer queue, and is never started by the model.
class TVynAlarm : public TVynEntity, public TVynAlarmData
{
public:
    static constexpr const char* className = "TVynAlarm";

    TVynAlarm(std::uint32_t number, std::uint8_t type);
    ~TVynAlarm() override;

    using TVynEntity::Print;
    TVynElementList* Areas() const { return m_areas.get(); }
    // Null while the entity timer list does not exist.
    KovLibrary::TKovTimer* DualDetectTimer() const { return m_dualDetectTimer; }

private:
    static TVynClassParser writer;

    std::unique_ptr<TVynElementList> m_areas;
    KovLibrary::TKovTimer* m_dualDetectTimer{nullptr};
};
