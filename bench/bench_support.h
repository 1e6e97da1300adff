#pragma once

// Shared by the benchmark programs: where the real game data lies, a stored roster
// of a realistic size, and the usual main.

#include "core/allocator_tuning.h"
#include "gamedata/army_list.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>
#include <chrono>

namespace varnhold::bench {

// The wh40k-10e game data: VARNHOLD_BSDATA, else the folder the build was configured with.
inline QString benchDataDir()
{
    QString dir = qEnvironmentVariable("VARNHOLD_BSDATA");
    if (dir.isEmpty()) {
        dir = QStringLiteral(VARNHOLD_BSDATA_DEFAULT);
    }
    return dir;
}

// The allocator as the app sets it up, first thing in main(): what is measured is what the
// player's app does. VARNHOLD_BENCH_ALLOCATOR=default leaves the C library's own settings
// instead, to compare; the output's context says which of the two ran.
inline void setUpAllocator()
{
    const bool libraryDefaults = qgetenv("VARNHOLD_BENCH_ALLOCATOR") == "default";
    if (!libraryDefaults) {
        tuneAllocator();
    }
    benchmark::AddCustomContext("allocator", libraryDefaults ? "default" : "app");
}

// Runs the registered benchmarks; 1 on an argument neither Qt nor the library knows.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A stored roster of a realistic size: one force, 12 units with six options each.
inline ArmyListPtr makeRoster(int n, const QString& catalogue)
{
    auto roster = ArmyList::create(QStringLiteral("sys-352e-adc2-7639-d6a9"), generateUniqueId(),
                                   QStringLiteral("Roster %1").arg(n));
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = catalogue;
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = QStringLiteral("cat-1");
    force->catalogueName = roster->catalogue;
    for (int u = 0; u < 12; ++u) {
        auto unit = Selection::create(QStringLiteral("::unit-%1").arg(u), generateUniqueId(),
                                      QStringLiteral("Unit %1").arg(u), 1);
        unit->type = QStringLiteral("unit");
        unit->costs = QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"),
                                       QStringLiteral("90")}};
        unit->selections = QList<SelectionPtr>();
        for (int o = 0; o < 6; ++o) {
            auto option = Selection::create(unit->entryId + QStringLiteral("::opt-%1").arg(o),
                                            generateUniqueId(), QStringLiteral("Option %1").arg(o), 1);
            option->type = QStringLiteral("upgrade");
            unit->selections->append(option);
        }
        force->selections.append(unit);
    }
    roster->addForce(force);
    return roster;
}

// A target timed beside its floor in turns, so that both see the same load.
// Whichever runs second finds the input, and memory the first has just freed,
// in the cache, so callers alternate the order; each order is also reported.
class InTurns {
public:
    using Clock = std::chrono::steady_clock;

    // Runs the two once, the target first when asked. Each returns the time it
    // counts as its own; the target's is returned.
    template <typename Floor, typename Target>
    Clock::duration run(bool targetFirst, Floor floor, Target target)
    {
        Clock::duration floorTook{};
        Clock::duration targetTook{};
        if (targetFirst) {
            targetTook = target();
            floorTook = floor();
        } else {
            floorTook = floor();
            targetTook = target();
        }
        m_floor[targetFirst] += floorTook;
        m_target[targetFirst] += targetTook;
        return targetTook;
    }

    Clock::duration floorTime() const { return m_floor[0] + m_floor[1]; }
    Clock::duration targetTime() const { return m_target[0] + m_target[1]; }

    // `ratio`, the target's time over the floor's, then the same for each
    // order: `ratio_floor_first` and the counter named for the target first.
    void report(benchmark::State& state, const char* targetFirstCounter) const
    {
        state.counters["ratio"] = ratio(m_target[0] + m_target[1], floorTime());
        state.counters["ratio_floor_first"] = ratio(m_target[0], m_floor[0]);
        state.counters[targetFirstCounter] = ratio(m_target[1], m_floor[1]);
    }

private:
    static double ratio(Clock::duration target, Clock::duration floor)
    {
        return std::chrono::duration<double>(target).count() / std::chrono::duration<double>(floor).count();
    }

    Clock::duration m_floor[2]{};
    Clock::duration m_target[2]{};
};

} // namespace varnhold::bench

// A main with a Qt application around the benchmarks (for the event loop of coroutines).
#define VARNHOLD_BENCHMARK_MAIN()                             \
    int main(int argc, char** argv)                           \
    {                                                         \
        ::varnhold::bench::setUpAllocator();                  \
        QCoreApplication app(argc, argv);                     \
        return ::varnhold::bench::runBenchmarks(argc, argv);  \
    }
