#pragma once
// One run of the XML parser over outside bytes, shared by the fuzz target and the corpus
// replay test. Input: a mode byte, a split byte, then the document.
//   mode & 3   grammar: plain, every row executed, self-nested tables, no table at all
//   mode & 4   the handler of D calls Reset
//   mode & 8   the handler of RESULT picks a sub-grammar by its first attribute value
//   mode & 16  the handler of C pushes a table on its first call and pops it on its last
//   mode & 32  Reset from outside halfway through the pieces
//   mode & 64  the whole document is fed through a TBuffer
//   mode & 128 every trace level of the class console is on (and PrintData is called)
// Whatever the pieces, the handler trace must be the same up to the first refused piece
// (unless a Reset cuts a piece),
// and a text written with the writers must read back as it was.
// Run returns false when a property fails; a crash or sanitizer report is a failure too.

#include "kov/console/Console.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace XmlFuzz
{
using namespace KovLibrary;

enum : std::uint16_t
{
    A = 1,
    B,
    C,
    D,
    RESULT,
    USER,
    USER_GROUP,
    AREA,
    NAME,
};

inline const T_XmlInfo keywords[] = {
    {0, "  "},      {A, "A"},           {B, "B"},       {C, "C"},
    {D, "D"},       {RESULT, "RESULT"}, {USER, "USER"}, {USER_GROUP, "USER_GROUP"},
    {AREA, "AREA"}, {NAME, "NAME"},     {AREA, "ZONE"}, {0xFFFF, nullptr},
};

struct TRun
{
    std::string trace;
    std::uint8_t mode{0};
};

inline void Append(std::string& trace, const void* data, std::size_t n)
{
    trace.append(static_cast<const char*>(data), n);
}

// Every reader on the text, the values folded into the trace and freed as they must be.
inline void ReadAll(std::string& trace, const char* text, unsigned short length)
{
    if (char* value = static_cast<char*>(TXmlGet::Text(text, length)))
    {
        trace += value;
        delete[] value;
    }
    using Reader = void* (*)(const char*, unsigned short);
    for (Reader reader : {TXmlGet::UnsignedDecimal, TXmlGet::Hex, TXmlGet::Binary})
        if (auto* value = static_cast<std::uint32_t*>(reader(text, length)))
        {
            trace += std::to_string(*value) + ",";
            delete value;
        }
    if (auto* value = static_cast<std::int32_t*>(TXmlGet::SignedDecimal(text, length)))
    {
        trace += std::to_string(*value) + ",";
        delete value;
    }
    if (auto* value = static_cast<bool*>(TXmlGet::Bool(text, length)))
    {
        trace += *value ? "T" : "F";
        delete value;
    }
    struct TArray
    {
        Reader reader;
        std::size_t size;
    };
    for (TArray array : {TArray{TXmlGet::Ip, 4}, TArray{TXmlGet::Mac, 6}})
        if (auto* value = static_cast<unsigned char*>(array.reader(text, length)))
        {
            Append(trace, value, array.size);
            delete[] value;
        }
    if (auto* value = static_cast<unsigned char*>(TXmlGet::Bcd(text, length)))
    {
        std::size_t n = 0;
        while (value[n] != 0xFF && (value[n] & 0x0F) != 0x0F)
            ++n;
        Append(trace, value, n + 1);
        delete[] value;
    }
    if (auto* value = static_cast<T_Time*>(TXmlGet::Time(text, length)))
    {
        Append(trace, value, sizeof *value);
        delete value;
    }
    if (auto* value = static_cast<T_Date*>(TXmlGet::Date(text, length)))
    {
        Append(trace, value, sizeof *value);
        delete value;
    }
    if (auto* value = static_cast<T_FullDate*>(TXmlGet::FullDate(text, length)))
    {
        trace += std::to_string(value->year) + std::to_string(value->month) + std::to_string(value->day);
        delete value;
    }
    if (auto* value = static_cast<T_DateTime*>(TXmlGet::DateTime(text, length)))
    {
        trace += std::to_string(value->year) + std::to_string(value->second);
        delete value;
    }
}

std::uint16_t Handle(T_XmlInstance* i, T_XmlElement* e, bool sub, bool fin);

// Self-nested: every element pushes a level.
inline const _xmlFnc nested[] = {
    {A, TXmlGet::Text, Handle, nested, false},
    {B, TXmlGet::Text, Handle, nested, true},
    {RESULT, nullptr, Handle, nested, false},
    {0, TXmlGet::Text, Handle, nested, false},
};
inline const _xmlFnc userRows[] = {
    {NAME, TXmlGet::Text, Handle, nullptr, false},
    {0, nullptr, Handle, nullptr, true},
};
inline const _xmlFnc kinds[] = {
    {USER, nullptr, Handle, userRows, false},
    {AREA, TXmlGet::Text, Handle, nested, true},
    {0, nullptr, nullptr, nullptr, false},
};
inline const _xmlFnc childrenPlain[] = {
    {B, TXmlGet::Text, Handle, nullptr, true},  {C, TXmlGet::Text, Handle, childrenPlain, false},
    {D, nullptr, Handle, nullptr, false},       {RESULT, nullptr, Handle, kinds, false},
    {0, TXmlGet::Text, Handle, nullptr, false},
};
inline const _xmlFnc childrenExecuted[] = {
    {B, TXmlGet::Text, Handle, childrenExecuted, true},
    {RESULT, nullptr, Handle, kinds, true},
    {0, TXmlGet::Text, Handle, nullptr, true},
};
inline const _xmlFnc rootPlain[] = {
    {A, nullptr, Handle, childrenPlain, false},
    {RESULT, nullptr, Handle, kinds, false},
    {0, TXmlGet::Text, Handle, nullptr, false},
};
inline const _xmlFnc rootExecuted[] = {
    {A, nullptr, Handle, childrenExecuted, true},
    {0, TXmlGet::Text, Handle, childrenExecuted, true},
};

inline std::uint16_t Handle(T_XmlInstance* i, T_XmlElement* e, bool sub, bool fin)
{
    auto* run = static_cast<TRun*>(i->instance);
    TXmlParser* parser = i->parser;
    std::string& trace = run->trace;
    trace += "|" + std::to_string(e->token) + "/" + std::to_string(e->depth) + (sub ? "s" : "-") +
             (fin ? "f" : "-");
    Append(trace, e->data, e->length);
    if (char* value = static_cast<char*>(parser->GetElementData(e)))
    {
        trace += "=";
        trace += value;
        delete[] value;
    }
    ReadAll(trace, e->data, e->length);
    char* items[8];
    int count = 0;
    parser->ParseArguments(e->data, e->length, items, &count, 8);
    for (int k = 0; k < count; ++k)
    {
        unsigned short used = 0;
        const std::uint16_t token = parser->LookupToken(
            keywords, items[k], static_cast<unsigned short>(std::strlen(items[k])), &used);
        trace += ";" + std::to_string(token) + ":" + std::to_string(used);
    }
    if ((run->mode & 8) && e->token == RESULT && sub && !fin && count >= 2)
    {
        i->childInstance = run;
        parser->NextParser();
        parser->FindParser(parser->LookupToken(keywords, items[1],
                                               static_cast<unsigned short>(std::strlen(items[1])), nullptr));
    }
    if ((run->mode & 16) && e->token == C)
    {
        if (!fin)
            parser->SetParser(nested);
        else
            parser->PrevParser();
    }
    if (run->mode & 128)
        parser->PrintData(TXmlParser::Console(), 1, e);
    if ((run->mode & 4) && e->token == D)
        parser->Reset();
    return 0;
}

inline const _xmlFnc* Grammar(std::uint8_t mode)
{
    switch (mode & 3)
    {
    case 0:
        return rootPlain;
    case 1:
        return rootExecuted;
    case 2:
        return nested;
    default:
        return nullptr;
    }
}

struct TFeed
{
    std::string trace;
    std::size_t rejectedAt{std::string::npos}; // trace length at the first refused piece
};

// Feeds the document in pieces whose sizes follow from the seed (0: whole).
inline TFeed Feed(std::uint8_t mode, std::uint8_t seed, const char* data, std::size_t size)
{
    TRun run;
    run.mode = mode;
    T_XmlClient client{Grammar(mode), keywords, &run};
    TXmlParser parser(&client);
    // The console has no output attached: the trace is formatted and goes nowhere.
    struct TTraceLevel
    {
        explicit TTraceLevel(bool on)
        {
            if (on)
                TXmlParser::Console()->SetDebugLevel(6);
        }
        ~TTraceLevel() { TXmlParser::Console()->SetDebugLevel(0); }
    } traceLevel(mode & 128);
    TFeed feed;
    auto refused = [&](bool ok)
    {
        if (!ok && feed.rejectedAt == std::string::npos)
            feed.rejectedAt = run.trace.size();
    };
    if (seed == 0 && (mode & 64))
    {
        TBuffer buffer(128);
        buffer.Append(data, static_cast<std::uint32_t>(size));
        refused(parser.AnalyseData(&buffer));
    }
    else
    {
        std::uint32_t state = seed;
        std::size_t pieces = 0;
        for (std::size_t at = 0; at < size; ++pieces)
        {
            std::size_t n = size - at;
            if (seed)
            {
                state = state * 1103515245u + 12345u;
                n = std::min<std::size_t>(n, 1 + (state >> 16) % (seed % 32 + 1));
            }
            n = std::min<std::size_t>(n, TXmlParser::maxText);
            refused(parser.AnalyseData(data + at, static_cast<unsigned short>(n)));
            at += n;
            if ((mode & 32) && pieces == 3)
                parser.Reset();
        }
    }
    feed.trace = std::move(run.trace);
    return feed;
}

// What TXmlGet::Text gives of a text written with TXmlPut::Text and read back from an element.
inline std::string Expected(const std::string& text)
{
    std::string kept;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32 || c == '\n')
            kept += c;
    std::size_t start = 0;
    while (start < kept.size() &&
           (static_cast<unsigned char>(kept[start]) <= 32 || kept[start] == '=' || kept[start] == '"'))
        ++start;
    return kept.substr(start);
}

