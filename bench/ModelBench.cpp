// Configuration model speed at the largest family's limits: building a configuration with its
// references, copying it, comparing it entity by entity with its copy, removing every entity
// one by one, and destroying it whole; with the number of observer messages each step sends.
// Each step's reference is the same step done four times on a configuration of a quarter of
// the size: the ratio is the growth of the step against linear growth, so a lookup inside a
// loop that walks a list shows as a ratio well above 1 (the goal is at most 1.25, 5x for 4x).
#include "BenchSupport.h"

#include "kov/runtime/Message.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// The family with the highest limits.
constexpr std::int16_t largestModel = 100;

// Counts posted and sent messages alike and delivers neither, so a step's message count includes
// no cost of handling them.
class TCountingObserver : public TObserver
{
public:
    TCountingObserver() : TBaseClass("TCountingObserver") {}
    std::uint32_t PostMessageA(std::uint16_t, std::uint32_t, const T_MessageData*, TBaseClass*) override
    {
        ++messages;
        return 1;
    }
    using TObserver::PostMessageA;
    std::uint32_t SendMessageA(std::uint16_t, std::uint32_t, const T_MessageData*, TBaseClass*) override
    {
        ++messages;
        return 1;
    }
    using TObserver::SendMessageA;
    std::uint32_t DeleteMessages(const TBaseClass*) override { return 0; }
    std::uint32_t FlushMessages(const TBaseClass*) override { return 0; }
    std::uint64_t messages{0};
};

// One observer serves every benchmark and its count is never reset, so each step takes the
// difference between the counts before and after its timed part.
TCountingObserver observer;

std::uint32_t Limit(T_VynClass cls, int quarters)
{
    const std::int32_t maximum = MaxEntities(cls, largestModel);
    // The division rounds down but a class that exists keeps at least one entity: a maximum of 10
    // at one quarter gives 2, and a maximum of 3 gives 1 instead of 0. A maximum of zero or less
    // means no entities at all.
    return maximum <= 0 ? 0 : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(maximum) * quarters / 4);
}

TVynEntity* Add(TVynDB& db, T_VynClass cls, std::uint32_t number)
{
    TVynEntity* entity = TVynEntity::Create(cls, 0, number);
    db.GetOrCreateList(cls)->Add(entity);
    return entity;
}

// Wraps round the list, so any number finds a target: in a list of 8, i = 7 gives entity 8 and i =
// 8 gives entity 1. This relies on numbers running from 1 without gaps and on an existing list not
// being empty, since its size is the divisor. A class without a list gives null.
TVynEntity* Nth(TVynDB& db, T_VynClass cls, std::uint32_t i)
{
    const TVynList* list = db.GetList(cls);
    return list ? list->Get(1 + i % static_cast<std::uint32_t>(list->Size())) : nullptr;
}

// Every class at its limit; inputs, outputs and keypads on modules and in areas, users in
// areas and user groups, cards of users with their areas, doors of readers in areas, areas
// reporting to PACs, keypads driving outputs through a role list.
void Build(TVynDB& db, int quarters)
{
    // All entities are created before any is connected, because the connections below look up
    // their targets by number in lists of other classes. Class 0 is left out.
    for (unsigned cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        const auto kind = static_cast<T_VynClass>(cls);
        const std::uint32_t count = Limit(kind, quarters);
        // For tasks the condition fails at once, so that class gets no entities whatever its
        // limit.
        for (std::uint32_t n = 1; n <= count && cls != VYN_CLASS_TASK; ++n)
            Add(db, kind, n);
    }
    // Hands each entity to the callback with its own number, from which the callback derives the
    // targets. A class without a list is skipped.
    auto each = [&](T_VynClass cls, auto&& connect)
    {
        if (const TVynList* list = db.GetList(cls))
            for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
                connect(entity, entity->Index());
    };
    each(VYN_CLASS_INPUT,
         [&](TVynEntity* input, std::uint32_t n)
         {
             // Groups the inputs by eight: 1 to 7 give index 0 and so module 1, 8 to 15 give index
             // 1 and so module 2, wrapping round when the modules run out.
             input->Connect(Nth(db, VYN_CLASS_MODULE, n / 8));
             input->Connect(Nth(db, VYN_CLASS_AREA, n));
             input->Connect(Nth(db, VYN_CLASS_AREA, n + 1));
         });
    each(VYN_CLASS_OUTPUT,
         [&](TVynEntity* output, std::uint32_t n)
         {
             output->Connect(Nth(db, VYN_CLASS_MODULE, n / 8));
             output->Connect(Nth(db, VYN_CLASS_AREA, n));
         });
    each(VYN_CLASS_KEYPAD,
         [&](TVynEntity* keypad, std::uint32_t n)
         {
             keypad->Connect(Nth(db, VYN_CLASS_MODULE, n));
             keypad->Connect(Nth(db, VYN_CLASS_AREA, n));
             // Added to the list of a particular role instead of through Connect, so the
             // configuration also contains a reference that is held under a role.
             keypad->Connections()
                 ->GetOrCreateList(VYN_ROLE_F1KEY_DRIVEN_ENT)
                 ->Add(Nth(db, VYN_CLASS_OUTPUT, n));
         });
    each(VYN_CLASS_USER,
         [&](TVynEntity* user, std::uint32_t n)
         {
             // Four neighbouring areas for each user: with at least five areas, user 1 gets areas
             // 2 to 5.
             for (std::uint32_t k = 0; k < 4; ++k)
                 user->Connect(Nth(db, VYN_CLASS_AREA, n + k));
             user->Connect(Nth(db, VYN_CLASS_USER_GROUP, n));
         });
    each(VYN_CLASS_CARD,
         [&](TVynEntity* card, std::uint32_t n)
         {
             card->Connect(Nth(db, VYN_CLASS_USER, n));
             card->Connect(Nth(db, VYN_CLASS_AREA, n));
             card->Connect(Nth(db, VYN_CLASS_AREA, n + 7));
         });
    each(VYN_CLASS_CARD_READER,
         [&](TVynEntity* reader, std::uint32_t n)
         {
             reader->Connect(Nth(db, VYN_CLASS_DOOR, n));
             reader->Connect(Nth(db, VYN_CLASS_MODULE, n));
         });
    each(VYN_CLASS_DOOR,
         [&](TVynEntity* door, std::uint32_t n) { door->Connect(Nth(db, VYN_CLASS_AREA, n)); });
    each(VYN_CLASS_AREA,
         [&](TVynEntity* area, std::uint32_t n) { area->Connect(Nth(db, VYN_CLASS_PAC, n)); });
}

