// The selection editor's state over the real controller, the real wh40k-10e
// data and a temporary data folder: a new player's squad and captain edited
// through the option rows, the roster editor following each change, every
// Space Marines unit opened, and the data check of a screen opened cold.

#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "engine/irosterrepository.h"
#include "gamedata/game_system_service.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "ui/building/edit_roster_state.h"
#include "ui/building/option_tree_rules.h"
#include "ui/building/selection_editor_state.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/widgets/notifier.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

const QString kGameSystem = QStringLiteral("wh40k-10e_main");
const QString kSpaceMarines = QStringLiteral("Imperium - Space Marines");

// The helpers are called in a fixed order: newSpaceMarinesRoster makes a list, openRoster starts
// the roster editor on it, add puts units into the controller's current list, and openUnit opens
// one of them. The screens share one controller, and the route log and last route argument below
// carry a tap in one screen over to the next.
class SelectionEditorOverRealData : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::resetForTests(true);
        realData = installRealGameSystem(data.path());
        games = std::make_shared<GameSystemService>(nullptr);
        library = std::make_unique<GameSystemLibraryAdapter>(games);
        AppControllerServices services;
        // The services take a raw pointer, so the fixture keeps ownership of the adapter and has
        // to keep it alive as long as the controller.
        services.gameSystemLibrary = library.get();
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        controller = std::make_unique<AppController>(services);
    }
    void TearDown() override { ServiceLocator::resetForTests(true); }

    // Loads in dependency order: the list of game systems, then the system, then the catalogue.
    // Returns null when the system did not load, when it has no force entry called "Army Roster",
    // or when the repository reports a failure, so callers assert on the result before using it.
    ArmyListPtr newSpaceMarinesRoster(const QString& name)
    {
        run(controller->loadGameSystems());
        run(controller->loadGameSystem(kGameSystem));
        run(controller->loadCatalogue(kGameSystem, kSpaceMarines));
        const auto& gameSystem = controller->currentGameSystem();
        if (!gameSystem) {
            return nullptr;
        }
        for (const ForceEntry& entry : gameSystem->forceEntries) {
            if (entry.name == QStringLiteral("Army Roster")) {
                auto made = controller->repository().createRoster(name, kGameSystem, kSpaceMarines, entry,
                                                                  gameSystem->id);
                Result<ArmyListPtr> created = run(std::move(made));
                return created ? created.value() : nullptr;
            }
        }
        return nullptr;
    }

    // Starts a roster editor with recording callbacks and waits up to 60 seconds for it to finish
    // loading. The check is an EXPECT because the fatal ASSERT macros only compile in functions
    // returning void; a timeout is therefore reported but the state is still returned.
    std::unique_ptr<EditRosterState> openRoster(const ArmyListPtr& roster)
    {
        EditRosterServices s;
        s.navigate = [this](const QString& route, const QVariant& args) {
            // Route and argument are stored together, because openUnit later passes the stored
            // argument to the selection editor as if a router had delivered it.
            routes << route;
            routeArgument = args;
        };
        s.back = [this] { routes << "back"; };
        s.notifier = &notifier;
        auto state = std::make_unique<EditRosterState>(*controller, std::move(s));
        state->startWith(QVariant::fromValue(roster));
        EXPECT_TRUE(waitUntil([&] { return !state->loading(); }, 60s));
        return state;
    }

    // Adds through the session, then compares the number of selections before and after. The new
    // unit is taken to be the last one in the first force; when the count did not grow the result
    // is null. A current army list with at least one force must already be set.
    SelectionPtr add(const SelectionEntry& entry)
    {
        const ArmyListPtr roster = controller->currentArmyList();
        const ForcePtr force = roster->forces().first();
        const qsizetype before = force->selections.size();
        auto adding = controller->session().addSelectionFromEntry(
            force, entry, [this, roster] { controller->updateArmyList(roster); });
        run(std::move(adding));
        return force->selections.size() > before ? force->selections.last() : nullptr;
    }

    // Uses the first linked entry with exactly this name and returns null when there is none, so a
    // renamed entry in the data shows up as a failed assertion in the test.
    SelectionPtr add(const QString& entryName)
    {
        for (const SelectionEntry& entry : controller->selectionEntriesFromLinks()) {
            if (entry.name == entryName) {
                return add(entry);
            }
        }
        return nullptr;
    }

    // The selection editor as the route opens it, after the roster editor's tap on the unit.
    std::unique_ptr<SelectionEditorState> openUnit(EditRosterState& editor, const SelectionPtr& unit)
    {
        // The tap makes the roster editor navigate, which fills routes and routeArgument; it has
        // to come before the selection editor starts, since that one reads the argument.
        editor.editUnit(unit->id);
        // value() gives an empty string for an index out of range, so an editor that did not
        // navigate at all fails the comparison instead of reading past an empty list.
        EXPECT_EQ(routes.value(routes.size() - 1), "/edit-selection");
        SelectionEditorServices s;
        s.navigate = [this](const QString& route, const QVariant& args) {
            routes << route;
            routeArgument = args;
        };
        s.back = [this] { routes << "back"; };
        s.goToAppHome = [this] { routes << "home"; };
        s.routeArgument = [this] { return routeArgument; };
        s.notifier = &notifier;
        auto state = std::make_unique<SelectionEditorState>(*controller, std::move(s));
        state->start();
        EXPECT_FALSE(state->loading()); // complete data shows the content at once
        return state;
    }

    // The row named so (under the row named `under`, when given); -1 when none.
    static int rowOf(SelectionEditorState& state, const QString& name, const QString& under = {})
    {
        // The list is flat and depth alone marks nesting, so the rows under a parent are those
        // following it until one is no deeper. With the parent at row 0 and depth 0, the search
        // starts at row 1 and gives up at the next row of depth 0. Without a parent, depth stays
        // -1 and the whole list is searched.
        const QList<OptionRow>& rows = state.optionModel()->rows();
        int from = 0;
        int depth = -1;
        if (!under.isEmpty()) {
            // Adding one turns the "not found" result of -1 into 0, which no parent that was found
            // can give, as even row 0 yields 1.
            from = rowOf(state, under) + 1;
            if (from == 0) {
                return -1;
            }
            depth = rows[from - 1].depth;
        }
        for (int i = from; i < rows.size(); ++i) {
            if (depth >= 0 && rows[i].depth <= depth) {
                return -1;
            }
            if (rows[i].name == name) {
                return i;
            }
        }
        return -1;
    }

    // Text for failure messages: two spaces per level, then "[x]" or "[ ]" for a checkbox row and
    // the count for others. A row named Intercessor at depth 1 with count 4 prints as "
    // Intercessor (4)".
    static QString dump(SelectionEditorState& state)
    {
        QStringList out;
        for (const OptionRow& r : state.optionModel()->rows()) {
            out << QString(r.depth * 2, ' ') + r.name + (r.checkbox ? " [" + QString(r.checked ? "x" : " ") + "]" : " (" + QString::number(r.count) + ")");
        }
        return out.join("\n");
    }

    // Members are destroyed in reverse order, so the controller goes before the library adapter it
    // points to, and the data folder goes last. The screens are locals of the tests and are gone
    // before any of these.
    TempDataDir data;
    bool realData = false;
    std::shared_ptr<GameSystemService> games;
    std::unique_ptr<GameSystemLibraryAdapter> library;
    std::unique_ptr<AppController> controller;
    Notifier notifier;
    // Paths in the order they were requested, with the plain words "back" and "home" standing for
    // those two callbacks.
    QStringList routes;
    // Argument of the latest navigation only. Clearing routes leaves it untouched, so a screen can
    // still be started from it afterwards.
    QVariant routeArgument;
};

} // namespace

