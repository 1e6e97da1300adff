// The play view's rules and stratagem sections over a rules database in the
// data folder, the "Set Opponent" dialog (faction and detachment, share code
// against the loopback backend), the screen lock, another player's published
// list, several forces and the datasheet hand-off.

#include "../cloud/cloud_fixture.h"
#include "editor_roster.h"

#include "engine/app_controller.h"
#include "gamedata/army_list_parser.h"
#include "play/play_store.h"
#include "rules/stratagem_service.h"
#include "support/qt_printers.h"
#include "ui/play/opponent_dialog_state.h"
#include "ui/play/view_roster_state.h"
#include "ui/shell/play_view_lock.h"
#include "ui/widgets/notifier.h"

#include <QDir>
#include <QFile>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Takes the list by value so the coroutine frame holds its own copy: the task stays valid after
// the caller's temporary list is gone.
QCoro::Task<QStringList> readyNames(QStringList names)
{
    co_return names;
}

QCoro::Task<bool> answer(bool found)
{
    co_return found;
}

// Reads one key from each row as text, in row order. A row without the key gives an empty string,
// so the result has as many entries as there are rows. Flags come out as words: an open card reads
// "true", which is why the tests compare "open" with text.
QStringList field(const QVariantList& rows, const char* name)
{
    QStringList out;
    for (const auto& r : rows) {
        out << r.toMap().value(QLatin1String(name)).toString();
    }
    return out;
}

// A roster of the given detachment with one Character per force.
ArmyListPtr smallRoster(const QString& id, const QString& detachment, int forces = 1)
{
    // The id is looked up by name, so the rosters built here use the application's own Character
    // category instead of an invented id. It stays empty if no category has that name.
    QString characterId;
    for (const auto& c : AppController::systemCategories()) {
        if (c.name == u"Character") characterId = c.id;
    }
    auto roster = ArmyList::create(QStringLiteral("gs"), id, QStringLiteral("Roster ") + id);
    roster->catalogue = QStringLiteral("Imperium - Space Marines");
    for (int f = 0; f < forces; ++f) {
        // Ids and names count from zero: two forces give f0 and f1, "Force 0" and "Force 1". The
        // tests rely on these names and on the unit ids made from the same number.
        auto force = Force::create();
        force->id = QStringLiteral("f%1").arg(f);
        force->name = QStringLiteral("Force %1").arg(f);
        // Only the first force carries the detachment, as a "Detachment" selection whose child is
        // named after the choice. An empty name leaves the whole selection out, which is how a
        // test gets a roster without a detachment.
        if (!detachment.isEmpty() && f == 0) {
            auto det = Selection::create(QStringLiteral("e-det"), QStringLiteral("det"), QStringLiteral("Detachment"), 1);
            det->selections = QList<SelectionPtr>{
                Selection::create(QStringLiteral("e-choice"), QStringLiteral("choice"), detachment, 1)};
            force->selections.append(det);
        }
        // The selection id differs per force (cap0, cap1) while the entry id e-cap is the same.
        // Use keys such as "cap0::e-cap::p" are put together from these two, so changing either
        // breaks the tracking test.
        auto captain = Selection::create(QStringLiteral("e-cap"), QStringLiteral("cap%1").arg(f), QStringLiteral("Captain"), 1);
        Category c;
        c.primary = true;
        c.entryId = characterId;
        c.name = QStringLiteral("Character");
        captain->categories = QList<Category>{c};
        force->selections.append(captain);
        roster->addForce(force);
    }
    return roster;
}

// Fixture that gives a view real rules, a real preference file and the loopback backend, and
// records what the view asks of the window. A test calls open() with a route argument, acts on the
// returned state, then reads backs, datasheets, imported or the notifier. Views are locals of the
// test body, so they go before the members whose addresses they were given.
class ViewRosterSections : public CloudTest {
protected:
    void SetUp() override
    {
        // The folder has to exist first, since QFile::copy creates none and fails if the target
        // file is already there. The assertion is fatal, so a test does not go on without its
        // rules database.
        QDir().mkpath(data.filePath(QStringLiteral("39voradata")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/rules/fixtures/reference_db.json"),
                                data.filePath(QStringLiteral("39voradata/processed_data.json"))));
        rules = std::make_unique<StratagemService>(StratagemServiceOptions{});
    }

