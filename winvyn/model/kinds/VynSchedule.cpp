#include "winvyn/model/kinds/VynSchedule.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

#include <cstring>

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc ScheduleElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynSchedule::ReadElement, nullptr, false},
    {XML_START_DATE, TXmlGet::Date, TVynSchedule::ReadElement, nullptr, false},
    {XML_END_DATE, TXmlGet::Date, TVynSchedule::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynSchedule::writer{ScheduleElementTable};

namespace
{
bool SameScheduleDate(const T_ScheduleDate& a, const T_ScheduleDate& b)
{
    return a.date == b.date && a.time == b.time;
}
} // namespace

bool TVynScheduleData::IsEqual(const TVynData* other) const
{
    const auto* schedule = dynamic_cast<const TVynScheduleData*>(other);
    return schedule && TVynData::IsEqual(other) && SameScheduleDate(Start, schedule->Start) &&
           SameScheduleDate(End, schedule->End);
}

bool TVynScheduleData::Assign(const TVynData* other)
{
    const auto* schedule = dynamic_cast<const TVynScheduleData*>(other);
    if (!schedule || !TVynData::Assign(other))
        return false;
    Start = schedule->Start;
    End = schedule->End;
    return true;
}

void TVynScheduleData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, ScheduleLabels, 1))
        AppendFormat(text, "%02u-%02u", Start.date.month, Start.date.day);
    if (PrintLabel(text, mask, ScheduleLabels, 2))
        AppendFormat(text, "%02u-%02u", End.date.month, End.date.day);
}

TVynSchedule::TVynSchedule(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_SCHEDULE, type)
{
    writer.Enter();
}

TVynSchedule::~TVynSchedule()
{
    writer.Leave();
}

void TVynSchedule::WriteXml(TBuffer* buffer, std::int32_t mask) const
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
}

std::uint16_t TVynSchedule::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* schedule = instance && element ? XmlInstanceAs<TVynSchedule>(instance->instance) : nullptr;
    if (!schedule || !final)
        return 0;
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            schedule->SetName(text.get());
        break;
    case XML_START_DATE:
        if (const auto date = ElementValue<T_Date>(instance, element))
            schedule->Start.date = *date;
        break;
    case XML_END_DATE:
        if (const auto date = ElementValue<T_Date>(instance, element))
            schedule->End.date = *date;
        break;
    default:
        break;
    }
    return 0;
}
