// Importing the real 2,000-point roster's detailed text (detection, reading,
// matching and repair over the loaded catalogue), and the same roster written in
// New Recruit's layout, beside the floor of cutting the text into lines.
#include "../tests/exchange/real_export_roster.h"
#include "../tests/exchange/text_import_support.h"
#include "bench_support.h"
#include "engine/cost_service.h"
#include "exchange/text_export.h"
#include "exchange/text_import_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// The roster as New Recruit lays it out: a "+" header, a line per unit with its gear,
// a line per model with its gear in parentheses.
QString newRecruitText(const ArmyList& roster)
{
    CostService cost;
    QString out = QStringLiteral("+++++++++++++++\n+ FACTION KEYWORD: ") + roster.catalogue
                + QStringLiteral("\n+ DETACHMENT: Gladius Task Force\n+ TOTAL ARMY POINTS: ")
                + QString::number(cost.calculateTotalPoints(roster)) + QStringLiteral("pts\n+++++++++++++++\n\n");
    auto names = [](const Selection& s) {
        QStringList gear;
        for (const auto& child : orEmpty(s.selections)) {
            if (child->type.value_or(QString()) != u"model") {
                gear << child->name;
            }
        }
        return gear.join(QStringLiteral(", "));
    };
    int character = 0;
    for (const auto& force : roster.forces()) {
        for (const auto& unit : force->selections) {
            const QString type = unit->type.value_or(QString());
            if (type != u"unit" && type != u"model") {
                continue;
            }
            out += QStringLiteral("Char%1: 1x ").arg(++character) + unit->name + QStringLiteral(" (")
                 + QString::number(cost.calculateSelectionPoints(*unit)) + QStringLiteral(" pts)");
            if (const QString gear = names(*unit); !gear.isEmpty()) {
                out += QStringLiteral(": ") + gear;
            }
            out += u'\n';
            for (const auto& model : orEmpty(unit->selections)) {
                if (model->type.value_or(QString()) == u"model") {
                    out += QStringLiteral("  \u2022 %1x ").arg(model->number) + model->name + QStringLiteral(" (")
                         + names(*model) + QStringLiteral(")\n");
                }
            }
        }
    }
    return out;
}

const QString& nrText()
{
    static const QString t = [] {
        const auto roster = test::realExportRoster(bench::benchDataDir());
        return roster ? newRecruitText(*roster) : QString();
    }();
    return t;
}

// The roster in the companion app's layout, its units repeated up to `units`: a
// header, a heading per primary category, a line per unit with its points, its
// models and options below with their gear one level deeper.
QString companionAppText(const ArmyList& roster, int units)
{
    CostService cost;
    QList<SelectionPtr> all;
    for (const auto& force : roster.forces()) {
        for (const auto& unit : force->selections) {
            const QString type = unit->type.value_or(QString());
            if (type == u"unit" || type == u"model") {
                all << unit;
            }
        }
    }
    if (all.isEmpty()) {
        return {};
    }
    QString out = QStringLiteral("Growth (2000 points)\n\nSpace Marines\nAdeptus Astartes\nStrike Force (2000 points)\n"
                                 "Gladius Task Force\n\n");
    const auto heading = [](const Selection& unit) {
        for (const auto& c : orEmpty(unit.categories)) {
            if (c.primary) {
                return c.name.toUpper();
            }
        }
        return QStringLiteral("OTHER DATASHEETS");
    };
    const int count = units > 0 ? units : int(all.size());
    for (int i = 0; i < count; ++i) {
        const Selection& unit = *all[i % all.size()];
        out += heading(unit) + QStringLiteral("\n\n") + unit.name + QStringLiteral(" (")
             + QString::number(cost.calculateSelectionPoints(unit)) + QStringLiteral(" points)\n");
        for (const auto& child : orEmpty(unit.selections)) {
            out += QStringLiteral("  \u2022 %1x ").arg(child->number) + child->name + u'\n';
            for (const auto& gear : orEmpty(child->selections)) {
                out += QStringLiteral("    \u2022 %1x ").arg(gear->number) + gear->name + u'\n';
            }
        }
        out += u'\n';
    }
    return out + QStringLiteral("Exported with App Version: v1.3.0 (1), Data Version: v520\n");
}

const QString& companionText(int units)
{
    static QHash<int, QString> texts;
    if (!texts.contains(units)) {
        const auto roster = test::realExportRoster(bench::benchDataDir());
        texts.insert(units, roster ? companionAppText(*roster, units) : QString());
    }
    return texts[units];
}

using Clock = bench::InTurns::Clock;

// Runs an import in turns with parsing its text: `ratio` is the time the import
// counts as its own over the parse's.
template <typename Import>
void besideParse(benchmark::State& state, const QString& text, Import import)
{
    bench::InTurns turns;
    bool importFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(
            importFirst,
            [&] {
                const auto t0 = Clock::now();
                benchmark::DoNotOptimize(parseImportText(text));
                return Clock::now() - t0;
            },
            import);
        importFirst = !importFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    turns.report(state, "ratio_import_first");
}