// One continuous walk in which later steps rely on earlier ones: the totals kept along the way
// (five models, ten models, squad done, with Enhancement) are the baselines for the checks that
// follow, so steps cannot be reordered freely.
TEST_F(SelectionEditorOverRealData, ANewPlayerEditsASquadAndACaptain)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Walk");
    ASSERT_TRUE(made);
    auto editor = openRoster(made);
    const SelectionPtr detachment = add("Detachment");
    ASSERT_TRUE(detachment);
    const SelectionPtr squad = add("Intercessor Squad");
    const SelectionPtr captain = add("Captain");
    ASSERT_TRUE(squad && captain);
    const CostService costs;
    // Computed from the controller's current list and not read from a screen, which gives both
    // editors' total texts an independent figure to match.
    const auto total = [&] { return costs.calculateTotalPoints(*controller->currentArmyList()); };
    // The roster editor's total and violations, as its screen shows them when it is back.
    const auto rosterTotal = [&] {
        editor->refresh();
        return editor->totalText();
    };

    // A configuration selection shows its options only.
    auto selection = openUnit(*editor, detachment);
    // The card and the reference button belong to units, so both stay hidden for the detachment
    // while its option rows are still listed.
    EXPECT_FALSE(selection->cardVisible());
    EXPECT_FALSE(selection->referenceVisible());
    EXPECT_GE(rowOf(*selection, "Gladius Task Force"), 0) << dump(*selection).toStdString();
    // Assigning a new editor directly would build it before the old one is destroyed; resetting
    // first means there is never more than one selection editor alive in this test.
    selection.reset();

    selection = openUnit(*editor, squad);
    EXPECT_TRUE(selection->cardVisible());
    // The card's open state is kept in the expanded set across every rebuild.
    const QString cardKey = squad->entryId + "_" + squad->id + "_" + squad->id;
    // The starting state is a setting, so the checks are written relative to it. If cards start
    // open, one toggle closes the card: its key leaves the expanded set and the profiles are
    // empty. If they start closed, both results are reversed.
    const bool startOpen = controller->unitCardsStartExpanded();
    EXPECT_EQ(selection->cardExpanded(), startOpen);
    selection->toggleCard();
    EXPECT_EQ(selection->expandedKeys().contains(cardKey), !startOpen);
    EXPECT_EQ(selection->profiles().isEmpty(), startOpen) << "profiles are built only while the card is open";
    EXPECT_TRUE(selection->expandedKeys().contains("group_" + selection->optionModel()->rows()[0].groupId + "_" + squad->id));
    EXPECT_TRUE(selection->referenceVisible());
    EXPECT_EQ(selection->unitName(), "Intercessor Squad");
    EXPECT_EQ(selection->title(), "Walk");
    // A group closed by the player stays closed through rebuilds until opened again.
    const int models = rowOf(*selection, "Intercessors");
    const bool groupsOpen = controller->selectionGroupsStartExpanded();
    // Opens the group first when groups start closed, so the steps below begin from an open group
    // under either setting. The index in models stays good because toggling a row only adds or
    // removes rows after it.
    if (!groupsOpen) {
        selection->toggleRow(models);
    }
    ASSERT_TRUE(selection->optionModel()->rows()[models].expanded);
    selection->toggleRow(models);
    EXPECT_FALSE(selection->optionModel()->rows()[models].expanded);
    // Children of a closed group are absent from the list, not merely hidden, so the lookup finds
    // nothing.
    EXPECT_EQ(rowOf(*selection, "Intercessor", "Intercessors"), -1);
    selection->refresh();
    EXPECT_FALSE(selection->optionModel()->rows()[models].expanded);
    selection->toggleRow(models);
    EXPECT_TRUE(selection->optionModel()->rows()[models].expanded);

    // The app bar's book and the keyword chips open the reference browser.
    selection->openReference();
    // openUnit supplies no datasheet opener, and in that case the request becomes a navigation to
    // the reference route with the unit name or keyword as the initial query.
    EXPECT_EQ(routes.last(), "/reference");
    EXPECT_EQ(routeArgument.toMap().value("initialQuery").toString(), "Intercessor Squad");
    selection->openKeyword("Infantry");
    EXPECT_EQ(routes.last(), "/reference");
    EXPECT_EQ(routeArgument.toMap().value("initialQuery").toString(), "Infantry");
    const qint64 fiveModels = total();
    ASSERT_EQ(rowOf(*selection, "Intercessors"), 0) << dump(*selection).toStdString();
    // A group's count is the sum of its models: here four Intercessors and the Sergeant.
    EXPECT_EQ(selection->optionModel()->rows()[0].count, 5);

    // Raised to ten models: five more Intercessors, each recalculated.
    for (int i = 0; i < 5; ++i) {
        // The row is looked up again on each pass, because an index from before a change need not
        // point at the same row after it.
        selection->plus(rowOf(*selection, "Intercessor", "Intercessors"));
    }
    EXPECT_EQ(selection->optionModel()->rows()[rowOf(*selection, "Intercessors")].count, 10) << dump(*selection).toStdString();
    const qint64 tenModels = total();
    // Only the direction is checked, as the actual points come from the game data; the exact
    // figure is then compared between the two screens.
    EXPECT_GT(tenModels, fiveModels);
    EXPECT_EQ(selection->totalText(), QString::number(tenModels) + " pts");
    EXPECT_EQ(selection->cardExpanded(), !startOpen);
    EXPECT_EQ(rosterTotal(), QString::number(tenModels) + " pts");
    // Filtered by name because the roster still breaks another rule at this stage: it has no
    // Warlord until the Captain is edited.
    EXPECT_TRUE(controller->getViolationMessages().filter("Intercessor").isEmpty())
        << controller->getViolationMessages().join("\n").toStdString();

    // An eleventh model breaks the squad's limit; taking it back clears it.
    selection->plus(rowOf(*selection, "Intercessor", "Intercessors"));
    // The group now holds eleven models, one over the limit. After the minus below, the message
    // must be gone and the total back to exactly the ten-model figure.
    EXPECT_FALSE(controller->getViolationMessages().filter("Intercessor").isEmpty());
    EXPECT_TRUE(editor->hasViolations());
    selection->minus(rowOf(*selection, "Intercessor", "Intercessors"));
    EXPECT_TRUE(controller->getViolationMessages().filter("Intercessor").isEmpty());
    EXPECT_EQ(total(), tenModels);

    // One Intercessor swapped for one with a grenade launcher.
    selection->minus(rowOf(*selection, "Intercessor", "Intercessors"));
    // Removing before adding keeps the squad within its limit throughout: ten, nine, ten. The
    // result is eight Intercessors, one with the launcher and the Sergeant.
    selection->plus(rowOf(*selection, "Intercessor w/ Grenade Launcher", "Intercessors"));
    // Captures the selection variable by reference, so it reads whichever editor is open at the
    // time and is used again after the roster is reloaded. It returns -1 for a missing row, which
    // keeps that apart from a count of zero.
    const auto countOf = [&](const QString& name) {
        const int row = rowOf(*selection, name, "Intercessors");
        return row < 0 ? -1 : selection->optionModel()->rows()[row].count;
    };
    EXPECT_EQ(countOf("Intercessor"), 8);
    EXPECT_EQ(countOf("Intercessor w/ Grenade Launcher"), 1);
    EXPECT_EQ(selection->optionModel()->rows()[rowOf(*selection, "Intercessors")].count, 10);

    // The Sergeant's rifle swapped for a plasma pistol: one choice in the group.
    selection->toggleRow(rowOf(*selection, "Intercessor Sergeant"));
    // Needs the Sergeant's tile open, since the weapon rows are listed only then. A missing row
    // counts as unchecked.
    const auto sergeantChoice = [&](const QString& name) {
        const int row = rowOf(*selection, name, "Weapon 1");
        return row < 0 ? false : selection->optionModel()->rows()[row].checked;
    };
    ASSERT_TRUE(sergeantChoice("Bolt Rifle")) << dump(*selection).toStdString();
    // Only the new weapon is checked; the old one must be cleared by the editor itself, which
    // leaves the group's count at one.
    selection->setChecked(rowOf(*selection, "Plasma pistol", "Weapon 1"), true);
    EXPECT_TRUE(sergeantChoice("Plasma pistol")) << dump(*selection).toStdString();
    EXPECT_FALSE(sergeantChoice("Bolt Rifle"));
    EXPECT_EQ(selection->optionModel()->rows()[rowOf(*selection, "Weapon 1")].count, 1);
    EXPECT_TRUE(controller->getViolationMessages().filter("Sergeant").isEmpty())
        << controller->getViolationMessages().join("\n").toStdString();
    // Taken before the Captain is touched, so the later difference covers everything changed on
    // him.
    const qint64 squadDone = total();
    selection->back();
    EXPECT_EQ(routes.last(), "back");
    selection.reset();

    // The Captain becomes Warlord and takes an Enhancement.
    selection = openUnit(*editor, captain);
    EXPECT_FALSE(controller->getViolationMessages().filter("Warlord").isEmpty());
    EXPECT_TRUE(selection->hasViolations());
    // The spy counts over the whole life of this editor, so the count of one expected again
    // further down proves that the second request opened no dialog.
    QSignalSpy dialog(selection.get(), &SelectionEditorState::violationsDialogRequested);
    selection->showViolations();
    ASSERT_EQ(dialog.count(), 1);
    EXPECT_FALSE(dialog[0][0].toStringList().filter("Warlord").isEmpty());
    selection->setChecked(rowOf(*selection, "Warlord"), true);
    EXPECT_TRUE(controller->getViolationMessages().filter("Warlord").isEmpty())
        << controller->getViolationMessages().join("\n").toStdString();
    const int enhancement = rowOf(*selection, "Artificer Armour", "Enhancements");
    ASSERT_GE(enhancement, 0) << dump(*selection).toStdString();
    // Read before the box is ticked, to compare the advertised price with the real rise in points.
    // If the row says "10 pts", the total must have grown by 10, which also means that becoming
    // Warlord cost nothing.
    const QString enhancementCost = selection->optionModel()->rows()[enhancement].costText;
    selection->setChecked(enhancement, true);
    EXPECT_TRUE(selection->optionModel()->rows()[rowOf(*selection, "Artificer Armour", "Enhancements")].checked);
    const qint64 withEnhancement = total();
    EXPECT_EQ(QString::number(withEnhancement - squadDone) + " pts", enhancementCost);
    EXPECT_EQ(rosterTotal(), QString::number(withEnhancement) + " pts");
    // No name filter any more: with the squad legal and a Warlord chosen, the roster as a whole
    // must be free of violations.
    EXPECT_TRUE(controller->getViolationMessages().isEmpty()) << controller->getViolationMessages().join("\n").toStdString();
    EXPECT_FALSE(editor->hasViolations());
    EXPECT_FALSE(selection->hasViolations());
    selection->showViolations();
    EXPECT_EQ(dialog.count(), 1) << "no dialog without violations";
    selection.reset();

    // Left and reopened: everything is as it was left.
    const QString id = made->id;
    editor->back();
    editor.reset();
    // A full round trip through storage: the edited list is saved, then loaded by its id, and a
    // new roster editor is started on the result.
    run(controller->repository().saveArmyList(controller->currentArmyList()));
    const ArmyListPtr stored = run(controller->loadFullArmyList(id));
    ASSERT_TRUE(stored);
    editor = openRoster(stored);
    EXPECT_EQ(rosterTotal(), QString::number(withEnhancement) + " pts");
    EXPECT_TRUE(controller->getViolationMessages().isEmpty());
    const ForcePtr force = controller->currentArmyList()->forces().first();
    SelectionPtr storedSquad;
    SelectionPtr storedCaptain;
    // The units are found by name in the stored roster, because the earlier squad and captain
    // pointers belong to the list that was edited before the reload.
    for (const SelectionPtr& unit : force->selections) {
        if (unit->name == "Captain") {
            storedCaptain = unit;
        } else if (unit->name == "Intercessor Squad") {
            storedSquad = unit;
        }
    }
    ASSERT_TRUE(storedSquad && storedCaptain);
    selection = openUnit(*editor, storedSquad);
    EXPECT_EQ(selection->optionModel()->rows()[rowOf(*selection, "Intercessors")].count, 10);
    EXPECT_EQ(countOf("Intercessor w/ Grenade Launcher"), 1);
    selection->toggleRow(rowOf(*selection, "Intercessor Sergeant"));
    EXPECT_TRUE(sergeantChoice("Plasma pistol")) << dump(*selection).toStdString();
    selection.reset();
    selection = openUnit(*editor, storedCaptain);
    EXPECT_TRUE(selection->optionModel()->rows()[rowOf(*selection, "Warlord")].checked);
    EXPECT_TRUE(selection->optionModel()->rows()[rowOf(*selection, "Artificer Armour", "Enhancements")].checked);
}

