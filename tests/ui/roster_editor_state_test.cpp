// The roster editor's state over the real controller, the real wh40k-10e data
// and a temporary data folder: opening, reloading after a sync, the unit
// actions, leaders, and a new player's first roster walked through.

#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/roster_store.h"
#include "engine/internal/selection_building.h"
#include "engine/irosterrepository.h"
#include "gamedata/game_system_service.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "ui/building/edit_roster_state.h"
#include "ui/building/entry_picker_state.h"
#include "ui/building/roster_notes_counters_state.h"
#include "play/play_store.h"
#include "ui/play/view_roster_state.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/widgets/notifier.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>

#include <atomic>

#include <QPromise>
#include <qcorofuture.h>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

const QString kGameSystem = QStringLiteral("wh40k-10e_main");
const QString kSpaceMarines = QStringLiteral("Imperium - Space Marines");
// The messages carry the path of the force and the unit in front of this text, so it is searched
// for as a part of the message and not compared as a whole.
const QString kWarlordTail = QStringLiteral("Warlord > Warlord: requires min of 1, but has 0");

// The real game data as a downloaded game system of the data folder.
// The sync engine as the editor sees it; each single-list sync waits for the
// test's answer.
class ScriptedSync : public IEditorSync {
public:
    // One entry per call, written as a verb and the roster id, in the order the editor made them.
    // The tests use the order too: "mark" must be the first and "unmark" the last.
    QStringList calls;
    bool completed = false;
    // Counts the syncs that were started and not yet answered. There is room for one promise only,
    // so a test has to answer a sync before the editor starts the next one.
    int pending = 0;

    void markListBeingEdited(const QString& id) override { calls << "mark " + id; }
    void unmarkListBeingEdited(const QString& id) override { calls << "unmark " + id; }
    void debouncedSyncSingleList(const QString& id) override { calls << "debounced " + id; }
    // The id is taken by value because the coroutine is suspended until the test answers, when a
    // reference to the caller's string might no longer be valid.
    QCoro::Task<SingleListSyncResult> syncSingleListOnly(QString id) override
    {
        calls << "sync " + id;
        ++pending;
        m_promise = std::make_unique<QPromise<SingleListSyncResult>>();
        m_promise->start();
        // The future is taken from the promise before waiting, since answer() discards the promise
        // when it is done.
        QFuture<SingleListSyncResult> future = m_promise->future();
        const SingleListSyncResult result = co_await std::move(future);
        co_return result;
    }
    bool syncCompleted() const override { return completed; }
    // Emits on every call, even if the value stays the same, so an editor that sets the flag back
    // causes a second signal, this time with false.
    void setSyncCompleted(bool on) override
    {
        completed = on;
        emit syncCompletedChanged(completed);
    }
    void replaceFile(const QString& id) { emit listFileReplaced(id); }
    void removeFile(const QString& id) { emit listFileRemoved(id); }
    // May be called only while a sync is pending, since the promise is dereferenced without a
    // check. The result has to be added before finish(), which is what completes the waiting
    // future.
    void answer(SingleListSyncResult result)
    {
        --pending;
        m_promise->addResult(result);
        m_promise->finish();
        m_promise.reset();
    }

private:
    std::unique_ptr<QPromise<SingleListSyncResult>> m_promise;
};

class EditorOverRealData : public ::testing::Test {
protected:
    // The service locator is cleared before anything is built, so nothing from an earlier test is
    // picked up. Whether the real data could be installed is only remembered here; each test that
    // needs it checks this first.
    void SetUp() override
    {
        ServiceLocator::resetForTests(true);
        realData = installRealGameSystem(data.path());
        games = std::make_shared<GameSystemService>(nullptr);
        library = std::make_unique<GameSystemLibraryAdapter>(games);
        AppControllerServices services;
        // The controller gets a plain pointer while the fixture keeps the ownership. The library
        // therefore has to live longer than the controller.
        services.gameSystemLibrary = library.get();
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        controller = std::make_unique<AppController>(services);
    }
    void TearDown() override { ServiceLocator::resetForTests(true); }

    // Builds the editor's outside world from recorders. Leaving by "back", "home" or "leave" goes
    // into the same list as real routes, so a test can check the order of all of them. Without a
    // sync engine the lambda returns null, and the editor then runs without syncing.
    EditRosterServices servicesFor(IEditorSync* sync = nullptr)
    {
        EditRosterServices s;
        s.navigate = [this](const QString& route, const QVariant& args) {
            routes << route;
            // Only the argument of the latest navigation is kept. The play view test hands it on
            // to the view, just as the router would.
            routeArgument = args;
        };
        s.back = [this] { routes << "back"; };
        s.goToAppHome = [this] { routes << "home"; };
        s.leave = [this] { routes << "leave"; };
        s.syncEngine = [sync] { return sync; };
        s.notifier = &notifier;
        return s;
    }

    // The three loads build on each other: the list of systems, the system, then the catalogue.
    // Null comes back if the system did not load, if it has no force entry named "Army Roster" or
    // if creating the roster failed, so callers assert on the result.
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

