#include "engine/roster_workbench.h"
#include "exchange/text_import.h"
#include "exchange/text_import_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

QStringList unitNames(const ArmyList& roster)
{
    QStringList out;
    for (const auto& force : roster.forces()) {
        for (const auto& s : force->selections) {
            if (s->type.value_or(QString()) == u"unit" || s->type.value_or(QString()) == u"model") {
                out << s->name;
            }
        }
    }
    return out;
}

} // namespace

// Which catalogue a header's hint chooses among the folder's names.
TEST(TextImportCatalogue, HintChoosesTheCatalogue)
{
    const QStringList names{QStringLiteral("Imperium - Space Marines"), QStringLiteral("Imperium - Space Wolves"),
                            QStringLiteral("Imperium - Adeptus Astartes - Space Wolves"),
                            QStringLiteral("Orks Library"), QStringLiteral("Orks")};
    const struct {
        const char* hint; // null: no hint
        QStringList names;
        const char* expected;
    } cases[] = {
        // A later, narrower piece weighs more: all three pieces beat the first only.
        {"Imperium | Adeptus Astartes | Space Wolves",
         {QStringLiteral("Imperium - Space Marines"), QStringLiteral("Imperium - Adeptus Astartes - Space Wolves")},
         "Imperium - Adeptus Astartes - Space Wolves"},
        // A name equal to the last piece outweighs one holding every piece.
        {"Imperium | Adeptus Astartes | Space Wolves",
         {QStringLiteral("Imperium - Adeptus Astartes - Space Wolves"), QStringLiteral("Space Wolves")},
         "Space Wolves"},
        {"orks", names, "Orks"},                                       // exact after normalising, not the library
        {"Space Marines", names, "Imperium - Space Marines"},          // the first name holding the hint
        {"| , |", names, "Imperium - Space Marines"},                  // nothing telling: first non-library
        {"Necrons", names, "Imperium - Space Marines"},                // matches nothing
        {nullptr, {QStringLiteral("Orks Library"), QStringLiteral("Orks")}, "Orks"},
        {"Imperium | Space", names, "Imperium - Space Marines"},      // equal scores: the earlier name
        // The companion app's faction lines: equal scores, and the name whose last part a
        // line names wins over the earlier one that only holds it.
        {"Space Marines | Adeptus Astartes",
         {QStringLiteral("Chaos - Chaos Space Marines"), QStringLiteral("Imperium - Space Marines")},
         "Imperium - Space Marines"},
        // Only libraries and two unmatched hints: the whole hint, then the first name.
        {"Aeldari | Drukhari", {QStringLiteral("Orks Library"), QStringLiteral("Tyranids Library")}, "Orks Library"},
    };
    for (const auto& c : cases) {
        const std::optional<QString> hint = c.hint ? std::optional<QString>(QString::fromUtf8(c.hint)) : std::nullopt;
        EXPECT_EQ(resolveCatalogueName(hint, c.names).value_or(QStringLiteral("<none>")), QString::fromUtf8(c.expected))
            << (c.hint ? c.hint : "<no hint>");
    }
    EXPECT_FALSE(resolveCatalogueName(QStringLiteral("Orks"), {}).has_value());
    const QStringList hints = splitCatalogueHints(QStringLiteral("Imperium | Adeptus Astartes | Space Wolves"));
    EXPECT_EQ(catalogueHintScore(QStringLiteral("Imperium - Adeptus Astartes - Space Wolves"), hints), 850);
    EXPECT_EQ(catalogueHintScore(QStringLiteral("Imperium - Space Marines"), hints), 150);
    EXPECT_EQ(catalogueHintScore(QStringLiteral("Space Wolves"), hints), 1210);
    EXPECT_EQ(catalogueHintScore(QStringLiteral("Orks Library"), hints), -20);
}

