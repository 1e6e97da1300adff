// The cost of one tap in the roster editor: updateSelectedSelection on a 2,000-point
// Space Marines roster (reset of the edited unit, modifiers of every unit, pruning,
// points, validation), and a full recalculation with every unit rebuilt. Floors
// measured in the same run: the pool rebuild that every recalculation starts with,
// and a bare walk over the roster's selections.

#include "../tests/engine/pool_context.h"
#include "../tests/engine/real_roster.h"
#include "engine/app_controller.h"
#include "engine/internal/constraints_service.h"
#include "engine/cost_service.h"
#include "engine/internal/roster_recalculator.h"
#include "bench_support.h"

namespace varnhold {
namespace {

// Times the recalculation of one large roster, whole and in parts, and sets floors beside it. The
// first call to ready() builds Setup, a process-wide fixture, before a timing loop starts; the
// game data, roster and engine in it then serve the benchmarks that follow.
// BM_OneTap_AppController takes just the game data and builds its own controller and roster. The
// others work on the same context, so one that changes its pools or pool mode must put them right
// before returning. Context and engine sit on the heap, which keeps the addresses they exchange
// valid when Setup is returned by value.
struct Setup {
    realdata::GameData data;
    std::unique_ptr<test::PoolContext> context;
    std::unique_ptr<RosterRecalculator> engine;
    SelectionPtr squad;

    static Setup& instance()
    {
        static Setup s = [] {
            Setup setup;
            setup.data = realdata::loadSpaceMarines(bench::benchDataDir());
            // Without a catalogue the engine stays null, which is what ready() tests, and context
            // and squad stay null too.
            if (!setup.data.catalogue) {
                return setup;
            }
            setup.context = std::make_unique<test::PoolContext>(setup.data.gameSystem, setup.data.catalogue,
                                                                  setup.data.libraries);
            setup.engine = std::make_unique<RosterRecalculator>(*setup.context);
            // The link runs both ways: the engine was built from the context, and the context now
            // holds a raw pointer to the evaluator the engine owns. Replacing the engine means
            // setting this pointer again.
            setup.context->modelEngine = &setup.engine->evaluator();
            auto roster = ArmyList::create(setup.data.gameSystem->id, generateUniqueId(),
                                           QStringLiteral("Bench"));
            auto force = Force::create();
            force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
            force->name = QStringLiteral("Army Roster");
            roster->addForce(force);
            setup.context->roster = roster;
            realdata::DefaultRosterBuilder builder(setup.context->pools);
            auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
            builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                       QStringLiteral("Gladius Task Force"));
            for (const auto& name : realdata::spaceMarineUnits()) {
                auto unit = builder.addUnit(*force, name);
                // Should the name occur twice in the list, the first squad stays the one the tap
                // benchmark edits.
                if (name == QStringLiteral("Intercessor Squad") && !setup.squad) {
                    setup.squad = unit;
                }
                if (name == QStringLiteral("Captain")) {
                    builder.addLinkedOption(*unit, *builder.rootEntry(name), QStringLiteral("Warlord"));
                }
            }
            // A first full recalculation, with the same arguments as BM_FullRecalculation_Rebuild,
            // so that the benchmarks start from a roster already worked out.
            setup.engine->updateArmyList(roster, false, true, true);
            // As the controller does: the pools stay until the game data changes.
            setup.context->poolMode = test::PoolContext::PoolMode::Kept;
            return setup;
        }();
        return s;
    }
};

// Callers must return when this is false: SkipWithError only marks the run as skipped, and the
// code after it would go on to use the null context.
bool ready(benchmark::State& state)
{
    if (!Setup::instance().engine) {
        state.SkipWithError("The wh40k-10e game data is missing (set VARNHOLD_BSDATA)");
        return false;
    }
    return true;
}

void BM_OneTap_UpdateSelectedSelection(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        // The squad is both the top-level unit and the edited selection, as if the tap fell on the
        // unit itself.
        s.engine->updateSelectedSelection(*s.squad, s.squad.get(), true);
        benchmark::DoNotOptimize(s.context->totalPoints);
    }
    state.counters["points"] = double(s.context->totalPoints);
}
BENCHMARK(BM_OneTap_UpdateSelectedSelection)->Unit(benchmark::kMillisecond);

// The same tap through the hub controller, as the selection editor makes it.
void BM_OneTap_AppController(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& data = Setup::instance().data;
    // Google Benchmark may call this function several times while it settles the iteration count,
    // and controller and roster are made anew each time. That stays out of the result because only
    // the loop below is timed.
    AppController controller;
    controller.setCurrentGameSystem(data.gameSystem);
    controller.setCurrentCatalogue(data.catalogue, data.libraries);
    // Has to come before the builder, which takes its entries from the controller's pools.
    controller.populateSharedSelectionEntries();
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), QStringLiteral("Bench"));
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    roster->addForce(force);
    realdata::DefaultRosterBuilder builder(controller.pools());
    auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
    builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                               QStringLiteral("Gladius Task Force"));
    SelectionPtr squad;
    for (const auto& name : realdata::spaceMarineUnits()) {
        auto unit = builder.addUnit(*force, name);
        if (name == QStringLiteral("Intercessor Squad") && !squad) {
            squad = unit;
        }
        if (name == QStringLiteral("Captain")) {
            builder.addLinkedOption(*unit, *builder.rootEntry(name), QStringLiteral("Warlord"));
        }
    }
    ArmyListUpdateOptions full;
    full.reassessHidden = true;
    full.recalculate = true;
    // Brings the new roster up to date once, so the first timed tap does not carry the cost of the
    // initial recalculation.
    controller.updateArmyList(roster, full);
    SelectedSelectionUpdateOptions tap;
    tap.topLevelSelection = squad;
    tap.rebuild = true;
    for (auto _ : state) {
        controller.updateSelectedSelection(squad, tap);
        // What the save leaves for the UI thread's event loop is part of the tap.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(roster->points);
    }
    state.counters["points"] = double(roster->points);
    state.counters["violations"] = double(controller.constraintViolations().size());
}
BENCHMARK(BM_OneTap_AppController)->Unit(benchmark::kMillisecond);

