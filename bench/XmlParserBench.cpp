// Parse throughput of TXmlParser on a large panel-like configuration (tens of thousands of
// entity elements, the program's keyword table of several hundred names), beside expat tokenizing the
// same bytes in the same run. Both get the document in pieces of 65535 bytes, the most
// AnalyseData takes at once, and handlers that only count; a third run has our setters read
// every value, set beside expat's counting run. The goal is our time within 1.5 times expat's.
// The held case reads an answer whose rows execute after 30,000 unknown elements that the
// answer holds, beside the same rows alone: a row's cost must not grow with what is held, so
// the goal there is a ratio of at most 1.5.

#include "BenchSupport.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/XmlVocabulary.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// Shared equally by the three lists, so each holds 10,000.
constexpr int entities = 30000;
// Also the largest value of the unsigned short that the piece length is cast to; a larger piece
// would be cut off by that cast.
constexpr std::size_t piece = 65535;

// The program's own vocabulary of several hundred names.
enum : std::uint16_t
{
    // Some local names differ from the vocabulary's: ENABLED is XML_BYPASS, MODULE is
    // XML_DEVICE_NR and CHANGED is XML_DATETIME. The text that MakeAnswer writes by hand has to
    // use the vocabulary's spelling.
    CONFIG = XML_CONFIG,
    INPUTS = XML_INPUTS,
    INPUT = XML_INPUT,
    OUTPUTS = XML_OUTPUTS,
    OUTPUT = XML_OUTPUT,
    USERS = XML_USERS,
    USER = XML_USER,
    NAME = XML_NAME,
    TYPE = XML_TYPE,
    OPTIONS = XML_OPTIONS,
    ENTRY_TIME = XML_ENTRY1_TIME,
    EXIT_TIME = XML_EXIT_TIME,
    SCHEDULE_ON = XML_START_TIME,
    IP_ADDRESS = XML_IP_ADDRESS,
    ENABLED = XML_BYPASS,
    AREAS = XML_AREAS,
    AREA = XML_AREA,
    PIN = XML_PIN,
    CARDNUMBER = XML_CARDNUMBER,
    PULSE_TIME = XML_DEFAULT_TIME,
    MODULE = XML_DEVICE_NR,
    CHANGED = XML_DATETIME,
};

// Copies the vocabulary into the row type the parser takes. The end row is copied before the loop
// stops, because a client gets only a pointer to the rows and no length.
struct TKeywords
{
    std::vector<T_XmlInfo> rows;

    TKeywords()
    {
        for (const T_XmlKeyword* row = XmlKeywords;; ++row)
        {
            rows.push_back({row->token, row->keyword});
            if (row->token == xmlTableEnd)
                break;
        }
    }
};

// Built on first use and kept until the program ends, so the row pointers given to clients stay
// valid.
const TKeywords& Keywords()
{
    static const TKeywords keywords;
    return keywords;
}

// Used by our handlers and by expat's, so that both sides do the same small amount of work per
// call.
struct TCount
{
    std::uint64_t calls{0};
    std::uint64_t bytes{0};
};

// Adds up calls and value lengths without converting a value, which keeps the counting run close
// to bare parsing.
std::uint16_t Count(T_XmlInstance* i, T_XmlElement* e, bool, bool)
{
    auto* count = static_cast<TCount*>(i->instance);
    ++count->calls;
    count->bytes += e->length;
    return 0;
}

// Has the parser convert the value and then frees it. The result comes as a void pointer that this
// handler owns, so each token must be deleted as the type its getter makes: an array for texts and
// addresses, a single object for the others. The last branch takes the decimal and hex fields. A
// field with another getter needs its own branch here.
std::uint16_t ReadValue(T_XmlInstance* i, T_XmlElement* e, bool, bool)
{
    auto* count = static_cast<TCount*>(i->instance);
    ++count->calls;
    void* value = i->parser->GetElementData(e);
    if (e->token == NAME || e->token == PIN)
        delete[] static_cast<char*>(value);
    else if (e->token == IP_ADDRESS)
        delete[] static_cast<unsigned char*>(value);
    else if (e->token == ENABLED)
        delete static_cast<bool*>(value);
    else if (e->token == SCHEDULE_ON)
        delete static_cast<T_Time*>(value);
    else if (e->token == CHANGED)
        delete static_cast<T_DateTime*>(value);
    else
        delete static_cast<std::uint32_t*>(value);
    return 0;
}

