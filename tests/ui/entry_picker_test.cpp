/*
 * Tests the entry picker from its rules up to a saved roster. The first tests feed small made-up
 * entries and a table-driven engine to the pure rules for category membership, primary links and
 * cost previews. The walk then creates a roster from installed game data, adds units through the
 * picker, attaches notes and counters, saves, and reads it all back through a second controller.
 * The last test covers the datasheet lookup over a rules fixture. In the walk the steps share one
 * roster and running signal counts, so their order matters.
 */
#include "engine/app_controller.h"
#include "ui/building/entry_picker_rules.h"
#include "engine/cost_service.h"
#include "gamedata/game_system_service.h"
#include "rules/stratagem_service.h"
#include "support/test_env.h"
#include "ui/building/entry_picker_state.h"
#include "ui/building/roster_notes_counters_state.h"
#include "ui/building/unit_counters_state.h"
#include "ui/roster/create_roster_state.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/widgets/notifier.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Made-up ids for the table tests; the walk further down uses the ids of the installed game data
// instead.
const QString kCharacter = QStringLiteral("cat-character");
const QString kBattleline = QStringLiteral("cat-battleline");

// Builds an entry with exactly one category link, whose name is simply the category id. Pass
// primary as false for an entry that is linked to the category but does not belong under it.
SelectionEntry entry(const QString& id, const QString& name, const QString& category, bool primary = true)
{
    SelectionEntry e;
    e.id = id;
    e.name = name;
    e.categoryLinks = QList<CategoryLink>{CategoryLink{category, QStringLiteral("link-") + id, primary, category}};
    return e;
}

// Without a marker the modifier carries an empty one, which the table engine reads as holding;
// only "off" switches it off.
Modifier setPrimary(const QString& category, const QString& marker = {})
{
    Modifier m;
    m.type = QStringLiteral("set-primary");
    m.field = QStringLiteral("category");
    m.value = category;
    m.arg = marker; // the tables below say through it whether the modifier holds
    return m;
}

// The value stays text, so a test can tell "0" from "0.0".
Cost pts(const QString& value)
{
    return Cost{QStringLiteral("pts"), QStringLiteral("pts-type"), value};
}

// Hidden entries carry "hidden" in their id; a modifier holds unless its marker is "off";
// the categories know the battleline; points modifiers add 5 to entries whose id ends in "+5".
EntryPickerEngine tableEngine()
{
    // The rules reach the game engine only through these four callbacks, so the tests can replace
    // it without a roster or a catalogue.
    EntryPickerEngine engine;
    engine.isHidden = [](const SelectionEntry& e) { return e.id.contains(u"hidden"); };
    engine.modifierHolds = [](const Modifier& m, const SelectionEntry&) { return m.arg.value_or(QString()) != u"off"; };
    // Battleline is the only category with a known name. A link added for any other target has to
    // fall back to the placeholder name.
    engine.categories = [] { return QList<CategoryEntry>{CategoryEntry{kBattleline, QStringLiteral("Battleline")}}; };
    // Changes the first cost in place, so an entry whose id ends in "+5" must have costs with the
    // points first: "85" becomes "90".
    engine.applyModifiers = [](Selection& s) {
        if (s.entryId.endsWith(u"+5")) {
            Cost& c = (*s.costs)[0];
            c.value = QString::number(c.value.toInt() + 5);
        }
    };
    return engine;
}

// The id is part of the text because some cases hold two entries of the same name, and only the id
// shows which one was kept.
QStringList names(const QList<SelectionEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) {
        out << e.name + (e.id.isEmpty() ? QString() : QLatin1Char('#') + e.id);
    }
    return out;
}

