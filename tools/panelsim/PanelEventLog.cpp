/*
 * Keeps a numbered event log in three matching forms: entities in m_log, one text line per event
 * in a file, and ready-made XML in m_elements. Open must come first: it replays the file through
 * Append, or seeds a new log, and only then leaves m_file open, so replayed events are not written
 * a second time. After that, Add numbers an event and Append writes its line before it enters the
 * list and the XML. Numbers only rise, also across restarts, which m_given secures when the line
 * that used a number is lost. Queries read only m_elements, whole through Answer or in pieces
 * through Query and AnswerPiece.
 */
#include "tools/panelsim/PanelEventLog.h"

#include "kov/runtime/Buffer.h"
#include "kov/runtime/FileReplacement.h"
#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynLogEntry.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
// The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and
// leaves as 2024 and 3.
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
// One event a line: number|date time|L(ocal) or U(niversal)|event|actor|number|victim|number|text,
// the text's backslashes and line ends escaped.
std::string FileLine(const TVynLogEntry& entry)
{
    const T_DateTime& when = entry.Datetime;
    char head[128];
    std::snprintf(head, sizeof head, "%u|%04u-%02u-%02u %02u:%02u:%02u|%c|%u|%u|%u|%u|%u|", entry.Index(),
                  unsigned{when.year}, unsigned{when.month}, unsigned{when.day}, unsigned{when.hour},
                  unsigned{when.minute}, unsigned{when.second}, entry.LocalTime ? 'L' : 'U',
                  unsigned{entry.Event}, unsigned(entry.Actor), entry.ActorNr, unsigned(entry.Victim),
                  entry.VictimNr);
    std::string line = head;
    // Escaping line ends keeps an event on one line, and doubling the backslash keeps a typed
    // backslash followed by n apart from an escaped line end. A "|" needs no escape, as the text
    // is the last field.
    for (const char c : entry.Text)
    {
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line + "\n";
}

// Reverses FileLine; false means the outputs may be partly filled and must not be used. In
// "7|2024-03-05 14:07:09|L|14|4|1|3|1|Hal|1" the text starts at offset 35 and is "Hal|1".
bool ParseFileLine(const std::string& line, std::uint32_t& number, T_PanelEvent& event, T_DateTime& when)
{
    unsigned values[11]{};
    char zone = 0;
    int textAt = -1;
    // The %n is not counted in the 13 conversions, so a line that stops right after its last
    // number still returns 13; textAt staying -1 is what shows that the closing "|" is absent. An
    // empty text is valid: textAt then equals the line's length.
    if (std::sscanf(line.c_str(), "%u|%u-%u-%u %u:%u:%u|%c|%u|%u|%u|%u|%u|%n", &values[0], &values[1],
                    &values[2], &values[3], &values[4], &values[5], &values[6], &zone, &values[7], &values[8],
                    &values[9], &values[10], &event.victimNr, &textAt) != 13 ||
        textAt < 0 || (zone != 'L' && zone != 'U'))
        return false;
    number = values[0];
    when.year = std::uint16_t(values[1]);
    when.month = std::uint8_t(values[2]);
    when.day = std::uint8_t(values[3]);
    when.hour = std::uint8_t(values[4]);
    when.minute = std::uint8_t(values[5]);
    when.second = std::uint8_t(values[6]);
    event.local = zone == 'L';
    event.event = std::uint8_t(values[7]);
    event.actor = std::uint8_t(values[8]);
    event.actorNr = values[9];
    event.victim = std::uint8_t(values[10]);
    event.text.clear();
    for (std::size_t i = std::size_t(textAt); i < line.size(); ++i)
    {
        // A backslash that ends the line has nothing to escape and is kept as it is.
        if (line[i] != '\\' || i + 1 == line.size())
            event.text += line[i];
        else if (const char next = line[++i]; next == 'n')
            event.text += '\n';
        else if (next == 'r')
            event.text += '\r';
        else
            event.text += next;
    }
    return true;
}
} // namespace

TPanelEventLog::TPanelEventLog()
{
    // Static, so that the address given to the parser stays valid after the constructor returns.
    static T_XmlClient writerClient{nullptr, XmlKeywords, nullptr};
    m_writer = std::make_unique<TXmlParser>(&writerClient);
}

TPanelEventLog::~TPanelEventLog()
{
    if (m_file >= 0)
        ::close(m_file);
}

