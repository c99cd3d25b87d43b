#include "winvyn/model/kinds/VynLogEntry.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynShell.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc LogEntryElementTable[] = {
    {XML_DATETIME, TXmlGet::DateTime, TVynLogEntry::ReadElement, nullptr, false},
    {XML_LOCAL_DATETIME, TXmlGet::DateTime, TVynLogEntry::ReadElement, nullptr, false},
    {XML_EVENT, TXmlGet::UnsignedDecimal, TVynLogEntry::ReadElement, nullptr, false},
    {XML_ACTOR, TXmlGet::UnsignedDecimal, TVynLogEntry::ReadElement, nullptr, false},
    {XML_ACTOR_NR, TXmlGet::UnsignedDecimal, TVynLogEntry::ReadElement, nullptr, false},
    {XML_VICTIM, TXmlGet::UnsignedDecimal, TVynLogEntry::ReadElement, nullptr, false},
    {XML_VICTIM_NR, TXmlGet::UnsignedDecimal, TVynLogEntry::ReadElement, nullptr, false},
    {XML_TEXT, TXmlGet::Text, TVynLogEntry::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynLogEntry::writer{LogEntryElementTable};

namespace
{
// Classes outside the table are shown as the unknown class.
const char* KindName(T_VynClass cls)
{
    return ClassNames[cls < VYN_CLASS_COUNT ? cls : VYN_CLASS_NONE];
}
} // namespace

bool TVynLogEntryData::IsEqual(const TVynData* other) const
{
    const auto* entry = dynamic_cast<const TVynLogEntryData*>(other);
    return entry && TVynData::IsEqual(other) && Datetime == entry->Datetime &&
           LocalTime == entry->LocalTime && Event == entry->Event && Actor == entry->Actor &&
           Victim == entry->Victim;
}

bool TVynLogEntryData::Assign(const TVynData* other)
{
    const auto* entry = dynamic_cast<const TVynLogEntryData*>(other);
    if (!entry || !TVynData::Assign(other))
        return false;
    Datetime = entry->Datetime;
    LocalTime = entry->LocalTime;
    Event = entry->Event;
    Actor = entry->Actor;
    ActorNr = entry->ActorNr;
    Victim = entry->Victim;
    VictimNr = entry->VictimNr;
    Text = entry->Text;
    return true;
}

void TVynLogEntryData::Print(std::string& text, std::int32_t mask) const
{
    T_DateTime shown = Datetime;
    if (!LocalTime && IsSummerTime(shown))
        IncDateTime(&shown, nullptr);
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, LogEntryLabels, 1))
        AppendFormat(text, "%04u-%02u-%02u %02u:%02u:%02u", shown.year, shown.month, shown.day, shown.hour,
                     shown.minute, shown.second);
    if (PrintLabel(text, mask, LogEntryLabels, 2))
        text += EventName(static_cast<std::int8_t>(Event));
    if (PrintLabel(text, mask, LogEntryLabels, 4))
        AppendFormat(text, "%s %u", KindName(Actor), ActorNr);
    if (PrintLabel(text, mask, LogEntryLabels, 8))
        AppendFormat(text, "%s %u", KindName(Victim), VictimNr);
    if (PrintLabel(text, mask, LogEntryLabels, 16))
        text += Text;
}

TVynLogEntry::TVynLogEntry(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_LOGENTRY, type)
{
    writer.Enter();
}

TVynLogEntry::~TVynLogEntry()
{
    writer.Leave();
}

void TVynLogEntry::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_DATETIME, TXmlPut::DateTime, &Datetime);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_EVENT, TXmlPut::UnsignedDecimal, Event);
    if (XmlFieldSelected(mask, 4))
    {
        parser->AddElement(buffer, XML_ACTOR, TXmlPut::UnsignedDecimal, Actor);
        parser->AddElement(buffer, XML_ACTOR_NR, TXmlPut::UnsignedDecimal, ActorNr);
    }
    if (XmlFieldSelected(mask, 8))
    {
        parser->AddElement(buffer, XML_VICTIM, TXmlPut::UnsignedDecimal, Victim);
        parser->AddElement(buffer, XML_VICTIM_NR, TXmlPut::UnsignedDecimal, VictimNr);
    }
    if (XmlFieldSelected(mask, 16))
        parser->AddElement(buffer, XML_TEXT, TXmlPut::Text, Text.c_str());
}

std::uint16_t TVynLogEntry::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* entry = instance && element ? XmlInstanceAs<TVynLogEntry>(instance->instance) : nullptr;
    if (!entry || !final)
        return 0;
    switch (element->token)
    {
    case XML_DATETIME:
        if (const auto value = ElementValue<T_DateTime>(instance, element); value && !entry->LocalTime)
            entry->Datetime = *value;
        return 0;
    case XML_LOCAL_DATETIME:
        if (const auto value = ElementValue<T_DateTime>(instance, element))
        {
            entry->Datetime = *value;
            entry->LocalTime = true;
        }
        return 0;
    case XML_TEXT:
        if (const auto text = ElementText(instance, element))
            entry->Text = text.get();
        return 0;
    default:
        break;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    switch (element->token)
    {
    case XML_EVENT:
        entry->Event = static_cast<T_VynEvent>(*value);
        break;
    case XML_ACTOR:
        entry->Actor = static_cast<T_VynClass>(*value & 0xFF);
        break;
    case XML_ACTOR_NR:
        entry->ActorNr = *value;
        break;
    case XML_VICTIM:
        entry->Victim = static_cast<T_VynClass>(*value & 0xFF);
        break;
    case XML_VICTIM_NR:
        entry->VictimNr = *value;
        break;
    default:
        break;
    }
    return 0;
}