TEST(EntryPickerRules, EntriesOfACategory)
{
    struct Case {
        const char* what;
        QList<SelectionEntry> pool;
        QStringList expected; // name#id, sorted by name
    };
    // Moved and Stays differ only in whether their modifier holds, so a different result can come
    // from nothing else.
    SelectionEntry moved = entry("m", "Moved", kCharacter);
    moved.modifiers = QList<Modifier>{setPrimary(kBattleline)};
    SelectionEntry stays = entry("s", "Stays", kCharacter);
    stays.modifiers = QList<Modifier>{setPrimary(kBattleline, "off")};
    SelectionEntry secondary = entry("x", "Secondary", kCharacter, false);
    // Each case asks for the character category. In the detachment case all three names contain
    // "Detachment", and d2 is kept because it stands first in the pool, although "Detachment A"
    // would sort ahead of it. The choice is therefore made before sorting. For equal names it is
    // the other way round: the later entry, b, replaces a.
    const std::vector<Case> cases = {
        {"the later of two same names wins",
         {entry("a", "Captain", kCharacter), entry("b", "Captain", kCharacter)},
         {"Captain#b"}},
        {"only the first detachment in pool order",
         {entry("d2", "Detachment B", kCharacter), entry("d1", "Detachment A", kCharacter),
          entry("d3", "Other Detachment", kCharacter)},
         {"Detachment B#d2"}},
        {"blank names, Show Legends and hidden entries never show",
         {entry("e", "", kCharacter), entry("l", "Show Legends", kCharacter), entry("hidden1", "Ghost", kCharacter),
          entry("k", "Kept", kCharacter)},
         {"Kept#k"}},
        {"character-code order: upper case first",
         {entry("1", "alpha", kCharacter), entry("2", "Zeta", kCharacter), entry("3", "Beta", kCharacter)},
         {"Beta#3", "Zeta#2", "alpha#1"}},
        {"other categories and links that are not primary stay out",
         {entry("o", "Other", kBattleline), secondary},
         {}},
        {"a set-primary modifier that holds moves the entry away; one that does not keeps it",
         {moved, stays},
         {"Stays#s"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(entry_picker::entriesForCategory(c.pool, kCharacter, tableEngine())), c.expected) << c.what;
    }
    // The same two entries seen from the other side: Moved turns up under battleline although its
    // own link names only the character category.
    EXPECT_EQ(names(entry_picker::entriesForCategory({moved, stays}, kBattleline, tableEngine())),
              QStringList({"Moved#m"}));
}

TEST(EntryPickerRules, SetPrimaryLinks)
{
    const EntryPickerEngine engine = tableEngine();
    // An existing link becomes the only primary one, in place.
    SelectionEntry both = entry("b", "Both", kCharacter);
    // The second link exists but is not primary, so the modifier has to switch the flags of two
    // links and must not add a third.
    both.categoryLinks->append(CategoryLink{kBattleline, QStringLiteral("l2"), false, QStringLiteral("Battleline")});
    both.modifiers = QList<Modifier>{setPrimary(kBattleline)};
    SelectionEntry e = entry_picker::effectiveEntry(both, engine);
    ASSERT_EQ(e.categoryLinks->size(), 2);
    EXPECT_FALSE((*e.categoryLinks)[0].primary);
    EXPECT_TRUE((*e.categoryLinks)[1].primary);
    EXPECT_TRUE((*both.categoryLinks)[0].primary) << "the pool entry itself is left alone";

    // A missing one is appended with the category's name, or "Unknown Category".
    SelectionEntry known = entry("k", "Known", kCharacter);
    known.modifiers = QList<Modifier>{setPrimary(kBattleline)};
    e = entry_picker::effectiveEntry(known, engine);
    // The old link is kept and only loses its primary flag; the new one goes behind it, hence two
    // links.
    ASSERT_EQ(e.categoryLinks->size(), 2);
    EXPECT_EQ((*e.categoryLinks)[1].name, QStringLiteral("Battleline"));
    // An appended link needs an id of its own, as the modifier supplies only the target category.
    EXPECT_FALSE((*e.categoryLinks)[1].id.isEmpty());
    SelectionEntry unknown = entry("u", "Unknown", kCharacter);
    unknown.modifiers = QList<Modifier>{setPrimary(QStringLiteral("nowhere"))};
    e = entry_picker::effectiveEntry(unknown, engine);
    EXPECT_EQ(e.categoryLinks->last().name, QStringLiteral("Unknown Category"));
    EXPECT_TRUE(e.categoryLinks->last().primary);

    // Of two that hold, the later wins; an entry without links gets them.
    SelectionEntry twice;
    twice.id = "t";
    twice.name = "Twice";
    twice.modifiers = QList<Modifier>{setPrimary(kBattleline), setPrimary(kCharacter)};
    e = entry_picker::effectiveEntry(twice, engine);
    ASSERT_EQ(e.categoryLinks->size(), 2);
    EXPECT_FALSE((*e.categoryLinks)[0].primary);
    EXPECT_EQ((*e.categoryLinks)[1].targetId, kCharacter);
    EXPECT_TRUE((*e.categoryLinks)[1].primary);
}

TEST(EntryPickerRules, CostPreview)
{
    struct Case {
        const char* what;
        SelectionEntry entry;
        QString expected;
    };
    // Sets the cost list even when it is empty, which differs from the bare entry below, where it
    // is never set. Both must count as having no price.
    auto priced = [](const char* id, QList<Cost> costs) {
        SelectionEntry e;
        e.id = id;
        e.name = id;
        e.costs = std::move(costs);
        return e;
    };
    // The search takes the first child with a price: "free" is passed over because of its 0,
    // "child" gives 20, and "later" is never added to it or preferred.
    SelectionEntry childPriced = priced("parent", {pts("0")});
    childPriced.selectionEntries = QList<SelectionEntry>{priced("free", {pts("0")}), priced("child", {pts("20")}),
                                                         priced("later", {pts("30")})};
    // Neither the parent nor g0 has a cost, so the preview has to go into the group and on to its
    // second entry to find 15.
    SelectionEntry groupPriced = priced("parent", {});
    SelectionEntryGroup group;
    group.selectionEntries = {priced("g0", {}), priced("g1", {pts("15")})};
    groupPriced.selectionEntryGroups = QList<SelectionEntryGroup>{group};
    SelectionEntry bare;
    bare.id = "bare";
    // In the first case the CP cost stands ahead of the points, so the points must be found by
    // what they are and not by position. "0.0" comes back unchanged: were it treated as no price,
    // the result would be the fallback "0".
    const std::vector<Case> cases = {
        {"own price", priced("own", {Cost{"CP", "cp", "1"}, pts("85")}), "85"},
        {"a points modifier that applies is included", priced("raised+5", {pts("85")}), "90"},
        {"\"0.0\" counts as a price", priced("odd", {pts("0.0")}), "0.0"},
        {"the first priced child when the own price is 0", childPriced, "20"},
        {"a group's entry when neither entry nor children are priced", groupPriced, "15"},
        {"nothing anywhere", bare, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry_picker::previewCost(c.entry, tableEngine()).value, c.expected) << c.what;
    }
    EXPECT_EQ(entry_picker::costLine(pts("20")), QStringLiteral("Cost: 20 pts"));
    // A cost without a name gives no line, so an entry with no price shows nothing instead of a
    // bare zero.
    EXPECT_TRUE(entry_picker::costLine(Cost{{}, {}, "0"}).isEmpty());
}

} // namespace

