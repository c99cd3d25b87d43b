// The whole model at the largest family's limits: the full configuration of the tests built,
// written as a configuration document, read into an empty configuration, compared entity by
// entity, copied and printed; and the document parsed by TXmlParser (handlers that only count)
// beside expat tokenizing the same bytes in the same run. Figures: MB/s of XML
// (bytes_per_second) and entities/s. Goals: write + read under 100 ms, our parse within 1.5
// times expat's. The open location is a newer-generation panel of the largest family, so every
// kind writes every element.
#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/model/EntityXmlDocument.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "kov/console/Display.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// The size of every chunk handed to a reader or parser. ParseTXmlParser passes the chunk length as
// an unsigned short, whose largest value is 65535 where it has 16 bits; a piece of 65536 would
// there become a length of 0.
constexpr std::size_t piece = 65535;

// The data shared by the benchmarks: one built configuration and the document written from it. The
// shell keeps a pointer to the location member, so the object has to stay where it was
// constructed.
struct TFixture
{
    TFixture()
    {
        location.productCode = FullConfiguration::largestModel;
        shell.location = &location;
        summary = FullConfiguration::BuildFullConfiguration(db);
        // The document is written after the database is filled. The class list can be used here
        // although it is declared later, because member initializers run before the constructor
        // body.
        document = EntityXmlDocument::Write(db, 0, classes);
    }

    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
    FullConfiguration::T_Summary summary;
    std::vector<T_VynClass> classes = FullConfiguration::Classes();
    std::string document;
};

TFixture& Fixture()
{
    // Built on the first call and shared from then on. main makes that first call, so the cost of
    // building and writing falls outside every timed loop.
    static TFixture fixture;
    return fixture;
}

// Called after the loop, when iterations() holds the final count. Both figures are totals which
// the library divides by the measured time: 10 iterations over 2,000 entities in 0.5 s give 40,000
// entities/s. Benchmarks that handle no XML pass false, so no MB/s appears for them.
void Report(benchmark::State& state, bool withBytes = true)
{
    const TFixture& f = Fixture();
    if (withBytes)
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.document.size()));
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(f.summary.entities) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Reads the document into an empty configuration; freeing it afterwards is not timed.
void ReadOnce(benchmark::State& state, const std::string& document)
{
    // Held on the heap so that reset() can free it at a chosen moment, inside the paused stretch
    // below.
    auto db = std::make_unique<TVynDB>();
    EntityXmlDocument::TReader reader(*db, Fixture().classes);
    if (!reader.Read(document, piece))
        state.SkipWithError("document refused");
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
}

void Build(benchmark::State& state)
{
    Fixture();
    for (auto _ : state)
    {
        // Each iteration fills an empty database. Its destruction at the end of the body is timed
        // too, unlike in Copy and ReadOnce, which pause the timer for it.
        TVynDB db;
        benchmark::DoNotOptimize(FullConfiguration::BuildFullConfiguration(db));
    }
    Report(state, false);
}
BENCHMARK(Build)->Unit(benchmark::kMillisecond);

void Write(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state)
    {
        // A new buffer for each iteration, so that making, growing and freeing it count in the
        // figure and no output is left over from the previous pass.
        TBuffer buffer(65535);
        EntityXmlDocument::Write(f.db, buffer, 0, f.classes);
        benchmark::DoNotOptimize(buffer.Len());
    }
    Report(state);
}
BENCHMARK(Write)->Unit(benchmark::kMillisecond);

void ReadIntoEmpty(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state)
        ReadOnce(state, f.document);
    Report(state);
}
BENCHMARK(ReadIntoEmpty)->Unit(benchmark::kMillisecond);

// What saving and loading a location's configuration costs, less the cipher.
void WriteAndRead(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state)
    {
        TBuffer buffer(65535);
        EntityXmlDocument::Write(f.db, buffer, 0, f.classes);
        // ReadOnce takes a string, so the bytes are copied out of the buffer first, and that copy
        // is timed. The length is given explicitly, so the buffer needs no terminating zero.
        ReadOnce(state, std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len()));
    }
    Report(state);
}
BENCHMARK(WriteAndRead)->Unit(benchmark::kMillisecond);

