// The reference browser's per-frame work on a realistic rules database (one built
// from the real game data: every faction, about 1,500 datasheets with their
// weapons, abilities and the game data's Leader texts): a datasheet's details and
// its laid-out cards, a two-letter search, and the lookup of a roster unit that
// no datasheet describes. Each should stay within a 60 Hz frame (16.7 ms).

#include "../tests/rules/game_data_rules_db.h"
#include "bench_support.h"
#include "rules/reference_search_service.h"
#include "rules/reference_service.h"
#include "rules/stratagem_service.h"
#include "ui/reference/reference_unit_state.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace varnhold;

namespace {

struct Database {
    QTemporaryDir dir;
    Json doc;
    std::unique_ptr<StratagemService> rules;
    std::unique_ptr<ReferenceSearchService> search;
    QString worstId;  // the datasheet the most Leader rules name
    QString leaderId; // a datasheet with a Leader rule of its own

    Database()
    {
        qputenv("VARNHOLD_DATA_DIR", dir.path().toUtf8());
        doc = test::rulesDatabaseFromGameData(bench::benchDataDir());
        StratagemService::writeCacheFile(dir.filePath(QStringLiteral("39voradata/processed_data.json")), doc);
        rules = std::make_unique<StratagemService>(StratagemServiceOptions{});
        search = std::make_unique<ReferenceSearchService>(*rules);
        QCoro::waitFor(search->loadSearchCache());

        QStringList leaderTexts;
        for (const Json& rule : doc["datasheet_rule"]) {
            leaderTexts.append(QString::fromStdString(rule["rules"].get<std::string>()));
            leaderId = QString::fromStdString(rule["datasheetId"].get<std::string>());
        }
        int most = -1;
        for (const Json& row : doc["datasheet"]) {
            const QString name = QString::fromStdString(row["name"].get<std::string>());
            const int count = int(std::count_if(leaderTexts.begin(), leaderTexts.end(), [&name](const QString& t) {
                return t.contains(name, Qt::CaseInsensitive);
            }));
            if (count > most) {
                most = count;
                worstId = QString::fromStdString(row["id"].get<std::string>());
            }
        }
    }
};

Database& database()
{
    static Database db;
    return db;
}

void BM_UnitDetailsOfTheMostLedUnit(benchmark::State& state)
{
    Database& db = database();
    for (auto _ : state) {
        UnitDetails details = QCoro::waitFor(db.rules->getUnitDetails(db.worstId));
        benchmark::DoNotOptimize(details);
    }
    state.counters["leaders"] = double(
        QCoro::waitFor(db.rules->getUnitDetails(db.worstId)).map.value("leadersCanLeadThis", Json::array()).size());
}
BENCHMARK(BM_UnitDetailsOfTheMostLedUnit)->Unit(benchmark::kMillisecond);

void BM_UnitDetailsOfALeader(benchmark::State& state)
{
    Database& db = database();
    for (auto _ : state) {
        UnitDetails details = QCoro::waitFor(db.rules->getUnitDetails(db.leaderId));
        benchmark::DoNotOptimize(details);
    }
}
BENCHMARK(BM_UnitDetailsOfALeader)->Unit(benchmark::kMillisecond);

// The cards the datasheet page lays out, worked out once per datasheet.
void BM_DatasheetCards(benchmark::State& state)
{
    Database& db = database();
    const UnitDetails details = QCoro::waitFor(db.rules->getUnitDetails(db.worstId));
    Unit unit;
    unit.id = db.worstId;
    for (auto _ : state) {
        QVariantMap sections = datasheetSections(details, {}, unit);
        benchmark::DoNotOptimize(sections);
    }
}
BENCHMARK(BM_DatasheetCards)->Unit(benchmark::kMillisecond);

// Floor: one pass over the datasheet table comparing ids, the least a lookup costs.
void BM_FloorOneDatasheetPass(benchmark::State& state)
{
    Database& db = database();
    const std::string id = db.worstId.toStdString();
    const Json& datasheets = (*db.rules->data())["datasheet"];
    for (auto _ : state) {
        const Json* found = nullptr;
        for (const Json& row : datasheets) {
            if (row["id"] == id) {
                found = &row;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FloorOneDatasheetPass)->Unit(benchmark::kMillisecond);

void BM_TwoLetterSearch(benchmark::State& state)
{
    Database& db = database();
    for (auto _ : state) {
        auto hits = QCoro::waitFor(db.search->search(QStringLiteral("in"), QStringLiteral("Space Marines")));
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_TwoLetterSearch)->Unit(benchmark::kMillisecond);

// Floor: the matching keys of every unit name, which a search without stored keys makes.
void BM_FloorNormaliseEveryUnitName(benchmark::State& state)
{
    Database& db = database();
    QStringList names;
    for (const Json& row : (*db.rules->data())["datasheet"]) {
        names.append(QString::fromStdString(row["name"].get<std::string>()));
    }
    for (auto _ : state) {
        int matches = 0;
        for (const QString& name : names) {
            matches += ReferenceSearchService::normalizeForMatching(name).contains(u"in") ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_FloorNormaliseEveryUnitName)->Unit(benchmark::kMillisecond);

void BM_FindMatchingUnitFoundNowhere(benchmark::State& state)
{
    Database& db = database();
    ReferenceService lookup(*db.rules);
    for (auto _ : state) {
        auto unit = QCoro::waitFor(lookup.findMatchingUnit(QStringLiteral("Zzyzx Warband Retinue"),
                                                           QStringLiteral("Imperium - Space Marines")));
        benchmark::DoNotOptimize(unit);
    }
}
BENCHMARK(BM_FindMatchingUnitFoundNowhere)->Unit(benchmark::kMillisecond);

} // namespace

VARNHOLD_BENCHMARK_MAIN();
