#include "tools/panelsim/PanelEventLog.h"

#include "kov/runtime/Buffer.h"
#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynLogEntry.h"

#include <ctime>

using namespace KovLibrary;

namespace
{
T_DateTime FromTime(std::time_t seconds, bool local)
{
    std::tm parts{};
    if (local)
        ::localtime_r(&seconds, &parts);
    else
        ::gmtime_r(&seconds, &parts);
    T_DateTime when;
    when.year = std::uint16_t(parts.tm_year + 1900);
    when.month = std::uint8_t(parts.tm_mon + 1);
    when.day = std::uint8_t(parts.tm_mday);
    when.hour = std::uint8_t(parts.tm_hour);
    when.minute = std::uint8_t(parts.tm_min);
    when.second = std::uint8_t(parts.tm_sec);
    return when;
}

// What the seeded log holds, in turn: alarms, arming, troubles, logins and texts as the
// panel's users type them (a comma, a leading "=").
const T_PanelEvent seedEvents[] = {
    {14, 4, 1, 3, 1, "Kantoor in", false},
    {5, 6, 3, 3, 2, "Ingang 3, magazijn", true},
    {6, 6, 3, 3, 2, "", true},
    {13, 4, 8998, 3, 1, "Kantoor uit", false},
    {24, 17, 2, 1, 7000, "Accu laag", false},
    {25, 17, 2, 1, 7000, "", false},
    {41, 4, 8999, 2, 1, "=installateur", true},
    {42, 4, 8999, 2, 1, "", true},
    {20, 4, 2, 3, 3, "Schoonmaak \"avond\"", false},
    {9, 6, 8, 3, 4, "Sabotage buitendeur", false},
};
} // namespace

std::uint32_t TPanelEventLog::Add(const T_PanelEvent& event, const T_DateTime& when)
{
    TVynList* list = m_log.GetOrCreateList(VYN_CLASS_LOGENTRY);
    const std::uint32_t number = LastNumber() + 1;
    auto* entry = dynamic_cast<TVynLogEntry*>(TVynEntity::Create(VYN_CLASS_LOGENTRY, 0, number));
    if (!entry)
        return 0;
    entry->Datetime = when;
    entry->LocalTime = event.local;
    entry->Event = event.event;
    entry->Actor = T_VynClass(event.actor);
    entry->ActorNr = event.actorNr;
    entry->Victim = T_VynClass(event.victim);
    entry->VictimNr = event.victimNr;
    entry->Text = event.text;
    if (!list->Add(entry))
    {
        delete entry;
        return 0;
    }
    while (list->Size() > maxEntries)
        list->Remove(list->First());
    return number;
}

std::uint32_t TPanelEventLog::Add(const T_PanelEvent& event)
{
    return Add(event, FromTime(std::time(nullptr), event.local));
}

void TPanelEventLog::Seed(unsigned count)
{
    const std::time_t now = std::time(nullptr);
    for (unsigned i = 0; i < count; ++i)
    {
        const T_PanelEvent& event = seedEvents[i % std::size(seedEvents)];
        Add(event, FromTime(now - std::time_t(count - i) * 17 * 60, event.local));
    }
}

std::uint32_t TPanelEventLog::Size() const
{
    const TVynList* list = m_log.GetList(VYN_CLASS_LOGENTRY);
    return list ? list->Size() : 0;
}

std::uint32_t TPanelEventLog::LastNumber() const
{
    const TVynList* list = m_log.GetList(VYN_CLASS_LOGENTRY);
    const TVynEntity* last = list ? list->Last() : nullptr;
    return last ? last->Index() : 0;
}

std::string TPanelEventLog::Answer(TXmlParser& writer, std::uint32_t from, std::uint32_t count) const
{
    const TVynList* list = m_log.GetList(VYN_CLASS_LOGENTRY);
    TBuffer buffer(65535);
    std::uint32_t written = 0;
    for (const TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
    {
        const auto* entry = dynamic_cast<const TVynLogEntry*>(entity);
        if (!entry || entry->Index() < from)
            continue;
        if (count && written == count)
            break;
        if (written++ == 0)
            writer.BeginElement(&buffer, XML_RESULT, "type=\"LOGENTRY\" class=\"LOGENTRY\" errorcode=\"0\"",
                                false);
        const std::string id = "id=\"" + std::to_string(entry->Index()) + "\"";
        writer.BeginElement(&buffer, XML_LOGENTRY, id.c_str(), false);
        writer.AddElement(&buffer, entry->LocalTime ? XML_LOCAL_DATETIME : XML_DATETIME, TXmlPut::DateTime,
                          &entry->Datetime);
        writer.AddElement(&buffer, XML_EVENT, TXmlPut::UnsignedDecimal, std::uint32_t(entry->Event));
        writer.AddElement(&buffer, XML_ACTOR, TXmlPut::UnsignedDecimal, std::uint32_t(entry->Actor));
        writer.AddElement(&buffer, XML_ACTOR_NR, TXmlPut::UnsignedDecimal, entry->ActorNr);
        writer.AddElement(&buffer, XML_VICTIM, TXmlPut::UnsignedDecimal, std::uint32_t(entry->Victim));
        writer.AddElement(&buffer, XML_VICTIM_NR, TXmlPut::UnsignedDecimal, entry->VictimNr);
        writer.AddElement(&buffer, XML_TEXT, TXmlPut::Text, entry->Text.c_str());
        writer.EndElement(&buffer, XML_LOGENTRY);
    }
    if (written)
        writer.EndElement(&buffer, XML_RESULT);
    std::string answer(
        reinterpret_cast<const char*>(buffer.Data() ? buffer.Data() : (const unsigned char*)""),
        buffer.Len());
    return answer + "<RESULT class=\"LOGENTRY\"/>";
}