// A 2,000-point list in the companion app's layout imported beside parsing its
// text. The importer is the one earlier imports of the same game data used, as the
// app's is.
void BM_TextImportCompanionApp_BesideParse(benchmark::State& state)
{
    auto context = test::BuildingContext::real(bench::benchDataDir(), QStringLiteral("Imperium - Space Marines"));
    const QString& text = companionText(0);
    if (!context || text.isEmpty()) {
        state.SkipWithError("no game data");
        return;
    }
    TextImporter importer(test::importEngine(*context));
    state.counters["units"] = double(importer.importText(text).armyList->forces().first()->selections.size());
    besideParse(state, text, [&] {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(importer.importText(text));
        return Clock::now() - t0;
    });
}
BENCHMARK(BM_TextImportCompanionApp_BesideParse)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// The same, each import on an importer that has learnt nothing of the game data yet,
// as the first import after the game data is read.
void BM_TextImportCompanionApp_FirstBesideParse(benchmark::State& state)
{
    auto context = test::BuildingContext::real(bench::benchDataDir(), QStringLiteral("Imperium - Space Marines"));
    const QString& text = companionText(0);
    if (!context || text.isEmpty()) {
        state.SkipWithError("no game data");
        return;
    }
    besideParse(state, text, [&] {
        const auto t0 = Clock::now();
        TextImporter importer(test::importEngine(*context));
        benchmark::DoNotOptimize(importer.importText(text));
        return Clock::now() - t0;
    });
}
BENCHMARK(BM_TextImportCompanionApp_FirstBesideParse)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// The app's import of the same list over the game-data folder, beside parsing its
// text: each round a first import, which reads the game data (a second folder of the
// same files is read afresh each time), then a next one on the game data kept, the
// one timed. `ms_first` is the first import's time.
void BM_TextImportService_FirstThenNext(benchmark::State& state)
{
    const QString source = bench::benchDataDir();
    const QString& text = companionText(0);
    QTemporaryDir copy;
    if (source.isEmpty() || text.isEmpty() || !copy.isValid()) {
        state.SkipWithError("no game data");
        return;
    }
    for (const QFileInfo& file :
         QDir(source).entryInfoList({QStringLiteral("*.gst"), QStringLiteral("*.cat")}, QDir::Files)) {
        QFile::copy(file.filePath(), copy.filePath(file.fileName()));
    }
    const QString folders[] = {source, copy.path()};
    const QString catalogue = QStringLiteral("Imperium - Space Marines");
    Clock::duration first{};
    int round = 0;
    besideParse(state, text, [&] {
        const QString& folder = folders[round++ % 2];
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(TextImportService(folder).importText(text, catalogue));
        const auto t1 = Clock::now();
        first += t1 - t0;
        benchmark::DoNotOptimize(TextImportService(folder).importText(text, catalogue));
        return Clock::now() - t1;
    });
    state.counters["ms_first"] = std::chrono::duration<double, std::milli>(first).count() / double(state.iterations());
}
BENCHMARK(BM_TextImportService_FirstThenNext)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// The same layout at 1,000 units beside 100 units, in turns: `ratio` is the growth.
void BM_TextImportCompanionApp_Growth(benchmark::State& state)
{
    auto context = test::BuildingContext::real(bench::benchDataDir(), QStringLiteral("Imperium - Space Marines"));
    const QString& small = companionText(100);
    const QString& large = companionText(1000);
    if (!context || small.isEmpty()) {
        state.SkipWithError("no game data");
        return;
    }
    TextImporter importer(test::importEngine(*context));
    bench::InTurns turns;
    bool largeFirst = false;
    const auto timed = [&](const QString& text) {
        return [&] {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(importer.importText(text));
            return Clock::now() - t0;
        };
    };
    for (auto _ : state) {
        const auto took = turns.run(largeFirst, timed(small), timed(large));
        largeFirst = !largeFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["ms_100_units"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, "ratio_large_first");
}
BENCHMARK(BM_TextImportCompanionApp_Growth)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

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

void BM_TextImportNewRecruit(benchmark::State& state)
{
    auto context = test::BuildingContext::real(bench::benchDataDir(), QStringLiteral("Imperium - Space Marines"));
    if (!context || nrText().isEmpty()) {
        state.SkipWithError("no game data");
        return;
    }
    TextImporter importer(test::importEngine(*context));
    const auto first = importer.importText(nrText());
    state.counters["units"] = double(first.armyList->forces().first()->selections.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(importer.importText(nrText()));
    }
}
BENCHMARK(BM_TextImportNewRecruit)->Unit(benchmark::kMillisecond);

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

void BM_Floor_SplitNewRecruitIntoLines(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(nrText().split(u'\n'));
    }
}
BENCHMARK(BM_Floor_SplitNewRecruitIntoLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_SplitIntoLines)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    bench::setUpAllocator();
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