// Problems are gathered in a list and asserted once at the end, so a single run names every unit
// that fails instead of stopping at the first.
TEST_F(SelectionEditorOverRealData, EverySpaceMarinesUnitOpensAndEveryRowMapsBackToAnEntry)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Sweep");
    ASSERT_TRUE(made);
    auto editor = openRoster(made);
    const QList<SelectionEntry> entries = controller->selectionEntriesFromLinks();
    int units = 0;
    int rowsChecked = 0;
    QStringList failures;
    for (const SelectionEntry& entry : entries) {
        if (entry.type != "unit" && entry.type != "model") {
            continue;
        }
        const SelectionPtr unit = add(entry);
        if (!unit) {
            failures << entry.name + ": not added";
            continue;
        }
        auto selection = openUnit(*editor, unit);
        EXPECT_EQ(selection->unitName(), unit->name);
        // Every tile opened, three levels deep.
        for (int round = 0; round < 3; ++round) {
            // Works on a copy of the rows, from the bottom up, because opening a tile inserts rows
            // below it. With closed tiles at rows 0 and 3, opening 3 first leaves 0 in place,
            // while opening 0 first would push the other one down. Each round opens what the round
            // before revealed.
            const QList<OptionRow> rows = selection->optionModel()->rows();
            for (int i = int(rows.size()) - 1; i >= 0; --i) {
                if (rows[i].expandable && !rows[i].expanded) {
                    selection->toggleRow(i);
                }
            }
        }
        for (const OptionRow& row : selection->optionModel()->rows()) {
            ++rowsChecked;
            // A group row stands for a group and not for an entry, so it needs only an id and a
            // name and skips the entry checks.
            if (row.kind == OptionRow::Kind::Group) {
                if (row.groupId.isEmpty() || row.name.isEmpty()) {
                    failures << entry.name + ": a group row without a group";
                }
                continue;
            }
            // An option row must carry its entry, and where an option is already selected the two
            // must agree. They are compared by the last section of their ids, not by the whole id.
            if (row.entry.id.isEmpty() || row.entry.name.isEmpty()) {
                failures << entry.name + ": " + row.name + " has no entry";
            } else if (row.option && optiontree::lastSection(row.option->entryId) != optiontree::lastSection(row.entry.id)) {
                failures << entry.name + ": " + row.name + " stands for " + row.option->entryId;
            }
            if (!row.parent) {
                failures << entry.name + ": " + row.name + " has no parent";
            }
        }
        selection.reset();
        // Removed only after its editor is gone, and before the next unit is added, so units do
        // not pile up and each is opened in a roster without the earlier ones.
        controller->currentArmyList()->forces().first()->removeSelection(unit);
        ++units;
    }
    std::cout << "[ sweep    ] " << units << " units opened, " << rowsChecked << " option rows checked\n";
    // Guards against a sweep that passes because it found next to nothing to open.
    EXPECT_GT(units, 100);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
}