// ---- A roster built through the picker on the real game data -----------------------------------------


namespace {

using namespace varnhold::test;

const QString kCharacterId = QStringLiteral("9cfd-1c32-585f-7d5c");
const QString kBattlelineId = QStringLiteral("e338-111e-d0c6-b687");
const QString kConfigurationId = QStringLiteral("4ac9-fd30-1e3d-b249");

// Gives the first row with exactly this name, or -1, which callers must rule out before using the
// row. A row number belongs to the category now open and has to be looked up again after
// openFor().
int rowOf(EntryPickerState& picker, const QString& name)
{
    QAbstractItemModel* model = picker.entries();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i, 0).data(EntryPickerModel::NameRole).toString() == name) {
            return i;
        }
    }
    return -1;
}

// Lists only the top-level selections, in force order and then in the order they were added, with
// repeats kept. That makes it fit for comparing whole rosters by order; the models inside a unit
// do not appear.
QStringList unitNames(const ArmyList& roster)
{
    QStringList names;
    for (const ForcePtr& f : roster.forces()) {
        for (const SelectionPtr& s : f->selections) {
            names << s->name;
        }
    }
    return names;
}

TEST(EntryPickerWalk, SpaceMarinesFromThePickerWithNotesAndCountersSurviveAReload)
{
    TempDataDir data;
    VARNHOLD_REQUIRE_REAL_DATA(installRealGameSystem(data.path()));
    auto games = std::make_shared<GameSystemService>(nullptr);
    // The services keep a plain pointer to this adapter, so it is declared ahead of both
    // controllers and outlives them.
    GameSystemLibraryAdapter library(games);
    AppControllerServices services;
    services.gameSystemLibrary = &library;
    services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
    AppController controller(services);
    Notifier notifier;

    // A new Space Marines roster through the create form.
    CreateRosterServices formServices;
    // The form's navigation goes nowhere, as the test reads the created roster from the returned
    // task.
    formServices.replaceRoutes = [](const QString&, const QVariant&) {};
    formServices.notifier = &notifier;
    CreateRosterState form(controller, formServices);
    form.open();
    // Both lists fill in the background from the large data files, hence the long limit. Choosing
    // earlier could name a catalogue or force that is not there yet.
    ASSERT_TRUE(waitUntil([&] { return form.catalogueList().contains("Imperium - Space Marines")
                                       && !form.forceEntryList().isEmpty(); },
                          std::chrono::seconds(30)));
    form.chooseCatalogue("Imperium - Space Marines");
    form.chooseForceEntry("bb9d-299a-ed60-2d8a");
    const ArmyListPtr roster = run(form.createRoster("Ultramarines"));
    ASSERT_TRUE(roster);
    ASSERT_EQ(controller.currentArmyList(), roster);
    const ForcePtr force = roster->forces().first();
    // A new roster may already hold selections, so later checks compare against this list plus the
    // added units.
    const QStringList before = unitNames(*roster);

    QStringList synced;
    EntryPickerServices pickerServices;
    pickerServices.notifier = &notifier;
    pickerServices.syncList = [&synced](const QString& id) { synced << id; };
    // One name for each outcome of a lookup: Captain is found, Librarian fails with an exception,
    // and others are missing. The strings are taken by value, so they live in the coroutine's own
    // frame.
    pickerServices.findReference = [](QString name, QString) -> QCoro::Task<std::optional<QVariant>> {
        if (name == u"Captain") {
            co_return QVariant(QStringLiteral("captain datasheet"));
        }
        if (name == u"Librarian") {
            throw std::runtime_error("rules database unreadable");
        }
        co_return std::nullopt;
    };
    QStringList routes;
    pickerServices.navigate = [&routes](const QString& route, const QVariant& arg) {
        routes << route + ":" + arg.toString();
    };
    EntryPickerState picker(controller, pickerServices);
    // Zero lets the just-added mark go as soon as the event loop gets to it, so the test need not
    // sit out the normal display time.
    picker.setMarkDurationMs(0);
    // The count runs on through the whole walk: 1 after the tap, 2 after the found datasheet, and
    // still 2 after the failed lookups and the quick add.
    QSignalSpy closes(&picker, &EntryPickerState::closeRequested);

    // Characters: priced rows sorted by name; the Captain by a tap (the picker closes).
    ASSERT_TRUE(picker.openFor(force->id, kCharacterId));
    EXPECT_EQ(picker.title(), QStringLiteral("Available Selections for Character"));
    EXPECT_FALSE(picker.isConfiguration());
    const int captain = rowOf(picker, "Captain");
    ASSERT_GE(captain, 0);
    QAbstractItemModel* rows = picker.entries();
    EXPECT_TRUE(rows->index(captain, 0).data(EntryPickerModel::CostTextRole).toString().startsWith("Cost: "));
    EXPECT_TRUE(rows->index(captain, 0).data(EntryPickerModel::CostTextRole).toString().endsWith(" pts"));
    QStringList listed;
    for (int i = 0; i < rows->rowCount(); ++i) {
        listed << rows->index(i, 0).data(EntryPickerModel::NameRole).toString();
    }
    QStringList sorted = listed;
    // Plain QString comparison goes by character code, the same order that the rules test above
    // expects.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);
    EXPECT_FALSE(listed.contains("Intercessor Squad"));
    // The second argument tells a tap from a quick add: false asks the picker to close, true keeps
    // it open and marks the row.
    run(picker.addEntry(captain, false));
    EXPECT_EQ(closes.count(), 1);

    // The datasheet lookup: found opens the reference, missing says so and keeps the picker.
    run(picker.lookUp(captain));
    EXPECT_EQ(routes, QStringList({"/reference-unit:captain datasheet"}));
    EXPECT_EQ(closes.count(), 2);
    const int lieutenant = rowOf(picker, "Lieutenant");
    ASSERT_GE(lieutenant, 0);
    run(picker.lookUp(lieutenant));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("No reference found for Lieutenant"));
    // Cleared so that the next message read must come from the Librarian's lookup.
    notifier.dismissAll();
    const int librarian = rowOf(picker, "Librarian");
    ASSERT_GE(librarian, 0);
    // The exception must end inside lookUp() as a message; if it escaped, run() would not return
    // normally. The picker neither closes nor navigates.
    run(picker.lookUp(librarian));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("Error loading reference"));
    EXPECT_EQ(closes.count(), 2);
    EXPECT_EQ(routes.size(), 1);

    // The Lieutenant by quick add: the picker stays, the mark shows and then goes.
    run(picker.addEntry(lieutenant, true));
    EXPECT_EQ(closes.count(), 2);
    EXPECT_TRUE(rows->index(lieutenant, 0).data(EntryPickerModel::JustAddedRole).toBool());
    // The mark is asked for by the entry's id, not by its row.
    ASSERT_TRUE(waitUntil([&] { return !picker.justAdded(picker.offered()[lieutenant].id); }));

    // The squad from the battleline.
    ASSERT_TRUE(picker.openFor(force->id, kBattlelineId));
    const int squad = rowOf(picker, "Intercessor Squad");
    ASSERT_GE(squad, 0);
    run(picker.addEntry(squad, false));
    // The units stand in the order they were added, and the three lookups in between added
    // nothing.
    EXPECT_EQ(unitNames(*roster), before + QStringList({"Captain", "Lieutenant", "Intercessor Squad"}));
    // One sync for each unit added, whether by tap or by quick add.
    EXPECT_EQ(synced.size(), 3);
    EXPECT_GT(CostService().calculateTotalPoints(*roster), 0);
    // New units go to the end of the force, so the last selection is the squad. It is kept for the
    // counters below.
    SelectionPtr squadUnit = force->selections.last();
    EXPECT_FALSE(orEmpty(squadUnit->selections).isEmpty()) << "added with its models";

    // Configuration: no datasheet lookups, and the note and counter tiles open their dialogs.
    ASSERT_TRUE(picker.openFor(force->id, kConfigurationId));
    EXPECT_TRUE(picker.isConfiguration());
    QSignalSpy noteAsked(&picker, &EntryPickerState::noteRequested);
    QSignalSpy counterAsked(&picker, &EntryPickerState::counterRequested);
    // The picker only raises a signal here; the dialogs themselves belong to the view, so the
    // notes and counters are saved through their own states below.
    picker.addNote();
    picker.addCounter();
    EXPECT_EQ(noteAsked.count(), 1);
    EXPECT_EQ(counterAsked.count(), 1);

    // Works on the controller's current roster, the same object the picker has been filling. The
    // counter's value is entered as text and comes back as the number 3 after the reload.
    RosterNotesCountersState notes(controller, {&notifier, {}});
    ASSERT_TRUE(notes.saveCounter("", "Command Points", "3"));
    ASSERT_TRUE(notes.saveNote("", "Plan", "Hold the centre"));
    UnitCountersState unitCounters(controller, {&notifier, {}});
    ASSERT_TRUE(unitCounters.openFor(squadUnit->id));
    ASSERT_TRUE(unitCounters.saveCounter("", "Kills", "2"));
    // The states save in the background. Waiting for both to finish keeps their writes from
    // overlapping the explicit save that follows.
    ASSERT_TRUE(waitUntil([&] { return notes.pendingSaves() == 0 && unitCounters.pendingSaves() == 0; }));
    run(controller.saveArmyList(roster));

    // A second controller over the same folder finds everything.
    AppController restarted(services);
    run(restarted.loadArmyLists());
    const ArmyListPtr reread = run(restarted.loadFullArmyList(roster->id));
    ASSERT_TRUE(reread);
    EXPECT_EQ(unitNames(*reread), unitNames(*roster));
    ASSERT_TRUE(reread->counters.has_value());
    EXPECT_EQ(reread->counters->value("Command Points"), 3);
    ASSERT_TRUE(reread->notes.has_value());
    EXPECT_EQ(reread->notes->value("Plan"), QStringLiteral("Hold the centre"));
    // Relies on the unit order surviving the save; the squad was added last and must still be
    // last.
    const SelectionPtr rereadSquad = reread->forces().first()->selections.last();
    ASSERT_TRUE(rereadSquad->counters.has_value());
    EXPECT_EQ(rereadSquad->counters->value("Kills"), 2);
    EXPECT_EQ(reread->points, roster->points);
}

} // namespace

