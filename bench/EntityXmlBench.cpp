// Entity XML speed at the largest family's limits: a configuration of areas, users and user
// groups with their references (PACs, schedules, walk routes, door groups and duty schedules
// as targets) written as a configuration document, read into an empty configuration (every
// entity and target made), and read over an equal configuration (the least-change path a
// second download takes). Figures: MB/s of XML (bytes_per_second) and entities/s, where the
// entities are the areas, users and groups the document carries. The open location is a
// ModelSetA panel, so areas write every element. The references are the floors of the same
// work without a model: expat reading the document and keeping every element's text, and the
// same elements and texts written back with plain string appends.
#include "BenchSupport.h"

#include "tests/winvyn/model/EntityXmlDocument.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynUser.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// The family with the highest limits.
constexpr std::int16_t largestModel = 100;

std::uint32_t Limit(T_VynClass cls)
{
    // A negative limit becomes 0 before the cast. Without that, -1 would turn into 4,294,967,295
    // and Build would try to make that many entities.
    return static_cast<std::uint32_t>(std::max<std::int32_t>(0, MaxEntities(cls, largestModel)));
}

TVynEntity* Nth(TVynDB& db, T_VynClass cls, std::uint32_t i)
{
    const TVynList* list = db.GetList(cls);
    // Places in the list start at 1 and i wraps round: in a list of 8, i = 9 gives place 2 and i =
    // 8 gives place 1. An absent or empty list gives null, which also avoids a division by zero.
    return list && list->Size() ? list->Get(1 + i % static_cast<std::uint32_t>(list->Size())) : nullptr;
}

void Build(TVynDB& db)
{
    // All entities are made before the first reference is laid, because Nth picks its targets from
    // the finished lists and wraps by their size.
    for (T_VynClass cls : {VYN_CLASS_PAC, VYN_CLASS_SCHEDULE, VYN_CLASS_WALK_ROUTE, VYN_CLASS_DOOR_GROUP,
                           VYN_CLASS_DUTY_SCHEDULE, VYN_CLASS_AREA, VYN_CLASS_USER, VYN_CLASS_USER_GROUP})
    {
        for (std::uint32_t n = 1; n <= Limit(cls); ++n)
            AddEntity(db, cls, n);
    }
    for (TVynEntity* area = db.GetList(VYN_CLASS_AREA)->First(); area; area = area->Next())
    {
        const std::uint32_t n = area->Index();
        // The ampersand here and the angle brackets in the user names make the writer escape text
        // and the reader turn it back.
        area->SetName(("Blok & zone " + std::to_string(n)).c_str());
        area->Connect(Nth(db, VYN_CLASS_PAC, n));
        // The second PAC differs from the first unless the list holds just 1 or 3, where the step
        // of 3 lands on the same place.
        area->Connect(Nth(db, VYN_CLASS_PAC, n + 3));
    }
    for (TVynEntity* entity = db.GetList(VYN_CLASS_USER)->First(); entity; entity = entity->Next())
    {
        auto* user = dynamic_cast<TVynUser*>(entity);
        const std::uint32_t n = user->Index();
        user->SetName(("Gebruiker <" + std::to_string(n) + ">").c_str());
        user->SetPin(std::to_string(100000 + n).c_str());
        // The sum stays within 32 bits for n up to 294,967,295 and gives each user a different
        // number of ten digits.
        user->SetCardNumber(std::to_string(4000000000u + n).c_str());
        // The list is made for every user, also for the three in four who get no walk route below.
        user->Connections()->GetOrCreateList(VYN_CLASS_WALK_ROUTE);
        for (std::uint32_t k = 0; k < 4; ++k)
            user->Connect(Nth(db, VYN_CLASS_AREA, n + k));
        user->Connect(Nth(db, VYN_CLASS_SCHEDULE, n));
        if (n % 4 == 0)
            user->Connect(Nth(db, VYN_CLASS_WALK_ROUTE, n));
    }
    for (TVynEntity* group = db.GetList(VYN_CLASS_USER_GROUP)->First(); group; group = group->Next())
    {
        const std::uint32_t n = group->Index();
        // Groups take blocks of eight users that do not overlap until the list wraps: group 1 gets
        // places 9 to 16, group 2 gets 17 to 24. Places 1 to 8 are reached by wrapping.
        for (std::uint32_t k = 0; k < 8; ++k)
            group->Connect(Nth(db, VYN_CLASS_USER, n * 8 + k));
        group->Connect(Nth(db, VYN_CLASS_AREA, n));
        group->Connect(Nth(db, VYN_CLASS_AREA, n + 1));
        group->Connect(Nth(db, VYN_CLASS_DOOR_GROUP, n));
        group->Connect(Nth(db, VYN_CLASS_DUTY_SCHEDULE, n));
    }
}