void Compare(benchmark::State& state)
{
    TFixture& f = Fixture();
    TVynDB copy;
    // The copy is made once, before the loop, so only the comparison is timed.
    copy = f.db;
    for (auto _ : state)
    {
        std::size_t equal = 0;
        for (const TVynList* list = f.db.FirstList(); list; list = list->Next())
        {
            const TVynList* mine = copy.GetList(list->Kind());
            const TVynEntity* b = mine ? mine->First() : nullptr;
            // Both lists are walked in step and compared by position, so the copy must keep the
            // order. The walk ends with the shorter list, and a missing list leaves b null and
            // adds nothing. With 5 entities against 4, at most 4 are counted, and the total then
            // misses the expected number.
            for (const TVynEntity* a = list->First(); a && b; a = a->Next(), b = b->Next())
                equal += *a == *b;
        }
        if (equal != f.summary.entities)
            state.SkipWithError("copy differs");
        benchmark::DoNotOptimize(equal);
    }
    Report(state, false);
}
BENCHMARK(Compare)->Unit(benchmark::kMillisecond);

void Copy(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state)
    {
        auto copy = std::make_unique<TVynDB>();
        *copy = f.db;
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    Report(state, false);
}
BENCHMARK(Copy)->Unit(benchmark::kMillisecond);