TEST_F(SelectionEditorOverRealData, AScreenOpenedWithoutItsDataReloadsOrGoesHome)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Cold");
    ASSERT_TRUE(made);
    // Saved first, because the last case below expects the screen to load the roster again from
    // storage.
    run(controller->repository().saveArmyList(made));
    const auto openCold = [&](const QVariant& argument) {
        // Clearing both the current list and the selected unit makes the screen start with nothing
        // but its route argument. The route log is cleared as well, so each case sees only its own
        // navigation.
        controller->setCurrentArmyList(nullptr);
        controller->setSelectedSelection(nullptr);
        routes.clear();
        SelectionEditorServices s;
        s.goToAppHome = [this] { routes << "home"; };
        s.routeArgument = [argument] { return argument; };
        auto state = std::make_unique<SelectionEditorState>(*controller, std::move(s));
        state->start();
        return state;
    };
    auto noArgument = openCold(QVariant());
    EXPECT_EQ(routes, QStringList{"home"});
    // Going home happens at once, and the screen stays in its loading state without ever showing
    // content.
    EXPECT_TRUE(noArgument->loading());
    auto noRoster = openCold(QVariantMap{{"other", 1}});
    EXPECT_EQ(routes, QStringList{"home"});
    auto emptyId = openCold(QVariant::fromValue(ArmyList::create(kGameSystem, QString(), "x")));
    EXPECT_EQ(routes, QStringList{"home"});

    // A roster in the argument is loaded; no unit was selected, so the card is empty.
    auto reloaded = openCold(QVariantMap{{"armyList", QVariant::fromValue(made)}});
    // Waits for either outcome, so a screen that wrongly goes home ends the wait immediately and
    // fails on the next check instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return !reloaded->loading() || !routes.isEmpty(); }, 60s));
    EXPECT_TRUE(routes.isEmpty()) << routes.join(",").toStdString();
    EXPECT_FALSE(reloaded->loading());
    ASSERT_TRUE(controller->currentArmyList());
    EXPECT_EQ(controller->currentArmyList()->id, made->id);
    EXPECT_EQ(reloaded->title(), "Cold");
    EXPECT_EQ(reloaded->unitName(), "");
    EXPECT_FALSE(reloaded->referenceVisible());
    EXPECT_EQ(reloaded->optionModel()->rowCount(), 0);
}