    // Starts a view on the given route argument and returns once its rules are loaded. It may be
    // called several times in a test: the views then share the controller, the notifier and the
    // preference file, as if the player left the screen and came back.
    std::unique_ptr<ViewRosterState> open(QVariant argument)
    {
        ViewRosterServices s;
        s.routeArgument = [argument] { return argument; };
        s.back = [this] { ++backs; };
        s.notifier = &notifier;
        // A new store object per view but the same file, so a later view sees what an earlier one
        // wrote and nothing is handed on in memory.
        s.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
        s.rules = rules.get();
        s.openDatasheet = [this](QString name, QString catalogue, QString query) {
            // One line per request: "Captain / Imperium - Space Marines" for a plain hand-off,
            // with " ? Character" added when a keyword is to be searched. The answer is "found"
            // for any name but Nobody.
            datasheets << name + QStringLiteral(" / ") + catalogue + (query.isEmpty() ? QString() : QStringLiteral(" ? ") + query);
            return answer(name != u"Nobody");
        };
        s.importToMyLists = [this](ArmyListPtr roster) -> QCoro::Task<> {
            imported << roster->name;
            co_return;
        };
        client = makeClient();
        ShareImportSources shares;
        shares.isOnline = [] { return true; };
        // The lambda holds its own shared pointer to the client, so a view opened earlier keeps a
        // live one after the next open() replaces the member.
        shares.fetch = [c = client](QString id) { return c->getSharedList(std::move(id)); };
        shares.downloadedGameSystems = [] { return readyNames({QStringLiteral("wh40k-10e_main")}); };
        // The authority includes the port, which a loopback address needs to be told apart. It
        // comes from the same base URL as the link that the share code test pastes.
        shares.shareHost = QUrl(backend.baseUrl()).authority();
        shares.limit = std::chrono::milliseconds(3000);
        s.shareImport = shares;
        auto state = std::make_unique<ViewRosterState>(controller, s);
        state->start();
        // Rules arrive asynchronously. Without this wait a test could read empty rule lists; for
        // the same reason the tests wait again after a switch of sides.
        run(state->rulesLoaded());
        return state;
    }

    // Declared first and so destroyed last: the folder with the rules and the preferences outlasts
    // the controller and the services that work in it.
    TempDataDir data;
    AppController controller;
    Notifier notifier;
    std::unique_ptr<StratagemService> rules;
    std::shared_ptr<FirebaseRestService> client;
    QStringList datasheets;
    QStringList imported;
    int backs = 0;
};

