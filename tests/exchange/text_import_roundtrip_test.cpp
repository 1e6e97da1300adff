// This app's own texts read back over the real game data: units, wargear,
// enhancements and points compared with the roster that was exported.

#include "exchange_support.h"
#include "text_import_support.h"

#include "engine/cost_service.h"
#include "exchange/text_export.h"
#include "exchange/text_import_service.h"

#include <gtest/gtest.h>

#include <map>

#include <iostream>

using namespace varnhold;
using namespace varnhold::test;

namespace {

void gather(const Selection& s, QMap<QString, qint64>& out, qint64 factor)
{
    for (const auto& child : orEmpty(s.selections)) {
        if (child->number <= 0) {
            continue;
        }
        out[child->name] += child->number * factor;
        gather(*child, out, child->type && *child->type == u"model" ? 1 : factor);
    }
}

// One line per unit: name, points and everything below it with counts.
QStringList signatures(const ArmyList& roster)
{
    CostService cost;
    QStringList out;
    for (const auto& force : roster.forces()) {
        for (const auto& s : force->selections) {
            if (!s->type || (*s->type != u"unit" && *s->type != u"model")) {
                continue;
            }
            QMap<QString, qint64> below;
            gather(*s, below, 1);
            QStringList parts;
            for (auto it = below.cbegin(); it != below.cend(); ++it) {
                parts << QString::number(it.value()) + u'x' + it.key();
            }
            out << s->name + QStringLiteral(" (") + QString::number(cost.calculateSelectionPoints(*s))
                       + QStringLiteral(" pts): ") + parts.join(QStringLiteral(", "));
        }
    }
    out.sort();
    return out;
}

struct RoundTrip {
    int matched = 0;
    int total = 0;
    QStringList mismatches;
    QStringList warnings;
};

// With chooseCatalogue the import goes as a player's would: the catalogue is the one the
// text names, chosen from the folder; without it the import works on the original's.
RoundTrip roundTrip(const ArmyListPtr& original, const QString& style, const QString& catalogue,
                    const QString& playerName = QStringLiteral("Alpha"), bool chooseCatalogue = false)
{
    RoundTrip result;
    auto context = BuildingContext::real(bsdataDir(), catalogue);
    TextExportContext exportContext;
    exportContext.playerName = playerName;
    const QString text = generateTextExportNow(*original, style, {}, exportContext);
    TextImportResult imported;
    try {
        if (chooseCatalogue) {
            const FolderTextImport folderImport = TextImportService(bsdataDir()).importText(text);
            imported = folderImport.result;
            if (folderImport.catalogueName != catalogue) {
                result.mismatches << QStringLiteral("catalogue chosen: ") + folderImport.catalogueName;
            }
        } else {
            TextImporter importer(importEngine(*context));
            imported = importer.importText(text);
        }
    } catch (const std::exception& e) {
        result.mismatches << QStringLiteral("import failed: ") + QString::fromUtf8(e.what());
        result.total = signatures(*original).size();
        return result;
    }
    context->recalculator->updateArmyList(imported.armyList, false, true, false);
    result.warnings = imported.warnings;
    QStringList want = signatures(*original);
    QStringList got = signatures(*imported.armyList);
    result.total = want.size();
    for (const auto& w : want) {
        if (const qsizetype i = got.indexOf(w); i >= 0) {
            got.removeAt(i);
            ++result.matched;
        } else {
            result.mismatches << QStringLiteral("want ") + w;
        }
    }
    for (const auto& g : got) {
        result.mismatches << QStringLiteral("got  ") + g;
    }
    return result;
}

void report(const char* what, const RoundTrip& r)
{
    std::cout << what << ": " << r.matched << "/" << r.total << " units match\n";
    for (const auto& m : r.mismatches) {
        std::cout << "  " << m.toStdString() << "\n";
    }
    for (const auto& w : r.warnings) {
        std::cout << "  warning: " << w.toStdString() << "\n";
    }
}

const char* const kStyles[] = {"detailed", "wtc", "simple", "super_simple", "short"};

// A roster of the catalogue's units with their defaults, in data order, up to the points.
ArmyListPtr buildRoster(const QString& catalogue, qint64 target)
{
    auto context = BuildingContext::real(bsdataDir(), catalogue);
    if (!context) {
        return nullptr;
    }
    ForceEntry forceEntry;
    for (const auto& e : context->gameSystem->forceEntries) {
        if (e.id == u"bb9d-299a-ed60-2d8a") {
            forceEntry = e;
        }
    }
    auto roster = context->roster;
    roster->name = QStringLiteral("Round Trip");
    roster->gameSystemName = QStringLiteral("wh40k-10e");
    ForcePtr force = context->builder->addForceFromEntry(*roster, forceEntry, context->catalogue->name);
    if (!force) {
        return nullptr;
    }
    CostService cost;
    QSet<QString> used;
    const QList<SelectionEntry> roots = context->pools.selectionEntriesFromLinks;
    for (const auto& entry : roots) {
        if (entry.type != u"unit" || used.contains(entry.name)
            || context->recalculator->evaluator().isEntryHidden(entry, nullptr)) {
            continue;
        }
        used.insert(entry.name);
        SelectionPtr unit = context->builder->addSelectionFromEntry(*force, entry);
        context->recalculator->updateArmyList(roster, false, true, false);
        if (cost.calculateTotalPoints(*roster) > target) {
            force->removeSelection(unit);
            context->recalculator->updateArmyList(roster, false, true, false);
        }
        if (cost.calculateTotalPoints(*roster) >= target - 40) {
            break;
        }
    }
    return roster;
}

} // namespace