// The book button opens the unit's datasheet, and says so when there is none.
TEST_F(SelectionEditorOverRealData, TheBookButtonOpensTheUnitsDatasheet)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Book");
    ASSERT_TRUE(made);
    auto editor = openRoster(made);
    const SelectionPtr captain = add("Captain");
    ASSERT_TRUE(captain);
    // Called directly and not through openUnit, because the state here needs its own services with
    // a datasheet opener. The navigation still records the argument that the state reads at its
    // start.
    editor->editUnit(captain->id);
    QStringList asked;
    bool found = true;
    SelectionEditorServices s;
    s.navigate = [this](const QString& route, const QVariant&) { routes << route; };
    s.routeArgument = [this] { return routeArgument; };
    s.notifier = &notifier;
    // The parameters are taken by value so that the coroutine owns its copies. The captured log
    // and answer are locals declared before the state and outlive it, and the answer is read at
    // each call, so the test can switch it midway.
    s.openDatasheet = [&asked, &found](QString unit, QString catalogue, QString query) -> QCoro::Task<bool> {
        asked << unit + "|" + catalogue + (query.isEmpty() ? QString() : "|" + query);
        const bool answer = found;
        co_return answer;
    };
    SelectionEditorState state(*controller, std::move(s));
    state.start();
    // Drops the navigation left by editUnit, so an empty log later proves that the state itself
    // did not navigate.
    routes.clear();
    state.openReference();
    EXPECT_EQ(asked, QStringList{"Captain|Imperium - Space Marines"});
    EXPECT_TRUE(routes.isEmpty()) << "the datasheet opener navigates itself";
    EXPECT_FALSE(notifier.isShowing());
    found = false;
    state.openReference();
    EXPECT_EQ(notifier.currentMessage(), "No reference found for Captain");

    // A keyword chip opens the unit's own datasheet with the keyword searched,
    // and says nothing when there is none.
    notifier.dismissAll();
    // The opener still answers false here, so the missing message below shows that a keyword stays
    // quiet in the very case where the book button reported one. The earlier message had to be
    // dismissed for that check to mean anything.
    asked.clear();
    state.openKeyword(QStringLiteral("Infantry"));
    EXPECT_EQ(asked, QStringList{"Captain|Imperium - Space Marines|Infantry"});
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_FALSE(notifier.isShowing());
}

