#include "winvyn/model/kinds/VynDutySchedule.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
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

bool TVynDutyScheduleData::IsEqual(const TVynData* other) const
{
    const auto* duty = dynamic_cast<const TVynDutyScheduleData*>(other);
    return duty && TVynData::IsEqual(other) && Start.date == duty->Start.date &&
           Start.time == duty->Start.time && End.date == duty->End.date && End.time == duty->End.time &&
           Recurrence == duty->Recurrence && HolidaySchedule == duty->HolidaySchedule &&
           TaskStart == duty->TaskStart && TaskEnd == duty->TaskEnd && Temporary == duty->Temporary;
}

bool TVynDutyScheduleData::Assign(const TVynData* other)
{
    const auto* duty = dynamic_cast<const TVynDutyScheduleData*>(other);
    if (!duty || !TVynData::Assign(other))
        return false;
    Start = duty->Start;
    End = duty->End;
    Recurrence = duty->Recurrence;
    HolidaySchedule = duty->HolidaySchedule;
    TaskStart = duty->TaskStart;
    TaskEnd = duty->TaskEnd;
    Temporary = duty->Temporary;
    return true;
}

void TVynDutyScheduleData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, ScheduleLabels, 1))
        AppendFormat(text, "%02u-%02u", Start.date.month, Start.date.day);
    if (PrintLabel(text, mask, ScheduleLabels, 2))
        AppendFormat(text, "%02u-%02u", End.date.month, End.date.day);
    if (PrintLabel(text, mask, ScheduleLabels, 4))
        AppendFormat(text, "%02u:%02u", Start.time.hour, Start.time.minute);
    if (PrintLabel(text, mask, ScheduleLabels, 8))
        AppendFormat(text, "%02u:%02u", End.time.hour, End.time.minute);
    if (PrintLabel(text, mask, ScheduleLabels, 16))
        AppendFormat(text, "%u", Recurrence);
    if (PrintLabel(text, mask, ScheduleLabels, 64))
        AppendFormat(text, "%u", TaskStart);
    if (PrintLabel(text, mask, ScheduleLabels, 128))
        AppendFormat(text, "%u", TaskEnd);
    if (PrintLabel(text, mask, ScheduleLabels, 32))
        AppendFormat(text, "%u", HolidaySchedule);
}

std::uint8_t TVynDutyScheduleData::AutoArm() const
{
    return TaskStart == taskArm ? 3 : TaskEnd == taskArm ? 4 : 0;
}

std::uint8_t TVynDutyScheduleData::AutoDisarm() const
{
    return TaskStart == taskDisarm ? 3 : TaskEnd == taskDisarm ? 4 : 0;
}

void TVynDutyScheduleData::SetAutoTask(std::uint32_t value, VYN_ACTION_TYPE task)
{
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
        if (TaskStart == task)
            TaskStart = 0;
        if (TaskEnd == task)
            TaskEnd = 0;
    }
}

TVynDutySchedule::TVynDutySchedule(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_DUTY_SCHEDULE, type)
{
    writer.Enter();
}

TVynDutySchedule::~TVynDutySchedule()
{
    writer.Leave();
}

void TVynDutySchedule::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_START_DATE, TXmlPut::Date, &Start.date);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_END_DATE, TXmlPut::Date, &End.date);
    if (XmlFieldSelected(mask, 4))
        parser->AddElement(buffer, XML_START_TIME, TXmlPut::Time, &Start.time);
    if (XmlFieldSelected(mask, 8))
        parser->AddElement(buffer, XML_END_TIME, TXmlPut::Time, &End.time);
    if (XmlFieldSelected(mask, 16))
        parser->AddElement(buffer, XML_RECURRENCE, TXmlPut::UnsignedDecimal, Recurrence);
    // The panel needs these whatever changed.
    parser->AddElement(buffer, XML_AUTO_ARM, TXmlPut::UnsignedDecimal, AutoArm());
    parser->AddElement(buffer, XML_AUTO_DISARM, TXmlPut::UnsignedDecimal, AutoDisarm());
    if (XmlFieldSelected(mask, 64))
        parser->AddElement(buffer, XML_TASK_START, TXmlPut::UnsignedDecimal, TaskStart);
    if (XmlFieldSelected(mask, 128))
        parser->AddElement(buffer, XML_TASK_END, TXmlPut::UnsignedDecimal, TaskEnd);
    if (XmlFieldSelected(mask, 32))
        parser->AddElement(buffer, XML_HOLIDAY_SCHEDULES, TXmlPut::UnsignedDecimal, HolidaySchedule);
    if (XmlFieldSelected(mask, 256))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
    if (XmlFieldSelected(mask, 512))
        parser->AddElement(buffer, XML_TEMPORARY, TXmlPut::Bool, Temporary);
}

std::uint16_t TVynDutySchedule::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                            bool final)
{
    auto* duty = instance && element ? XmlInstanceAs<TVynDutySchedule>(instance->instance) : nullptr;
    if (!duty)
        return 0;
    if (element->token == XML_AREAS)
    {
        ReadConnectionList(duty, instance, VYN_CLASS_AREA, subBranch, final);
        return 0;
    }
    if (!final)
        return 0;
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            duty->SetName(text.get());
        return 0;
    case XML_START_DATE:
    case XML_END_DATE:
        if (const auto date = ElementValue<T_Date>(instance, element))
            (element->token == XML_START_DATE ? duty->Start : duty->End).date = *date;
        return 0;
    case XML_START_TIME:
    case XML_END_TIME:
        if (const auto time = ElementValue<T_Time>(instance, element))
            (element->token == XML_START_TIME ? duty->Start : duty->End).time = *time;
        return 0;
    case XML_TEMPORARY:
        if (const auto value = ElementValue<bool>(instance, element))
            duty->Temporary = *value;
        return 0;
    default:
        break;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_RECURRENCE:
        duty->Recurrence = byte;
        break;
    case XML_AUTO_ARM:
        duty->SetAutoArm(*value);
        break;
    case XML_AUTO_DISARM:
        duty->SetAutoDisarm(*value);
        break;
    case XML_TASK_START:
        duty->TaskStart = byte;
        break;
    case XML_TASK_END:
        duty->TaskEnd = byte;
        break;
    case XML_HOLIDAY_SCHEDULES:
        duty->HolidaySchedule = byte;
        break;
    default:
        break;
    }
    return 0;
}
