/*
 * Keeps one event log line, reads and writes it as XML and prints it as report text. Most work
 * runs through the table of fields, but the time is read by hand because two elements, DATETIME
 * and LOCAL_DATETIME, fill the same member. LocalTime remembers which of them supplied it:
 * ReadElement sets the flag, and Print uses it to decide on the summer time shift. The report uses
 * the same mask bits as the XML fields.
 */
#include "winvyn/model/kinds/VynLogEntry.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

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
using T_Field = T_KindField<TVynLogEntryData>;
using TFields = std::span<const T_Field>;

// The fields of a log entry, in the order they are written; the time is read by the
// kind, and the numbers of actor and victim and the text are copied but not compared.
constexpr T_Field fields[] = {
    {XML_DATETIME, 0x1, T_DateTimeField<TVynLogEntryData>{&TVynLogEntryData::Datetime}, FIELD_WRITTEN},
    {XML_NONE, 0, &TVynLogEntryData::LocalTime},
    {XML_EVENT, 0x2, &TVynLogEntryData::Event},
    {XML_ACTOR, 0x4, &TVynLogEntryData::Actor},
    {XML_ACTOR_NR, 0x4, &TVynLogEntryData::ActorNr, FIELD_ALL | FIELD_NOT_COMPARED},
    {XML_VICTIM, 0x8, &TVynLogEntryData::Victim},
    {XML_VICTIM_NR, 0x8, &TVynLogEntryData::VictimNr, FIELD_ALL | FIELD_NOT_COMPARED},
    {XML_TEXT, 0x10, T_StringField<TVynLogEntryData>{&TVynLogEntryData::Text, false},
     FIELD_ALL | FIELD_NOT_COMPARED},
};

// Classes outside the table are shown as the unknown class.
const char* KindName(T_VynClass cls)
{
    // The class may be a number read from XML, so it is checked before it is used as an index;
    // VYN_CLASS_COUNT itself already falls back.
    return ClassNames[cls < VYN_CLASS_COUNT ? cls : VYN_CLASS_NONE];
}
} // namespace

// LocalTime has a row without an element so that it is compared and copied along with the time it
// qualifies.
bool TVynLogEntryData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynLogEntryData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynLogEntryData&>(*this), other, TFields(fields));
}

void TVynLogEntryData::Print(std::string& text, std::int32_t mask) const
{
    // The shift is made on a copy, because IncDateTime changes the time it is given.
    T_DateTime shown = Datetime;
    // The stored time decides whether it is summer time, before any shift. A DATETIME of 14:05:09
    // in summer is shown as 15:05:09, while the same LOCAL_DATETIME stays 14:05:09.
    if (!LocalTime && IsSummerTime(shown))
        IncDateTime(&shown, nullptr);
    TVynData::Print(text, mask);
    // The value is added only if PrintLabel returns true for its bit; a mask of 5 is 1 + 4 and
    // selects time and actor.
    if (PrintLabel(text, mask, LogEntryLabels, 1))
        AppendFormat(text, "%04u-%02u-%02u %02u:%02u:%02u", shown.year, shown.month, shown.day, shown.hour,
                     shown.minute, shown.second);
    if (PrintLabel(text, mask, LogEntryLabels, 2))
        text += EventName(static_cast<std::int8_t>(Event));
    if (PrintLabel(text, mask, LogEntryLabels, 4))
        AppendFormat(text, "%s %u", KindName(Actor), ActorNr);
    if (PrintLabel(text, mask, LogEntryLabels, 8))
        AppendFormat(text, "%s %u", KindName(Victim), VictimNr);
    // The text is appended directly, not as a format, so percent signs in it stay as they are.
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
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynLogEntry::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                        bool final)
{
    // The entry stays null until the final call for an element, so earlier calls take the last
    // branch, those for the two time elements too.
    auto* entry = instance && element && final ? XmlInstanceAs<TVynLogEntry>(instance->instance) : nullptr;
    if (entry && element->token == XML_DATETIME)
    {
        // An element without a value leaves the time alone. If DATETIME comes first, a later
        // LOCAL_DATETIME still replaces it, so the local time wins in either order.
        if (const auto value = ElementValue<T_DateTime>(instance, element); value && !entry->LocalTime)
            entry->Datetime = *value;
    }
    else if (entry && element->token == XML_LOCAL_DATETIME)
    {
        if (const auto value = ElementValue<T_DateTime>(instance, element))
        {
            entry->Datetime = *value;
            // Set only together with a value, so an empty LOCAL_DATETIME does not block a later
            // DATETIME.
            entry->LocalTime = true;
        }
    }
    else
        return ReadFieldElement<TVynLogEntry>(instance, element, subBranch, final, TFields(fields));
    return 0;
}
