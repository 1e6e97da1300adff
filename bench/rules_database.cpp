// The rules database's heavy steps: repairing and decoding a bundle of about
// 10 MB (the hand-written test bundle's tables repeated), and loading the cache
// file. Each sits beside a floor measured in the same run.

#include "rules/internal/bundle_repair.h"
#include "rules/stratagem_service.h"
#include "bench_support.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

using namespace varnhold;

namespace {

// Finds the hand-written bundle relative to this source file through `__FILE__`, so the source
// tree must still be where it was compiled. A failed open ends the process through `qFatal`,
// because everything built on the bundle needs its text.
QString fixtureBundle()
{
    const QString path = QFileInfo(QStringLiteral(__FILE__)).absolutePath()
        + QStringLiteral("/../tests/rules/fixtures/bundle.js");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing %s", qPrintable(path));
    }
    return QString::fromUtf8(file.readAll());
}

// The rows of one table of the fixture's object, e.g. "stratagem:[...]".
QString tableRows(const QString& bundle, const QString& name, const QString& next)
{
    // Skips the name, the colon and the bracket: for "stratagem" that is 9 + 2 = 11 characters
    // past the match, which is the start of the first row.
    const qsizetype start = bundle.indexOf(name + QStringLiteral(":[")) + name.size() + 2;
    // The first `next` behind the start ends the table, so the rows must not contain that marker
    // themselves. For the first two tables the marker names the table that follows, so the fixture
    // must keep the order stratagem, detachment, publication.
    const qsizetype end = bundle.indexOf(next, start);
    return bundle.mid(start, end - start);
}

// Built on the first call and kept for the process. The benchmarks call it ahead of their loops,
// so neither reading the fixture nor joining the copies is timed.
const QString& bigBundle()
{
    static const QString bundle = [] {
        const QString fixture = fixtureBundle();
        const QString stratagems = tableRows(fixture, QStringLiteral("stratagem"), QStringLiteral("],detachment:"));
        const QString detachments = tableRows(fixture, QStringLiteral("detachment"), QStringLiteral("],publication:"));
        const QString publications = tableRows(fixture, QStringLiteral("publication"), QStringLiteral("]}"));
        const auto repeat = [](const QString& rows, int times) {
            QStringList copies;
            copies.reserve(times);
            for (int i = 0; i < times; ++i) {
                copies.append(rows);
            }
            // The comma goes between copies only: three copies of `{a}` give `{a},{a},{a}`, ready
            // for the closing bracket added below.
            return copies.join(u',');
        };
        // Counts the characters of the rows alone, without commas and wrapper: tables of 20,000
        // characters together would be repeated 500 times. One factor for the three tables keeps
        // their proportions as in the fixture.
        const int times = 10'000'000 / (stratagems.size() + detachments.size() + publications.size());
        // The keys are written without quotes, as in a script, so the text is not valid JSON until
        // it has been repaired.
        return QStringLiteral("var e={data_version:57,data:{stratagem:[") + repeat(stratagems, times)
            + QStringLiteral("],detachment:[") + repeat(detachments, times)
            + QStringLiteral("],publication:[") + repeat(publications, times)
            + QStringLiteral("]}};");
    }();
    return bundle;
}

// The bundle's bytes as a download brings them.
const QByteArray& bigBundleBytes()
{
    static const QByteArray bytes = bigBundle().toUtf8();
    return bytes;
}

