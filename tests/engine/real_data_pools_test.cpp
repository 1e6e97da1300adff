/*
 * Checks the controller's pools and lookups against the real Space Marines data. The suite loads
 * the data once into a static pointer, and each test gets its own controller, set up from that
 * data with its pools already built. Two helpers turn pools into lists of strings, so whole pools
 * can be compared with one expectation and a difference shows up as readable text. The tests then
 * cover rebuilding, the completeness of the pools, repaired and renamed entries, and the way from
 * a selection path or link to its entry.
 */
#include "engine/app_controller.h"
#include "engine/cost_service.h"

#include "real_data.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Entry paths are made by joining such ids with "::". Link id and squad id together give the path
// of the unit, and adding the sergeant's id gives the path of the model below it.
const QString kSquadLinkId = QStringLiteral("85b1-eb9a-17a6-e5be");
const QString kSquadId = QStringLiteral("8da0-4570-c3c-819f");
const QString kSergeantId = QStringLiteral("8ea3-b125-7273-5ffb");

class SpaceMarines : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the files are read and parsed a single
    // time. The tests share the result and must not change it.
    static void SetUpTestSuite()
    {
        s_data = new RealGameData(loadRealGameData(bsdataDir(), QStringLiteral("Imperium - Space Marines")));
    }
    static void TearDownTestSuite()
    {
        delete s_data;
        s_data = nullptr;
    }

    void SetUp() override
    {
        // Comes first because the calls below pass on the system and catalogue, which are null
        // when the folder lacks the files.
        VARNHOLD_REQUIRE_REAL_DATA(s_data->loaded());
        controller.setCurrentGameSystem(s_data->gameSystem);
        controller.setCurrentCatalogue(s_data->catalogue, s_data->libraries);
        // The pools are built from the sources set above, so this has to be the last step.
        controller.populateSharedSelectionEntries();
    }

    // The first entry with the name wins, and null means there is none. Use the pointer before the
    // pools are built again, as a rebuild may replace the entries.
    const SelectionEntry* rootNamed(const QString& name) const
    {
        for (const SelectionEntry& e : controller.selectionEntriesFromLinks()) {
            if (e.name == name) {
                return &e;
            }
        }
        return nullptr;
    }

    static RealGameData* s_data;
    AppController controller;
};

RealGameData* SpaceMarines::s_data = nullptr;

// Keeps the order of the pool, so comparing two results also catches entries that merely changed
// places.
QStringList poolKeys(const QList<SelectionEntry>& pool)
{
    QStringList out;
    out.reserve(pool.size());
    for (const SelectionEntry& e : pool) {
        out << e.entryLinkid + QStringLiteral("::") + e.id;
    }
    return out;
}

// What a lookup reads of each pool entry: keys, names, hidden flags, resolved
// profiles and rules, and the nested entries.
QStringList poolContent(const EntryPools& pools)
{
    QStringList out;
    // Held in a std::function because the lambda calls itself for nested entries, which it does
    // through the captured reference to `add`.
    std::function<void(const SelectionEntry&, const QString&)> add = [&](const SelectionEntry& e,
                                                                        const QString& indent) {
        QStringList profiles;
        for (const Profile& p : orEmpty(e.profiles)) {
            QStringList values;
            for (const Characteristic& c : p.characteristics) {
                values << c.value;
            }
            // A hidden profile "Bolter" with the values 24 and 2 becomes "Bolter=24/2!h". Without
            // the mark, a change of the hidden flag alone would go unnoticed.
            profiles << p.name + QStringLiteral("=") + values.join(u'/') + (p.hidden ? QStringLiteral("!h") : QString());
        }
        QStringList rules;
        for (const Rule& r : orEmpty(e.rules)) {
            rules << r.name;
        }
        out << indent + e.entryLinkid + QStringLiteral("::") + e.id + QStringLiteral(" ") + e.name
                   + (e.hidden ? QStringLiteral(" hidden") : QString()) + QStringLiteral(" [")
                   + profiles.join(u';') + QStringLiteral("] {") + rules.join(u';') + QStringLiteral("}");
        // Children follow their parent, two spaces further in, so an entry that moves to another
        // level changes the text even if its content stays the same.
        for (const SelectionEntry& child : orEmpty(e.selectionEntries)) {
            add(child, indent + QStringLiteral("  "));
        }
    };
    for (const SelectionEntry& e : pools.sharedSelectionEntries) {
        add(e, QString());
    }
    out << QStringLiteral("--from links");
    // Root entries give only their keys: this part notices a change of members or order, not of
    // content.
    for (const SelectionEntry& e : pools.selectionEntriesFromLinks) {
        out << e.entryLinkid + QStringLiteral("::") + e.id;
    }
    out << QStringLiteral("--groups");
    for (const SelectionEntryGroup& g : pools.sharedSelectionEntryGroups) {
        out << g.id + QStringLiteral(" ") + QString::number(g.selectionEntries.size());
    }
    return out;
}

} // namespace