void BM_FullRecalculation_Rebuild(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        s.engine->updateArmyList(s.context->roster, false, true, true);
        benchmark::DoNotOptimize(s.context->totalPoints);
    }
}
BENCHMARK(BM_FullRecalculation_Rebuild)->Unit(benchmark::kMillisecond);

void BM_Part_ValidateArmyList(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.engine->constraints().validateArmyList(*s.context->roster));
    }
}
BENCHMARK(BM_Part_ValidateArmyList)->Unit(benchmark::kMillisecond);

void BM_Part_ModifiersOfEveryUnit(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        // Cleared on every pass, so that one iteration does not start with the modifiers recorded
        // by the last. The clearing is part of the measured time.
        s.engine->profileModifiers().clearAppliedModifiers();
        for (const auto& top : s.context->roster->forces()[0]->selections) {
            s.engine->handleModifiers(*top, *top, false);
        }
    }
}
BENCHMARK(BM_Part_ModifiersOfEveryUnit)->Unit(benchmark::kMillisecond);

void BM_Floor_PoolRebuild(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    // The sources are borrowed raw pointers; they stay valid because Setup is static and keeps its
    // game data.
    PoolSources sources{s.data.gameSystem.get(), s.data.catalogue.get(), &s.data.libraries,
                        &s.engine->evaluator()};
    for (auto _ : state) {
        rebuildEntryPools(s.context->pools, sources);
    }
    // The loop refilled the context's pools without going through its cache. The cache is
    // therefore invalidated, and the condition index is made again over the entries now in the
    // pools, before another benchmark relies on either.
    s.context->poolCache.invalidate();
    s.engine->evaluator().rebuildIndex();
}
BENCHMARK(BM_Floor_PoolRebuild)->Unit(benchmark::kMillisecond);

// What every recalculation pays for kept pools: the check that they still hold,
// and the condition index over them.
void BM_Part_KeptPoolsCheck(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        s.context->populateSharedSelectionEntries();
    }
    // The count is not reset here, so it covers the context's life so far and not this loop alone.
    state.counters["rebuilds"] = double(s.context->poolRebuilds);
}
BENCHMARK(BM_Part_KeptPoolsCheck)->Unit(benchmark::kMillisecond);

void BM_Part_ConditionIndex(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        s.engine->evaluator().rebuildIndex();
    }
}
BENCHMARK(BM_Part_ConditionIndex)->Unit(benchmark::kMillisecond);

// The full recalculation over pools that are never looked at again: the floor of
// a recalculation that keeps its pools.
void BM_Floor_RecalculationOverFixedPools(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    // Fixed pools are not checked again, so they must be current before the mode changes;
    // BM_Floor_PoolRebuild, for one, leaves the cache invalidated.
    s.context->populateSharedSelectionEntries();
    s.context->poolMode = test::PoolContext::PoolMode::Fixed;
    for (auto _ : state) {
        s.engine->updateArmyList(s.context->roster, false, true, true);
        benchmark::DoNotOptimize(s.context->totalPoints);
    }
    // The context is shared, so without this later benchmarks would also run over fixed pools.
    s.context->poolMode = test::PoolContext::PoolMode::Kept;
}
BENCHMARK(BM_Floor_RecalculationOverFixedPools)->Unit(benchmark::kMillisecond);

// Counts a selection and everything beneath it, depth first. A unit with two options, one of which
// has a child of its own, gives 1 + (1 + 1) + 1 = 4; a selection with no list of children gives 1.
qint64 walk(const Selection& s)
{
    qint64 n = 1;
    for (const auto& c : orEmpty(s.selections)) {
        n += walk(*c);
    }
    return n;
}

void BM_Floor_WalkRoster(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    qint64 count = 0;
    for (auto _ : state) {
        // Reset on each pass so that the counter reports one walk: three passes over 100
        // selections give 100, not 300.
        count = 0;
        for (const auto& top : s.context->roster->forces()[0]->selections) {
            count += walk(*top);
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["selections"] = double(count);
}
// Reported in microseconds, unlike the other benchmarks here: 50 in this row is 0.05 in theirs.
BENCHMARK(BM_Floor_WalkRoster)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace varnhold

// Stands outside the namespaces because it supplies the program's main.
VARNHOLD_BENCHMARK_MAIN()