// The detailed and "wtc" texts of the real 2,000-point roster come back unit for unit.
TEST(TextImportRoundTrip, SpaceMarinesInEveryStyle)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const auto original = realSpaceMarineRoster();
    ASSERT_TRUE(original);
    const QString catalogue = QStringLiteral("Imperium - Space Marines");
    for (const char* style : kStyles) {
        const RoundTrip r = roundTrip(original, QString::fromLatin1(style), catalogue);
        report(style, r);
        if (QLatin1String(style) == u"detailed" || QLatin1String(style) == u"wtc") {
            EXPECT_EQ(r.matched, r.total) << style;
            EXPECT_TRUE(r.mismatches.isEmpty()) << style;
        }
    }
    report("wtc without a player name", roundTrip(original, QStringLiteral("wtc"), catalogue, QString()));
}

// Four factions at two sizes, built with the engine, in every style, imported as a player
// would (the catalogue chosen from the text); the rates are printed.
TEST(TextImportRoundTrip, FourFactionsAtTwoSizes)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    std::map<std::string, std::pair<int, int>> rates;
    for (const char* name : {"Imperium - Space Marines", "Imperium - Astra Militarum", "Orks",
                             "Chaos - Chaos Space Marines"}) {
        const QString catalogue = QString::fromLatin1(name);
        for (qint64 points : {1000, 2000}) {
            const auto original = buildRoster(catalogue, points);
            ASSERT_TRUE(original) << name;
            for (const char* style : kStyles) {
                const RoundTrip r = roundTrip(original, QString::fromLatin1(style), catalogue, QStringLiteral("Alpha"), true);
                report(QStringLiteral("%1 %2 %3").arg(catalogue).arg(points).arg(QLatin1String(style)).toUtf8().constData(), r);
                rates[style].first += r.matched;
                rates[style].second += r.total;
            }
        }
    }
    // The match rate per style over all eight rosters.
    for (const char* style : kStyles) {
        const auto [matched, total] = rates[style];
        std::cout << "rate " << style << ": " << matched << "/" << total << " units ("
                  << (total > 0 ? 100 * matched / total : 0) << "%)\n";
    }
}