TEST_F(SpaceMarines, KeptPoolsMatchAFreshBuildAndFollowTheGameData)
{
    const QStringList withLibraries = poolContent(controller.pools());
    // Nothing has changed since SetUp, so this second call must leave the same content, whether or
    // not the pools were really rebuilt.
    controller.populateSharedSelectionEntries();
    EXPECT_EQ(poolContent(controller.pools()), withLibraries);

    // Other sources: the pools follow them, as a fresh controller builds them.
    controller.setCurrentCatalogue(s_data->catalogue, QList<std::shared_ptr<Catalogue>>{});
    controller.populateSharedSelectionEntries();
    AppController fresh;
    fresh.setCurrentGameSystem(s_data->gameSystem);
    fresh.setCurrentCatalogue(s_data->catalogue, QList<std::shared_ptr<Catalogue>>{});
    fresh.populateSharedSelectionEntries();
    const QStringList withoutLibraries = poolContent(controller.pools());
    // Shows that the libraries do add something. Without this, pools left over from the earlier
    // sources could not be told from correct ones if both happened to be equal.
    EXPECT_NE(withoutLibraries, withLibraries);
    EXPECT_EQ(withoutLibraries, poolContent(fresh.pools()));

    // Clearing the root list is undone by the next build.
    controller.setCurrentCatalogue(s_data->catalogue, s_data->libraries);
    controller.populateSharedSelectionEntries();
    // This empties the list while the sources stay the same. A check of the sources alone would
    // find nothing to do and leave the list empty, so the next call must notice the clearing as
    // well.
    controller.clearSelectionEntriesFromLinks();
    EXPECT_TRUE(controller.selectionEntriesFromLinks().isEmpty());
    controller.populateSharedSelectionEntries();
    EXPECT_EQ(poolContent(controller.pools()), withLibraries);
}

