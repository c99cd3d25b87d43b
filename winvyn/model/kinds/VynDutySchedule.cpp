/*
 * Loads, saves, compares, copies and reports a duty schedule through one field table.
 * DutyScheduleElementTable routes the elements to ReadElement, and the other operations walk the
 * same rows. Start and End each fill two rows, one for the date and one for the time. AUTO_ARM and
 * AUTO_DISARM have no storage: they are computed from TaskStart and TaskEnd when written and
 * change those two when read. A later TASK_START or TASK_END element therefore overrides what they
 * set.
 */
#include "winvyn/model/kinds/VynDutySchedule.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"
#include "winvyn/model/kinds/VynSchedule.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc DutyScheduleElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_START_DATE, TXmlGet::Date, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_END_DATE, TXmlGet::Date, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_START_TIME, TXmlGet::Time, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_END_TIME, TXmlGet::Time, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_RECURRENCE, TXmlGet::UnsignedDecimal, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_AUTO_ARM, TXmlGet::UnsignedDecimal, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_AUTO_DISARM, TXmlGet::UnsignedDecimal, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_TASK_START, TXmlGet::UnsignedDecimal, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_TASK_END, TXmlGet::UnsignedDecimal, TVynDutySchedule::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynDutySchedule::ReadElement, ReferenceRows, false},
    {XML_HOLIDAY_SCHEDULES, TXmlGet::UnsignedDecimal, TVynDutySchedule::ReadElement, ReferenceRows, false},
    {XML_TEMPORARY, TXmlGet::Bool, TVynDutySchedule::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynDutySchedule::writer{DutyScheduleElementTable};

namespace
{
using T_Field = T_KindField<TVynDutyScheduleData>;
using TFields = std::span<const T_Field>;

// The panel needs AUTO_ARM and AUTO_DISARM whatever changed; they are read as the tasks.
void WriteAutoArm(TXmlParser* parser, TBuffer* buffer, const TVynDutyScheduleData& duty)
{
    // The value is worked out at this moment, so it agrees with the tasks written after it.
    parser->AddElement(buffer, XML_AUTO_ARM, TXmlPut::UnsignedDecimal, duty.AutoArm());
}

void WriteAutoDisarm(TXmlParser* parser, TBuffer* buffer, const TVynDutyScheduleData& duty)
{
    parser->AddElement(buffer, XML_AUTO_DISARM, TXmlPut::UnsignedDecimal, duty.AutoDisarm());
}

// Turns the element back into a start or end task. An element without a number leaves both tasks
// alone, which differs from the value 0, which clears the arm task.
void ReadAutoArm(TVynDutyScheduleData& duty, T_XmlInstance* instance, T_XmlElement* element)
{
    if (const auto value = ElementNumber(instance, element))
        duty.SetAutoArm(*value);
}

// Works as ReadAutoArm does, but for the disarm task. The two share the task fields: AUTO_ARM 3
// followed by AUTO_DISARM 3 leaves TaskStart at 4, the last one read.
void ReadAutoDisarm(TVynDutyScheduleData& duty, T_XmlInstance* instance, T_XmlElement* element)
{
    if (const auto value = ElementNumber(instance, element))
        duty.SetAutoDisarm(*value);
}

using Duty = TVynDutyScheduleData;

// The fields of a duty schedule, in the order they are written.
// The report leaves out the areas and Temporary.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_START_DATE, 1, T_ScheduleDateField<Duty>{&Duty::Start, false}},
    {XML_END_DATE, 2, T_ScheduleDateField<Duty>{&Duty::End, false}},
    {XML_START_TIME, 4, T_ScheduleDateField<Duty>{&Duty::Start, true}},
    {XML_END_TIME, 8, T_ScheduleDateField<Duty>{&Duty::End, true}},
    {XML_RECURRENCE, 16, &Duty::Recurrence},
    {XML_AUTO_ARM, fieldAlways, T_CustomField<Duty>{WriteAutoArm, ReadAutoArm}},
    {XML_AUTO_DISARM, fieldAlways, T_CustomField<Duty>{WriteAutoDisarm, ReadAutoDisarm}},
    {XML_TASK_START, 64, &Duty::TaskStart},
    {XML_TASK_END, 128, &Duty::TaskEnd},
    {XML_HOLIDAY_SCHEDULES, 32, &Duty::HolidaySchedule},
    {XML_AREAS, 256, T_ReferenceField{VYN_CLASS_AREA}},
    {XML_TEMPORARY, 512, T_BoolField<Duty>{&Duty::Temporary}},
};
} // namespace

// The rows for AUTO_ARM and AUTO_DISARM bring no compare or copy function; TaskStart and TaskEnd
// have rows of their own, and these decide both values.
bool TVynDutyScheduleData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynDutyScheduleData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynDutyScheduleData&>(*this), other, TFields(fields));
}

void TVynDutyScheduleData::Print(std::string& text, std::int32_t mask) const
{
    // The qualified name calls the base version; a plain Print would call this method again
    // without end.
    TVynData::Print(text, mask);
    PrintFields(text, mask, ScheduleLabels, *this, TFields(fields));
}

std::uint8_t TVynDutyScheduleData::AutoArm() const
{
    // The start task is tested first, so a schedule with task 9 at both ends gives 3. With
    // TaskStart 9 and TaskEnd 4, this gives 3 and AutoDisarm gives 4.
    return TaskStart == taskArm ? 3 : TaskEnd == taskArm ? 4 : 0;
}

std::uint8_t TVynDutyScheduleData::AutoDisarm() const
{
    return TaskStart == taskDisarm ? 3 : TaskEnd == taskDisarm ? 4 : 0;
}

// Shared by SetAutoArm and SetAutoDisarm, which differ only in the task they pass.
void TVynDutyScheduleData::SetAutoTask(std::uint32_t value, VYN_ACTION_TYPE task)
{
    // Only the start task changes; an end task that already holds the same task stays.
    if (value == 3)
    {
        TaskStart = task;
    }
    else if (value == 4)
    {
        TaskEnd = task;
    }
    else
    {
        // Each end is cleared only if it holds this very task. With TaskStart 9 and TaskEnd 4,
        // AUTO_ARM 0 clears the start and keeps the disarm task at the end; a plain reset would
        // lose it.
        if (TaskStart == task)
            TaskStart = 0;
        if (TaskEnd == task)
            TaskEnd = 0;
    }
}

TVynDutySchedule::TVynDutySchedule(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_DUTY_SCHEDULE, type)
{
    // Matched by the Leave in the destructor, as the writer is common to the duty schedules.
    writer.Enter();
}

TVynDutySchedule::~TVynDutySchedule()
{
    writer.Leave();
}

void TVynDutySchedule::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // The parser comes from the shared writer; if it or the buffer is missing, nothing is written.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynDutySchedule::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                            bool final)
{
    // The helper is instantiated for the entity rather than the record, since the name and area
    // rows concern the entity.
    return ReadFieldElement<TVynDutySchedule>(instance, element, subBranch, final, TFields(fields));
}
