// This app's own texts read back over the real game data: units, wargear,
// enhancements and points compared with the roster that was exported.

#include "exchange_support.h"
#include "text_import_support.h"

#include "engine/cost_service.h"
#include "exchange/text_export.h"
#include "exchange/text_import_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// One line per unit: name, points and everything below it with counts; with a text,
// only the units it writes a line for.
QStringList signatures(const ArmyList& roster, const QString& writtenIn = {})
{
    CostService cost;
    QStringList out;
    for (const auto& force : roster.forces()) {
        for (const auto& s : force->selections) {
            if (!s->type || (*s->type != u"unit" && *s->type != u"model")) {
                continue;
            }
            if (!writtenIn.isEmpty() && !writtenIn.contains(u'\n' + s->name + QStringLiteral(" ("))) {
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

// The detachment a roster's force holds: the first child of its detachment selection.
QString detachmentOf(const ArmyList& roster)
{
    for (const auto& s : roster.forces().first()->selections) {
        if (normalizeEntryName(s->name).contains(u"detachment")) {
            const auto children = orEmpty(s->selections);
            return children.isEmpty() ? QString() : children.first()->name;
        }
    }
    return {};
}

// Puts the named option under the force's own detachment selection, in place of its default.
bool chooseDetachment(BuildingContext& context, Force& force, const QString& name)
{
    for (const auto& holder : force.selections) {
        if (!normalizeEntryName(holder->name).contains(u"detachment")) {
            continue;
        }
        const SelectionEntry* entry = context.pools.firstEntryWithId(holder->entryId.split(QStringLiteral("::")).constLast());
        if (!entry) {
            return false;
        }
        TextImporter importer(importEngine(context));
        const auto option =
            TextImporter::findSelectionEntryCandidate(name, importer.collectChildCandidates(*entry), {}, {});
        if (!option || option->entry.name != name) {
            return false;
        }
        holder->selections = QList<SelectionPtr>();
        SelectionBuilder::AddOptions options;
        options.selectionEntryGroupId = option->entryGroupId;
        options.entryLinkId = option->entryLinkId;
        options.skipDefaults = true;
        context.builder->addSelectionToSelection(*holder, option->entry, options);
        return true;
    }
    return false;
}

// A roster of the catalogue's units with their defaults, in data order, up to the points;
// named by its catalogue file as the screens name it, with the given detachment.
ArmyListPtr buildRoster(const QString& catalogue, qint64 target, const QString& detachment = {})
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
    roster->catalogue = catalogue;
    if (!detachment.isEmpty() && !chooseDetachment(*context, *force, detachment)) {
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
    // A Warlord, as every list the game allows has one.
    QStringList ignored;
    TextImporter(importEngine(*context)).normalizeForceWarlord(*force, ignored);
    context->recalculator->updateArmyList(roster, false, true, false);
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

// Rosters of the real data at about 1,000 and 2,000 points, exported in each layout that
// names its units and pasted back as a player would (the catalogue chosen from the text):
// each comes back as the same catalogue, detachment, units and points.
TEST(TextImportRoundTrip, FactionsAtTwoSizesComeBackWhole)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const struct {
        const char* catalogue;
        const char* detachment;
    } factions[] = {
        {"Imperium - Space Marines", "Ironstorm Spearhead"},
        {"Chaos - Chaos Space Marines", "Veterans of the Long War"},
        {"Imperium - Adeptus Custodes", "Auric Champions"},
        {"Necrons", "Hypercrypt Legion"},
        {"Aeldari - Craftworlds", "Windrider Host"},
        {"Tyranids", "Crusher Stampede"},
        {"Imperium - Astra Militarum", "Combined Arms"},
        {"Orks", "War Horde"},
    };
    CostService cost;
    for (const auto& faction : factions) {
        const QString catalogue = QString::fromUtf8(faction.catalogue);
        for (qint64 size : {1000, 2000}) {
            const auto original = buildRoster(catalogue, size, QString::fromUtf8(faction.detachment));
            ASSERT_TRUE(original) << faction.catalogue << " " << size;
            ASSERT_EQ(detachmentOf(*original), QString::fromUtf8(faction.detachment));
            for (const char* style : {"detailed", "wtc"}) {
                const QString row = QStringLiteral("%1 %2 %3").arg(catalogue).arg(size).arg(QLatin1String(style));
                SCOPED_TRACE(row.toStdString());
                TextExportContext exportContext;
                exportContext.playerName = QStringLiteral("Alpha");
                const QString text = generateTextExportNow(*original, QString::fromLatin1(style), {}, exportContext);
                const FolderTextImport imported = TextImportService(bsdataDir()).importText(text);
                ASSERT_TRUE(imported.result.armyList) << imported.catalogueChoices.join(u',').toStdString();
                const ArmyList& back = *imported.result.armyList;
                EXPECT_EQ(imported.catalogueName, catalogue);
                EXPECT_EQ(detachmentOf(back), detachmentOf(*original));
                QStringList got = signatures(back);
                QStringList lost;
                // The detailed style leaves out units outside the game's own categories.
                const QStringList written = signatures(*original, text);
                if (QLatin1String(style) == u"wtc") {
                    EXPECT_EQ(written, signatures(*original));
                }
                for (const auto& unit : written) {
                    if (!got.removeOne(unit)) {
                        lost << QStringLiteral("want ") + unit;
                    }
                }
                for (const auto& unit : got) {
                    lost << QStringLiteral("got  ") + unit;
                }
                EXPECT_TRUE(lost.isEmpty()) << lost.join(u'\n').toStdString();
                EXPECT_EQ(cost.calculateTotalPoints(back), cost.calculateTotalPoints(*original));
                EXPECT_EQ(imported.summary.pointsFound, cost.calculateTotalPoints(*original));
                EXPECT_EQ(imported.summary.pointsAnnounced, cost.calculateTotalPoints(*original));
                EXPECT_EQ(imported.summary.unitsFound, imported.summary.unitsAnnounced);
                EXPECT_TRUE(imported.summary.unmatched.isEmpty()) << imported.summary.unmatched.join(u',').toStdString();
            }
        }
    }
}

// The styles written for reading at the table merge units or leave their gear out, so
// they cannot carry a unit set back; what an import of them finds is told beside what
// the text announced, so the loss shows before anything is saved.
TEST(TextImportRoundTrip, ShortStylesShowWhatTheyLose)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const QString catalogue = QStringLiteral("Chaos - Chaos Space Marines");
    const auto original = buildRoster(catalogue, 2000);
    ASSERT_TRUE(original);
    const qint64 total = CostService().calculateTotalPoints(*original);
    for (const char* style : {"simple", "super_simple", "short"}) {
        SCOPED_TRACE(style);
        report(style, roundTrip(original, QString::fromLatin1(style), catalogue, QStringLiteral("Alpha"), true));
        const QString text = generateTextExportNow(*original, QString::fromLatin1(style), {}, {});
        const FolderTextImport imported = TextImportService(bsdataDir()).importText(text);
        ASSERT_TRUE(imported.result.armyList);
        EXPECT_EQ(imported.summary.pointsAnnounced, total);
        EXPECT_TRUE(imported.summary.pointsFound != total || !imported.summary.unmatched.isEmpty());
    }
}

// The texts the import dialog promises, made from a roster a player keeps (notes,
// counters, a Captain leading a squad) and pasted back as a player would: the units,
// their wargear and points come back; the notes and counters, which a new roster does
// not take, are each listed; no leader comes back attached, as the dialog says.
TEST(TextImportRoundTrip, WhatTheTextCarriesComesBackOrIsListed)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const auto original = realKeptRoster(bsdataDir());
    ASSERT_TRUE(original);
    const QStringList leftOut{QStringLiteral("Note not imported: Plan"), QStringLiteral("Note not imported: Opponent"),
                              QStringLiteral("Counter not imported: Command Points: 3"),
                              QStringLiteral("Counter not imported: Victory Points: 10")};
    const qint64 total = CostService().calculateTotalPoints(*original);
    const struct {
        const char* style;
        const char* playerName;
    } texts[] = {{"detailed", ""}, {"wtc", "Alpha"}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.style);
        TextExportContext exportContext;
        exportContext.playerName = QString::fromUtf8(t.playerName);
        const QString text = generateTextExportNow(*original, QString::fromLatin1(t.style), {}, exportContext);
        ASSERT_TRUE(text.contains(u"\nCounters:\n"));
        const FolderTextImport imported = TextImportService(bsdataDir()).importText(text);
        ASSERT_TRUE(imported.result.armyList);
        const ArmyList& back = *imported.result.armyList;
        EXPECT_EQ(back.name, original->name);
        EXPECT_EQ(signatures(back), signatures(*original));
        EXPECT_EQ(CostService().calculateTotalPoints(back), total);
        EXPECT_EQ(imported.summary.pointsAnnounced, total);
        EXPECT_EQ(imported.summary.unitsFound, imported.summary.unitsAnnounced);
        EXPECT_TRUE(imported.summary.unmatched.isEmpty()) << imported.summary.unmatched.join(u'\n').toStdString();
        QStringList listed;
        for (const auto& warning : imported.result.warnings) {
            if (warning.contains(u" not imported: ") || warning.startsWith(u"Line not read: ")) {
                listed << warning;
            }
        }
        EXPECT_EQ(listed, leftOut) << imported.result.warnings.join(u'\n').toStdString();
        EXPECT_FALSE(back.notes && !back.notes->isEmpty());
        EXPECT_FALSE(back.counters && !back.counters->isEmpty());
        for (const auto& s : back.forces().first()->selections) {
            EXPECT_TRUE(s->attached.value_or(QString()).isEmpty()) << s->name.toStdString();
        }
    }
}

// An import on game data kept from earlier imports builds what an import on game data
// read afresh builds: the same units, gear, points and warnings.
// What the import changed on its own so that the roster holds together (here
// a Warlord the text did not name) is told to the player with what it left out.
TEST(TextImportRoundTrip, TheImportsRepairsAreToldToThePlayer)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const QString text = QStringLiteral("Vanguard - Space Marines - Gladius Task Force (500 Points)\n\n"
                                        "Character:\nCaptain (80 pts)\n\nNotes:\n\nTurn plan:\nT1:\nhold\nT2:\n");
    const FolderTextImport imported = TextImportService(bsdataDir()).importText(text);
    ASSERT_TRUE(imported.result.armyList);
    const QString repair = QStringLiteral("Auto-repair: added Warlord to \"Captain\".");
    EXPECT_TRUE(imported.result.warnings.contains(repair)) << imported.result.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(imported.summary.repaired.contains(repair)) << imported.summary.repaired.join(u'\n').toStdString();
    EXPECT_EQ(imported.summary.leftOut, QStringList{QStringLiteral("Note not imported: Turn plan")});
}