namespace {

// The datasheet lookup over the rules database: the unit of the catalogue's faction
// first, another of the same name next, none for a name the database lacks.
TEST(EntryPickerReferences, UnitsOfTheCataloguesFactionComeFirst)
{
    TempDataDir data;
    // The rules data is put in place before the service is created, so the lookup cannot start
    // from an empty folder.
    QDir().mkpath(data.filePath(QStringLiteral("39voradata")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/rules/fixtures/rules_db.json"),
                            data.filePath(QStringLiteral("39voradata/processed_data.json"))));
    auto rules = std::make_shared<StratagemService>(StratagemServiceOptions{});
    auto find = EntryPickerServices::referencesFrom(rules);
    struct Case {
        QString name;
        QString catalogue;
        std::optional<QString> expected;
    };
    // The second case shows that letter case does not matter in the name, while the result keeps
    // the spelling of the database. The last names a unit the fixture lacks and expects no value,
    // not an error.
    const std::vector<Case> cases = {
        {"Intercessor Squad", "Imperium - Space Marines", "Intercessor Squad"},
        {"INTERCESSOR SQUAD", "Imperium - Space Marines", "Intercessor Squad"},
        {"Captain", "Imperium - Space Marines", "Captain"},
        {"Guardian Defenders", "Aeldari - Craftworlds", "Guardian Defenders"},
        {"Redemptor Dreadnought", "Imperium - Space Marines", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QVariant> found = run(find(c.name, c.catalogue));
        // Stops the test unless both have a value or both lack one, so the expected name can be
        // read below whenever a unit was found.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name.toStdString();
        if (found) {
            EXPECT_EQ(found->value<Unit>().name, *c.expected) << c.name.toStdString();
        }
    }
    // Without a rules service the factory still returns a callable lookup, which answers with
    // nothing.
    EXPECT_FALSE(run(EntryPickerServices::referencesFrom(nullptr)(QStringLiteral("Captain"), QString())).has_value());
}

} // namespace