// One grammar for both runs: only the handler of the value fields changes with the template
// argument, while the containers keep Count because they have no getter. The tables stand from the
// innermost to the outermost, since each one points to a table declared before it, and each ends
// with a row whose token is 0.
template <XmlElementHandler setter> struct TGrammar
{
    static constexpr _xmlFnc references[] = {
        {AREA, nullptr, Count, nullptr, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    // The fields of all three kinds together. An input, an output and a user each fill only some
    // of them, and the grammar does not tell them apart.
    static constexpr _xmlFnc fields[] = {
        {NAME, TXmlGet::Text, setter, nullptr, false},
        {TYPE, TXmlGet::UnsignedDecimal, setter, nullptr, false},
        {OPTIONS, TXmlGet::Hex, setter, nullptr, false},
        {ENTRY_TIME, TXmlGet::UnsignedDecimal, setter, nullptr, false},
        {EXIT_TIME, TXmlGet::UnsignedDecimal, setter, nullptr, false},
        {SCHEDULE_ON, TXmlGet::Time, setter, nullptr, false},
        {IP_ADDRESS, TXmlGet::Ip, setter, nullptr, false},
        {ENABLED, TXmlGet::Bool, setter, nullptr, false},
        {PIN, TXmlGet::Text, setter, nullptr, false},
        {CARDNUMBER, TXmlGet::UnsignedDecimal, setter, nullptr, false},
        {PULSE_TIME, TXmlGet::UnsignedDecimal, setter, nullptr, false},
        {MODULE, TXmlGet::UnsignedDecimal, setter, nullptr, false},
        {CHANGED, TXmlGet::DateTime, setter, nullptr, false},
        {AREAS, nullptr, Count, references, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    // Shared by the three lists, so the grammar itself does not tie INPUT elements to INPUTS.
    static constexpr _xmlFnc lists[] = {
        {INPUT, nullptr, Count, fields, true},
        {OUTPUT, nullptr, Count, fields, true},
        {USER, nullptr, Count, fields, true},
        {0, nullptr, nullptr, nullptr, false},
    };
    static constexpr _xmlFnc configuration[] = {
        {INPUTS, nullptr, Count, lists, false},
        {OUTPUTS, nullptr, Count, lists, false},
        {USERS, nullptr, Count, lists, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    static constexpr _xmlFnc root[] = {
        {CONFIG, nullptr, Count, configuration, false},
        {0, nullptr, nullptr, nullptr, false},
    };
};

// Written with our own writers, as the program writes a configuration file.
std::string MakeDocument()
{
    // Writing needs only the keyword rows, to turn tokens into names; there is no grammar and no
    // instance.
    T_XmlClient client{nullptr, Keywords().rows.data(), nullptr};
    TXmlParser writer(&client);
    // A buffer block grows a granule at a time, so each entity is moved out as it is written.
    TBuffer out(128);
    std::string document;
    auto flush = [&]
    {
        document.append(reinterpret_cast<const char*>(out.Data()), out.Len());
        out.Clear();
    };
    // The length 44 includes the line feed and must follow any change of the text. The encoding
    // named here is what makes the single bytes 0xC9 and 0xE9 in the names below valid letters.
    out.Append("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", 44);
    writer.BeginElement(&out, CONFIG, nullptr, false);
    const std::uint16_t lists[] = {INPUTS, OUTPUTS, USERS};
    const std::uint16_t kinds[] = {INPUT, OUTPUT, USER};
    for (int list = 0; list < 3; ++list)
    {
        out.AppendBytes("\n", 1);
        writer.BeginElement(&out, lists[list], nullptr, false);
        out.AppendBytes("\n", 1);
        // Ids start again at 1 in each list, and the class tells the lists apart: 6, 7 and 8.
        for (int n = 1; n <= entities / 3; ++n)
        {
            const std::string id =
                "id=\"" + std::to_string(n) + "\" class=\"" + std::to_string(list + 6) + "\"";
            writer.BeginElement(&out, kinds[list], id.c_str(), false);
            // Every fourth name has accented letters, an ampersand and quotes, so that the parser
            // also meets text that is not plain ASCII. The escape \xE9 ends before the n because n
            // is not a hex digit; a letter from a to f there would be read as part of it.
            const std::string name = (n % 4 ? "Voordeur " : "\xC9\xE9n & \"twee\" ") + std::to_string(n);
            writer.AddElement(&out, NAME, TXmlPut::Text, name.c_str());
            writer.AddElement(&out, TYPE, TXmlPut::UnsignedDecimal, n % 17);
            // n is at most 10000, or 0x2710, so the sum never reaches the upper half: the last
            // value is 0x1A2F2710.
            writer.AddElement(&out, OPTIONS, TXmlPut::Hex, 0x1A2F0000u + n);
            if (kinds[list] == INPUT)
            {
                writer.AddElement(&out, ENTRY_TIME, TXmlPut::UnsignedDecimal, 30);
                writer.AddElement(&out, EXIT_TIME, TXmlPut::UnsignedDecimal, 45);
                const T_Time on{7, 30};
                writer.AddElement(&out, SCHEDULE_ON, TXmlPut::Time, &on);
            }
            else if (kinds[list] == OUTPUT)
            {
                writer.AddElement(&out, PULSE_TIME, TXmlPut::UnsignedDecimal, 5);
                // The last two bytes hold n: 10000 is 0x2710 and gives 10.0.39.16.
                const unsigned char ip[4] = {10, 0, static_cast<unsigned char>(n >> 8),
                                             static_cast<unsigned char>(n)};
                writer.AddElement(&out, IP_ADDRESS, TXmlPut::Ip, ip);
            }
            else
            {
                writer.AddElement(&out, PIN, TXmlPut::Text, "123456");
                writer.AddElement(&out, CARDNUMBER, TXmlPut::UnsignedDecimal, 100000 + n);
            }
            writer.AddElement(&out, ENABLED, TXmlPut::Bool, n % 2 == 0);
            writer.AddElement(&out, MODULE, TXmlPut::UnsignedDecimal, n % 32);
            const T_DateTime changed{2025, 3, 14, 15, 9, 26, 0};
            writer.AddElement(&out, CHANGED, TXmlPut::DateTime, &changed);
            writer.BeginElement(&out, AREAS, nullptr, false);
            // One to three references per entity: n = 3 gives one, n = 4 two and n = 5 three.
            for (int a = 1; a <= 1 + n % 3; ++a)
            {
                const std::string area = "id=\"" + std::to_string(a) + "\"";
                // The last argument, true, writes an element that is already closed, so no
                // EndElement follows as it does for the others.
                writer.BeginElement(&out, AREA, area.c_str(), true);
            }
            writer.EndElement(&out, AREAS);
            writer.EndElement(&out, kinds[list]);
            out.AppendBytes("\n", 1);
            flush();
        }
        writer.EndElement(&out, lists[list]);
    }
    writer.EndElement(&out, CONFIG);
    out.AppendBytes("\n", 1);
    flush();
    return document;
}

// Our runs and expat's read this same string. It is made on the first call, which main does before
// any timing.
const std::string& Document()
{
    static const std::string document = MakeDocument();
    return document;
}

// Client and parser are made anew for each iteration, so their set-up is part of the time, as it
// is in the expat run.
template <XmlElementHandler setter> void KovParser(benchmark::State& state)
{
    const std::string& document = Document();
    TCount count;
    for (auto _ : state)
    {
        // Reset for each parse, so the counter reported at the end is that of one document and not
        // of all iterations.
        count = {};
        T_XmlClient client{TGrammar<setter>::root, Keywords().rows.data(), &count};
        TXmlParser parser(&client);
        // Pieces are cut without regard to tags, so the parser has to carry its state from call to
        // call. A document of 150,000 bytes would go in as 65,535, 65,535 and 18,930.
        for (std::size_t at = 0; at < document.size(); at += piece)
        {
            const auto n = static_cast<unsigned short>(std::min(piece, document.size() - at));
            if (!parser.AnalyseData(document.data() + at, n))
                state.SkipWithError("document refused");
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["handlerCalls"] = static_cast<double>(count.calls);
}
BENCHMARK(KovParser<Count>)->Name("counting/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(KovParser<ReadValue>)->Name("readingValues/ours")->Unit(benchmark::kMillisecond);

// An answer as the panel link reads it: RESULT runs at its end, each AREA row as it ends,
// and elements without a row (unknown to this program) are held until the answer ends.
constexpr int heldElements = 30000;
// The same number with and without held elements, so the two times differ only by what is held.
constexpr int heldRows = 10000;
// The panel link's document limit, which 30,000 held elements stay within.
constexpr T_XmlDocumentLimit linkDocumentLimit{32768, std::uint64_t{8} << 20};

struct TAnswerGrammar
{
    static constexpr _xmlFnc fields[] = {
        {NAME, TXmlGet::Text, ReadValue, nullptr, false},
        {TYPE, TXmlGet::UnsignedDecimal, ReadValue, nullptr, false},
        {OPTIONS, TXmlGet::Hex, ReadValue, nullptr, false},
        {ENTRY_TIME, TXmlGet::UnsignedDecimal, ReadValue, nullptr, false},
        {EXIT_TIME, TXmlGet::UnsignedDecimal, ReadValue, nullptr, false},
        {ENABLED, TXmlGet::Bool, ReadValue, nullptr, false},
        {MODULE, TXmlGet::UnsignedDecimal, ReadValue, nullptr, false},
        {CHANGED, TXmlGet::DateTime, ReadValue, nullptr, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    // The closing row has a handler here, Count, which the closing rows of the other tables lack.
    // NOTE elements have no row of their own in this table.
    static constexpr _xmlFnc answer[] = {
        {AREA, nullptr, Count, fields, true},
        {0, nullptr, Count, nullptr, false},
    };
    static constexpr _xmlFnc root[] = {
        {XML_RESULT, nullptr, Count, answer, true},
        {0, nullptr, nullptr, nullptr, false},
    };
};

// The held elements come before the first AREA, so every row is executed while all of them are
// waiting. With held at 0 the rows are the same, byte for byte.
std::string MakeAnswer(int held)
{
    std::string document = "<RESULT type=\"READ\" class=\"AREA\">";
    for (int n = 0; n < held; ++n)
        document += "<NOTE/>";
    for (int n = 1; n <= heldRows; ++n)
    {
        const std::string id = std::to_string(n);
        // The options are always eight hex digits: 1000 + n % 9000 stays between 1000 and 9999, so
        // n = 1 gives 1A2F1001 and n = 9000 gives 1A2F1000.
        document += "<AREA id=\"" + id + "\"><NAME>Gebied " + id + "</NAME><TYPE>" + std::to_string(n % 4) +
                    "</TYPE><OPTIONS>1A2F" + std::to_string(1000 + n % 9000) +
                    "</OPTIONS><ENTRY1_TIME>30</ENTRY1_TIME><EXIT_TIME>45</EXIT_TIME><BYPASS>" +
                    (n % 2 ? "true" : "false") + "</BYPASS><DEVICE_NR>" + std::to_string(n % 32) +
                    "</DEVICE_NR><DATETIME>2025-03-14 15:09:26</DATETIME></AREA>";
    }
    return document + "</RESULT>";
}

void HeldAnswer(benchmark::State& state, int held)
{
    const std::string document = MakeAnswer(held);
    TCount count;
    std::uint64_t visited = 0;
    for (auto _ : state)
    {
        count = {};
        T_XmlClient client{TAnswerGrammar::root, Keywords().rows.data(), &count};
        TXmlParser parser(&client);
        parser.SetDocumentLimit(linkDocumentLimit);
        for (std::size_t at = 0; at < document.size(); at += piece)
        {
            const auto n = static_cast<unsigned short>(std::min(piece, document.size() - at));
            if (!parser.AnalyseData(document.data() + at, n))
                state.SkipWithError("answer refused");
        }
        // Read here because the parser ends with the iteration; the value of the last one is
        // reported.
        visited = parser.Visited();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["handlerCalls"] = static_cast<double>(count.calls);
    // Divided by the same row count in both runs, so the two counters can be compared directly.
    state.counters["visitedPerRow"] = static_cast<double>(visited) / heldRows;
}
BENCHMARK_CAPTURE(HeldAnswer, ours, heldElements)->Name("heldThenRows/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeldAnswer, rowsAlone, 0)->Name("heldThenRows/rowsAlone")->Unit(benchmark::kMillisecond);

// Start and end each add a call, so expat's handlerCalls is twice the number of elements.
void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char**)
{
    ++static_cast<TCount*>(data)->calls;
}

void XMLCALL ExpatEnd(void* data, const XML_Char*)
{
    ++static_cast<TCount*>(data)->calls;
}

// Expat may deliver one text in several parts, so the lengths are added up and the calls are not
// counted. Line feeds between the elements arrive here as well.
void XMLCALL ExpatText(void* data, const XML_Char*, int length)
{
    static_cast<TCount*>(data)->bytes += static_cast<std::uint64_t>(length);
}

void Expat(benchmark::State& state)
{
    const std::string& document = Document();
    TCount count;
    for (auto _ : state)
    {
        count = {};
        // With no encoding given, expat takes the one from the document's XML declaration.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
        XML_SetCharacterDataHandler(parser, ExpatText);
        for (std::size_t at = 0; at < document.size(); at += piece)
        {
            const auto n = static_cast<int>(std::min(piece, document.size() - at));
            // Expat must be told which piece is the last, for only then does it check that the
            // document is complete.
            const bool last = at + static_cast<std::size_t>(n) == document.size();
            if (XML_Parse(parser, document.data() + at, n, last) != XML_STATUS_OK)
                state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        }
        // A parser that has seen its final piece takes no more input, so each iteration frees its
        // own and makes a new one.
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["handlerCalls"] = static_cast<double>(count.calls);
}
BENCHMARK(Expat)->Name("counting/expat")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Printing the size also builds the document, which keeps that work out of the first benchmark
    // that uses it.
    std::printf("Document: %zu bytes, %d entities\n", Document().size(), entities);
    // readingValues has no expat case of its own, so the reporter is told to set it beside the one
    // of counting.
    return Bench::Main(argc, argv,
                       [](Bench::TRatioReporter& reporter) { reporter.Borrow("readingValues", "counting"); });
}