TEST_F(ViewRosterSections, RulesOfTheDetachmentOnScreenWithOpenCardsKeptAcrossSides)
{
    const ArmyListPtr roster = smallRoster(QStringLiteral("r1"), QStringLiteral("Gladius Task Force"));
    roster->setCounter(QStringLiteral("CP"), 3);
    auto view = open(QVariant::fromValue(roster));
    EXPECT_EQ(field(view->armyRules(), "name"), QStringList{"Oath of Moment"});
    EXPECT_EQ(field(view->detachmentRules(), "name"), QStringList{"Combat Doctrines"});
    // Your turn before the opponent's.
    EXPECT_EQ(field(view->stratagems(), "name"), (QStringList{"Honour the Chapter", "Armour of Contempt"}));
    EXPECT_EQ(field(view->stratagems(), "turn"), (QStringList{"your", "opponent"}));
    ASSERT_FALSE(view->genericStratagems().isEmpty());
    EXPECT_EQ(field(view->genericStratagems(), "name").first(), QStringLiteral("Command Re-roll"));
    EXPECT_TRUE(view->armyRulesOpen());

    // Cards open by id; the Army Rules section closed; both stay across the sides.
    view->toggleRuleCard(QStringLiteral("stratagem"), QStringLiteral("st-reroll"));
    // The card and its section keep separate states. The Oath card is opened and its section
    // closed right after, so on the way back the section must read closed while the card inside
    // still reads open.
    view->toggleRuleCard(QStringLiteral("army"), QStringLiteral("ar-oath"));
    view->setArmyRulesOpen(false);
    EXPECT_EQ(field(view->genericStratagems(), "open").first(), QStringLiteral("true"));

    auto& dialog = view->opponentDialogState();
    EXPECT_FALSE(view->vsPressed()); // no opponent yet: the dialog opens
    EXPECT_FALSE(view->viewingOpponent());
    // The faction list is filled in the background after the dialog opens; the list of detachments
    // follows in the same way once a faction is chosen.
    ASSERT_TRUE(waitUntil([&] { return !dialog.factionsLoading(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(dialog.factions().contains(QStringLiteral("Orks")));
    dialog.chooseFaction(QStringLiteral("Orks"));
    // Nothing is picked in advance, even though War Horde turns out to be the sole detachment.
    // That leaves confirm() without effect until the player chooses.
    EXPECT_TRUE(dialog.selectedDetachment().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !dialog.detachments().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(dialog.detachments(), QStringList{"War Horde"});
    dialog.confirm(); // no detachment yet: nothing
    EXPECT_FALSE(view->viewingOpponent());
    dialog.chooseDetachment(QStringLiteral("War Horde"));
    dialog.confirm();
    run(view->rulesLoaded());
    EXPECT_TRUE(view->viewingOpponent());
    EXPECT_EQ(view->title(), QStringLiteral("Orks - War Horde (Opponent)"));
    EXPECT_FALSE(view->showsForces());
    // The player's own counters stay on screen and change the player's roster.
    ASSERT_EQ(view->listCounters().size(), 1);
    // The opponent is on screen here, yet the step goes to the player's roster: its CP started at
    // 3 and must read 4 there.
    view->stepListCounter(QStringLiteral("CP"), 1);
    EXPECT_EQ(view->play().playerRoster()->counters->value(QStringLiteral("CP")), 4);
    EXPECT_EQ(field(view->armyRules(), "name"), QStringList{"Waaagh!"});
    EXPECT_TRUE(view->detachmentRules().isEmpty());

    // With an opponent set the same button returns true and changes sides instead of opening the
    // dialog, here back to the player.
    EXPECT_TRUE(view->vsPressed());
    run(view->rulesLoaded());
    EXPECT_FALSE(view->viewingOpponent());
    EXPECT_FALSE(view->armyRulesOpen());
    EXPECT_EQ(field(view->armyRules(), "open"), QStringList{"true"});
    EXPECT_EQ(field(view->genericStratagems(), "open").first(), QStringLiteral("true"));

    // Choosing another faction drops the detachment chosen before.
    dialog.open();
    dialog.chooseFaction(QStringLiteral("Orks"));
    ASSERT_TRUE(waitUntil([&] { return !dialog.detachments().isEmpty(); }, std::chrono::seconds(5)));
    dialog.chooseDetachment(QStringLiteral("War Horde"));
    dialog.chooseFaction(QStringLiteral("Adeptus Astartes"));
    EXPECT_TRUE(dialog.selectedDetachment().isEmpty());
    EXPECT_FALSE(dialog.canConfirm());
}

TEST_F(ViewRosterSections, WithoutADetachmentOnlyTheGenericStratagems)
{
    // An empty detachment name makes smallRoster leave out the Detachment selection, so there is
    // nothing to look army or detachment rules up by. The generic stratagems do not depend on it
    // and must still be listed.
    auto view = open(QVariant::fromValue(smallRoster(QStringLiteral("r2"), QString())));
    EXPECT_TRUE(view->armyRules().isEmpty());
    EXPECT_TRUE(view->detachmentRules().isEmpty());
    EXPECT_TRUE(view->stratagems().isEmpty());
    EXPECT_FALSE(view->genericStratagems().isEmpty());
}

TEST_F(ViewRosterSections, OpponentFromAShareCodeIsKeptApartFromThePlayersLists)
{
    if (!installRealGameSystem(data.path())) {
        GTEST_SKIP() << missingRealDataMessage();
    }
    const ArmyListPtr mine = buildTwoThousandPointRoster(bsdataDir(), QStringLiteral("Gladius Strike"));
    const ArmyListPtr theirs = buildTwoThousandPointRoster(bsdataDir(), QStringLiteral("Their Strike Force"));
    // Fatal, because the next statement dereferences both rosters.
    ASSERT_TRUE(mine && theirs);
    theirs->id = mine->id; // shared back to its owner: the opponent still gets its own id
    backend.setShare(QStringLiteral("code42"), Json{{"name", "Rival"},
                                                    {"gameSystemName", "wh40k-10e"},
                                                    {"rosterData", ArmyListParser::generateXml(*theirs).toStdString()}});
    auto view = open(QVariant::fromValue(mine));
    auto& dialog = view->opponentDialogState();
    view->vsPressed();
    EXPECT_EQ(dialog.mode(), int(OpponentDialogState::ShareCode));

    // A code the backend does not know: the import returns false, the player gets an error notice
    // and the side on screen stays as it was.
    EXPECT_FALSE(run(dialog.importCode(QStringLiteral("missing"))));
    EXPECT_EQ(notifier.currentTitle(), QStringLiteral("Error"));
    EXPECT_FALSE(view->viewingOpponent());

    // The full link is accepted as well as a bare code. It is built on the backend's address, the
    // same one that shareHost was taken from.
    EXPECT_TRUE(run(dialog.importCode(backend.baseUrl() + QStringLiteral("/s/code42"))));
    run(view->rulesLoaded());
    EXPECT_TRUE(view->viewingOpponent());
    EXPECT_EQ(view->title(), QStringLiteral("Their Strike Force (Opponent)"));
    ASSERT_TRUE(view->play().opponentRoster());
    EXPECT_NE(view->play().opponentRoster()->id, mine->id);
    EXPECT_EQ(controller.currentArmyList(), view->play().opponentRoster());
    EXPECT_EQ(field(view->stratagems(), "name"), (QStringList{"Honour the Chapter", "Armour of Contempt"}));
    EXPECT_FALSE(view->tiles().isEmpty());
    // Nothing of the opponent reaches the player's lists.
    run(controller.loadArmyLists());
    for (const auto& m : controller.armyListMetadata()) {
        EXPECT_NE(m.name, QStringLiteral("Their Strike Force"));
    }
    view->clearOpponent();
    EXPECT_FALSE(view->viewingOpponent());
    EXPECT_EQ(view->title(), QStringLiteral("Gladius Strike"));
    // Clearing hands the controller the very roster object it had before, not a reloaded copy.
    EXPECT_EQ(controller.currentArmyList(), mine);

    // Then an opponent named only by faction and detachment: no units, its own rules.
    EXPECT_FALSE(view->vsPressed());
    ASSERT_TRUE(waitUntil([&] { return !dialog.factionsLoading(); }, std::chrono::seconds(5)));
    dialog.chooseFaction(QStringLiteral("Orks"));
    ASSERT_TRUE(waitUntil([&] { return !dialog.detachments().isEmpty(); }, std::chrono::seconds(5)));
    dialog.chooseDetachment(QStringLiteral("War Horde"));
    dialog.confirm();
    run(view->rulesLoaded());
    EXPECT_EQ(view->title(), QStringLiteral("Orks - War Horde (Opponent)"));
    EXPECT_TRUE(view->forces().isEmpty());
    EXPECT_EQ(field(view->armyRules(), "name"), QStringList{"Waaagh!"});
    // A faction and a detachment make no roster, so unlike the shared list this opponent does not
    // replace the controller's current one.
    EXPECT_EQ(controller.currentArmyList(), mine);
    EXPECT_TRUE(view->vsPressed());
    run(view->rulesLoaded());
    EXPECT_EQ(field(view->armyRules(), "name"), QStringList{"Oath of Moment"});
    EXPECT_FALSE(view->tiles().isEmpty());
}

TEST_F(ViewRosterSections, LockSeveralForcesAndTheDatasheetOfAUnit)
{
    // The lock is asked through static functions and so outlives a single view; the reset keeps an
    // earlier test from deciding the first expectation below.
    PlayViewLock::resetForTests();
    {
        auto view = open(QVariant::fromValue(smallRoster(QStringLiteral("r3"), QStringLiteral("Gladius Task Force"), 2)));
        EXPECT_FALSE(PlayViewLock::isLiveAndLocked());
        view->toggleLock();
        EXPECT_TRUE(view->locked());
        EXPECT_TRUE(PlayViewLock::isLiveAndLocked());

        const QVariantList forces = view->forces();
        ASSERT_EQ(forces.size(), 2);
        EXPECT_EQ(field(forces, "name"), (QStringList{"Force 0", "Force 1"}));
        const QVariantList second = forces[1].toMap().value("tiles").toList();
        ASSERT_EQ(second.size(), 1);
        // Force, tile, unit row: the key of a row is the selection's id, here cap1 from the second
        // force. The same key is what killTap and openDatasheet take.
        const QVariantMap captain = second[0].toMap().value("units").toList().value(0).toMap();
        EXPECT_EQ(captain.value("key").toString(), QStringLiteral("cap1"));

        // A kill while locked still counts, in the force that holds the unit.
        view->killTap(QStringLiteral("cap1"));
        EXPECT_EQ(view->forces()[1].toMap().value("killedUnits").toList().size(), 1);
        EXPECT_TRUE(view->forces()[0].toMap().value("killedUnits").toList().isEmpty());

        view->openDatasheet(QStringLiteral("cap0"));
        EXPECT_TRUE(waitUntil([&] { return !datasheets.isEmpty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(datasheets, QStringList{"Captain / Imperium - Space Marines"});
        // A category chip looks the tile's own unit up with the category searched.
        view->openDatasheetWithKeyword(QStringLiteral("cap0"), QStringLiteral("Character"));
        EXPECT_TRUE(waitUntil([&] { return datasheets.size() == 2; }, std::chrono::seconds(5)));
        EXPECT_EQ(datasheets.value(1), QStringLiteral("Captain / Imperium - Space Marines ? Character"));
    }
    // A view that is gone locks nothing.
    EXPECT_FALSE(PlayViewLock::isLiveAndLocked());
}

TEST_F(ViewRosterSections, AnotherPlayersPublishedListIsViewedWithoutTouchingThePlayersTracking)
{
    // The player's own roster with a recorded use.
    {
        // This view lives in its own block, so it is gone before the published list is opened and
        // its use can be read back from the file alone.
        auto own = open(QVariant::fromValue(smallRoster(QStringLiteral("own"), QString())));
        own->play().recordUse(UseKind::Ability, QStringLiteral("cap0::e-cap::p"), 1);
    }
    const ArmyListPtr published = smallRoster(QStringLiteral("theirs"), QString());
    auto view = open(QVariantMap{{"armyList", QVariant::fromValue(published)}, {"isProfileView", true}});
    EXPECT_TRUE(view->profileView());
    // The key ends in p2 where the player's own use ends in p. If this use leaked into the
    // player's tracking, the last view would hold two entries instead of one.
    view->play().recordUse(UseKind::Ability, QStringLiteral("cap0::e-cap::p2"), 1);
    view->stepListCounter(QStringLiteral("CP"), 1);
    view->importProfileList();
    EXPECT_TRUE(waitUntil([&] { return backs == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(imported, QStringList{"Roster theirs"});
    // The view is destroyed before the lists are read, so that anything it stored on closing would
    // be seen too.
    view.reset();
    run(controller.loadArmyLists());
    EXPECT_TRUE(controller.armyListMetadata().isEmpty()) << "only an import stores another player's list";

    // Back on the player's own roster, its use is still there and nothing else.
    auto own = open(QVariant::fromValue(smallRoster(QStringLiteral("own"), QString())));
    EXPECT_EQ(own->play().uses(UseKind::Ability).entries().size(), 1);
    EXPECT_EQ(own->play().uses(UseKind::Ability).count(QStringLiteral("cap0::e-cap::p")), 1);
}

TEST_F(ViewRosterSections, UnitNotesAndNewCountersStayWithTheRosterOnScreen)
{
    if (!installRealGameSystem(data.path())) {
        GTEST_SKIP() << missingRealDataMessage();
    }
    const ArmyListPtr mine = smallRoster(generateUniqueId(), QString());
    const auto saved = run(controller.repository().saveArmyList(mine));
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().message);
    auto view = open(QVariant::fromValue(mine));
    EXPECT_TRUE(view->setUnitNotes(QStringLiteral("cap0"), QStringLiteral("Keeps the objective")));
    // An empty unit id is refused with false.
    EXPECT_FALSE(view->setUnitNotes(QStringLiteral(""), QStringLiteral("no unit")));
    // Counter names are trimmed: " Wounds " is stored as "Wounds". Adding "Wounds" again is then a
    // duplicate, and a name of blanks has nothing left; both return false and change nothing.
    EXPECT_TRUE(view->addUnitCounter(QStringLiteral("cap0"), QStringLiteral(" Wounds ")));
    EXPECT_FALSE(view->addUnitCounter(QStringLiteral("cap0"), QStringLiteral("Wounds")));
    EXPECT_FALSE(view->addUnitCounter(QStringLiteral("cap0"), QStringLiteral("  ")));
    const QVariantMap row = view->tiles().first().toMap().value("units").toList().first().toMap();
    EXPECT_EQ(row.value("notes").toString(), QStringLiteral("Keeps the objective"));
    EXPECT_EQ(field(row.value("counters").toList(), "name"), QStringList{"Wounds"});

    // The opponent's unit: its notes go to the stored opponent, never to the player's lists.
    const ArmyListPtr theirs = smallRoster(generateUniqueId(), QString());
    // Setting the opponent does not change the side; vsPressed() does. Both rosters have a unit
    // cap0, so only the side on screen decides whose notes are written next.
    view->play().setOpponentRoster(theirs);
    ASSERT_TRUE(view->vsPressed());
    EXPECT_TRUE(view->setUnitNotes(QStringLiteral("cap0"), QStringLiteral("Their warlord")));
    EXPECT_TRUE(waitUntil([&] {
        // A new store for each attempt, so the file itself is read and not the view's copy. The
        // key may be absent until the write has happened, hence the empty fallback.
        return IniPlayStore(data.filePath(QStringLiteral("prefs.ini")))
            .read(kOpponentListXmlKey)
            .value_or(QString())
            .contains(QStringLiteral("Their warlord"));
    }, std::chrono::seconds(5)));
    // The player's own saves run in the background: wait for the last of them.
    SelectionPtr captain;
    EXPECT_TRUE(waitUntil([&] {
        // The counter was added after the notes, so a stored captain with "Wounds" shows that the
        // later save has landed. The pointer is kept outside the lambda because the notes of that
        // same loaded copy are checked below.
        const ArmyListPtr stored = run(controller.loadFullArmyList(mine->id));
        captain = stored ? stored->forces().first()->selections.first() : nullptr;
        return captain && captain->counters && captain->counters->contains(QStringLiteral("Wounds"));
    }, std::chrono::seconds(5)));
    run(controller.loadArmyLists());
    // One list: the player's roster saved at the start. The opponent, though edited, has not been
    // added.
    EXPECT_EQ(controller.armyListMetadata().size(), 1);
    ASSERT_TRUE(captain);
    EXPECT_EQ(captain->notes.value_or(QString()), QStringLiteral("Keeps the objective"));
}

} // namespace
