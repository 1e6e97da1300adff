// Start-up with 500 stored rosters: the summaries of the roster library beside
// the bare reading of the same 500 files.

#include "core/allocator_tuning.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/roster_store.h"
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

ArmyListPtr makeRoster(int n)
{
    return bench::makeRoster(n, QStringLiteral("Imperium - Space Marines"));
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

// The floor of the summaries: every file read and parsed whole.
void readAndParseMetadata(const QStringList& files)
{
    qsizetype names = 0;
    for (const auto& path : files) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        names += ArmyListParser::parseMetadataOnly(f.readAll()).name.size();
    }
    benchmark::DoNotOptimize(names);
}

void BM_Floor_ReadAndParseMetadata(benchmark::State& state)
{
    const auto& files = library().files;
    for (auto _ : state) {
        readAndParseMetadata(files);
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

// The listing's summaries of the 500 files (stored without a detachment
// attribute) beside reading and parsing the same files with the XML reader, in
// turns; `ratio` is the summaries' time over the floor's.
void BM_SummariesBesideReadAndParse(benchmark::State& state)
{
    const auto& files = library().files;
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool summariesFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(
            summariesFirst,
            [&] {
                const auto t0 = Clock::now();
                readAndParseMetadata(files);
                return Clock::now() - t0;
            },
            [&] {
                const auto t0 = Clock::now();
                qsizetype names = 0;
                for (const auto& path : files) {
                    names += readRosterSummary(path, ArmyListParser::SummaryForm::Stored).name.size();
                }
                benchmark::DoNotOptimize(names);
                return Clock::now() - t0;
            });
        summariesFirst = !summariesFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["floor_ms"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, "ratio_summaries_first");
}

// The whole listing (the library's loadArmyLists: the directory, the files
// read on a worker, the times, the published summaries) beside reading and
// parsing the same files, in turns; `ratio` is the listing's time over the floor's.
void BM_ListingBesideReadAndParse(benchmark::State& state)
{
    const auto& files = library().files;
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool listingFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(
            listingFirst,
            [&] {
                const auto t0 = Clock::now();
                readAndParseMetadata(files);
                return Clock::now() - t0;
            },
            [&] {
                const auto t0 = Clock::now();
                RosterLibrary lib;
                QCoro::waitFor(lib.loadArmyLists());
                const auto t1 = Clock::now();
                if (lib.armyListMetadata().size() != kRosters) {
                    state.SkipWithError("not every roster was listed");
                }
                return t1 - t0;
            });
        listingFirst = !listingFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["floor_ms"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, "ratio_listing_first");
}

} // namespace

BENCHMARK(BM_ListingBesideReadAndParse)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_SummariesBesideReadAndParse)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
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
