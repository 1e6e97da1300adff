// How the recalculation grows with the roster: Space Marines rosters of 100 and
// 1,000 units (the 2,000-point list repeated), each with its own engine. A tap
// (the edited unit reset, then modifiers, pruning, points and validation), a full
// recalculation with every unit rebuilt, and an option change (one option of a
// squad added and taken away, each ending in its recalculation). The 1,000-unit
// roster is timed in turns with the 100-unit one: `ratio` is the growth.

#include "../tests/engine/pool_context.h"
#include "../tests/engine/real_roster.h"
#include "engine/internal/roster_recalculator.h"
#include "bench_support.h"

namespace varnhold {
namespace {

using Clock = bench::InTurns::Clock;

struct Roster {
    std::unique_ptr<test::PoolContext> context;
    std::unique_ptr<RosterRecalculator> engine;
    SelectionPtr squad;
    SelectionPtr option; // a child of the squad, taken away and put back
};

struct Setup {
    realdata::GameData data;
    Roster small;
    Roster large;

    Roster make(int units)
    {
        Roster r;
        r.context = std::make_unique<test::PoolContext>(data.gameSystem, data.catalogue, data.libraries);
        r.engine = std::make_unique<RosterRecalculator>(*r.context);
        r.context->modelEngine = &r.engine->evaluator();
        auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), QStringLiteral("Growth"));
        auto force = Force::create();
        force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
        force->name = QStringLiteral("Army Roster");
        roster->addForce(force);
        r.context->roster = roster;
        realdata::DefaultRosterBuilder builder(r.context->pools);
        auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
        builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                   QStringLiteral("Gladius Task Force"));
        const QStringList& names = realdata::spaceMarineUnits();
        for (int i = 0; i < units; ++i) {
            const QString& name = names[i % names.size()];
            auto unit = builder.addUnit(*force, name);
            // The middle squad, so that neither end of the roster is favoured.
            if (name == QStringLiteral("Intercessor Squad") && i >= units / 2 && !r.squad) {
                r.squad = unit;
            }
            if (name == QStringLiteral("Captain") && i == 0) {
                builder.addLinkedOption(*unit, *builder.rootEntry(name), QStringLiteral("Warlord"));
            }
        }
        r.engine->updateArmyList(roster, false, true, true);
        r.context->poolMode = test::PoolContext::PoolMode::Kept;
        if (r.squad && r.squad->selections && !r.squad->selections->isEmpty()) {
            r.option = r.squad->selections->constLast();
        }
        return r;
    }

    static Setup& instance()
    {
        static Setup s = [] {
            Setup setup;
            setup.data = realdata::loadSpaceMarines(bench::benchDataDir());
            if (setup.data.catalogue) {
                setup.small = setup.make(100);
                setup.large = setup.make(1000);
            }
            return setup;
        }();
        return s;
    }
};

bool ready(benchmark::State& state)
{
    auto& s = Setup::instance();
    if (!s.small.squad || !s.large.squad || !s.small.option || !s.large.option) {
        state.SkipWithError("The wh40k-10e game data is missing (set VARNHOLD_BSDATA)");
        return false;
    }
    return true;
}

// Times `op` on the 1,000-unit roster beside the 100-unit one, in alternating order.
template <typename Op>
void growth(benchmark::State& state, const Op& op)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    const auto timed = [&](Roster& r) {
        return [&] {
            const auto t0 = Clock::now();
            op(r);
            return Clock::now() - t0;
        };
    };
    bench::InTurns turns;
    bool largeFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(largeFirst, timed(s.small), timed(s.large));
        largeFirst = !largeFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["ms_100_units"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, "ratio_large_first");
}

void BM_Growth_Tap(benchmark::State& state)
{
    growth(state, [](Roster& r) { r.engine->updateSelectedSelection(*r.squad, r.squad.get(), true); });
}

void BM_Growth_FullRecalculation(benchmark::State& state)
{
    growth(state, [](Roster& r) { r.engine->updateArmyList(r.context->roster, false, true, true); });
}

// One option taken away and put back: two edits, each ending in its recalculation.
void BM_Growth_OptionChange(benchmark::State& state)
{
    growth(state, [](Roster& r) {
        auto& children = *r.squad->selections;
        children.removeOne(r.option);
        r.engine->updateSelectedSelection(*r.squad, r.squad.get(), true);
        children.append(r.option);
        r.engine->updateSelectedSelection(*r.squad, r.squad.get(), true);
    });
}

BENCHMARK(BM_Growth_Tap)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Growth_FullRecalculation)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Growth_OptionChange)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
} // namespace varnhold

VARNHOLD_BENCHMARK_MAIN()