    // Opens the editor as the route would and waits for its opening chain.
    std::unique_ptr<EditRosterState> open(const ArmyListPtr& roster, IEditorSync* sync = nullptr)
    {
        // startWith returns before loading is finished, hence the wait. It is an EXPECT because
        // ASSERT cannot be used in a function that returns a value; after a timeout the test goes
        // on with an editor that is still loading.
        auto state = std::make_unique<EditRosterState>(*controller, servicesFor(sync));
        state->startWith(QVariant::fromValue(roster));
        EXPECT_TRUE(waitUntil([&] { return !state->loading(); }, 60s));
        return state;
    }

    // Adds the first entry of that name, bypassing the picker, and hands the session a callback
    // that reports the changed roster to the controller. An unknown name gives null.
    SelectionPtr add(const QString& entryName)
    {
        const ArmyListPtr roster = controller->currentArmyList();
        const ForcePtr force = roster->forces().first();
        for (const SelectionEntry& entry : controller->selectionEntriesFromLinks()) {
            if (entry.name == entryName) {
                const qsizetype before = force->selections.size();
                auto adding = controller->session().addSelectionFromEntry(
                    force, entry, [this, roster] { controller->updateArmyList(roster); });
                run(std::move(adding));
                // Adding can end without a new unit, so the size is compared with the one before.
                // Otherwise last() would return an older unit, or fail on an empty force.
                return force->selections.size() > before ? force->selections.last() : nullptr;
            }
        }
        return nullptr;
    }

    // "<category>: <unit title> [<cost>] | <line> | ..." for every row of the first force.
    QStringList rows(EditRosterState& state)
    {
        // Tests change the roster through the controller as well, so the models are brought up to
        // date before they are read.
        state.refresh();
        QStringList out;
        const ArmyListPtr roster = controller->currentArmyList();
        CategoryBlocksModel* blocks = state.blocksOf(roster->forces().first()->id);
        if (!blocks) {
            return out;
        }
        for (int b = 0; b < blocks->rowCount(); ++b) {
            const QModelIndex bi = blocks->index(b);
            // The role delivers the inner model as a plain QObject pointer, so it has to be cast
            // back before its rows can be read.
            auto* units = qobject_cast<UnitRowsModel*>(
                blocks->data(bi, CategoryBlocksModel::UnitsRole).value<QObject*>());
            for (int u = 0; u < units->rowCount(); ++u) {
                const QModelIndex ui = units->index(u);
                QStringList parts{blocks->data(bi, CategoryBlocksModel::NameRole).toString() + ": "
                                  + units->data(ui, UnitRowsModel::TitleRole).toString()};
                parts << units->data(ui, UnitRowsModel::LinesRole).toStringList().filter("Attached");
                out << parts.join(" | ");
            }
        }
        return out;
    }

    // Members are destroyed from the bottom up, so the order here matters: the controller goes
    // before the library it points to, and the temporary folder goes last, after everything that
    // may still use its files.
    TempDataDir data;
    bool realData = false;
    std::shared_ptr<GameSystemService> games;
    std::unique_ptr<GameSystemLibraryAdapter> library;
    std::unique_ptr<AppController> controller;
    Notifier notifier;
    QStringList routes;
    QVariant routeArgument;
};

// Reads the models as they are, without a refresh, and gives an empty list for an unknown force.
QStringList categoryNames(EditRosterState& state, const QString& forceId)
{
    QStringList names;
    CategoryBlocksModel* blocks = state.blocksOf(forceId);
    for (int i = 0; blocks && i < blocks->rowCount(); ++i) {
        names << blocks->data(blocks->index(i), CategoryBlocksModel::NameRole).toString();
    }
    return names;
}

} // namespace

