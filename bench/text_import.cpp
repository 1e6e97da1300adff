// Importing the real 2,000-point roster's detailed text (detection, reading,
// matching and repair over the loaded catalogue) beside the floor of cutting the
// same text into lines.
#include "../tests/exchange/real_export_roster.h"
#include "../tests/exchange/text_import_support.h"
#include "bench_support.h"
#include "exchange/text_export.h"

#include <QGuiApplication>

using namespace varnhold;

namespace {

const QString& text()
{
    static const QString t = [] {
        const auto roster = test::realExportRoster(bench::benchDataDir());
        return roster ? generateTextExportNow(*roster, QStringLiteral("detailed"), {}, {}) : QString();
    }();
    return t;
}

void BM_TextImport(benchmark::State& state)
{
    auto context = test::BuildingContext::real(bench::benchDataDir(), QStringLiteral("Imperium - Space Marines"));
    if (!context || text().isEmpty()) {
        state.SkipWithError("no game data");
        return;
    }
    TextImporter importer(test::importEngine(*context));
    for (auto _ : state) {
        benchmark::DoNotOptimize(importer.importText(text()));
    }
}
BENCHMARK(BM_TextImport)->Unit(benchmark::kMillisecond);

// The reading alone: detection and the layout reader, no game data.
void BM_TextImportParseOnly(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseImportText(text()));
    }
}
BENCHMARK(BM_TextImportParseOnly)->Unit(benchmark::kMicrosecond);

// The floor: the same text split into lines.
void BM_Floor_SplitIntoLines(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(text().split(u'\n'));
    }
}
BENCHMARK(BM_Floor_SplitIntoLines)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
