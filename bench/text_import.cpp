// Importing the real 2,000-point roster's detailed text (detection, reading,
// matching and repair over the loaded catalogue), and the same roster written in
// New Recruit's layout, beside the floor of cutting the text into lines.
#include "../tests/exchange/real_export_roster.h"
#include "../tests/exchange/text_import_support.h"
#include "bench_support.h"
#include "engine/cost_service.h"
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
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