std::uint64_t CountEntities(const TVynDB& db)
{
    std::uint64_t count = 0;
    for (TVynList* list = db.FirstList(); list; list = list->Next())
        count += list->Size();
    return count;
}

// Adds up what each entity holds in all its reference lists, so a link recorded at both of its
// ends counts twice.
std::uint64_t CountReferences(const TVynDB& db)
{
    std::uint64_t count = 0;
    for (TVynList* list = db.FirstList(); list; list = list->Next())
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
            for (TVynElementList* refs = entity->Connections()->FirstList(); refs; refs = refs->Next())
                count += refs->Size();
    return count;
}

// The comparison view's walk: every entity looked up by number in the other configuration.
std::uint64_t Differences(const TVynDB& a, const TVynDB& b)
{
    // The walk goes one way only: an entity that is missing from b counts as a difference, but one
    // that exists only in b is not noticed.
    std::uint64_t differences = 0;
    for (TVynList* list = a.FirstList(); list; list = list->Next())
    {
        const TVynList* other = b.GetList(list->Kind());
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            // A lookup by number for each entity, so a Get whose cost grew with the list would
            // make the whole walk grow faster than linearly.
            const TVynEntity* theirs = other ? other->Get(entity->Index()) : nullptr;
            // The null test comes first and guards the comparison; the conditional applies to the
            // whole of the "or" expression, so an entity adds at most 1.
            differences += !theirs || *entity != *theirs ? 1 : 0;
        }
    }
    return differences;
}

// Keeps the entity timer list alive between iterations, as a running program does.
struct TModelFixture
{
    // The observer is static and shared by all entities, so it is set only after the keeper
    // exists, which keeps the keeper's creation out of the count. The benchmarks declare the
    // fixture before their configurations, so those are destroyed first, while the observer is
    // still set.
    TModelFixture()
    {
        keeper.reset(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
        TVynEntity::SetObserver(&observer);
    }
    // Runs before the keeper is destroyed, since members go after the destructor's body.
    ~TModelFixture() { TVynEntity::SetObserver(nullptr); }
    std::unique_ptr<TVynEntity> keeper;
};

void Report(benchmark::State& state, const TVynDB& db, std::uint64_t messages)
{
    state.counters["entities"] = static_cast<double>(CountEntities(db));
    state.counters["references"] = static_cast<double>(CountReferences(db));
    // Messages are given per iteration. An iteration covers all the configurations of the step, so
    // the reference's figure is the sum over its four quarters, while entities and references
    // describe a single configuration.
    state.counters["messages"] = static_cast<double>(messages) / static_cast<double>(state.iterations());
}

// A step done times times over configurations of quarters fourths of the limits; ours is the
// whole size once, the reference four quarter sizes.
constexpr int whole = 4;

void Register(const char* step, void (*run)(benchmark::State&, int quarters, int times))
{
    // The two numbers are passed on to run as quarters and times: 4 and 1 here, 1 and 4 for the
    // reference below. Both handle about the same number of entities, so a step that grows
    // linearly takes about the same time in each.
    benchmark::RegisterBenchmark((std::string(step) + "/ours").c_str(), run, whole, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(step) + "/4 x a quarter").c_str(), run, 1, whole)
        ->Unit(benchmark::kMillisecond);
}

