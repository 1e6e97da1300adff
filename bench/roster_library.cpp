// Start-up with 500 and 1,000 stored rosters: the summaries of the roster
// library beside the bare reading of the same files.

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
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>

using namespace varnhold;

namespace {

ArmyListPtr makeRoster(int n)
{
    return bench::makeRoster(n, QStringLiteral("Imperium - Space Marines"));
}

// A data folder of `count` stored rosters, written once per count.
struct Library {
    QTemporaryDir dir;
    QStringList files;

    explicit Library(int count)
    {
        const QString lists = QDir(dir.path()).filePath(QStringLiteral("army_lists"));
        QDir().mkpath(lists);
        qint64 bytes = 0;
        for (int i = 0; i < count; ++i) {
            const auto roster = makeRoster(i);
            const QString path = QDir(lists).filePath(roster->id + QStringLiteral(".xml"));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            const QByteArray text = ArmyListParser::generateXmlUtf8(*roster);
            bytes += text.size();
            f.write(text);
            files << path;
        }
        fprintf(stderr, "%d roster files, %lld bytes in all\n", count, static_cast<long long>(bytes));
    }

    RosterLibraryServices services() const
    {
        RosterLibraryServices services;
        services.dataDir = dir.path();
        return services;
    }
};

// The benchmark's argument is the number of rosters.
Library& library(const benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& lib = libraries[int(state.range(0))];
    if (!lib) {
        lib = std::make_unique<Library>(int(state.range(0)));
    }
    return *lib;
}

void BM_Floor_ReadFiles(benchmark::State& state)
{
    const auto& files = library(state).files;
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
    const auto& files = library(state).files;
    for (auto _ : state) {
        readAndParseMetadata(files);
    }
}

void BM_LoadArmyLists(benchmark::State& state)
{
    const Library& files = library(state);
    for (auto _ : state) {
        RosterLibrary lib(files.services());
        QCoro::waitFor(lib.loadArmyLists());
        if (lib.armyListMetadata().size() != files.files.size()) {
            state.SkipWithError("not every roster was listed");
        }
    }
}

void BM_RefreshArmyListMetadata(benchmark::State& state)
{
    const Library& files = library(state);
    for (auto _ : state) {
        RosterLibrary lib(files.services());
        QCoro::waitFor(lib.refreshArmyListMetadata());
        if (lib.armyListMetadata().size() != files.files.size()) {
            state.SkipWithError("not every roster was listed");
        }
    }
}

// `target` in turns with reading and parsing the same files with the XML
// reader; `ratio` is the target's time over the floor's.
void besideReadAndParse(benchmark::State& state, const char* ratioName,
                        const std::function<bench::InTurns::Clock::duration()>& target)
{
    const auto& files = library(state).files;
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

// The listing's summaries of the files (stored without a detachment attribute),
// one after the other on this thread.
void BM_SummariesBesideReadAndParse(benchmark::State& state)
{
    const auto& files = library(state).files;
    besideReadAndParse(state, "ratio_summaries_first", [&files] {
        const auto t0 = bench::InTurns::Clock::now();
        qsizetype names = 0;
        for (const auto& path : files) {
            names += readStoredRosterSummary(path).summary.name.size();
        }
        benchmark::DoNotOptimize(names);
        return bench::InTurns::Clock::now() - t0;
    });
}

// The whole listing (the library's loadArmyLists: the directory, the files
// read on the pool's threads, the times, the published summaries).
void timeListing(benchmark::State& state)
{
    const Library& files = library(state);
    besideReadAndParse(state, "ratio_listing_first", [&state, &files] {
        const auto t0 = bench::InTurns::Clock::now();
        RosterLibrary lib(files.services());
        QCoro::waitFor(lib.loadArmyLists());
        const auto t1 = bench::InTurns::Clock::now();
        if (lib.armyListMetadata().size() != files.files.size()) {
            state.SkipWithError("not every roster was listed");
        }
        return t1 - t0;
    });
}

void BM_ListingBesideReadAndParse(benchmark::State& state)
{
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
    timeListing(state);
}

// The same with one thread in the pool: what the listing costs beyond the
// floor's own work, every file read on the one worker.
void BM_ListingOnOneThreadBesideReadAndParse(benchmark::State& state)
{
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    timeListing(state);
    pool.setMaxThreadCount(threads);
}

} // namespace

BENCHMARK(BM_ListingBesideReadAndParse)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ListingOnOneThreadBesideReadAndParse)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_SummariesBesideReadAndParse)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Floor_ReadFiles)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ReadAndParseMetadata)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadArmyLists)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshArmyListMetadata)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::setUpAllocator();
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
