// Entity XML speed at the largest family's limits: a configuration of areas, users and user
// groups with their references (PACs, schedules, walk routes, door groups and duty schedules
// as targets) written as a configuration document, read into an empty configuration (every
// entity and target made), and read over an equal configuration (the least-change path a
// second download takes). Figures: MB/s of XML (bytes_per_second) and entities/s, where the
// entities are the areas, users and groups the document carries. The open location is a
// ModelSetA panel, so areas write every element.
#include "tests/winvyn/model/EntityXmlDocument.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynUser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace KovLibrary;

namespace
{
// The family with the highest limits.
constexpr std::int16_t largestModel = 100;

std::uint32_t Limit(T_VynClass cls)
{
    return static_cast<std::uint32_t>(std::max<std::int32_t>(0, MaxEntities(cls, largestModel)));
}

TVynEntity* Nth(TVynDB& db, T_VynClass cls, std::uint32_t i)
{
    const TVynList* list = db.GetList(cls);
    return list && list->Size() ? list->Get(1 + i % static_cast<std::uint32_t>(list->Size())) : nullptr;
}

void Build(TVynDB& db)
{
    for (T_VynClass cls : {VYN_CLASS_PAC, VYN_CLASS_SCHEDULE, VYN_CLASS_WALK_ROUTE, VYN_CLASS_DOOR_GROUP,
                           VYN_CLASS_DUTY_SCHEDULE, VYN_CLASS_AREA, VYN_CLASS_USER, VYN_CLASS_USER_GROUP})
    {
        for (std::uint32_t n = 1; n <= Limit(cls); ++n)
            AddEntity(db, cls, n);
    }
    for (TVynEntity* area = db.GetList(VYN_CLASS_AREA)->First(); area; area = area->Next())
    {
        const std::uint32_t n = area->Index();
        area->SetName(("Blok & zone " + std::to_string(n)).c_str());
        area->Connect(Nth(db, VYN_CLASS_PAC, n));
        area->Connect(Nth(db, VYN_CLASS_PAC, n + 3));
    }
    for (TVynEntity* entity = db.GetList(VYN_CLASS_USER)->First(); entity; entity = entity->Next())
    {
        auto* user = dynamic_cast<TVynUser*>(entity);
        const std::uint32_t n = user->Index();
        user->SetName(("Gebruiker <" + std::to_string(n) + ">").c_str());
        user->SetPin(std::to_string(100000 + n).c_str());
        user->SetCardNumber(std::to_string(4000000000u + n).c_str());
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
    std::unique_ptr<TVynEntity> keeper;
    TVynDB source;
    std::string xml;
    std::uint64_t entities{0};
};

void Report(benchmark::State& state, const TFixture& fixture)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.xml.size()));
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
        TBuffer buffer(65535); // grows in few steps, as a file writer's would
        EntityXmlDocument::Write(fixture.source, buffer);
        benchmark::DoNotOptimize(buffer.Len());
    }
    Report(state, fixture);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_ReadIntoEmpty(benchmark::State& state)
{
    TFixture fixture;
    for (auto _ : state)
    {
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
BENCHMARK(BM_ReadIntoEmpty)->Unit(benchmark::kMillisecond);

void BM_ReadOverEqual(benchmark::State& state)
{
    TFixture fixture;
    TVynDB db;
    EntityXmlDocument::Read(db, fixture.xml);
    for (auto _ : state)
    {
        if (!EntityXmlDocument::Read(db, fixture.xml))
            state.SkipWithError("document rejected");
    }
    Report(state, fixture);
}
BENCHMARK(BM_ReadOverEqual)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
