// The rebuild of the entry pools on the real Space Marines catalogue with its
// libraries: it runs at the start of every recalculation, so on every edit.
// Floor: one pass that copies every shared entry of the same sources into a
// list (the least any rebuild must touch), measured in the same run.

#include "engine/entry_pools.h"

#include "../tests/engine/real_data.h"
#include "bench_support.h"

using namespace varnhold;

namespace {

const test::RealGameData& spaceMarines()
{
    static const test::RealGameData data
        = test::loadRealGameData(bench::benchDataDir(), QStringLiteral("Imperium - Space Marines"));
    return data;
}

void BM_PoolRebuild_SpaceMarines(benchmark::State& state)
{
    const auto& data = spaceMarines();
    if (!data.loaded()) {
        state.SkipWithError("wh40k-10e game data not found");
        return;
    }
    EntryPools pools;
    PoolSources sources{data.gameSystem.get(), data.catalogue.get(), &data.libraries, &plainRosterEngine()};
    for (auto _ : state) {
        rebuildEntryPools(pools, sources);
        benchmark::DoNotOptimize(pools.sharedSelectionEntries.size());
    }
    state.counters["entries"] = double(pools.sharedSelectionEntries.size());
    state.counters["groups"] = double(pools.sharedSelectionEntryGroups.size());
}
BENCHMARK(BM_PoolRebuild_SpaceMarines)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Floor_CopySharedEntries(benchmark::State& state)
{
    const auto& data = spaceMarines();
    if (!data.loaded()) {
        state.SkipWithError("wh40k-10e game data not found");
        return;
    }
    for (auto _ : state) {
        QList<SelectionEntry> copy;
        copy.append(data.catalogue->sharedSelectionEntries);
        copy.append(data.gameSystem->sharedSelectionEntries);
        for (const auto& library : data.libraries) {
            copy.append(library->sharedSelectionEntries);
        }
        for (SelectionEntry& e : copy) {
            e.modifierGroups = {};
        }
        benchmark::DoNotOptimize(copy.size());
    }
}
BENCHMARK(BM_Floor_CopySharedEntries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The profile resolution of step 1 alone (the game-data side of the rebuild).
void BM_Part_ResolveProfiles(benchmark::State& state)
{
    const auto& data = spaceMarines();
    if (!data.loaded()) {
        state.SkipWithError("wh40k-10e game data not found");
        return;
    }
    EntryPools pools;
    PoolSources sources{data.gameSystem.get(), data.catalogue.get(), &data.libraries, &plainRosterEngine()};
    rebuildEntryPools(pools, sources);
    QList<SelectionEntry> shared = data.catalogue->sharedSelectionEntries;
    for (const auto& library : data.libraries) {
        shared.append(library->sharedSelectionEntries);
    }
    const OptList<SelectionEntry> all = pools.sharedSelectionEntries;
    const OptList<InfoGroup> infoGroups = pools.sharedInfoGroups;
    const OptList<Rule> rules = pools.sharedRules;
    for (auto _ : state) {
        qsizetype n = 0;
        for (const SelectionEntry& e : shared) {
            n += e.resolveProfiles(plainRosterEngine(), pools.sharedProfiles, all, infoGroups, rules).id.size();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Part_ResolveProfiles)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

VARNHOLD_BENCHMARK_MAIN()