struct TCapture
{
    std::string text;
    int calls{0};
};

inline std::uint16_t CaptureName(T_XmlInstance* i, T_XmlElement* e, bool, bool)
{
    auto* capture = static_cast<TCapture*>(i->instance);
    ++capture->calls;
    char* value = static_cast<char*>(i->parser->GetElementData(e));
    capture->text = value ? value : "";
    delete[] value;
    return 0;
}

inline const _xmlFnc nameDocument[] = {
    {NAME, TXmlGet::Text, CaptureName, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

// Writes the text as a NAME element and reads it back.
inline bool WriteThenRead(const std::string& text)
{
    T_XmlClient writerClient{nullptr, keywords, nullptr};
    TXmlParser writer(&writerClient);
    TBuffer out(128);
    writer.AddElement(&out, NAME, TXmlPut::Text, text.c_str());
    if (out.Count() != 1)
        return false;
    TCapture capture;
    T_XmlClient readerClient{nameDocument, keywords, &capture};
    TXmlParser reader(&readerClient);
    const std::string written(reinterpret_cast<const char*>(out.Data()), out.Len());
    for (std::size_t at = 0; at < written.size(); at += TXmlParser::maxText)
    {
        const auto n =
            static_cast<unsigned short>(std::min<std::size_t>(TXmlParser::maxText, written.size() - at));
        if (!reader.AnalyseData(written.data() + at, n))
            return false;
    }
    return capture.calls == 1 && capture.text == Expected(text);
}

inline bool Run(const std::uint8_t* input, std::size_t size)
{
    if (size < 2 || size > 20000)
        return true;
    const std::uint8_t mode = input[0];
    const std::uint8_t seed = input[1];
    const char* document = reinterpret_cast<const char*>(input + 2);
    const std::size_t length = size - 2;

    // A refused piece loses its rest, so the two agree up to the first refusal.
    const TFeed whole = Feed(mode, 0, document, length);
    const TFeed pieces = Feed(mode, seed ? seed : 1, document, length);
    const bool cut = mode & (4 | 32);
    if (!cut)
    {
        if (whole.rejectedAt != pieces.rejectedAt)
            return false;
        const std::size_t n = whole.rejectedAt;
        if (whole.trace.substr(0, n) != pieces.trace.substr(0, n))
            return false;
    }

    // Escaping and resolving give the text back without carriage returns.
    const std::string text(document, strnlen(document, std::min<std::size_t>(length, 10000)));
    TBuffer encoded(128);
    TXmlParser::EncodeData(&encoded, text.c_str());
    std::string round(encoded.Len() ? reinterpret_cast<const char*>(encoded.Data()) : "", encoded.Len());
    auto n = static_cast<unsigned short>(round.size());
    TXmlParser::DecodeData(round.data(), n);
    std::string withoutReturns;
    for (char c : text)
        if (c != '\r')
            withoutReturns += c;
    if (round.substr(0, n) != withoutReturns)
        return false;

    return WriteThenRead(text);
}

} // namespace XmlFuzz