void Print(benchmark::State& state)
{
    TFixture& f = Fixture();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // Started again in each iteration, so that reportBytes gives the size of one pass,
        // whatever the number of iterations.
        bytes = 0;
        for (const TVynList* list = f.db.FirstList(); list; list = list->Next())
        {
            for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
            {
                // A string of its own for each entity, so that its size is that entity's report
                // alone.
                std::string text;
                entity->Print(text, 0);
                bytes += text.size();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["reportBytes"] = static_cast<double>(bytes);
    Report(state, false);
}
BENCHMARK(Print)->Unit(benchmark::kMillisecond);

// Every list's report onto a display, as the printout does.
void PrintToDisplay(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state)
    {
        // A new display for each iteration keeps the lines of one pass from piling up on those of
        // the next.
        TDisplay display;
        for (const TVynList* list = f.db.FirstList(); list; list = list->Next())
            list->Print(&display);
        benchmark::DoNotOptimize(display.NrOfLines());
    }
    Report(state, false);
}
BENCHMARK(PrintToDisplay)->Unit(benchmark::kMillisecond);

// The document's grammar with every handler counting and no value read: what is left is the
// parser's own work, comparable with expat's tokenizing.
struct TCount
{
    std::uint64_t calls{0};
};

// The handler in every row of the counting grammar. The instance pointer is the one placed in the
// T_XmlClient, so that client must carry a TCount for this cast to be valid.
std::uint16_t Count(T_XmlInstance* instance, T_XmlElement*, bool, bool)
{
    ++static_cast<TCount*>(instance->instance)->calls;
    return 0;
}

// Tables linked by plain pointers: the root row points to the list rows, each of those to its
// entity row, that to its fields, and fields to the reference rows. They are built from the bottom
// up, and each table ends with a row whose token is 0. A copy of the object would still point into
// the tables of the source.
class TCountingGrammar
{
public:
    explicit TCountingGrammar(const std::vector<T_VynClass>& classes)
    {
        // First, because the field tables built below store the address of these rows.
        m_references = Counting(ReferenceRows);
        m_fields.reserve(classes.size());
        // The entity rows lie inside this vector itself and m_lists stores their addresses.
        // Without the reservation, growth would move them and leave those pointers dangling.
        m_entities.reserve(classes.size());
        for (T_VynClass cls : classes)
        {
            m_fields.push_back(Counting(TVynEntity::ElementTable(cls)));
            m_entities.push_back({{{ElementToken(cls), nullptr, Count, m_fields.back().data(), true},
                                   {0, nullptr, nullptr, nullptr, false}}});
            m_lists.push_back({ListToken(cls), nullptr, Count, m_entities.back().data(), false});
        }
        // The closing row has to be in place before the root takes m_lists.data(), since another
        // push_back could move the rows. That is why this vector needs no reservation.
        m_lists.push_back({0, nullptr, nullptr, nullptr, false});
        m_root = {{{XML_CONFIGURATION, nullptr, Count, m_lists.data(), false},
                   {0, nullptr, nullptr, nullptr, false}}};
    }

    const _xmlFnc* Root() const { return m_root.data(); }

private:
    // Copies a table's tokens and replaces its handlers with Count. A null table gives just the
    // closing row; one with 3 rows gives 4.
    std::vector<_xmlFnc> Counting(const _xmlFnc* table) const
    {
        std::vector<_xmlFnc> rows;
        for (const _xmlFnc* row = table; row && row->token; ++row)
        {
            // The shared reference table is recognised by its address and replaced by the counting
            // copy; other children are dropped.
            const _xmlFnc* children = row->children == ReferenceRows ? m_references.data() : nullptr;
            rows.push_back({row->token, nullptr, Count, children, false});
        }
        rows.push_back({0, nullptr, nullptr, nullptr, false});
        return rows;
    }

    std::vector<_xmlFnc> m_references;
    std::vector<std::vector<_xmlFnc>> m_fields;
    std::vector<std::array<_xmlFnc, 2>> m_entities;
    std::vector<_xmlFnc> m_lists;
    std::array<_xmlFnc, 2> m_root{};
};

void ParseTXmlParser(benchmark::State& state)
{
    TFixture& f = Fixture();
    // Made before the loop, so building the tables is not timed.
    const TCountingGrammar grammar(f.classes);
    TCount count;
    for (auto _ : state)
    {
        count = {};
        T_XmlClient client{grammar.Root(), XmlKeywords, &count};
        TXmlParser parser(&client);
        for (std::size_t at = 0; at < f.document.size(); at += piece)
        {
            // A document of 150,000 bytes goes in as 65535, 65535 and 18930 bytes. The minimum
            // keeps the last piece inside the document.
            const auto n = static_cast<unsigned short>(std::min(piece, f.document.size() - at));
            if (!parser.AnalyseData(f.document.data() + at, n))
                state.SkipWithError("document refused");
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["handlerCalls"] = static_cast<double>(count.calls);
    Report(state);
}
BENCHMARK(ParseTXmlParser)->Name("Parse/TXmlParser")->Unit(benchmark::kMillisecond);

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char**)
{
    ++static_cast<TCount*>(data)->calls;
}

void XMLCALL ExpatEnd(void* data, const XML_Char*)
{
    ++static_cast<TCount*>(data)->calls;
}

// Does nothing, but being registered it makes expat deliver the character data, so that work is in
// the measurement.
void XMLCALL ExpatText(void*, const XML_Char*, int) {}

void ParseExpat(benchmark::State& state)
{
    TFixture& f = Fixture();
    TCount count;
    for (auto _ : state)
    {
        count = {};
        // The encoding named here overrides the one in the document's own declaration. Creating
        // and freeing the parser are timed, as they are for TXmlParser.
        XML_Parser parser = XML_ParserCreate("ISO-8859-1");
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
        XML_SetCharacterDataHandler(parser, ExpatText);
        for (std::size_t at = 0; at < f.document.size(); at += piece)
        {
            const auto n = static_cast<int>(std::min(piece, f.document.size() - at));
            // Expat needs to be told which piece is the last, or it cannot report a document that
            // stops halfway. With 150,000 bytes the third piece starts at 131070, and 131070 +
            // 18930 makes it the last.
            const bool last = at + static_cast<std::size_t>(n) == f.document.size();
            if (XML_Parse(parser, f.document.data() + at, n, last) != XML_STATUS_OK)
                state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        }
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(count);
    }
    state.counters["handlerCalls"] = static_cast<double>(count.calls);
    Report(state);
}
BENCHMARK(ParseExpat)->Name("Parse/expat")->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const TFixture& f = Fixture();
    std::printf("Full configuration: model %d, %zu entities, %zu references, document %zu bytes\n",
                FullConfiguration::largestModel, f.summary.entities, f.summary.references, f.document.size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