TEST_F(EditorOverRealData, ANewPlayersFirstRosterBuiltLeftAndReopened)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Ultramarines");
    ASSERT_TRUE(made);
    auto editor = open(made);
    ASSERT_TRUE(editor->gameDataReady());
    EXPECT_TRUE(editor->singleForce());
    EXPECT_EQ(editor->title(), "Ultramarines");
    const QString forceId = controller->currentArmyList()->forces().first()->id;
    const QStringList categories = categoryNames(*editor, forceId);
    for (const char* shown : {"Configuration", "Character", "Battleline", "Infantry", "Vehicle",
                              "Allied Units"}) {
        EXPECT_TRUE(categories.contains(shown)) << shown << " in " << categories.join(", ").toStdString();
    }
    // The category exists in the game data, but the force is an "Army Roster" and not a crusade
    // force, so its row stays hidden.
    EXPECT_FALSE(categories.contains("Order of Battle"));

    // Units come from the entry picker of their category, as the "+" of a block opens it.
    EntryPickerState picker(*controller, {&notifier, {}, {}, {}});
    picker.setMarkDurationMs(0);
    // Goes the way a player would: it finds the category id by the name shown, opens the picker
    // for that category and adds the row with the wanted name. Each step that finds nothing
    // returns null, so the single assertion after the three picks covers them all.
    const auto pick = [&](const char* categoryName, const QString& name) -> SelectionPtr {
        const ForcePtr force = controller->currentArmyList()->forces().first();
        QString categoryId;
        CategoryBlocksModel* blocks = editor->blocksOf(force->id);
        for (int i = 0; blocks && i < blocks->rowCount(); ++i) {
            if (blocks->data(blocks->index(i), CategoryBlocksModel::NameRole).toString() == categoryName) {
                categoryId = blocks->data(blocks->index(i), CategoryBlocksModel::CategoryIdRole).toString();
            }
        }
        if (categoryId.isEmpty() || !picker.openFor(force->id, categoryId)) {
            return nullptr;
        }
        QAbstractItemModel* entries = picker.entries();
        for (int row = 0; row < entries->rowCount(); ++row) {
            if (entries->index(row, 0).data(EntryPickerModel::NameRole).toString() == name) {
                // Taken just before the entry is added, so a picker that adds nothing yields null
                // and not the unit picked before.
                const qsizetype before = force->selections.size();
                run(picker.addEntry(row, false));
                return force->selections.size() > before ? force->selections.last() : nullptr;
            }
        }
        return nullptr;
    };
    const SelectionPtr captain = pick("Character", "Captain");
    const SelectionPtr squad = pick("Battleline", "Intercessor Squad");
    const SelectionPtr lieutenant = pick("Character", "Lieutenant");
    ASSERT_TRUE(captain && squad && lieutenant);
    EXPECT_TRUE(rows(*editor).contains("Character: Captain"));
    EXPECT_TRUE(rows(*editor).contains("Battleline: Intercessor Squad"));

    // The leader sheet offers the squad (no characters), and attaching shows on both cards.
    QVariantList cards = editor->attachCandidates(lieutenant->id);
    // The force holds the captain, the squad and the lieutenant himself. Both characters are ruled
    // out as targets, which leaves one card.
    QStringList offered;
    for (const QVariant& c : cards) {
        offered << c.toMap().value("name").toString();
    }
    EXPECT_EQ(offered, QStringList{"Intercessor Squad"});
    editor->attachTo(lieutenant->id, squad->id);
    EXPECT_EQ(lieutenant->attached.value_or(QString()), squad->id);
    // The cards are asked for again because the earlier list is a snapshot from before the
    // attachment. The squad's card now names its leader.
    EXPECT_EQ(editor->attachCandidates(lieutenant->id).first().toMap().value("leaders").toString(),
              "Leader: Lieutenant");
    EXPECT_TRUE(rows(*editor).contains("Character: Lieutenant | \u2022 Attached to: Intercessor Squad"))
        << rows(*editor).join("\n").toStdString();

    // Points add up; the only violations are those of the missing Warlord.
    const CostService costs;
    // The expected total is calculated from the units and not written as a number, so new points
    // in the game data do not break the test. The check for more than zero keeps a comparison of 0
    // with 0 from passing.
    const qint64 points = costs.calculateSelectionPoints(*captain) + costs.calculateSelectionPoints(*squad)
                          + costs.calculateSelectionPoints(*lieutenant);
    EXPECT_GT(points, 0);
    editor->refresh();
    EXPECT_EQ(editor->totalText(), QString::number(points) + " pts");
    const QStringList messages = controller->getViolationMessages();
    // Filtering for "Warlord" must leave the list unchanged, which means that no other rule is
    // broken. Two of the messages end in the tail that the dialog leaves out.
    EXPECT_EQ(messages.filter("Warlord"), messages);
    EXPECT_EQ(messages.filter(kWarlordTail).size(), 2) << messages.join("\n").toStdString();
    EXPECT_TRUE(editor->hasViolations());
    // The dialog itself belongs to the view; the state only sends the lines. With the two tail
    // messages dropped, just the force's own Warlord line is left.
    QSignalSpy dialog(editor.get(), &EditRosterState::violationsDialogRequested);
    editor->showViolations();
    ASSERT_EQ(dialog.count(), 1);
    EXPECT_EQ(dialog[0][0].toStringList(), QStringList{"\u2022 Force must have exactly one Warlord, but has none"});

    // The Captain becomes Warlord, as the selection editor would make it.
    const SelectionEntry captainEntry = controller->getSharedEntryForSelection(*captain);
    // The Warlord option is not an entry of its own but a link inside the captain's entry. The
    // flag records that the link was found, since a loop that never matches would otherwise pass
    // unnoticed.
    bool warlord = false;
    for (const EntryLink& link : orEmpty(captainEntry.entryLinks)) {
        if (link.name == "Warlord") {
            const ResolvedEntry resolved = controller->getSelectionEntryFromEntryLink(link);
            // Resolving a link can give more than one kind of entry, so the kind is checked before
            // std::get, which throws on the wrong one.
            ASSERT_TRUE(std::holds_alternative<SelectionEntry>(resolved));
            SelectionBuilder::AddOptions options;
            options.entryLinkId = link.id;
            options.warlordAllowed = true;
            options.topLevelSection = captain.get();
            controller->selectionBuilder().addSelectionToSelection(*captain, std::get<SelectionEntry>(resolved),
                                                                   options);
            warlord = true;
        }
    }
    ASSERT_TRUE(warlord);
    // The builder changed the captain's selections directly, so the controller is given the roster
    // again before its violations are read.
    controller->updateArmyList(controller->currentArmyList());
    EXPECT_TRUE(controller->getViolationMessages().isEmpty()) << controller->getViolationMessages().join("\n").toStdString();
    EXPECT_FALSE(editor->hasViolations());

    // A roster counter and note, as the "Configuration" tiles add them.
    RosterNotesCountersState notesCounters(*controller, {&notifier, {}});
    // The value is entered as text and read back as the number 3 after the roster was reopened.
    EXPECT_TRUE(notesCounters.saveCounter(QString(), "Command Points", "3"));
    EXPECT_TRUE(notesCounters.saveNote(QString(), "Plan", "Hold the centre"));

    // Back saves and leaves; reopened, everything is as left.
    const QString id = made->id;
    editor->back();
    // back() starts a save and leaves when that is done, so the route does not appear at once and
    // has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return !routes.isEmpty() && routes.last() == "back"; })) << "the save waits, then the editor goes";
    // The first editor is gone before the roster is read again, so what is shown below can come
    // only from the file and a new editor.
    editor.reset();
    run(controller->repository().saveArmyList(controller->currentArmyList()));
    const ArmyListPtr stored = run(controller->loadFullArmyList(id));
    ASSERT_TRUE(stored);
    auto reopened = open(stored);
    const QStringList shown = rows(*reopened);
    EXPECT_TRUE(shown.contains("Character: Captain"));
    EXPECT_TRUE(shown.contains("Battleline: Intercessor Squad"));
    EXPECT_TRUE(shown.contains("Character: Lieutenant | \u2022 Attached to: Intercessor Squad"))
        << shown.join("\n").toStdString();
    EXPECT_EQ(reopened->totalText(), QString::number(points) + " pts");
    EXPECT_TRUE(controller->getViolationMessages().isEmpty());
    // Both are optional and dereferenced in the next lines, so a roster that lost them has to stop
    // the test here.
    ASSERT_TRUE(stored->counters && stored->notes);
    EXPECT_EQ(stored->counters->value("Command Points"), 3);
    EXPECT_EQ(stored->notes->value("Plan"), "Hold the centre");
}

