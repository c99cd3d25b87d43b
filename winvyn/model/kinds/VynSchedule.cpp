/*
 * Carries a schedule's start and end through XML, report text, comparison and copying by means of
 * one field table. Each moment has two rows, one for its date and one for its time; the time rows
 * have no token and no mask bit. The static writer is built on ScheduleElementTable, is entered
 * and left by each schedule, and lends WriteXml its parser.
 */
#include "winvyn/model/kinds/VynSchedule.h"

#include "kov/runtime/XmlGet.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynScheduleData>;
using TFields = std::span<const T_Field>;
using T_DateField = T_ScheduleDateField<TVynScheduleData>;

// The fields of a schedule, in the order they are written: the dates are written,
// read and shown, the times only compared and copied.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_START_DATE, 0x1, T_DateField{&TVynScheduleData::Start, false}},
    {XML_END_DATE, 0x2, T_DateField{&TVynScheduleData::End, false}},
    {XML_NONE, 0, T_DateField{&TVynScheduleData::Start, true}},
    {XML_NONE, 0, T_DateField{&TVynScheduleData::End, true}},
};
} // namespace

// clang-format off
constinit const _xmlFnc ScheduleElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynSchedule::ReadElement, nullptr, false},
    {XML_START_DATE, TXmlGet::Date, TVynSchedule::ReadElement, nullptr, false},
    {XML_END_DATE, TXmlGet::Date, TVynSchedule::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynSchedule::writer{ScheduleElementTable};

bool TVynScheduleData::IsEqual(const TVynData* other) const
{
    // The time rows count too: two schedules with the same dates but different start times are
    // unequal, although their reports and XML show the same dates.
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynScheduleData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynScheduleData&>(*this), other, TFields(fields));
}

void TVynScheduleData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // Only bits 1 and 2 have a row with a date; the shared labels from 4 upward, such as "Start
    // tijd", print nothing for a schedule.
    PrintFields(text, mask, ScheduleLabels, *this, TFields(fields));
}

TVynSchedule::TVynSchedule(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_SCHEDULE, type)
{
    // Balanced by the Leave in the destructor.
    writer.Enter();
}

TVynSchedule::~TVynSchedule()
{
    writer.Leave();
}

void TVynSchedule::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynSchedule::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                        bool final)
{
    return ReadFieldElement<TVynSchedule>(instance, element, subBranch, final, TFields(fields));
}