TEST_F(SpaceMarines, LibrariesAndPoolsAreFilled)
{
    QStringList libraryNames;
    for (const auto& library : s_data->libraries) {
        libraryNames << library->name;
    }
    EXPECT_TRUE(libraryNames.contains(QStringLiteral("Imperium - Agents of the Imperium")));
    EXPECT_TRUE(libraryNames.contains(QStringLiteral("Library - Titans")));

    // Lower bounds instead of exact counts, so the test still holds when the game data gains or
    // loses a few entries.
    EXPECT_GT(controller.selectionEntriesFromLinks().size(), 100);
    EXPECT_GT(controller.sharedSelectionEntries().size(), controller.selectionEntriesFromLinks().size());
    EXPECT_FALSE(controller.sharedSelectionEntryGroups().isEmpty());
    EXPECT_FALSE(controller.sharedRules().isEmpty());
    EXPECT_FALSE(controller.sharedProfiles().isEmpty());
    EXPECT_FALSE(controller.sharedInfoGroups().isEmpty());

    // The well-known categories are all defined by the game data.
    QSet<QString> categoryIds;
    // Collected into a set first, so each system category below needs one lookup by id.
    for (const CategoryEntry& c : controller.sharedCategoryEntries()) {
        categoryIds.insert(c.id);
    }
    for (const CategoryEntry& c : AppController::systemCategories()) {
        EXPECT_TRUE(categoryIds.contains(c.id)) << c.name.toStdString();
    }

    // One element per (id, link id) pair.
    const QStringList keys = poolKeys(controller.sharedSelectionEntries());
    // The set drops repeats: the keys "a::1", "a::1" and "b::1" would leave 2 against a list size
    // of 3, and the test would fail.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // The root entries every roster may start from.
    ASSERT_NE(rootNamed(QStringLiteral("Intercessor Squad")), nullptr);
    // The assertion above ends the test on null, so the pointer can be followed here.
    EXPECT_EQ(rootNamed(QStringLiteral("Intercessor Squad"))->entryLinkid, kSquadLinkId);
    EXPECT_NE(rootNamed(QStringLiteral("Battle Size")), nullptr);
    EXPECT_NE(rootNamed(QStringLiteral("Show Legends")), nullptr);
    // Modifier groups may remain on just these three named entries. Any other entry that carries
    // some fails, and its name is printed.
    for (const SelectionEntry& e : controller.sharedSelectionEntries()) {
        EXPECT_TRUE(e.modifierGroups.isEmpty() || e.name == QLatin1String("Show Legends")
                    || e.name == QLatin1String("Battle Size") || e.name == QLatin1String("Experience Points"))
            << e.name.toStdString();
    }
}

TEST_F(SpaceMarines, RebuildIsStableAndRepairsTheSergeant)
{
    const QStringList first = poolKeys(controller.sharedSelectionEntries());
    controller.populateSharedSelectionEntries();
    EXPECT_EQ(poolKeys(controller.sharedSelectionEntries()), first);

    // Only the path matters to this test, the id and name are fillers. The temporary selection is
    // gone after this statement, so the entry is kept by value.
    const SelectionEntry squad = controller.getSharedEntryForSelection(
        *Selection::create(kSquadLinkId + QStringLiteral("::") + kSquadId, QStringLiteral("s"), QStringLiteral("S"), 1));
    ASSERT_EQ(squad.name, QStringLiteral("Intercessor Squad"));
    // The expectation inside the loops is met by default if the group or the model is missing.
    // This flag makes sure that the sergeant was really reached.
    bool sawSergeant = false;
    for (const SelectionEntryGroup& group : orEmpty(squad.selectionEntryGroups)) {
        if (group.name != QLatin1String("Intercessors")) {
            continue;
        }
        for (const SelectionEntry& model : group.selectionEntries) {
            if (model.name == QLatin1String("Intercessor Sergeant")) {
                sawSergeant = true;
                for (const EntryLink& l : orEmpty(model.entryLinks)) {
                    EXPECT_NE(l.name, QStringLiteral("Astartes Grenade Launcher"));
                }
            }
        }
    }
    EXPECT_TRUE(sawSergeant);
}

TEST_F(SpaceMarines, InvulnerableSavesAreNamedUniformly)
{
    // Accepts one digit, a plus and at most one star: "Invulnerable Save 4+" and "Invulnerable
    // Save 5+*" match, "Invulnerable Save (4+)" does not.
    static const QRegularExpression shape(QStringLiteral(R"(^Invulnerable Save \d\+\*?$)"));
    int formatted = 0;
    for (const SelectionEntry& e : controller.sharedSelectionEntries()) {
        for (const Profile& p : orEmpty(e.profiles)) {
            // Names of another shape are passed over, not failed. The final count is what shows
            // that enough profiles have the uniform name.
            if (p.name.contains(QLatin1String("Invulnerable Save")) && shape.match(p.name).hasMatch()) {
                ++formatted;
                // Without a star the profile must have a single value that repeats its name.
                // Starred ones count towards the total, but their values are not checked.
                if (!p.name.endsWith(QLatin1Char('*'))) {
                    ASSERT_EQ(p.characteristics.size(), 1) << e.name.toStdString();
                    EXPECT_EQ(p.characteristics.first().value, p.name);
                }
            }
        }
    }
    EXPECT_GT(formatted, 5);
}