TEST_F(EditorOverRealData, UnitActionsAndSavedDefaults)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Actions");
    ASSERT_TRUE(made);
    // Declared before the editor and therefore destroyed after it, because closing the editor
    // still calls the sync to unmark the roster.
    ScriptedSync sync;
    auto editor = open(made, &sync);
    // Opening a roster starts a sync by itself. It is answered here so that the later check for
    // one pending sync counts only the one caused by returning from the selection editor.
    ASSERT_EQ(sync.pending, 1);
    sync.answer(SingleListSyncResult::LocalUploaded);
    const SelectionPtr squad = add("Intercessor Squad");
    const SelectionPtr lieutenant = add("Lieutenant");
    ASSERT_TRUE(squad && lieutenant);
    const ForcePtr force = controller->currentArmyList()->forces().first();

    // Rename: white space only changes nothing; long names are cut to 50.
    EXPECT_FALSE(editor->renameUnit(squad->id, "   "));
    EXPECT_EQ(squad->name, "Intercessor Squad");
    // The name is trimmed first and cut afterwards: 64 characters become 60 without the spaces,
    // then 50. Cutting first would leave two leading spaces inside the limit and only 48 letters.
    EXPECT_TRUE(editor->renameUnit(squad->id, "  " + QString(60, 'a') + "  "));
    EXPECT_EQ(squad->name, QString(50, 'a'));
    // A rename does not sync at once but asks for a debounced sync of this roster.
    EXPECT_TRUE(sync.calls.contains("debounced " + made->id));

    // Duplicating an attached leader gives a second leader of the same unit.
    editor->attachTo(lieutenant->id, squad->id);
    const qsizetype before = force->selections.size();
    editor->menuAction(lieutenant->id, "duplicate");
    // The copy is appended to the force, which is why last() finds it. It needs an id of its own,
    // since attachments and menu actions find units by id, but it takes over the attachment.
    ASSERT_EQ(force->selections.size(), before + 1);
    const SelectionPtr copy = force->selections.last();
    EXPECT_NE(copy->id, lieutenant->id);
    EXPECT_EQ(copy->attached.value_or(QString()), squad->id);
    QStringList menu;
    for (const QVariant& e : editor->menuEntries(copy->id)) {
        menu << e.toMap().value("key").toString();
    }
    EXPECT_TRUE(menu.contains("detach"));
    // This is no crusade force, so the menu has no deployment entry, whether or not the unit is
    // attached.
    EXPECT_FALSE(menu.contains("deploy"));

    // Notes are saved with the roster; remove from the menu asks nothing.
    QSignalSpy notesAsked(editor.get(), &EditRosterState::unitNotesRequested);
    // The menu only asks the view for the notes dialog. The text is stored by the separate call
    // below, which trims both ends and keeps the line break inside.
    editor->menuAction(copy->id, "notes");
    EXPECT_EQ(notesAsked.count(), 1);
    editor->saveUnitNotes(copy->id, "  Deep strike turn 2\nwith the squad  ");
    EXPECT_EQ(copy->notes.value_or(QString()), "Deep strike turn 2\nwith the squad");
    editor->menuAction(copy->id, "remove");
    EXPECT_FALSE(force->selections.contains(copy));
    editor->menuAction(lieutenant->id, "detach");
    EXPECT_FALSE(lieutenant->attached.has_value());

    // Saved defaults: saved, then reset after the confirmation.
    notifier.dismissAll();
    // Earlier messages are dismissed before each step, so the title read afterwards belongs to
    // this step and not to one before it.
    run(editor->saveDefault(lieutenant->id));
    EXPECT_EQ(notifier.currentTitle(), "Default Saved");
    EXPECT_EQ(notifier.currentMessage(), "Default configuration saved for Lieutenant");
    QSignalSpy confirm(editor.get(), &EditRosterState::resetDefaultConfirmationRequested);
    notifier.dismissAll();
    // Resetting only asks for a confirmation, with the question as the signal's second argument.
    // The saved default is removed by clearDefault, which the view calls once the player agrees.
    run(editor->resetDefault(lieutenant->id));
    ASSERT_EQ(confirm.count(), 1);
    EXPECT_EQ(confirm[0][1].toString(),
              "Are you sure you want to reset the saved default configuration for Lieutenant?");
    run(editor->clearDefault(lieutenant->id));
    EXPECT_EQ(notifier.currentTitle(), "Default Reset");
    notifier.dismissAll();
    run(editor->resetDefault(lieutenant->id));
    EXPECT_EQ(notifier.currentTitle(), "No Default");
    // With the default gone, the second reset shows a message and asks nothing, so the count of
    // confirmations stays at one.
    EXPECT_EQ(confirm.count(), 1);

    // A unit without an entry id can be neither saved nor reset.
    lieutenant->entryId.clear();
    notifier.dismissAll();
    // The lieutenant had been saved successfully before, so the empty entry id is the only reason
    // for the refusal. Each of the two actions has its own message.
    run(editor->saveDefault(lieutenant->id));
    EXPECT_EQ(notifier.currentMessage(), "Cannot save default: invalid selection");
    notifier.dismissAll();
    run(editor->resetDefault(lieutenant->id));
    EXPECT_EQ(notifier.currentMessage(), "Cannot reset default: invalid selection");

    // A tap opens the selection editor on the unit; back from it, a sync that
    // brought a newer file reloads the roster.
    editor->editUnit(squad->id);
    EXPECT_EQ(routes.last(), "/edit-selection");
    EXPECT_EQ(controller->selectedSelection(), squad);
    // A reload puts a new roster object in place, so comparing the pointers is enough to notice
    // it. The units and the force held by this test still belong to the old object afterwards.
    const ArmyListPtr beforeReturn = controller->currentArmyList();
    editor->returnedFromSelectionEditor();
    // Returning from the selection editor starts exactly one sync, because editUnit opened it
    // before. The second return further down has no such visit in front of it and starts none.
    ASSERT_EQ(sync.pending, 1);
    sync.answer(SingleListSyncResult::RemoteDownloaded);
    EXPECT_TRUE(waitUntil([&] { return controller->currentArmyList() != beforeReturn; }));
    editor->returnedFromSelectionEditor(); // back from any other screen: no sync
    EXPECT_EQ(sync.pending, 0);

    // Closing unmarks the roster.
    editor.reset();
    // The roster is marked before the opening sync begins and released only when the editor is
    // destroyed, so these two calls enclose all the others.
    EXPECT_EQ(sync.calls.first(), "mark " + made->id);
    EXPECT_EQ(sync.calls.last(), "unmark " + made->id);
}

