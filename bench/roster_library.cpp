// Start-up with 500 stored rosters: the summaries of the roster library beside
// the bare reading of the same 500 files.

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

#include <functional>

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

// `target` in turns with reading and parsing the same files with the XML
// reader; `ratio` is the target's time over the floor's.
void besideReadAndParse(benchmark::State& state, const char* ratioName,
                        const std::function<bench::InTurns::Clock::duration()>& target)
{
    const auto& files = library().files;
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool targetFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(
            targetFirst,
            [&] {
                const auto t0 = Clock::now();
                readAndParseMetadata(files);
                return Clock::now() - t0;
            },
            target);
        targetFirst = !targetFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["floor_ms"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, ratioName);
}

// The listing's summaries of the 500 files (stored without a detachment attribute).
void BM_SummariesBesideReadAndParse(benchmark::State& state)
{
    besideReadAndParse(state, "ratio_summaries_first", [] {
        const auto t0 = bench::InTurns::Clock::now();
        qsizetype names = 0;
        for (const auto& path : library().files) {
            names += readRosterSummary(path, ArmyListParser::SummaryForm::Stored).name.size();
        }
        benchmark::DoNotOptimize(names);
        return bench::InTurns::Clock::now() - t0;
    });
}

// The whole listing (the library's loadArmyLists: the directory, the files
// read on a worker, the times, the published summaries).
void BM_ListingBesideReadAndParse(benchmark::State& state)
{
    besideReadAndParse(state, "ratio_listing_first", [&state] {
        const auto t0 = bench::InTurns::Clock::now();
        RosterLibrary lib;
        QCoro::waitFor(lib.loadArmyLists());
        const auto t1 = bench::InTurns::Clock::now();
        if (lib.armyListMetadata().size() != kRosters) {
            state.SkipWithError("not every roster was listed");
        }
        return t1 - t0;
    });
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
    bench::setUpAllocator();
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