TEST(TextImportRoundTrip, KeptGameDataBuildsAsFreshGameData)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const auto original = realSpaceMarineRoster();
    ASSERT_TRUE(original);
    // A second folder of the same files: switching folders reads the game data afresh.
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    for (const QFileInfo& file : QDir(bsdataDir()).entryInfoList({QStringLiteral("*.gst"), QStringLiteral("*.cat")},
                                                                 QDir::Files)) {
        ASSERT_TRUE(QFile::copy(file.filePath(), copy.filePath(file.fileName())));
    }
    QFile nr(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/exchange/fixtures/import/nr_strike_force.txt"));
    ASSERT_TRUE(nr.open(QIODevice::ReadOnly));
    const QString texts[] = {generateTextExportNow(*original, QStringLiteral("detailed"), {}, {}),
                             QString::fromUtf8(nr.readAll())};
    const QString catalogue = QStringLiteral("Imperium - Space Marines");
    const auto built = [&](const QString& folder, const QString& text) {
        const FolderTextImport imported = TextImportService(folder).importText(text, catalogue);
        return signatures(*imported.result.armyList) + QStringList{detachmentOf(*imported.result.armyList)}
             + imported.result.warnings;
    };
    // Each text first on freshly read game data, then on the data kept from the other's import.
    const QStringList firstFresh = built(copy.path(), texts[0]);
    const QStringList secondKept = built(copy.path(), texts[1]);
    const QStringList firstKept = built(copy.path(), texts[0]);
    const QStringList secondFresh = built(bsdataDir(), texts[1]);
    EXPECT_GT(firstFresh.size(), 10);
    EXPECT_EQ(firstKept, firstFresh);
    EXPECT_EQ(secondKept, secondFresh);
}