TEST_F(EditorOverRealData, AFileReplacedFromTheCloudIsAlwaysReloaded)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Synced");
    ASSERT_TRUE(made);
    {
        // This editor only prepares a stored roster with one unit. It ends with the block, so the
        // editors opened below are alone with the file.
        auto first = open(made);
        ASSERT_TRUE(add("Intercessor Squad"));
        run(controller->repository().saveArmyList(controller->currentArmyList()));
    }
    struct Case {
        SingleListSyncResult result;
        bool remoteNameShown;
    };
    // Both rounds work on the same file. The first leaves the renamed unit in it, so in the second
    // the name already ends in "(remote)" and gets the suffix once more; the names are therefore
    // built from the loaded one.
    for (const Case& c : {Case{SingleListSyncResult::RemoteDownloaded, true},
                          Case{SingleListSyncResult::NoChange, false}}) {
        ScriptedSync sync;
        const ArmyListPtr stored = run(controller->loadFullArmyList(made->id));
        auto editor = open(stored, &sync);
        ASSERT_EQ(sync.pending, 1);
        const ArmyListPtr shownBefore = controller->currentArmyList();
        // Brings the file level with the roster in memory, so the rename below is the only
        // difference between the two.
        run(controller->repository().saveArmyList(shownBefore, true));
        // Another device renamed a unit: same forces, name and points.
        const ArmyListPtr remote = run(controller->loadFullArmyList(made->id));
        // The conditions are tested from left to right, so a failed load or an empty roster stops
        // the test before first() is called.
        ASSERT_TRUE(remote && !remote->forces().isEmpty() && !remote->forces().first()->selections.isEmpty());
        const SelectionPtr remoteUnit = remote->forces().first()->selections.first();
        const QString remoteName = remoteUnit->name + " (remote)";
        remoteUnit->name = remoteName;
        // The changed file is written while the sync is still waiting, as a download would do it.
        // The answer that follows is then the only thing telling the editor whether to read it.
        run(controller->repository().saveArmyList(remote, true));
        sync.answer(c.result);
        if (c.remoteNameShown) {
            EXPECT_TRUE(waitUntil([&] {
                return controller->currentArmyList()->forces().first()->selections.first()->name == remoteName;
            }));
        } else {
            // Nothing reloads: the roster shown stays the one in memory.
            run(controller->repository().saveArmyList(shownBefore, true));
            // The same object must still be shown. Saving it just before puts the file back in
            // line with it and gives a mistaken reload time to show itself.
            EXPECT_EQ(controller->currentArmyList(), shownBefore);
        }
    }
}

