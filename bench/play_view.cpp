// The play view on a real 2,000-point Space Marines roster with two leaders
// attached: building every model the screen shows (category tiles, killed
// units and each unit's grouped profiles), and one kill or one use tick up to
// the rebuilt models. Each should fit a 60 Hz frame (16.7 ms) and sits beside
// a floor measured in the same run.

#include "../tests/engine/pool_context.h"
#include "../tests/engine/real_roster.h"
#include "bench_support.h"
#include "engine/app_controller.h"
#include "play/play_view_state.h"
#include "play/profile_grouping.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace varnhold;

namespace {

struct Game {
    QTemporaryDir dir;
    ArmyListPtr roster;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<IniPlayStore> store;
    std::unique_ptr<PlayViewState> state;
    QString trackingId;

    Game()
    {
        qputenv("VARNHOLD_DATA_DIR", dir.path().toUtf8());
        const auto data = realdata::loadSpaceMarines(bench::benchDataDir());
        if (!data.catalogue) {
            return;
        }
        test::PoolContext context(data.gameSystem, data.catalogue, data.libraries);
        realdata::DefaultRosterBuilder builder(context.pools);
        roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), QStringLiteral("Strike Force"));
        auto force = Force::create();
        force->id = generateUniqueId();
        SelectionPtr captain, lieutenant, squad;
        for (const auto& name : realdata::spaceMarineUnits()) {
            const SelectionPtr u = builder.addUnit(*force, name);
            if (u && name == u"Captain") captain = u;
            if (u && name == u"Lieutenant") lieutenant = u;
            if (u && name == u"Intercessor Squad" && !squad) squad = u;
        }
        captain->attached = squad->id;
        lieutenant->attached = squad->id;
        roster->addForce(force);
        controller = std::make_unique<AppController>();
        store = std::make_unique<IniPlayStore>(dir.filePath(QStringLiteral("prefs.ini")));
        state = std::make_unique<PlayViewState>(*controller, *store);
        state->open(roster);
        trackingId = squad->id + QStringLiteral("::x::y");
    }
};

Game& game()
{
    static Game g;
    return g;
}

// Everything the screen shows for the roster's force.
qsizetype buildModels(const PlayViewState& state, const Force& force)
{
    qsizetype rows = 0;
    for (const auto& tile : state.categoryTiles(force)) {
        for (const auto& unit : tile.units) {
            const GroupedProfiles cards = groupProfiles(*unit.selection);
            rows += cards.unit.size() + cards.weapons.size() + cards.other.size() + totalModelCount(*unit.selection);
        }
    }
    for (const auto& unit : state.killedUnits(force)) {
        rows += groupProfiles(*unit.selection).weapons.size();
    }
    return rows + state.killedPoints(force);
}

void BM_BuildModels(benchmark::State& s)
{
    Game& g = game();
    if (!g.roster) {
        s.SkipWithError("no game data");
        return;
    }
    const ForcePtr force = g.roster->forces().first();
    for (auto _ : s) {
        benchmark::DoNotOptimize(buildModels(*g.state, *force));
    }
}
BENCHMARK(BM_BuildModels)->Unit(benchmark::kMillisecond);

// Floor: one walk over every selection, copying its profiles, the least a build of the cards does.
qsizetype walk(const Selection& s)
{
    QList<Profile> copy = orEmpty(s.profiles);
    qsizetype n = copy.size();
    for (const auto& c : orEmpty(s.selections)) {
        n += walk(*c);
    }
    return n;
}

void BM_Floor_WalkEveryProfile(benchmark::State& s)
{
    Game& g = game();
    if (!g.roster) {
        s.SkipWithError("no game data");
        return;
    }
    const ForcePtr force = g.roster->forces().first();
    for (auto _ : s) {
        qsizetype n = 0;
        for (const auto& u : force->selections) {
            n += walk(*u);
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Floor_WalkEveryProfile)->Unit(benchmark::kMillisecond);

void BM_KillTickToModels(benchmark::State& s)
{
    Game& g = game();
    if (!g.roster) {
        s.SkipWithError("no game data");
        return;
    }
    const ForcePtr force = g.roster->forces().first();
    const SelectionPtr target = force->selections.last();
    for (auto _ : s) {
        g.state->kill({target});
        benchmark::DoNotOptimize(buildModels(*g.state, *force));
        s.PauseTiming();
        g.state->revive({target});
        s.ResumeTiming();
    }
}
BENCHMARK(BM_KillTickToModels)->Unit(benchmark::kMillisecond);

// A use is stored at once: the tick writes the preference file, then rebuilds.
void BM_UseTickToModels(benchmark::State& s)
{
    Game& g = game();
    if (!g.roster) {
        s.SkipWithError("no game data");
        return;
    }
    const ForcePtr force = g.roster->forces().first();
    for (auto _ : s) {
        g.state->recordUse(UseKind::Weapon, g.trackingId, 1);
        benchmark::DoNotOptimize(buildModels(*g.state, *force));
        s.PauseTiming();
        g.state->giveBackUse(UseKind::Weapon, g.trackingId);
        s.ResumeTiming();
    }
}
BENCHMARK(BM_UseTickToModels)->Unit(benchmark::kMillisecond);

// Floor of a tick: one preference write of the same size plus the walk.
void BM_Floor_OneStoreWriteAndWalk(benchmark::State& s)
{
    Game& g = game();
    if (!g.roster) {
        s.SkipWithError("no game data");
        return;
    }
    const ForcePtr force = g.roster->forces().first();
    for (auto _ : s) {
        g.store->write(QStringLiteral("bench_floor"), g.trackingId + QStringLiteral(":1"));
        qsizetype n = 0;
        for (const auto& u : force->selections) {
            n += walk(*u);
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Floor_OneStoreWriteAndWalk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::setUpAllocator();
    QCoreApplication app(argc, argv);
    return ::varnhold::bench::runBenchmarks(argc, argv);
}
