/*
 * Lets a test run a document through the parser and compare the handler calls as a list of
 * strings. Feed puts a TLog in the client as its instance, and the parser hands it to Record or
 * RecordDefault, which add one line per call made by Describe. The root tables differ only in the
 * child table under A, and those child tables only in the last field of their rows, so the same
 * document can be compared between them.
 */
#pragma once
// A small keyword table and handler tables shared by the XML tests: every handler records
// its call as NAME(subBranch,final)=text, default rows with a leading "*".

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlParser.h"

#include <string>
#include <vector>

namespace XmlTest
{
using namespace KovLibrary;

enum Token : std::uint16_t
{
    tA = 1,
    tB,
    tC,
    tD,
    tUSER,
    tUSER_GROUP,
    tEXIT_TIME,
    tRESULT,
    tPIN,
    tAREA,
    tNAME,
};

inline const T_XmlInfo keywords[] = {
    {0, "  "},
    {tA, "A"},
    {tB, "B"},
    {tC, "C"},
    {tD, "D"},
    {tUSER, "USER"},
    {tUSER_GROUP, "USER_GROUP"},
    {tEXIT_TIME, "EXIT_TIME"},
    {tRESULT, "RESULT"},
    {tPIN, "PIN"},
    {tAREA, "AREA"},
    {tNAME, "NAME"},
    {0xFFFF, nullptr},
};

// Skips row 0, so token 0, like any token without a keyword, gives "?".
inline std::string Name(std::uint16_t token)
{
    for (const T_XmlInfo* row = keywords + 1; row->keyword; ++row)
        if (row->token == token)
            return row->keyword;
    return "?";
}

// Must outlive the parser's work, as the handlers reach it through the instance pointer.
struct TLog
{
    std::vector<std::string> calls;
    std::uint16_t resetToken{0xFFFF}; // a handler of this token calls Reset
};

// Builds for example "*C(1,0)=text"; an empty element gets no "=" part. The text is copied by its
// length, so it need not end in a zero.
inline std::string Describe(const char* prefix, const T_XmlElement* e, bool sub, bool fin)
{
    std::string s = prefix + Name(e->token) + "(" + (sub ? "1" : "0") + "," + (fin ? "1" : "0") + ")";
    if (e->length)
        s += "=" + std::string(e->data, e->length);
    return s;
}

// Logs first and resets afterwards, so the call that triggers the reset is in the list and its
// text is copied before the parser's state changes.
inline std::uint16_t Record(T_XmlInstance* i, T_XmlElement* e, bool sub, bool fin)
{
    auto* log = static_cast<TLog*>(i->instance);
    log->calls.push_back(Describe("", e, sub, fin));
    if (log->resetToken == e->token)
        i->parser->Reset();
    return 0;
}

inline std::uint16_t RecordDefault(T_XmlInstance* i, T_XmlElement* e, bool sub, bool fin)
{
    auto* log = static_cast<TLog*>(i->instance);
    log->calls.push_back(Describe("*", e, sub, fin));
    if (log->resetToken == e->token)
        i->parser->Reset();
    return 0;
}

// A's children B and C; B's and C's rows without child tables.
inline const _xmlFnc childrenPlain[] = {
    {tB, TXmlGet::Text, Record, nullptr, false},
    {tC, TXmlGet::Text, Record, nullptr, false},
    {0, nullptr, RecordDefault, nullptr, false},
};
// Only the B row has the last field set, which shows its effect beside C in one document.
inline const _xmlFnc childrenExecuteB[] = {
    {tB, TXmlGet::Text, Record, nullptr, true},
    {tC, TXmlGet::Text, Record, nullptr, false},
    {0, nullptr, RecordDefault, nullptr, false},
};
// Here the default row has the last field set as well.
inline const _xmlFnc childrenExecuteAll[] = {
    {tB, TXmlGet::Text, Record, nullptr, true},
    {tC, TXmlGet::Text, Record, nullptr, true},
    {0, nullptr, RecordDefault, nullptr, true},
};

// A itself has no getter; elements other than A at this level fall to the default row.
inline const _xmlFnc rootPlain[] = {
    {tA, nullptr, Record, childrenPlain, false},
    {0, nullptr, RecordDefault, nullptr, false},
};
inline const _xmlFnc rootExecuteB[] = {
    {tA, nullptr, Record, childrenExecuteB, false},
    {0, nullptr, RecordDefault, nullptr, false},
};
inline const _xmlFnc rootExecuteAll[] = {
    {tA, nullptr, Record, childrenExecuteAll, false},
    {0, nullptr, RecordDefault, nullptr, false},
};

// Feeds the document in pieces of the given size (0: whole); ok is false when any piece
// was refused.
inline std::vector<std::string> Feed(const _xmlFnc* table, const std::string& document, std::size_t piece,
                                     bool* ok = nullptr, std::uint16_t resetToken = 0xFFFF)
{
    TLog log;
    log.resetToken = resetToken;
    T_XmlClient client{table, keywords, &log};
    TXmlParser parser(&client);
    bool all = true;
    // For an empty document piece stays 0, but the loop then never runs and ok becomes true.
    if (piece == 0)
        piece = document.size();
    for (std::size_t at = 0; at < document.size(); at += piece)
    {
        const std::size_t n = std::min(piece, document.size() - at);
        // AnalyseData stands left of &&, so the remaining pieces are still fed after a refusal. A
        // piece must fit in 16 bits.
        all = parser.AnalyseData(document.data() + at, static_cast<unsigned short>(n)) && all;
    }
    if (ok)
        *ok = all;
    return log.calls;
}

} // namespace XmlTest