// A debounced sync of the engine's own replaced the file while the editor was
// open: the editor follows it, so its next save keeps the other device's unit.
TEST_F(EditorOverRealData, TheEditorFollowsAFileReplacedByAnySync)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Followed");
    ASSERT_TRUE(made);
    {
        auto first = open(made);
        ASSERT_TRUE(add("Intercessor Squad"));
        run(controller->repository().saveArmyList(controller->currentArmyList()));
    }
    ScriptedSync sync;
    auto editor = open(run(controller->loadFullArmyList(made->id)), &sync);
    // Finishes the opening sync without a change, so a later reload can come only from the signal
    // that a file was replaced.
    sync.answer(SingleListSyncResult::NoChange);
    const ArmyListPtr shown = controller->currentArmyList();
    // A second load gives an object separate from the one shown, so renaming its unit reaches the
    // file without touching what the editor holds.
    const ArmyListPtr remote = run(controller->loadFullArmyList(made->id));
    const QString remoteName = remote->forces().first()->selections.first()->name + " (from another device)";
    remote->forces().first()->selections.first()->name = remoteName;
    run(controller->repository().saveArmyList(remote, true));

    sync.replaceFile(QStringLiteral("another-ro-st")); // another roster: nothing to follow
    // Handles events that are already waiting, so a reload started by mistake for the other roster
    // would have a chance to appear before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->currentArmyList(), shown);
    // No sync of the editor's own is running here. The signal with the matching id has to be
    // enough to make it read the file again.
    sync.replaceFile(made->id);
    EXPECT_TRUE(waitUntil([&] {
        return controller->currentArmyList()->forces().first()->selections.first()->name == remoteName;
    }));
}

// Another device deleted the roster while the editor showed it and nothing was
// edited here: the editor says so at once and leaves the roster tab, whichever
// tab is shown, writing nothing back; its back, should it still be shown, leaves too.
TEST_F(EditorOverRealData, AnIdleEditorOverARosterDeletedElsewhereClosesAndSaysSo)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    const ArmyListPtr made = newSpaceMarinesRoster("Gone Elsewhere");
    ASSERT_TRUE(made);
    ScriptedSync sync;
    auto editor = open(run(controller->loadFullArmyList(made->id)), &sync);
    sync.answer(SingleListSyncResult::NoChange);
    // Rosters are stored as "army_lists/<id>.xml" in the data folder. The check that the file
    // exists makes its later absence mean something.
    const QString file = data.filePath(QStringLiteral("army_lists/") + made->id + QStringLiteral(".xml"));
    ASSERT_TRUE(QFile::exists(file));

    sync.removeFile(QStringLiteral("another-ro-st")); // another roster: the editor stays
    QCoreApplication::processEvents();
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_TRUE(editor->isOpen());

    ASSERT_TRUE(QFile::remove(file)); // as sync removes it
    sync.removeFile(made->id);
    // Nothing is waited for between the signal and these checks, so leaving, the message and the
    // closed state must all be in place when the signal returns.
    EXPECT_EQ(routes, QStringList{"leave"});
    EXPECT_EQ(notifier.currentTitle(), "List Deleted");
    EXPECT_EQ(notifier.currentMessage(), "\u2018Gone Elsewhere\u2019 was deleted on another device.");
    EXPECT_FALSE(editor->isOpen());
    // The roster is released at once, while the editor object still exists, and not only when it
    // is destroyed.
    EXPECT_TRUE(sync.calls.contains("unmark " + made->id));
    // Back on the closed editor leaves without a save: nothing brings the file back.
    EXPECT_TRUE(run(editor->saveAndLeave()));
    editor->back();
    QCoreApplication::processEvents();
    // Waits for writes that may still be queued. Without it a late save could bring the file back
    // after the test had looked.
    controller->repository().rosterFiles()->flush();
    EXPECT_FALSE(QFile::exists(file));
    // One entry for the deletion, one for saveAndLeave and one for back: each of them leaves, and
    // none of them saves.
    EXPECT_EQ(routes, (QStringList{"leave", "leave", "leave"}));
    // Looks for any roster file in the folder, so a copy saved under another name would be found
    // too.
    EXPECT_TRUE(QDir(data.filePath(QStringLiteral("army_lists"))).entryList({"*.xml"}, QDir::Files).isEmpty())
        << "a copy was kept";
}