TEST_F(SpaceMarines, LookupAndLinkResolution)
{
    // The unit by its path, and its sergeant below it through the fallback search.
    SelectionPtr unit = Selection::create(kSquadLinkId + QStringLiteral("::") + kSquadId, QStringLiteral("u"),
                                          QStringLiteral("Intercessor Squad"), 1);
    EXPECT_EQ(controller.getSharedEntryForSelection(*unit).id, kSquadId);
    // The search begins at the squad found from the unit's path, so the sergeant's id is enough
    // and the groups between them need not be named.
    const auto sergeant = controller.findSelectionEntryWithFallback(*unit, kSergeantId);
    ASSERT_TRUE(sergeant.has_value());
    EXPECT_EQ(sergeant->name, QStringLiteral("Intercessor Sergeant"));
    // The nested sergeant entry is in the pool too (reached under the squad).
    SelectionPtr model = Selection::create(unit->entryId + QStringLiteral("::") + kSergeantId, QStringLiteral("m"),
                                           QStringLiteral("Intercessor Sergeant"), 1);
    // The path now has three segments, link, squad and sergeant, and the lookup must answer with
    // the last one instead of the squad.
    EXPECT_EQ(controller.getSharedEntryForSelection(*model).id, kSergeantId);

    // A weapon link with a nested group link resolves to the weapon carrying that group.
    const auto handFlamerLink = controller.findEntryLinkById(*sergeant, QStringLiteral("56fa-651e-457a-fe7f"));
    ASSERT_TRUE(handFlamerLink.has_value());
    // With groups allowed the result may hold an entry or a group. The assertion below settles
    // which, because std::get throws when the variant holds the other type.
    const ResolvedEntry handFlamer = controller.getSelectionEntryFromEntryLink(*handFlamerLink, true);
    ASSERT_TRUE(std::holds_alternative<SelectionEntry>(handFlamer));
    const SelectionEntry& weapon = std::get<SelectionEntry>(handFlamer);
    EXPECT_EQ(weapon.id, QStringLiteral("9dc6-6ad8-818e-db2e"));
    bool hasModifications = false;
    for (const SelectionEntryGroup& g : orEmpty(weapon.selectionEntryGroups)) {
        // The or keeps an earlier hit, so groups after the right one cannot reset the flag.
        hasModifications = hasModifications || g.id == QLatin1String("f9da-852a-d7f0-92e9");
    }
    EXPECT_TRUE(hasModifications);

    // Every root link of the catalogue resolves to its target or to the placeholder.
    int resolved = 0;
    for (const EntryLink& l : s_data->catalogue->entryLinks) {
        const ResolvedEntry r = controller.getSelectionEntryFromEntryLink(l, true);
        // Placeholders are let through here. The count after the loop keeps the test from passing
        // if every link ended as one.
        if (!isPlaceholder(r)) {
            EXPECT_EQ(resolvedId(r), l.targetId);
            ++resolved;
        }
    }
    EXPECT_GT(resolved, 100);

    // The squad's offered cost is the catalogue's value as written.
    ArmyListPtr roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r"), QStringLiteral("R"));
    const SelectionEntry squad = controller.getSharedEntryForSelection(*unit);
    QString points;
    for (const Cost& c : orEmpty(squad.costs)) {
        // The first non-empty "pts" value is taken and later ones are ignored. A value of "80"
        // makes the expected text "80 pts".
        if (c.name == QLatin1String("pts") && points.isEmpty()) {
            points = c.value;
        }
    }
    ASSERT_FALSE(points.isEmpty());
    // The roster is newly made and has been given no units, so nothing chosen in it can be behind
    // a different price.
    EXPECT_EQ(CostService().getSelectionEntryCostText(squad, *roster), points + QStringLiteral(" pts"));
}