void BM_Build(benchmark::State& state, int quarters, int times)
{
    TModelFixture fixture;
    std::uint64_t messages = 0;
    std::vector<std::unique_ptr<TVynDB>> dbs(static_cast<std::size_t>(times));
    for (auto _ : state)
    {
        // Creating the empty configurations and destroying the built ones happen with the clock
        // stopped, so only Build is timed.
        state.PauseTiming();
        for (auto& db : dbs)
            db = std::make_unique<TVynDB>();
        const std::uint64_t before = observer.messages;
        state.ResumeTiming();
        for (auto& db : dbs)
            Build(*db, quarters);
        messages += observer.messages - before;
        state.PauseTiming();
        for (auto& db : dbs)
            db.reset();
        state.ResumeTiming();
    }
    // Built once more after the loop only to be counted, as the timed ones are gone by then. Its
    // messages are not included, because the sum is already complete.
    TVynDB one;
    Build(one, quarters);
    Report(state, one, messages);
}

void BM_Copy(benchmark::State& state, int quarters, int times)
{
    TModelFixture fixture;
    TVynDB source;
    Build(source, quarters);
    std::uint64_t messages = 0;
    std::vector<std::unique_ptr<TVynDB>> copies(static_cast<std::size_t>(times));
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& copy : copies)
            copy = std::make_unique<TVynDB>();
        const std::uint64_t before = observer.messages;
        state.ResumeTiming();
        // Each target was newly created, so the assignment never has old content to clear and the
        // time is that of the copying alone.
        for (auto& copy : copies)
            *copy = source;
        messages += observer.messages - before;
        state.PauseTiming();
        for (auto& copy : copies)
            copy.reset();
        state.ResumeTiming();
    }
    Report(state, source, messages);
}

void BM_Compare(benchmark::State& state, int quarters, int times)
{
    TModelFixture fixture;
    TVynDB source;
    Build(source, quarters);
    TVynDB copy;
    copy = source;
    // One user is renamed so that the right answer is exactly 1: a result of 0 would mean that the
    // walk misses changes, a higher one that the copy is incomplete. User 5 must exist even at a
    // quarter of the limits.
    copy.FindEntity(VYN_CLASS_USER, 5)->SetName("Anders");
    std::uint64_t differences = 0;
    // Every pass compares the same two configurations and changes neither, so the result of the
    // last pass stands for all of them.
    for (auto _ : state)
        for (int i = 0; i < times; ++i)
            differences = Differences(source, copy);
    if (differences != 1)
        state.SkipWithError("the copy differs from its source");
    Report(state, source, 0);
}

void BM_RemoveEach(benchmark::State& state, int quarters, int times)
{
    TModelFixture fixture;
    TVynDB source;
    Build(source, quarters);
    std::uint64_t messages = 0;
    std::vector<std::unique_ptr<TVynDB>> copies(static_cast<std::size_t>(times));
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& copy : copies)
        {
            // Removal uses up the configuration, so every iteration needs a fresh full copy, made
            // while the clock is stopped.
            copy = std::make_unique<TVynDB>();
            *copy = source;
        }
        const std::uint64_t before = observer.messages;
        state.ResumeTiming();
        // Empties the lists but leaves them in the configuration, which lets the loop go on to the
        // next one. What remains is destroyed below, outside the timing.
        for (auto& copy : copies)
            for (TVynList* list = copy->FirstList(); list; list = list->Next())
                list->RemoveAll();
        messages += observer.messages - before;
        state.PauseTiming();
        for (auto& copy : copies)
            copy.reset();
        state.ResumeTiming();
    }
    Report(state, source, messages);
}

void BM_Destroy(benchmark::State& state, int quarters, int times)
{
    TModelFixture fixture;
    TVynDB source;
    Build(source, quarters);
    std::uint64_t messages = 0;
    std::vector<std::unique_ptr<TVynDB>> copies(static_cast<std::size_t>(times));
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& copy : copies)
        {
            copy = std::make_unique<TVynDB>();
            *copy = source;
        }
        const std::uint64_t before = observer.messages;
        state.ResumeTiming();
        // The only timed work: full configurations are destroyed without being emptied first,
        // which can be set against RemoveEach. The pointers are null afterwards and are filled
        // again at the start of the next iteration.
        for (auto& copy : copies)
            copy.reset();
        messages += observer.messages - before;
    }
    Report(state, source, messages);
}
} // namespace

int main(int argc, char** argv)
{
    // The steps are registered at run time, so this has to come before Bench::Main.
    Register("Build", BM_Build);
    Register("Copy", BM_Copy);
    Register("Compare", BM_Compare);
    Register("RemoveEach", BM_RemoveEach);
    Register("Destroy", BM_Destroy);
    return Bench::Main(argc, argv);
}