std::uint64_t DocumentEntities(const TVynDB& db)
{
    std::uint64_t count = 0;
    for (T_VynClass cls : EntityXmlDocument::Classes())
        count += db.GetList(cls) ? db.GetList(cls)->Size() : 0;
    return count;
}

// A ModelSetA location for the run, and an entity that keeps the model's class-wide
// objects alive between iterations, as in a running program.
struct TFixture
{
    // The product code and the shell's location are set before the first entity is created, and
    // the source is filled before it is written. Each benchmark makes its own fixture ahead of its
    // loop, so none of this is timed.
    TFixture()
    {
        location.productCode = largestModel;
        shell.location = &location;
        keeper.reset(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
        Build(source);
        xml = EntityXmlDocument::Write(source);
        entities = DocumentEntities(source);
    }

    TFakeShell shell;
    TFakeLocation location;
    // Declared before source and so destroyed after it: the keeper outlives the entities of the
    // source as well as those of a configuration freed inside a loop.
    std::unique_ptr<TVynEntity> keeper;
    TVynDB source;
    std::string xml;
    std::uint64_t entities{0};
};

// The document as expat sees it: each element with its attributes and text, in order.
struct T_Event
{
    // For a text event, name holds the text itself and attributes stays empty. For a start event,
    // attributes holds names and values by turns.
    enum : std::uint8_t
    {
        start,
        text,
        end
    } kind;
    std::string name;
    std::vector<std::string> attributes;
};

// Neighbouring text events are not joined. Expat may report one text in several pieces, for
// instance around an escaped character, and writing the pieces in order gives the same text again.
std::vector<T_Event> Events(const std::string& xml)
{
    std::vector<T_Event> events;
    XML_Parser parser = XML_ParserCreate("ISO-8859-1");
    XML_SetUserData(parser, &events);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes)
        {
            T_Event event{T_Event::start, name, {}};
            // Expat ends the attribute array with a null pointer, so an element without attributes
            // adds nothing.
            for (const XML_Char** a = attributes; *a; ++a)
                event.attributes.emplace_back(*a);
            static_cast<std::vector<T_Event>*>(data)->push_back(std::move(event));
        },
        [](void* data, const XML_Char* name) {
            static_cast<std::vector<T_Event>*>(data)->push_back({T_Event::end, name, {}});
        });
    XML_SetCharacterDataHandler(
        parser,
        [](void* data, const XML_Char* text, int length)
        {
            static_cast<std::vector<T_Event>*>(data)->push_back(
                {T_Event::text, std::string(text, static_cast<std::size_t>(length)), {}});
        });
    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(parser);
    return events;
}

// Serves both text and attribute values, which is why the quote is escaped too. The name of user 7
// grows from 13 to 19 characters, as each angle bracket becomes four.
void AppendEscaped(std::string& out, const std::string& text)
{
    for (char c : text)
    {
        switch (c)
        {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

void Report(benchmark::State& state, const TFixture& fixture)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.xml.size()));
    // The count is for one pass, and this flag multiplies it by the iterations before dividing by
    // the time: 1,000 entities in 10 iterations over 2 seconds give 5,000 a second.
    state.counters["entities/s"] = benchmark::Counter(static_cast<double>(fixture.entities),
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.counters["document_kB"] = static_cast<double>(fixture.xml.size()) / 1024.0;
    state.counters["entities"] = static_cast<double>(fixture.entities);
}

void BM_Write(benchmark::State& state)
{
    TFixture fixture;
    for (auto _ : state)
    {
        // A new buffer for each pass keeps the cost of its growth in the time. BM_PlainWrite
        // likewise starts from a new string with the same 65,535 bytes reserved.
        TBuffer buffer(65535); // grows in few steps, as a file writer's would
        EntityXmlDocument::Write(fixture.source, buffer);
        benchmark::DoNotOptimize(buffer.Len());
    }
    Report(state, fixture);
}
BENCHMARK(BM_Write)->Name("Write/ours")->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state)
{
    TFixture fixture;
    // The document is taken apart once, ahead of the loop, so that just the appending is timed.
    const std::vector<T_Event> events = Events(fixture.xml);
    for (auto _ : state)
    {
        std::string out;
        out.reserve(65535);
        for (const T_Event& e : events)
        {
            if (e.kind == T_Event::text)
            {
                AppendEscaped(out, e.name);
                continue;
            }
            out += e.kind == T_Event::start ? "<" : "</";
            out += e.name;
            // Steps through name and value pairs. End events carry no attributes, so their closing
            // tag gets none.
            for (std::size_t a = 0; a + 1 < e.attributes.size(); a += 2)
            {
                out += ' ';
                out += e.attributes[a];
                out += "=\"";
                AppendEscaped(out, e.attributes[a + 1]);
                out += '"';
            }
            out += '>';
        }
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, fixture);
}
BENCHMARK(BM_PlainWrite)->Name("Write/plain appends")->Unit(benchmark::kMillisecond);

