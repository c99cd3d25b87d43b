// The balanced search tree against std::map: one insert, find and remove of a random key in
// a tree of the given size. The tree's balance test measures the height of every node on
// the changed path, so a change costs about the size of the tree; finds stay logarithmic.
#include "kov/runtime/AvlTree.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>

using namespace KovLibrary;

namespace
{
class TBenchNode : public GAvlNode
{
public:
    explicit TBenchNode(std::uint32_t key) { SetIndex(key); }
};

// A tree of about n nodes with keys below 2n; then a change or a find at random keys.
void BM_AvlTreeChange(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::mt19937 random(1);
    GAvlTree tree;
    while (tree.GetNumNodes() < n)
    {
        auto* node = new TBenchNode(random() % (2 * n));
        if (!tree.AddNode(node))
            delete node;
    }
    for (auto _ : state)
    {
        const std::uint32_t key = random() % (2 * n);
        if (!tree.DeleteNode(key))
            tree.AddNode(new TBenchNode(key));
    }
    state.counters["depth"] = tree.GetMaxDepth();
}
BENCHMARK(BM_AvlTreeChange)->RangeMultiplier(4)->Range(1024, 65536);

void BM_AvlTreeFind(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::mt19937 random(1);
    GAvlTree tree;
    for (std::uint32_t k = 0; k < n; ++k)
        tree.AddNode(new TBenchNode(k * 2));
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.GetNode(random() % (2 * n)));
    state.counters["depth"] = tree.GetMaxDepth();
}
BENCHMARK(BM_AvlTreeFind)->RangeMultiplier(4)->Range(1024, 65536);

void BM_StdMapChange(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::mt19937 random(1);
    std::map<std::uint32_t, int> map;
    while (map.size() < n)
        map.emplace(random() % (2 * n), 0);
    for (auto _ : state)
    {
        const std::uint32_t key = random() % (2 * n);
        if (!map.erase(key))
            map.emplace(key, 0);
    }
}
BENCHMARK(BM_StdMapChange)->RangeMultiplier(4)->Range(1024, 65536);
} // namespace

BENCHMARK_MAIN();