bool TPanelEventLog::Open(const std::string& path, unsigned seed)
{
    m_path = path;
    std::ifstream in(path, std::ios::binary);
    if (in)
    {
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A last line cut short by a kill would take the start of the next event appended.
        bool whole = text.empty() || text.back() == '\n';
        std::istringstream lines(text);
        std::uint32_t count = 0;
        for (std::string line; std::getline(lines, line); ++count)
        {
            std::uint32_t number = 0;
            T_PanelEvent event;
            T_DateTime when;
            // A line cut short, or out of order, is passed over; the number of one cut short
            // was given all the same (in its head, or else the one after the last).
            if (ParseFileLine(line, number, event, when) && number > LastNumber())
                Append(number, event, when);
            else
            {
                whole = false;
                // "41|20" gives number 41. A bare "41" also makes sscanf return 1, but length
                // stays 0, since the number itself may be cut short (from 412, say); eof, set only
                // for a last line without its line end, then reserves the number after the last.
                unsigned given = 0;
                int length = 0;
                if (std::sscanf(line.c_str(), "%u|%n", &given, &length) == 1 && length > 0)
                    m_given = std::max<std::uint32_t>(m_given, given);
                else if (lines.eof())
                    m_given = std::max(m_given, LastNumber() + 1);
            }
        }
        // Counts the lines passed over too, since they take up room in the file until it is
        // rewritten.
        m_fileLines = count;
        if (!whole && !Rewrite())
            return false;
    }
    else if (errno == ENOENT)
    {
        // Only a file that does not exist is seeded; any other failure to open it makes Open fail,
        // so that an existing log is not replaced by the seeded one. The seeds go to memory first
        // and reach the file together in Rewrite.
        Seed(seed);
        if (!Rewrite())
            return false;
    }
    else
        return false;
    // Still closed here only when the file was whole and Rewrite had no cause to open it. O_APPEND
    // puts each line at the file's current end, also after Append has cut a partial line off.
    if (m_file < 0)
        m_file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The log names users and what they did: private to the user, as the configuration is.
    return m_file >= 0 && ::fchmod(m_file, 0600) == 0 && (m_fileLines <= maxEntries || Rewrite());
}

// Writes the file anew from the entries in memory, which drops lines of trimmed events and damaged
// ones. An event being appended is not in the list yet, so Append still has to write its line
// afterwards.
bool TPanelEventLog::Rewrite()
{
    KovLibrary::TFileReplacement file(m_path);
    std::string text;
    const TVynList* list = m_log.GetList(VYN_CLASS_LOGENTRY);
    for (const TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
        if (const auto* entry = dynamic_cast<const TVynLogEntry*>(entity))
            text += FileLine(*entry);
    // A number given beyond the last entry is kept as a line of its own, such as "42|". Open
    // cannot parse that as an event, takes 42 into m_given from it and rewrites the file, so the
    // next event becomes 43.
    if (m_given > LastLogged())
        text += std::to_string(m_given) + "|\n";
    const bool written = file.Write(text.data(), text.size()) && file.Commit();
    // Lines go on to the file the path names: the old one until the new one has taken its
    // place, which a commit that failed in syncing the folder did all the same.
    const int reopened = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (reopened < 0)
    {
        // The old descriptor may now belong to a file that has been replaced, where further lines
        // would be lost; the flag makes Append succeed in a rewrite before it writes again.
        m_rewrite = true;
        return false;
    }
    if (m_file >= 0)
        ::close(m_file);
    m_file = reopened;
    // m_fileLines and m_rewrite stay as they were, so a rewrite that was due is tried again at the
    // next event.
    if (!written)
        return false;
    m_fileLines = Size();
    m_rewrite = false;
    return true;
}

std::uint32_t TPanelEventLog::Add(const T_PanelEvent& event, const T_DateTime& when)
{
    return Append(LastNumber() + 1, event, when);
}

// Returns the number, or 0 when the event was not logged. The caller passes a number above
// LastNumber(), as AnswerPiece's search needs m_elements in rising order.
std::uint32_t TPanelEventLog::Append(std::uint32_t number, const T_PanelEvent& event, const T_DateTime& when)
{
    TVynList* list = m_log.GetOrCreateList(VYN_CLASS_LOGENTRY);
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
    // An event whose line the file does not take is not logged: a number answered and not in
    // the file would be given again after a restart. A line written in part is cut off again,
    // so that the next one does not run on from it; when that fails, the file is written anew
    // before the next line.
    if (m_file >= 0)
    {
        const std::string line = FileLine(*entry);
        struct stat status
        {
        };
        // The rewrite comes first because it replaces m_file: the size noted for cutting off a
        // partial line must be that of the file the line goes to.
        if ((m_rewrite && !Rewrite()) || ::fstat(m_file, &status) != 0)
        {
            delete entry;
            return 0;
        }
        if (!KovLibrary::TFileReplacement::WriteAll(m_file, line.data(), line.size()))
        {
            m_rewrite = ::ftruncate(m_file, status.st_size) != 0;
            delete entry;
            return 0;
        }
        ++m_fileLines;
    }
    if (!list->Add(entry))
    {
        delete entry;
        return 0;
    }
    // The XML is built once, here, so that answering a query only copies strings. The tag of the
    // date tells local time from universal time.
    TBuffer buffer(512);
    const std::string id = "id=\"" + std::to_string(number) + "\"";
    m_writer->BeginElement(&buffer, XML_LOGENTRY, id.c_str(), false);
    m_writer->AddElement(&buffer, entry->LocalTime ? XML_LOCAL_DATETIME : XML_DATETIME, TXmlPut::DateTime,
                         &entry->Datetime);
    m_writer->AddElement(&buffer, XML_EVENT, TXmlPut::UnsignedDecimal, std::uint32_t(entry->Event));
    m_writer->AddElement(&buffer, XML_ACTOR, TXmlPut::UnsignedDecimal, std::uint32_t(entry->Actor));
    m_writer->AddElement(&buffer, XML_ACTOR_NR, TXmlPut::UnsignedDecimal, entry->ActorNr);
    m_writer->AddElement(&buffer, XML_VICTIM, TXmlPut::UnsignedDecimal, std::uint32_t(entry->Victim));
    m_writer->AddElement(&buffer, XML_VICTIM_NR, TXmlPut::UnsignedDecimal, entry->VictimNr);
    m_writer->AddElement(&buffer, XML_TEXT, TXmlPut::Text, entry->Text.c_str());
    m_writer->EndElement(&buffer, XML_LOGENTRY);
    m_elements.emplace_back(number, std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len()));
    // List and m_elements lose their oldest entry together; they must hold the same events,
    // because LastLogged reads the one and AnswerPiece the other.
    while (list->Size() > maxEntries)
    {
        list->Remove(list->First());
        m_elements.pop_front();
    }
    // The file may grow to twice maxEntries before it is compacted, so a full log is rewritten
    // about once in maxEntries events and not at each one. A failure here does not undo the event,
    // whose line is already written; the count stays high and the next event tries again.
    if (m_file >= 0 && m_fileLines > 2 * maxEntries)
        Rewrite();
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
        // Oldest first, 17 minutes apart, so that times rise with the numbers: a count of 3 gives
        // events 51, 34 and 17 minutes ago.
        Add(event, FromTime(now - std::time_t(count - i) * 17 * 60, event.local));
    }
}

