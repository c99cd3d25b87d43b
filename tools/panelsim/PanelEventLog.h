#pragma once

#include "kov/runtime/DateTime.h"
#include "winvyn/model/VynDB.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace KovLibrary
{
class TXmlParser;
}

// One event as the panel logs it: what happened, who did it (actor) and to what (victim).
struct T_PanelEvent
{
    std::uint8_t event{0};
    std::uint8_t actor{0};
    std::uint32_t actorNr{0};
    std::uint8_t victim{0};
    std::uint32_t victimNr{0};
    std::string text;
    // Sent as LOCAL_DATETIME; otherwise as DATETIME in universal time.
    bool local{false};
};

// panelsim's event log: numbered log lines, the oldest dropped past the limit, answered from
// a number on as the panel answers QUERY type="LOGENTRY". Kept in a file, when it has one, as
// a panel keeps its log: one line per event, appended as it is logged.
class TPanelEventLog
{
public:
    static constexpr std::uint32_t maxEntries = 20000;

    TPanelEventLog();
    ~TPanelEventLog();
    TPanelEventLog(const TPanelEventLog&) = delete;
    TPanelEventLog& operator=(const TPanelEventLog&) = delete;

    // Reads the log the file holds and goes on numbering after it; lines that do not read (a
    // last line cut short by a kill) are written out of the file first. The number of a line
    // cut short was given, and is not given again: the file keeps it as a line of its number
    // alone until a later event follows it. A file that is not there yet starts with seed
    // events. False when the file cannot be read or written.
    bool Open(const std::string& path, unsigned seed);
    // Numbered after the last one, at the given time; the new number. 0 when its line cannot
    // be written to the file: it is not logged, and its number is the next event's.
    std::uint32_t Add(const T_PanelEvent& event, const KovLibrary::T_DateTime& when);
    // At the current time (universal or local as the event says).
    std::uint32_t Add(const T_PanelEvent& event);
    // count events of the kinds a panel logs, one every 17 minutes up to now.
    void Seed(unsigned count);
    std::uint32_t Size() const;
    // The number of the last event given.
    std::uint32_t LastNumber() const;
    // The answer to a query from that number on (count 0: all): one RESULT with the log lines,
    // when there are any, then the empty RESULT that ends the answer.
    std::string Answer(std::uint32_t from, std::uint32_t count) const;
    // Where an answer handed out in pieces stands: the events it still holds are those from
    // next to last, at most left of them.
    struct T_Cursor
    {
        std::uint32_t next{0};
        std::uint32_t last{0};
        std::uint32_t left{0};
        bool begun{false};
        bool done{false};
    };
    // The cursor of the answer to a query from that number on (count 0: all), of the events
    // logged up to now.
    T_Cursor Query(std::uint32_t from, std::uint32_t count) const;
    // Appends the answer's next piece, about budget bytes (at least one event) to out, the
    // same bytes as Answer in all; an event dropped from the log meanwhile is passed over.
    void AnswerPiece(T_Cursor& cursor, std::size_t budget, std::string& out) const;

private:
    std::uint32_t Append(std::uint32_t number, const T_PanelEvent& event, const KovLibrary::T_DateTime& when);
    // The number of the last event the log holds.
    std::uint32_t LastLogged() const;
    // The file anew from what the log holds, once it carries far more lines than that.
    bool Rewrite();

    TVynDB m_log;
    // Each event's LOGENTRY element as the answers carry it, in number order: an answer of
    // thousands is copied, not written anew.
    std::deque<std::pair<std::uint32_t, std::string>> m_elements;
    std::unique_ptr<KovLibrary::TXmlParser> m_writer;
    // The number of an event whose line was cut short, when it is past the last one logged.
    std::uint32_t m_given{0};
    std::string m_path;
    int m_file{-1};
    std::uint32_t m_fileLines{0};
    // The file may end in a line written in part, or be one the path no longer names: it is
    // written anew before the next line.
    bool m_rewrite{false};
};