// Joining another catalogue's pools keeps what the first holds.
TEST(TextImportCatalogue, PoolMergesKeepTheFirstOfAnId)
{
    auto profile = [](const char* id, const char* name) {
        Profile p;
        p.id = QString::fromUtf8(id);
        p.name = QString::fromUtf8(name);
        return p;
    };
    const auto merged = mergeById<Profile>({profile("a", "A1"), profile("a", "A2"), profile("", "X")},
                                           {profile("a", "A3"), profile("b", "B"), profile("b", "B2"),
                                            profile("", "Y")});
    QStringList names;
    for (const auto& p : merged) {
        names << p.name;
    }
    EXPECT_EQ(names.join(u','), QStringLiteral("A1,A2,X,B,Y"));

    auto entry = [](const char* id, const char* link, const char* name) {
        SelectionEntry e;
        e.id = QString::fromUtf8(id);
        e.entryLinkid = QString::fromUtf8(link);
        e.name = QString::fromUtf8(name);
        return e;
    };
    const auto entries = mergeSelectionEntries({entry("u", "", "U")},
                                               {entry("u", "", "U again"), entry("u", "l1", "U by link"),
                                                entry("u", "l1", "U by link again")});
    names.clear();
    for (const auto& e : entries) {
        names << e.name;
    }
    EXPECT_EQ(names.join(u','), QStringLiteral("U,U by link"));
}

// The text's header chooses the catalogue from the folder, and allied units find
// their entries in the allied catalogue.
TEST(TextImportCatalogue, RealFolderChoosesTheCatalogueAndJoinsAllies)
{
    const QString folder = bsdataDir();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "no game data";
    }
    const TextImportService service(folder);
    ASSERT_TRUE(service.catalogueNames().contains(QStringLiteral("Orks")));

    const auto orks = service.importText(QStringLiteral("Waaagh - Orks - War Horde (1000 Points)\n\nBattleline:\n"
                                                        "10x Boyz (85 pts)\n"));
    EXPECT_EQ(orks.catalogueName, QStringLiteral("Orks"));
    EXPECT_EQ(orks.result.armyList->catalogue, QStringLiteral("Orks")); // the name the screens load it by
    EXPECT_TRUE(orks.alliedCatalogueName.isEmpty());
    EXPECT_TRUE(unitNames(*orks.result.armyList).contains(QStringLiteral("Boyz")));

    const QString allied = QStringLiteral("Strike - Space Marines - Gladius Task Force (1000 Points)\n\n"
                                          "Battleline:\nIntercessor Squad (80 pts)\n\n"
                                          "Allied Units:\nVoidsmen-at-Arms (50 pts)\n");
    const auto withAllies = service.importText(allied);
    EXPECT_EQ(withAllies.catalogueName, QStringLiteral("Imperium - Space Marines"));
    EXPECT_EQ(withAllies.alliedCatalogueName, QStringLiteral("Imperium - Agents of the Imperium"));
    const QStringList units = unitNames(*withAllies.result.armyList);
    EXPECT_TRUE(units.contains(QStringLiteral("Intercessor Squad"))) << units.join(u',').toStdString();
    EXPECT_TRUE(units.contains(QStringLiteral("Voidsmen-at-Arms"))) << units.join(u',').toStdString();
    EXPECT_FALSE(withAllies.result.warnings.contains(QStringLiteral("Unit not found: Voidsmen-at-Arms")));

    // "Space Marines" is also held by "Chaos - Chaos Space Marines", which comes first; the
    // name that ends in it wins, as this app's own texts write it.
    EXPECT_EQ(resolveCatalogueName(QStringLiteral("Space Marines"), service.catalogueNames()),
              QStringLiteral("Imperium - Space Marines"));

    // The allied catalogue chosen itself: nothing to join.
    const auto agents = service.importText(QStringLiteral("Agents - Agents of the Imperium - X (500 Points)\n\n"
                                                          "Allied Units:\nVoidsmen-at-Arms (50 pts)\n"));
    EXPECT_EQ(agents.catalogueName, QStringLiteral("Imperium - Agents of the Imperium"));
    EXPECT_TRUE(agents.alliedCatalogueName.isEmpty());

    // A tournament header's factions, the army's own first.
    const auto guard = service.importText(QStringLiteral("Line - Astra Militarum, Imperium - Combined Arms (1000 Points)\n\n"
                                                         "Battleline:\nCadian Shock Troops (65 pts)\n"));
    EXPECT_EQ(guard.catalogueName, QStringLiteral("Imperium - Astra Militarum"));

    EXPECT_THROW(TextImportService(QStringLiteral("/nonexistent")).importText(allied), std::runtime_error);
}

