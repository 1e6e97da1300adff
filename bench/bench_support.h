#pragma once

// Shared by the benchmark programs: where the real game data lies, a stored roster
// of a realistic size, and the usual main.

#include "gamedata/army_list.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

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

} // namespace varnhold::bench

// A main with a Qt application around the benchmarks (for the event loop of coroutines).
#define VARNHOLD_BENCHMARK_MAIN()                             \
    int main(int argc, char** argv)                           \
    {                                                         \
        QCoreApplication app(argc, argv);                     \
        return ::varnhold::bench::runBenchmarks(argc, argv);  \
    }