// Times the whole way from bytes to document. `doc` dies at the end of each pass, so freeing the
// decoded tree is part of the measured time.
void BM_RepairAndDecodeBundle(benchmark::State& state)
{
    const QByteArray& bundle = bigBundleBytes();
    for (auto _ : state) {
        auto doc = rules::decodeBundle(QByteArrayView(bundle));
        benchmark::DoNotOptimize(doc);
    }
    // Total bytes over all iterations, from which the library works out a throughput; the counter
    // below gives the size of a single bundle.
    state.SetBytesProcessed(state.iterations() * bundle.size());
    state.counters["bytes"] = double(bundle.size());
}
BENCHMARK(BM_RepairAndDecodeBundle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The version marker is found and the data object cut out once, before the loop, which leaves
// `repairObjectLiteral` as the only step timed. Both optionals are dereferenced directly, so the
// generated bundle must contain the marker and the object.
void BM_RepairOnly(benchmark::State& state)
{
    const auto marker = rules::findDataVersion(bigBundle());
    const QString cut = *rules::cutDataObject(bigBundle(), marker->end);
    for (auto _ : state) {
        auto repaired = rules::repairObjectLiteral(cut);
        benchmark::DoNotOptimize(repaired);
    }
}
BENCHMARK(BM_RepairOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Hands the whole cut object to `cleanText` as a single string, so the result is the cost of one
// long pass and not of many calls on short fields.
void BM_CleanTextOnly(benchmark::State& state)
{
    const auto marker = rules::findDataVersion(bigBundle());
    const QString cut = *rules::cutDataObject(bigBundle(), marker->end);
    for (auto _ : state) {
        auto cleaned = rules::cleanText(cut);
        benchmark::DoNotOptimize(cleaned);
    }
}
BENCHMARK(BM_CleanTextOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Floor: decoding the already repaired text as JSON, nothing else.
void BM_FloorJsonDecodeOfRepairedText(benchmark::State& state)
{
    const auto marker = rules::findDataVersion(bigBundle());
    // Repair and conversion to UTF-8 happen here, before the loop, so that only the JSON parser is
    // timed.
    const std::string repaired =
        rules::repairObjectLiteral(*rules::cutDataObject(bigBundle(), marker->end)).toStdString();
    for (auto _ : state) {
        auto doc = Json::parse(repaired);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_FloorJsonDecodeOfRepairedText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The repair and decode and its floor timed in turns inside one run, in
// alternating order: on this machine the decode alone moves by half from one
// process, or one minute, to the next.
void BM_RepairAndDecodeBesideFloor(benchmark::State& state)
{
    const QByteArray& bundle = bigBundleBytes();
    const auto marker = rules::findDataVersion(bigBundle());
    const std::string repaired =
        rules::repairObjectLiteral(*rules::cutDataObject(bigBundle(), marker->end)).toStdString();
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool repairFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(
            repairFirst,
            [&] {
                // The inner block destroys `doc` before the clock is read again. The other
                // callable does the same, so both sides pay for building and freeing their
                // document.
                const auto t0 = Clock::now();
                {
                    auto doc = Json::parse(repaired);
                    benchmark::DoNotOptimize(doc);
                }
                return Clock::now() - t0;
            },
            [&] {
                const auto t0 = Clock::now();
                {
                    auto doc = rules::decodeBundle(QByteArrayView(bundle));
                    benchmark::DoNotOptimize(doc);
                }
                return Clock::now() - t0;
            });
        // `UseManualTime` makes the library go by the durations set here, and the minimum of 4
        // seconds is counted over them too.
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        repairFirst = !repairFirst;
    }
    // The floor's time is spread over the iterations: 300 ms over 6 iterations would show as 50.
    state.counters["floor_ms"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, "ratio_repair_first");
}
BENCHMARK(BM_RepairAndDecodeBesideFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);

// Floor: one bulk copy of the bundle, the least any pass over it costs.
void BM_FloorOneCopyingPass(benchmark::State& state)
{
    const QString& bundle = bigBundle();
    for (auto _ : state) {
        // Built from pointer and length to force a real copy; copying the `QString` itself would
        // only share its buffer and cost next to nothing.
        QString copy(bundle.constData(), bundle.size());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_FloorOneCopyingPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Owns a temporary folder with the decoded big bundle written as a cache file. The folder is
// deleted together with this object, so it has to live as long as a benchmark reads from it;
// `cacheFile()` keeps it in a static.
class CacheFile {
public:
    CacheFile()
    {
        // Set in the constructor, and so before the benchmark below makes its first service, which
        // is given no path of its own.
        qputenv("VARNHOLD_DATA_DIR", m_dir.path().toUtf8());
        m_path = m_dir.filePath(QStringLiteral("39voradata/processed_data.json"));
        StratagemService::writeCacheFile(m_path, *rules::decodeBundle(bigBundle()));
    }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

const CacheFile& cacheFile()
{
    static const CacheFile file;
    return file;
}

// `cacheFile()` is called before the loop to keep decoding and writing the file out of the
// measured time.
void BM_LoadCacheFile(benchmark::State& state)
{
    const CacheFile& file = cacheFile();
    for (auto _ : state) {
        // A new service for each pass, so that no load can profit from data an earlier one left in
        // the object. Its construction and destruction are therefore timed as well.
        StratagemService service(StratagemServiceOptions{});
        QCoro::waitFor(service.loadCachedData());
        benchmark::DoNotOptimize(service.data());
    }
    state.counters["bytes"] = double(QFileInfo(file.path()).size());
}
BENCHMARK(BM_LoadCacheFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Floor: reading the file's bytes and decoding them, without the service.
void BM_FloorReadAndParseCacheFile(benchmark::State& state)
{
    const CacheFile& file = cacheFile();
    for (auto _ : state) {
        QFile f(file.path());
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        // Parses straight from the byte array's range, without a copy into another string that
        // would raise the floor.
        auto doc = Json::parse(bytes.constBegin(), bytes.constEnd());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_FloorReadAndParseCacheFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

VARNHOLD_BENCHMARK_MAIN()