// New Recruit writes the name a catalogue gives itself, which no file is named after.
TEST(TextImportCatalogue, NewRecruitTextFindsItsCatalogueByItsOwnName)
{
    const QString folder = bsdataDir();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "no game data";
    }
    QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/exchange/fixtures/import/nr_strike_force.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto imported = TextImportService(folder).importText(QString::fromUtf8(f.readAll()));
    EXPECT_EQ(imported.catalogueName, QStringLiteral("Imperium - Space Marines"));
    const QStringList units = unitNames(*imported.result.armyList);
    EXPECT_TRUE(units.contains(QStringLiteral("Captain"))) << units.join(u',').toStdString();
    EXPECT_TRUE(units.contains(QStringLiteral("Intercessor Squad"))) << units.join(u',').toStdString();
    EXPECT_TRUE(units.contains(QStringLiteral("Infernus Squad"))) << units.join(u',').toStdString();
}

namespace {

void writeText(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A game system with one force entry.
void writeGameSystem(const QString& folder)
{
    writeText(folder + QStringLiteral("/Game.gst"),
              "<?xml version=\"1.0\"?>\n<gameSystem id=\"gs\" name=\"Game\" type=\"gameSystem\"><forceEntries>"
              "<forceEntry id=\"f\" name=\"Army Roster\" hidden=\"false\"/></forceEntries></gameSystem>");
}

QByteArray libraryXml(const QByteArray& id, const QByteArray& unit)
{
    return "<?xml version=\"1.0\"?>\n<catalogue id=\"" + id + "\" name=\"" + id
           + "\" library=\"true\" type=\"catalogue\"><sharedSelectionEntries>"
             "<selectionEntry id=\"" + id + "-u\" name=\"" + unit + "\" type=\"unit\" hidden=\"false\"/>"
             "</sharedSelectionEntries><entryLinks><entryLink id=\"" + id + "-l\" name=\"" + unit
           + "\" targetId=\"" + id + "-u\" type=\"selectionEntry\" hidden=\"false\"/></entryLinks></catalogue>";
}

} // namespace

// A catalogue's links name their libraries; a name that leads out of the game-data
// folder is refused, as the game-data readers refuse it, and the library is looked
// for by its id among the folder's own catalogues instead.
TEST(TextImportCatalogue, LibraryLinksThatLeaveTheFolderAreNotRead)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path() + QStringLiteral("/game");
    writeGameSystem(folder);
    writeText(root.path() + QStringLiteral("/outside/Evil.cat"), libraryXml("evil", "Planted Unit"));
    writeText(folder + QStringLiteral("/Shelf.cat"), libraryXml("kept", "Kept Unit"));
    // The second link's name leads out too, but its id is a library of the folder's own.
    writeText(folder + QStringLiteral("/Army.cat"),
              "<?xml version=\"1.0\"?>\n<catalogue id=\"army\" name=\"Army\" library=\"false\" type=\"catalogue\">"
              "<catalogueLinks>"
              "<catalogueLink id=\"c1\" name=\"../outside/Evil\" targetId=\"evil\" type=\"catalogue\" importRootEntries=\"true\"/>"
              "<catalogueLink id=\"c2\" name=\"../outside/Evil\" targetId=\"kept\" type=\"catalogue\" importRootEntries=\"true\"/>"
              "</catalogueLinks></catalogue>");

    const auto imported = TextImportService(folder).importText(
        QStringLiteral("List - Army - Any (100 Points)\n\nOther:\nPlanted Unit (50 pts)\nKept Unit (50 pts)\n"));
    EXPECT_EQ(imported.catalogueName, QStringLiteral("Army"));
    const QStringList units = unitNames(*imported.result.armyList);
    EXPECT_EQ(units, QStringList{QStringLiteral("Kept Unit")});
    EXPECT_TRUE(imported.result.warnings.contains(QStringLiteral("Unit not found: Planted Unit")))
        << imported.result.warnings.join(u'\n').toStdString();
}

// The chosen catalogue's own entries come first: its detachment entry before a closer
// name in a linked library, and a unit's whole name before a longer one holding it.
TEST(TextImportCatalogue, OwnEntriesAndWholeNamesComeFirst)
{
    const QString folder = bsdataDir();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "no game data";
    }
    const TextImportService service(folder);
    const auto custodes = service.importText(
        QStringLiteral("Gold - Adeptus Custodes - Auric Champions (500 Points)\n\nCharacter:\nShield-Captain (120 pts)\n"));
    EXPECT_EQ(custodes.catalogueName, QStringLiteral("Imperium - Adeptus Custodes"));
    QString detachment;
    for (const auto& s : custodes.result.armyList->forces().first()->selections) {
        if (s->name.contains(u"Detachment") && !orEmpty(s->selections).isEmpty()) {
            detachment = orEmpty(s->selections).first()->name;
        }
    }
    EXPECT_EQ(detachment, QStringLiteral("Auric Champions"));
    EXPECT_FALSE(custodes.result.warnings.contains(QStringLiteral("Detachment option not found: Auric Champions")));

    const auto aeldari = service.importText(QStringLiteral(
        "Seers - Craftworlds - Warhost (200 Points)\n\nCharacter:\nWarlock (45 pts)\n\nOther:\nWarlock Conclave (55 pts)\n"));
    EXPECT_EQ(aeldari.catalogueName, QStringLiteral("Aeldari - Craftworlds"));
    EXPECT_EQ(unitNames(*aeldari.result.armyList), (QStringList{QStringLiteral("Warlock"), QStringLiteral("Warlock Conclave")}));
}

