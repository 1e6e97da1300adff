// Start-up with 500 stored rosters: the summaries of the roster library beside
// the bare reading of the same 500 files.

#include "core/allocator_tuning.h"
#include "engine/internal/roster_library.h"
#include "gamedata/army_list_parser.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace varnhold;

namespace {

constexpr int kRosters = 500;

// A roster of a realistic size: one force, 12 units with a few options each.
ArmyListPtr makeRoster(int n)
{
    auto roster = ArmyList::create(QStringLiteral("sys-352e-adc2-7639-d6a9"), generateUniqueId(),
                                   QStringLiteral("Roster %1").arg(n));
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = QStringLiteral("Imperium - Space Marines");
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

struct Library {
    QTemporaryDir dir;
    QStringList files;

    Library()
    {
        qputenv("VARNHOLD_DATA_DIR", dir.path().toUtf8());
        const QString lists = QDir(dir.path()).filePath(QStringLiteral("army_lists"));
        QDir().mkpath(lists);
        qint64 bytes = 0;
        for (int i = 0; i < kRosters; ++i) {
            const auto roster = makeRoster(i);
            const QString path = QDir(lists).filePath(roster->id + QStringLiteral(".xml"));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            const QByteArray text = ArmyListParser::generateXmlUtf8(*roster);
            bytes += text.size();
            f.write(text);
            files << path;
        }
        fprintf(stderr, "%d roster files, %lld bytes in all\n", kRosters, static_cast<long long>(bytes));
    }
};

Library& library()
{
    static Library lib;
    return lib;
}

void BM_Floor_ReadFiles(benchmark::State& state)
{
    const auto& files = library().files;
    for (auto _ : state) {
        qint64 total = 0;
        for (const auto& path : files) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            total += f.readAll().size();
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_Floor_ReadAndParseMetadata(benchmark::State& state)
{
    const auto& files = library().files;
    for (auto _ : state) {
        qsizetype names = 0;
        for (const auto& path : files) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            names += ArmyListParser::parseMetadataOnly(f.readAll()).name.size();
        }
        benchmark::DoNotOptimize(names);
    }
}

void BM_LoadArmyLists(benchmark::State& state)
{
    library();
    for (auto _ : state) {
        RosterLibrary lib;
        QCoro::waitFor(lib.loadArmyLists());
        if (lib.armyListMetadata().size() != kRosters) {
            state.SkipWithError("not every roster was listed");
        }
    }
}

void BM_RefreshArmyListMetadata(benchmark::State& state)
{
    library();
    for (auto _ : state) {
        RosterLibrary lib;
        QCoro::waitFor(lib.refreshArmyListMetadata());
        if (lib.armyListMetadata().size() != kRosters) {
            state.SkipWithError("not every roster was listed");
        }
    }
}

} // namespace

BENCHMARK(BM_Floor_ReadFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ReadAndParseMetadata)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadArmyLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshArmyListMetadata)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    tuneAllocator(); // as the app does at start-up
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