void BM_ReadIntoEmpty(benchmark::State& state)
{
    TFixture fixture;
    for (auto _ : state)
    {
        // Making and freeing the configuration is kept out of the time, so what is measured is the
        // reading, with the creation of each entity and target it needs.
        state.PauseTiming();
        auto db = std::make_unique<TVynDB>();
        state.ResumeTiming();
        if (!EntityXmlDocument::Read(*db, fixture.xml))
            state.SkipWithError("document rejected");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    Report(state, fixture);
}
BENCHMARK(BM_ReadIntoEmpty)->Name("ReadIntoEmpty/ours")->Unit(benchmark::kMillisecond);

// expat over the same document, keeping each element's text as a string.
void BM_ExpatRead(benchmark::State& state)
{
    TFixture fixture;
    for (auto _ : state)
    {
        std::vector<std::string> texts;
        // A parser that has been given its final piece takes no more input, so each pass needs a
        // new one, and its creation is part of the time.
        XML_Parser parser = XML_ParserCreate("ISO-8859-1");
        XML_SetUserData(parser, &texts);
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char*, const XML_Char**)
            { static_cast<std::vector<std::string>*>(data)->emplace_back(); },
            nullptr);
        XML_SetCharacterDataHandler(parser,
                                    [](void* data, const XML_Char* text, int length) {
                                        // Expat reports text just inside the root element, so a
                                        // start has already added a string and back() is valid.
                                        // Appending joins a text that was reported in pieces.
                                        static_cast<std::vector<std::string>*>(data)->back().append(
                                            text, static_cast<std::size_t>(length));
                                    });
        for (std::size_t at = 0; at < fixture.xml.size(); at += 65535)
        {
            const auto n = static_cast<int>(std::min<std::size_t>(65535, fixture.xml.size() - at));
            // The last argument is true for the final piece alone, which lets expat check that the
            // document is complete. A document of 150,000 bytes goes in as 65,535, 65,535 and
            // 18,930.
            if (XML_Parse(parser, fixture.xml.data() + at, n,
                          at + static_cast<std::size_t>(n) == fixture.xml.size()) != XML_STATUS_OK)
                state.SkipWithError("document rejected");
        }
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(texts.data());
    }
    Report(state, fixture);
}
BENCHMARK(BM_ExpatRead)->Name("ReadIntoEmpty/expat")->Unit(benchmark::kMillisecond);

void BM_ReadOverEqual(benchmark::State& state)
{
    TFixture fixture;
    TVynDB db;
    // This first read makes every entity and target before the timing starts. The timed reads then
    // find the same values in place, and as they leave them equal, one configuration serves all
    // iterations.
    EntityXmlDocument::Read(db, fixture.xml);
    for (auto _ : state)
    {
        if (!EntityXmlDocument::Read(db, fixture.xml))
            state.SkipWithError("document rejected");
    }
    Report(state, fixture);
}
BENCHMARK(BM_ReadOverEqual)->Name("ReadOverEqual/ours")->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // ReadOverEqual has no expat row of its own, so the reporter is told to use that of
    // ReadIntoEmpty, which reads the same document. Both strings are the part before the slash in
    // the names registered above and must change with them.
    return Bench::Main(argc, argv,
                       [](Bench::TRatioReporter& reporter)
                       { reporter.Borrow("ReadOverEqual", "ReadIntoEmpty"); });
}