// A header whose factions name no catalogue file: the catalogue whose own units carry
// those faction keywords; with none, no catalogue is taken by chance.
TEST(TextImportCatalogue, FactionKeywordsChooseTheCatalogue)
{
    const QString folder = bsdataDir();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "no game data";
    }
    const TextImportService service(folder);
    const struct {
        const char* hint;
        const char* unit;
        const char* expected; // empty: the player chooses
    } cases[] = {
        {"Heretic Astartes", "Legionaries", "Chaos - Chaos Space Marines"},
        {"Adeptus Astartes", "Intercessor Squad", "Imperium - Space Marines"},
        {"Asuryani", "Guardian Defenders", "Aeldari - Craftworlds"},
        {"Adeptus Astartes, Agents of the Imperium", "Intercessor Squad", "Imperium - Space Marines"},
        {"Nobody Knows", "Boyz", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        ParsedRoster parsed;
        parsed.catalogueHint = QString::fromUtf8(c.hint);
        parsed.categories = {ParsedCategory{QStringLiteral("Units"), {ParsedUnit{QString::fromUtf8(c.unit), {}, {}}}}};
        const CatalogueChoice choice = service.chooseCatalogue(parsed);
        EXPECT_EQ(choice.chosen.value_or(QString()), QString::fromUtf8(c.expected));
        if (!choice.chosen) {
            EXPECT_TRUE(choice.choices.contains(QStringLiteral("Orks")));
            for (const auto& name : choice.choices) {
                EXPECT_FALSE(isLibraryCatalogueName(name)) << name.toStdString();
            }
        }
    }
}

// The game data read for an import serves the next while the folder's files stay the
// same; a catalogue updated in between is read again, and another army is its own.
TEST(TextImportCatalogue, GameDataChangedBetweenImportsIsReadAgain)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path() + QStringLiteral("/game");
    writeGameSystem(folder);
    writeText(folder + QStringLiteral("/Army.cat"), libraryXml("army", "First Unit"));
    writeText(folder + QStringLiteral("/Other.cat"), libraryXml("other", "Other Unit"));
    const QString text = QStringLiteral("List - Army - Any (100 Points)\n\nOther:\nFirst Unit (50 pts)\n"
                                        "Renamed Unit (50 pts)\n");
    const auto names = [](const FolderTextImport& imported) { return unitNames(*imported.result.armyList); };

    const TextImportService service(folder);
    EXPECT_EQ(names(service.importText(text, QStringLiteral("Army"))), QStringList{QStringLiteral("First Unit")});
    EXPECT_EQ(names(service.importText(text, QStringLiteral("Army"))), QStringList{QStringLiteral("First Unit")});
    EXPECT_EQ(names(service.importText(QStringLiteral("List - Other - Any (50 Points)\n\nOther:\nOther Unit (50 pts)\n"),
                                       QStringLiteral("Other"))),
              QStringList{QStringLiteral("Other Unit")});
    EXPECT_EQ(names(service.importText(text, QStringLiteral("Army"))), QStringList{QStringLiteral("First Unit")});

    writeText(folder + QStringLiteral("/Army.cat"), libraryXml("army", "Renamed Unit"));
    const auto renamed = service.importText(text, QStringLiteral("Army"));
    EXPECT_EQ(names(renamed), QStringList{QStringLiteral("Renamed Unit")});
    EXPECT_TRUE(renamed.result.warnings.contains(QStringLiteral("Unit not found: First Unit")));
    // A new service over the same folder reads the same.
    EXPECT_EQ(names(TextImportService(folder).importText(text, QStringLiteral("Army"))),
              QStringList{QStringLiteral("Renamed Unit")});
}