std::uint32_t TPanelEventLog::Size() const
{
    const TVynList* list = m_log.GetList(VYN_CLASS_LOGENTRY);
    return list ? list->Size() : 0;
}

std::uint32_t TPanelEventLog::LastLogged() const
{
    const TVynList* list = m_log.GetList(VYN_CLASS_LOGENTRY);
    const TVynEntity* last = list ? list->Last() : nullptr;
    return last ? last->Index() : 0;
}

// The next number must exceed both: m_given can be ahead of the entries when the line that used it
// was damaged.
std::uint32_t TPanelEventLog::LastNumber() const
{
    return std::max(LastLogged(), m_given);
}

std::string TPanelEventLog::Answer(std::uint32_t from, std::uint32_t count) const
{
    T_Cursor cursor = Query(from, count);
    std::string answer;
    while (!cursor.done)
        AnswerPiece(cursor, SIZE_MAX, answer);
    return answer;
}

TPanelEventLog::T_Cursor TPanelEventLog::Query(std::uint32_t from, std::uint32_t count) const
{
    // A count of 0 asks for all entries. The last number is fixed now, so events logged while the
    // answer is being sent in pieces do not prolong it.
    return {from, LastLogged(), count ? count : UINT32_MAX, false, false};
}

void TPanelEventLog::AnswerPiece(T_Cursor& cursor, std::size_t budget, std::string& out) const
{
    if (cursor.done)
        return;
    // Searched afresh by number each time, as entries may be added or trimmed between two pieces;
    // if cursor.next has been trimmed, the answer goes on with the oldest one left.
    auto element =
        std::lower_bound(m_elements.begin(), m_elements.end(), cursor.next,
                         [](const auto& element, std::uint32_t number) { return element.first < number; });
    const std::size_t start = out.size();
    // At least one element goes out per call, even above the budget, so the cursor always
    // advances. In a later piece with a budget of 500 and elements of 300 bytes, two go out: 300
    // lets the second in, 600 stops the third.
    for (; element != m_elements.end() && element->first <= cursor.last && cursor.left &&
           (out.size() - start < budget || out.size() == start);
         ++element, --cursor.left)
    {
        if (!cursor.begun)
        {
            out += "<RESULT type=\"LOGENTRY\" class=\"LOGENTRY\" errorcode=\"0\">";
            cursor.begun = true;
        }
        out += element->second;
        cursor.next = element->first + 1;
    }
    // Stopped by the budget alone: the RESULT element stays open for the next piece to continue.
    if (element != m_elements.end() && element->first <= cursor.last && cursor.left)
        return;
    // Without a matching entry no RESULT was opened, and the answer is just the empty closing one.
    if (cursor.begun)
        out += "</RESULT>";
    out += "<RESULT class=\"LOGENTRY\"/>";
    cursor.done = true;
}
