#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <memory>
#include <string>

class TVynSchedule;

// The rows under "HOLIDAY_SCHEDULE".
extern const KovLibrary::_xmlFnc HolidayScheduleElementTable[];

// A named set of periods: its references to schedules, in reference order. It has no record
// beyond the name.
class TVynHolidaySchedule : public TVynEntity
{
public:
    static constexpr const char* className = "TVynHolidaySchedule";

    TVynHolidaySchedule(std::uint32_t number, std::uint8_t type);
    ~TVynHolidaySchedule() override;

    // The entity's report, then whatever the mask a line per period, day first:
    // "  01) Start 15-03, End 20-03".
    void Print(std::string& text, std::int32_t mask, bool withHeader = true) const override;
    // Nothing for a positive mask; otherwise the name and, when it has a schedule list, the
    // schedule references.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of HolidayScheduleElementTable (instance: the holiday schedule); returns 0.
    // An inline "SCHEDULE" makes a schedule of the configuration (number from its id
    // attribute, 0 when absent) that the schedule rows fill; at its end the schedule joins
    // the configuration's schedule list and the holiday schedule refers to it, or, when the
    // list refuses it, is destroyed.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    void BeginSchedule(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element);
    void EndSchedule(KovLibrary::T_XmlInstance* instance);

    static TVynClassParser writer;

    // The inline schedule being read; held here so a document broken off inside it leaves
    // nothing behind.
    std::unique_ptr<TVynSchedule> m_reading;
};