namespace {

// A sync engine that only says when a sync completed.
class FlagOnlySync : public IEditorSync {
public:
    void markListBeingEdited(const QString&) override {}
    void unmarkListBeingEdited(const QString&) override {}
    QCoro::Task<SingleListSyncResult> syncSingleListOnly(QString) override { co_return SingleListSyncResult::NoChange; }
    void debouncedSyncSingleList(const QString&) override {}
    bool syncCompleted() const override { return m_completed; }
    void setSyncCompleted(bool completed) override
    {
        // Stored before the signal goes out, so a receiver may reset the flag from inside its
        // handler. Setting true stores true and emits; the editor then sets false, and when the
        // outer call returns the flag reads false. Storing after the signal would overwrite that
        // reset.
        m_completed = completed;
        emit syncCompletedChanged(completed);
    }

private:
    bool m_completed = false;
};

} // namespace

// A sync that completes while a unit is open flashes the icon for a while and
// hands the flag back; without an engine at the start there is no icon.
TEST_F(SelectionEditorOverRealData, ACompletedSyncFlashesTheIcon)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Flash");
    ASSERT_TRUE(made);
    auto editor = openRoster(made);
    const SelectionPtr captain = add("Captain");
    ASSERT_TRUE(captain);
    editor->editUnit(captain->id);
    // Declared before the screens, so it is destroyed after them and their pointer to it stays
    // valid.
    FlagOnlySync engine;
    const auto open = [&](IEditorSync* sync) {
        SelectionEditorServices s;
        s.routeArgument = [this] { return routeArgument; };
        s.syncEngine = [sync] { return sync; };
        auto state = std::make_unique<SelectionEditorState>(*controller, std::move(s));
        // Shortened before the start so that the wait for the flash to end takes milliseconds.
        state->setSyncFlashMs(10);
        state->start();
        return state;
    };
    auto without = open(nullptr);
    EXPECT_FALSE(without->syncIconVisible());
    auto state = open(&engine);
    EXPECT_TRUE(state->syncIconVisible());
    EXPECT_FALSE(state->justSynced());
    engine.setSyncCompleted(true);
    // Read without waiting: the completion signal is handled within the call that set the flag, so
    // the flash is on and the flag is already cleared.
    EXPECT_TRUE(state->justSynced());
    EXPECT_FALSE(engine.syncCompleted()) << "the flag is handed back at once";
    EXPECT_TRUE(waitUntil([&] { return !state->justSynced(); }));
    state->close();
    // The engine signals again while the closed state object still exists, which shows that close
    // itself ends the reaction and not the destructor.
    engine.setSyncCompleted(true);
    EXPECT_FALSE(state->justSynced()) << "a closed screen no longer flashes";
}