TEST_F(EditorOverRealData, MissingGameSystemsEmptyIdsAndTheSyncIcon)
{
    // A roster whose game system is not installed.
    auto lost = ArmyList::create("gs", "lost-1", "Lost");
    // No real data is needed here, as the test depends on this game system being absent.
    lost->gameSystemName = "nowhere_main";
    lost->catalogue = kSpaceMarines;
    auto editor = std::make_unique<EditRosterState>(*controller, servicesFor());
    QSignalSpy missing(editor.get(), &EditRosterState::gameSystemNotFound);
    editor->startWith(QVariant::fromValue(lost));
    ASSERT_TRUE(waitUntil([&] { return !editor->loading(); }));
    ASSERT_EQ(missing.count(), 1);
    // The signal carries a title and a text for the view to show. The editor leaves for the home
    // page only after the player has acknowledged it.
    EXPECT_EQ(missing[0][0].toString(), "Game System Not Found");
    EXPECT_EQ(missing[0][1].toString(),
              "The game system \"nowhere_main\" could not be found. Please download it first.");
    EXPECT_FALSE(editor->gameDataReady());
    editor->acknowledgeGameSystemMissing();
    EXPECT_EQ(routes, QStringList{"home"});

    // No roster at all: the editor leaves at once and marks nothing.
    ScriptedSync sync;
    // With no current roster and a number where the map should hold one, the editor has nothing to
    // open. It must leave before it has called the sync engine at all, hence the empty list of
    // calls.
    controller->setCurrentArmyList(nullptr);
    auto empty = std::make_unique<EditRosterState>(*controller, servicesFor(&sync));
    empty->startWith(QVariantMap{{"armyList", 42}});
    EXPECT_EQ(routes.last(), "back");
    EXPECT_TRUE(sync.calls.isEmpty());
    EXPECT_FALSE(empty->isOpen());

    // The sync icon: one flash per completed sync, the engine's flag set back.
    auto flashing = std::make_unique<EditRosterState>(*controller, servicesFor(&sync));
    flashing->setTimings(15000, 20);
    flashing->startWith(QVariant::fromValue(lost));
    EXPECT_TRUE(flashing->syncIconVisible());
    sync.setSyncCompleted(true);
    // The flash starts during the signal itself. The editor then sets the engine's flag back,
    // which emits the signal again with false, and this second signal must not end the flash or
    // start another.
    EXPECT_TRUE(flashing->justSynced());
    EXPECT_FALSE(sync.completed);
    EXPECT_TRUE(waitUntil([&] { return !flashing->justSynced(); }));
    // The first editor was given no sync engine, so it shows no icon, in contrast to the flashing
    // one.
    EXPECT_FALSE(editor->syncIconVisible());
}

namespace {

// A null roster counts as not holding the unit, so a load that fails while a test is polling is
// just another "not yet". Names must match exactly.
bool holdsUnit(const ArmyListPtr& roster, const QString& name)
{
    for (const ForcePtr& force : roster ? roster->forces() : QList<ForcePtr>{}) {
        for (const SelectionPtr& s : force->selections) {
            if (s->name == name) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Back from the play view, left on the opponent's side, the editor shows and
// edits the player's own roster; a save that fails keeps the editor and the
// edit on screen, and says so.
TEST_F(EditorOverRealData, BackFromThePlayViewEditsThePlayersRosterAndAFailedSaveKeepsTheEdit)
{
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    // The opponent's list is created first and the player's second, and the player's is then
    // opened in the editor. The opponent's file must stay unchanged to the end.
    const ArmyListPtr other = newSpaceMarinesRoster("Sparring Partner");
    const ArmyListPtr mine = newSpaceMarinesRoster("Game Night");
    ASSERT_TRUE(other && mine);
    auto editor = open(mine);
    ASSERT_EQ(editor->title(), "Game Night");

    // ▶, then VS with another of the player's lists, then back, still on the opponent's side.
    editor->openPlayView();
    ASSERT_EQ(routes.last(), "/view-roster");
    {
        // The view lives only in this block and is gone when the editor takes over again, but the
        // roster and the catalogue it left in the controller remain.
        ViewRosterServices services;
        // The argument is copied into the lambda, so a later navigation that changes routeArgument
        // cannot alter what this view opens.
        services.routeArgument = [arg = routeArgument] { return arg; };
        services.store = std::make_shared<IniPlayStore>(data.filePath("prefs.ini"));
        services.loadGameSystem = [this](QString name) { return controller->loadGameSystem(name); };
        ViewRosterState view(*controller, services);
        view.start();
        ASSERT_TRUE(waitUntil([&] { return !view.loading(); }, 30s));
        view.chooseOpponent(other->id);
        ASSERT_TRUE(waitUntil([&] { return view.viewingOpponent() && !view.loading(); }, 30s));
        // The controller now holds the opponent's side under an id with this prefix, which is not
        // the id of a stored roster. An editor that kept working on it would save under the wrong
        // id.
        ASSERT_TRUE(controller->currentArmyList()->id.startsWith("opponent-"));
        // As when the opponent's faction was loaded for its rules.
        run(controller->loadCatalogue(kGameSystem, "Orks"));
        ASSERT_EQ(controller->currentCatalogue()->name, "Xenos - Orks");
    }
    // Returning has to restore two things, the player's roster and a catalogue of the right
    // faction. The new units are built from the catalogue's entries, so restoring the roster alone
    // would not be enough.
    editor->returnedFromSelectionEditor();
    ASSERT_TRUE(waitUntil([&] { return !editor->loading(); }, 30s));
    EXPECT_EQ(controller->currentArmyList()->id, mine->id);
    ASSERT_TRUE(controller->currentCatalogue());
    EXPECT_NE(controller->currentCatalogue()->name, "Xenos - Orks") << "the editor builds from another faction's entries";
    editor->refresh();
    EXPECT_EQ(editor->title(), "Game Night");

    // An edit lands in the player's file, none in the other list's.
    ASSERT_TRUE(add("Captain"));
    // The test does not save here; it waits for the save that the edit itself sets off and reads
    // the file again at every attempt.
    EXPECT_TRUE(waitUntil([&] { return holdsUnit(run(controller->loadFullArmyList(mine->id)), "Captain"); }))
        << "the edit never reached the player's roster file";
    EXPECT_FALSE(holdsUnit(run(controller->loadFullArmyList(other->id)), "Captain"));
    EXPECT_FALSE(controller->error().contains("Not a roster id")) << controller->error().toStdString();

    // The disk refuses: back stays, the edit stays on screen, the player is told.
    RosterLibrary& library = controller->rosterLibrary();
    // A failed write is tried again after a delay. A delay of one millisecond lets the library
    // give up quickly, so the test does not have to sit through the normal pauses.
    library.setRetryBaseDelayMs(1);
    // Atomic so that the test can change it while the writer may be reading it on another thread.
    std::atomic<bool> failing{true};
    // Replaces only the last step, the writing of the bytes. While the flag is set it throws as a
    // full disk would; afterwards the normal writing is used, so the same writer serves both
    // halves of the test.
    library.setWriter([&failing](const QString& path, const QByteArray& bytes) {
        if (failing) {
            throw std::runtime_error("disk full");
        }
        writeFileAtomically(path, bytes);
    });
    ASSERT_TRUE(add("Lieutenant"));
    const qsizetype before = routes.size();
    editor->back();
    // Waits for either outcome, the message or a new route. An editor that leaves by mistake then
    // fails the next check with its own text and not through a timeout.
    ASSERT_TRUE(waitUntil([&] { return notifier.isShowing() || routes.size() > before; }));
    EXPECT_EQ(routes.size(), before) << "the editor was left with an unsaved edit";
    EXPECT_EQ(notifier.currentTitle(), "Not saved");
    EXPECT_TRUE(notifier.currentMessage().contains("Game Night")) << notifier.currentMessage().toStdString();
    EXPECT_TRUE(rows(*editor).contains("Character: Lieutenant"));
    // The unit is on screen but not in the file, which proves that the failed save did not get
    // through in part.
    EXPECT_FALSE(holdsUnit(run(controller->loadFullArmyList(mine->id)), "Lieutenant"));

    // Once the disk takes it, back saves and leaves.
    failing = false;
    // The same call as before must now succeed, so the failure has not left the editor stuck and
    // the edit was still there to be saved.
    editor->back();
    ASSERT_TRUE(waitUntil([&] { return routes.size() > before; }));
    EXPECT_EQ(routes.last(), "back");
    EXPECT_TRUE(holdsUnit(run(controller->loadFullArmyList(mine->id)), "Lieutenant"));
}
