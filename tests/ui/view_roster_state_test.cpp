// The play view's screen state: the unit rows it gives QML, and the actions
// that must not act on a unit without an id.

#include "ui/play/view_roster_state.h"

#include "engine/app_controller.h"
#include "gamedata/game_system_service.h"
#include "play/play_store.h"
#include "gamedata/army_list_parser.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "ui/play/opponent_dialog_state.h"
#include "ui/widgets/notifier.h"
#include "ui/shell/game_data_adapters.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// The category takes the given id but the unit's own name, so the id is what ties it to a system
// category. The entry id is derived from the selection id: "lib" gives "e-lib".
SelectionPtr unit(const QString& id, const QString& name, const QString& categoryId)
{
    auto s = Selection::create(QStringLiteral("e-") + id, id, name, 1);
    Category c;
    c.primary = true;
    c.entryId = categoryId;
    c.name = name;
    s->categories = QList<Category>{c};
    return s;
}

// An empty result means that no system category is called Character; units would then be built
// with an empty category id.
QString characterCategoryId()
{
    for (const auto& c : AppController::systemCategories()) {
        if (c.name == u"Character") {
            return c.id;
        }
    }
    return {};
}

// The services of a view of `roster`, with its store in `data`.
ViewRosterServices servicesShowing(const ArmyListPtr& roster, const test::TempDataDir& data)
{
    // Services that are not set here stay empty, so a test adds just what it needs, such as a
    // notifier or back. The lambda holds the roster pointer by value and keeps the roster alive
    // for as long as the services exist.
    ViewRosterServices services;
    services.routeArgument = [roster] { return QVariant::fromValue(roster); };
    services.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
    return services;
}

// Gives the first row with that name, searching the tiles in order, or an empty map if there is
// none. Callers check for the empty map before they use the key, since a missing row would
// otherwise hand an empty key to the action under test.
QVariantMap rowNamed(const QVariantList& tiles, const QString& name)
{
    for (const auto& t : tiles) {
        for (const auto& u : t.toMap().value("units").toList()) {
            if (u.toMap().value("name").toString() == name) {
                return u.toMap();
            }
        }
    }
    return {};
}

TEST(ViewRosterState, AGroupWithoutItsHostIsKilledThroughItsMembersAndHasNoCalculator)
{
    test::TempDataDir data;
    AppController controller;
    const QString characterId = characterCategoryId();
    auto roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r1"), QStringLiteral("Roster"));
    auto force = Force::create();
    auto librarian = unit(QStringLiteral("lib"), QStringLiteral("Librarian"), characterId);
    // Attached to an id that no unit of the roster has. The view still groups the Librarian, with
    // "Unknown Unit" standing in for the host, and that row is the one without an id of its own.
    librarian->attached = QStringLiteral("missing");
    auto chaplain = unit(QStringLiteral("ch"), QStringLiteral("Chaplain"), characterId);
    force->selections = {librarian, chaplain};
    roster->addForce(force);

    QStringList routes;
    ViewRosterServices services;
    services.routeArgument = [roster] { return QVariant::fromValue(roster); };
    services.navigate = [&routes](const QString& route, const QVariant&) { routes << route; };
    services.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
    ViewRosterState state(controller, services);
    state.start();
    // No game system loader was given, so opening has nothing to wait for and is finished when
    // start() returns. The tests that set loadGameSystem have to wait for this flag instead.
    ASSERT_FALSE(state.loading());

    const QVariantMap group = rowNamed(state.tiles(), QStringLiteral("Unknown Unit + Librarian"));
    ASSERT_FALSE(group.isEmpty());
    // The row has no unit id but still has a key, which is what the actions below are called with.
    // The calculator must refuse it; the Chaplain's row, with a real unit behind it, opens the
    // route and shows that navigation works.
    EXPECT_FALSE(group.value("hasId").toBool());
    state.openCalculator(group.value("key").toString());
    EXPECT_TRUE(routes.isEmpty());
    state.openCalculator(rowNamed(state.tiles(), QStringLiteral("Chaplain")).value("key").toString());
    EXPECT_EQ(routes, QStringList{"/zidarevuzo"});

    // Its kill action kills the real member, never an empty id, and revives it.
    EXPECT_TRUE(state.killTap(group.value("key").toString()).isEmpty());
    // The killed set holds selection ids. The host does not exist, so the set contains "lib"
    // alone, while the list of killed units still shows the group under its full name.
    EXPECT_EQ(state.play().killed(), KilledSet{QStringLiteral("lib")});
    const QVariantList killed = state.killedUnits();
    ASSERT_EQ(killed.size(), 1);
    EXPECT_EQ(killed[0].toMap().value("name").toString(), QStringLiteral("Unknown Unit + Librarian"));
    // A second tap, this time with the key from the killed list, finds the same member and takes
    // it out of the set.
    state.killTap(killed[0].toMap().value("key").toString());
    EXPECT_TRUE(state.play().killed().isEmpty());
}

// The view keeps its tiles while a unit only changes: the lists it lays them
// out by change only when a unit comes or goes, and each tile reads its unit.
TEST(ViewRosterState, TheLayoutOfTheTilesChangesOnlyWhenAUnitComesOrGoes)
{
    test::TempDataDir data;
    AppController controller;
    const QString characterId = characterCategoryId();
    auto roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r3"), QStringLiteral("Roster"));
    auto force = Force::create();
    force->selections = {unit(QStringLiteral("ch"), QStringLiteral("Chaplain"), characterId),
                         unit(QStringLiteral("lt"), QStringLiteral("Lieutenant"), characterId)};
    roster->addForce(force);
    ViewRosterState state(controller, servicesShowing(roster, data));
    state.start();
    ASSERT_FALSE(state.loading());

    // Kept as the baseline for the two comparisons below: equal after a tile is expanded,
    // different after a unit is killed.
    const QVariantList layout = state.forceLayout();
    const QString key = rowNamed(state.tiles(), QStringLiteral("Chaplain")).value("key").toString();
    ASSERT_FALSE(key.isEmpty());
    ASSERT_EQ(layout.size(), 1);
    QStringList keys;
    // The layout holds tiles, and these hold rows that carry a key. The key is the link between
    // the two halves: the view lays out by forceLayout() and reads the changing values through
    // unitData(key).
    for (const auto& tile : layout[0].toMap().value("tiles").toList()) {
        for (const auto& row : tile.toMap().value("units").toList()) {
            keys << row.toMap().value("key").toString();
        }
    }
    EXPECT_TRUE(keys.contains(key));
    EXPECT_FALSE(state.unitData(key).value("expanded").toBool());

    // Expanding has to change unitData() and leave the layout equal. Were the flag part of the
    // layout, opening one tile would make the view build its list anew.
    state.toggleExpanded(key);
    EXPECT_EQ(state.forceLayout(), layout) << "opening a tile remade the list";
    EXPECT_TRUE(state.unitData(key).value("expanded").toBool());
    EXPECT_EQ(state.unitData(key).value("name").toString(), QStringLiteral("Chaplain"));

    // Killed, it moves to the killed units: that is a new layout, and the tile still reads it.
    state.killTap(key);
    EXPECT_NE(state.forceLayout(), layout);
    // The key stays valid after the unit has moved to the killed ones. An unknown key gives an
    // empty map, not a row of defaults.
    EXPECT_TRUE(state.unitData(key).value("killed").toBool());
    EXPECT_TRUE(state.unitData(QStringLiteral("nobody")).isEmpty());
}

TEST(ViewRosterState, TileHeadersShowTheCostTextAndACalculatorOnlyWithWeapons)
{
    test::TempDataDir data;
    AppController controller;
    const QString characterId = characterCategoryId();
    auto roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r2"), QStringLiteral("Crusade List"));
    auto force = Force::create();
    force->name = QStringLiteral("Crusade Force");
    auto gunner = unit(QStringLiteral("gun"), QStringLiteral("Gunner"), characterId);
    // Two cost types on one unit: the row joins them with a comma, "90 pts, 2 CrPts", and the
    // subtitle with a space. The Priest gets no costs, so his text must be empty and the totals
    // remain those of the Gunner.
    gunner->costs = QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("pts"), QStringLiteral("90")},
                                Cost{QStringLiteral("Crusade Points"), QStringLiteral("cp"), QStringLiteral("2")}};
    Profile gun;
    gun.id = QStringLiteral("w");
    gun.name = QStringLiteral("Plasma gun");
    // The profile with this type name is what makes hasWeapons true for the Gunner. The Priest has
    // no profiles and must read false.
    gun.typeName = QStringLiteral("Ranged Weapons");
    gun.characteristics = {Characteristic{QStringLiteral("Range"), {}, QStringLiteral("24\""), false}};
    gunner->profiles = QList<Profile>{gun};
    auto priest = unit(QStringLiteral("pr"), QStringLiteral("Priest"), characterId);
    // A crusade roster shows only the units deployed for the battle.
    gunner->deployed = true;
    priest->deployed = true;
    force->selections = {gunner, priest};
    roster->addForce(force);

    ViewRosterState state(controller, servicesShowing(roster, data));
    state.start();
    ASSERT_FALSE(state.loading());
    const QVariantMap gunnerRow = rowNamed(state.tiles(), QStringLiteral("Gunner"));
    const QVariantMap priestRow = rowNamed(state.tiles(), QStringLiteral("Priest"));
    EXPECT_EQ(gunnerRow.value("costText").toString(), QStringLiteral("90 pts, 2 CrPts"));
    EXPECT_TRUE(gunnerRow.value("hasWeapons").toBool());
    EXPECT_EQ(priestRow.value("costText").toString(), QString()) << "no badge without points";
    EXPECT_FALSE(priestRow.value("hasWeapons").toBool());
    // Both sides of the slash are equal because no unit has been killed. Only the beginning is
    // compared, so text after the totals does not matter here.
    EXPECT_TRUE(state.subtitle().startsWith(QStringLiteral("90 pts 2 CrPts / 90 pts 2 CrPts")))
        << state.subtitle().toStdString();

    // The header is one row from a window 350 pixels wide.
    EXPECT_TRUE(ViewRosterState::wideHeader(350));
    EXPECT_FALSE(ViewRosterState::wideHeader(349.5));
}

TEST(ViewRosterState, ARosterIsShownOnlyOnceItsGameSystemHasLoaded)
{
    test::TempDataDir data;
    auto games = std::make_shared<GameSystemService>(nullptr);
    // The controller gets a plain pointer to this adapter, so the adapter is declared before it
    // and destroyed after it.
    GameSystemLibraryAdapter library(games);
    AppControllerServices services;
    services.gameSystemLibrary = &library;
    services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
    AppController controller(services);
    // Opens a view on a roster that needs the named game system. The counter is taken by reference
    // and raised when the view closes itself, so it has to outlive the returned state; each call
    // therefore gets its own variable.
    const auto open = [&](const QString& gameSystemName, int& backs) {
        auto roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r3"), QStringLiteral("Shared List"));
        roster->gameSystemName = gameSystemName;
        roster->addForce(Force::create());
        ViewRosterServices s;
        s.routeArgument = [roster] { return QVariant::fromValue(roster); };
        s.back = [&backs] { ++backs; };
        s.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
        // With this service the view has to wait for the load before it shows the roster, so
        // start() may return while loading() is still true.
        s.loadGameSystem = [&controller](QString name) { return controller.loadGameSystem(name); };
        auto state = std::make_unique<ViewRosterState>(controller, s);
        state->start();
        return state;
    };

    // Opened from a shared list whose game system is not downloaded: logged and closed.
    test::LogCapture log;
    int backs = 0;
    auto missing = open(QStringLiteral("wh40k-10e_main"), backs);
    ASSERT_TRUE(test::waitUntil([&] { return backs == 1; }));
    // A view that could not be opened keeps loading() true: it goes back without ever showing the
    // roster.
    EXPECT_TRUE(missing->loading());
    EXPECT_TRUE(log.contains(QStringLiteral("ViewRosterScreen: Error initializing")));

    // Placed here and not at the top, so the failure above is checked on machines without the real
    // data too. Installing the data then makes the same name, which has just failed, loadable from
    // the same folder.
    if (!test::installRealGameSystem(data.path())) {
        GTEST_SKIP() << test::missingRealDataMessage();
    }
    int none = 0;
    auto shown = open(QStringLiteral("wh40k-10e_main"), none);
    // The real game system files are read here, hence a much longer limit than the default used
    // for the failure.
    ASSERT_TRUE(test::waitUntil([&] { return !shown->loading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(none, 0);
    ASSERT_TRUE(controller.currentGameSystem());
}

// How the view finds the roster it shows: a profile view without a roster
// shows the current one read-only; something that is not a roster under
// "armyList" closes the view; leaving gives back what was current before.
TEST(ViewRosterState, TheRouteArgumentDecidesTheRosterAndWhetherItIsOnlyForReading)
{
    test::TempDataDir data;
    AppController controller;
    auto mine = ArmyList::create(QStringLiteral("gs"), QStringLiteral("mine"), QStringLiteral("Mine"));
    mine->addForce(Force::create());
    auto theirs = ArmyList::create(QStringLiteral("gs"), QStringLiteral("theirs"), QStringLiteral("Theirs"));
    theirs->addForce(Force::create());

    // One way of opening the view and its outcome. For a case that closes, profileView and shown
    // are not compared, because the loop leaves the round before it gets to them.
    struct Case {
        const char* name;
        QVariant argument;
        bool closes;
        bool profileView;
        ArmyListPtr shown;
    };
    // A missing roster and a null one both fall back to the current roster, Mine; only the flag
    // makes the view read-only. A value of another type under "armyList" is an error instead: it
    // must not fall back, or the player would be shown a list that was not asked for.
    const QList<Case> cases{
        {"a roster", QVariant::fromValue(theirs), false, false, theirs},
        {"a profile view's roster", QVariantMap{{"armyList", QVariant::fromValue(theirs)}, {"isProfileView", true}},
         false, true, theirs},
        {"a profile view without a roster", QVariantMap{{"isProfileView", true}}, false, true, mine},
        {"a null roster", QVariantMap{{"armyList", QVariant::fromValue(ArmyListPtr())}}, false, false, mine},
        {"a text where the roster belongs", QVariantMap{{"armyList", QStringLiteral("theirs")}, {"isProfileView", true}},
         true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each round: it is both the roster the fallback cases should show and the
        // one that must be current again after the view has gone.
        controller.setCurrentArmyList(mine);
        test::LogCapture log;
        int backs = 0;
        ViewRosterServices services;
        services.routeArgument = [arg = c.argument] { return arg; };
        services.back = [&backs] { ++backs; };
        services.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
        {
            // The inner block ends the view's life before the last check of the round, since the
            // previous current roster is given back when the view is destroyed.
            ViewRosterState state(controller, services);
            state.start();
            EXPECT_EQ(log.contains(QStringLiteral("ViewRosterScreen: Error initializing: armyList is not a roster")),
                      c.closes);
            EXPECT_EQ(backs, c.closes ? 1 : 0);
            if (c.closes) {
                EXPECT_TRUE(state.loading());
                EXPECT_EQ(controller.currentArmyList(), mine) << "a view that closes shows nothing";
                // Leaves the inner block and the round at once. The current roster has been
                // checked just above, so the check after the block is not needed for this case.
                continue;
            }
            ASSERT_FALSE(state.loading());
            EXPECT_EQ(state.profileView(), c.profileView);
            EXPECT_EQ(state.play().isViewingOnly(), c.profileView) << "no VS, reset or lock to act on";
            EXPECT_EQ(state.play().playerRoster(), c.shown);
            EXPECT_EQ(controller.currentArmyList(), c.shown);
        }
        EXPECT_EQ(controller.currentArmyList(), mine) << "leaving gives back what was current";
    }
}

// Each side is shown with its own game system: a switch loads it, and leaves the
// view open (logged) when it cannot be loaded.
TEST(ViewRosterState, SwitchingSidesLoadsTheGameSystemOfTheRosterOnScreen)
{
    test::TempDataDir data;
    AppController controller;
    auto mine = ArmyList::create(QStringLiteral("gs"), QStringLiteral("mine"), QStringLiteral("Mine"));
    // The two rosters name different game systems, so the log of requested names shows which side
    // a load was made for.
    mine->gameSystemName = QStringLiteral("first-system");
    mine->addForce(Force::create());
    auto theirs = ArmyList::create(QStringLiteral("gs2"), QStringLiteral("opponent-theirs"), QStringLiteral("Theirs"));
    theirs->gameSystemName = QStringLiteral("second-system");
    theirs->addForce(Force::create());

    QStringList loaded;
    bool failing = false;
    ViewRosterServices services;
    services.routeArgument = [mine] { return QVariant::fromValue(mine); };
    services.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
    // Stands in for the loader. The name is noted before the throw, so a failed attempt is in the
    // log as well. An exception thrown in a coroutine is kept in its task and reaches the view
    // when the task is awaited.
    services.loadGameSystem = [&](QString name) -> QCoro::Task<> {
        loaded << name;
        if (failing) {
            throw std::runtime_error("not downloaded");
        }
        co_return;
    };
    ViewRosterState state(controller, services);
    state.start();
    ASSERT_TRUE(test::waitUntil([&] { return !state.loading(); }));
    EXPECT_EQ(loaded, QStringList{"first-system"});

    // This sets the opponent and leaves the player on screen; the load of the second system is
    // caused by the vsPressed() that follows.
    state.play().setOpponentRoster(theirs);
    EXPECT_TRUE(state.vsPressed());
    ASSERT_TRUE(test::waitUntil([&] { return !state.loading(); }));
    EXPECT_EQ(loaded, (QStringList{"first-system", "second-system"}));
    EXPECT_EQ(controller.currentArmyList(), theirs);

    // Capturing starts after the two loads that succeed, so the message found below belongs to the
    // failed switch.
    test::LogCapture log;
    failing = true;
    // The press reports a switch even though the load then fails. The side has changed and loading
    // ends: unlike a failure while opening, a failure here leaves a usable view with the error in
    // the log.
    EXPECT_TRUE(state.vsPressed());
    ASSERT_TRUE(test::waitUntil([&] { return !state.loading(); }));
    EXPECT_EQ(loaded.last(), QStringLiteral("first-system"));
    EXPECT_FALSE(state.viewingOpponent());
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading list data: not downloaded")));
}

// A selection whose name holds "Detachment" is shown by its rules alone, or not
// at all without rules; the calculator is pushed once however often it is tapped.
TEST(ViewRosterState, DetachmentTilesAndASingleCalculator)
{
    test::TempDataDir data;
    AppController controller;
    const QString characterId = characterCategoryId();
    // The id is set to the name, which keeps the rules of this roster distinct from each other.
    const auto rule = [](const QString& name, const QString& text) {
        Rule r;
        r.id = name;
        r.name = name;
        r.description = text;
        return r;
    };
    auto roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r4"), QStringLiteral("Detachments"));
    auto force = Force::create();
    // Three levels: the choice, the detachment inside it and an enhancement inside that. The
    // choice has no rules of its own, so the two names expected below can come only from walking
    // down the subtree, parent before child.
    auto choice = unit(QStringLiteral("det"), QStringLiteral("Detachment Choice"), characterId);
    auto gladius = Selection::create(QStringLiteral("e-gl"), QStringLiteral("gl"), QStringLiteral("Gladius Task Force"), 1);
    gladius->rules = QList<Rule>{rule(QStringLiteral("Combat Doctrines"), QStringLiteral("Pick a doctrine."))};
    auto enhancement = Selection::create(QStringLiteral("e-en"), QStringLiteral("en"), QStringLiteral("Artificer Armour"), 1);
    enhancement->rules = QList<Rule>{rule(QStringLiteral("Artificer Armour"), QStringLiteral("2+ save."))};
    gladius->selections = QList<SelectionPtr>{enhancement};
    choice->selections = QList<SelectionPtr>{gladius};
    Profile gun;
    gun.id = QStringLiteral("w");
    gun.name = QStringLiteral("Bolt pistol");
    gun.typeName = QStringLiteral("Ranged Weapons");
    // The same weapon that the Gunner has. It would give an ordinary tile a calculator, so the
    // absence of the hasWeapons key shows that the detachment tile is built differently and not
    // that there was nothing to offer.
    choice->profiles = QList<Profile>{gun};
    // The two edge cases of the name test: this one matches but has no rules and must vanish,
    // while the lowercase name does not match and must remain an ordinary tile although it has no
    // rules either.
    auto empty = unit(QStringLiteral("det2"), QStringLiteral("Strike Force Detachment"), characterId);
    auto lower = unit(QStringLiteral("det3"), QStringLiteral("detachment lowercase"), characterId);
    auto gunner = unit(QStringLiteral("gun"), QStringLiteral("Gunner"), characterId);
    gunner->profiles = QList<Profile>{gun};
    force->selections = {choice, empty, lower, gunner};
    roster->addForce(force);

    QString top;
    QStringList pushed;
    ViewRosterServices services;
    services.routeArgument = [roster] { return QVariant::fromValue(roster); };
    services.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
    // The tab's navigator: a route already on top is not pushed again.
    services.navigateWithValidation = [&](const QString& route, const QVariant&) {
        // Tapping twice may call this twice; the second call finds the route on top and adds
        // nothing. The view is given navigateWithValidation here and plain navigate in the first
        // test, and it reaches the calculator through either.
        if (top != route) {
            top = route;
            pushed << route;
        }
    };
    ViewRosterState state(controller, services);
    state.start();
    ASSERT_FALSE(state.loading());

    const QVariantMap detachment = rowNamed(state.tiles(), QStringLiteral("Detachment Choice"));
    ASSERT_FALSE(detachment.isEmpty());
    EXPECT_TRUE(detachment.value("detachment").toBool());
    QStringList rules;
    for (const QVariant& r : detachment.value("rules").toList()) {
        rules << r.toMap().value("name").toString();
    }
    EXPECT_EQ(rules, (QStringList{"Combat Doctrines", "Artificer Armour"})) << "its whole subtree, depth first";
    EXPECT_FALSE(detachment.contains("hasWeapons")) << "no buttons, even with profiles";
    EXPECT_FALSE(detachment.contains("costText"));
    EXPECT_TRUE(rowNamed(state.tiles(), QStringLiteral("Strike Force Detachment")).isEmpty())
        << "a detachment without rules has no tile";
    const QVariantMap other = rowNamed(state.tiles(), QStringLiteral("detachment lowercase"));
    ASSERT_FALSE(other.isEmpty());
    EXPECT_FALSE(other.value("detachment").toBool()) << "the name is matched with its case";

    const QString gunnerKey = rowNamed(state.tiles(), QStringLiteral("Gunner")).value("key").toString();
    state.openCalculator(gunnerKey);
    state.openCalculator(gunnerKey);
    EXPECT_EQ(pushed, QStringList{"/zidarevuzo"});
}

} // namespace

namespace {

// What a play view shows of what the preference file keeps.
struct Kept {
    QString opponentId;
    QString faction;
    QString detachment;
    // Weapon and ability uses are held in the text form in which they are stored, so a change to
    // one mark or count makes two values differ.
    QString weapons;
    QString abilities;
    QString opponentCounters;
    // Compares member by member, so a field added to the struct is included in the comparisons
    // without further work.
    bool operator==(const Kept&) const = default;
};

// Found by argument-dependent lookup, so a failed comparison prints the fields instead of raw
// bytes. For that it has to stay in the same namespace as the struct.
std::ostream& operator<<(std::ostream& out, const Kept& k)
{
    return out << "opponent " << k.opponentId.toStdString() << " / " << k.faction.toStdString() << " - "
               << k.detachment.toStdString() << ", uses " << k.weapons.toStdString() << " | "
               << k.abilities.toStdString() << ", counters " << k.opponentCounters.toStdString();
}

// Reduces a play state to comparable text. It is applied to the view before and after a refused
// write, and to a state freshly read from the file. Counters are written as unit, name and value:
// one step of Wounds on unit t1 gives "t1:Wounds=1". Units below the top level of a force are not
// visited.
Kept keptBy(const PlayViewState& play)
{
    QStringList counters;
    if (const ArmyListPtr opponent = play.opponentRoster()) {
        for (const auto& force : opponent->forces()) {
            for (const auto& s : force->selections) {
                if (s->counters) {
                    for (const auto& e : s->counters->entries()) {
                        counters << s->id + u':' + e.first + u'=' + QString::number(e.second);
                    }
                }
            }
        }
    }
    // An opponent known just by faction and detachment has no roster: the id and the counters are
    // then empty and the next two fields carry the difference.
    return {play.opponentRoster() ? play.opponentRoster()->id : QString(), play.opponentFaction(),
            play.opponentDetachment(), play.uses(UseKind::Weapon).toStored(),
            play.uses(UseKind::Ability).toStored(), counters.join(u',')};
}

// Every message the notifier shows from now on, as "title / message".
class Said {
public:
    explicit Said(Notifier& notifier) : m_notifier(notifier)
    {
        // The context object ties the connection to the life of this recorder: once it is
        // destroyed the lambda is no longer called, even though the notifier lives on.
        QObject::connect(&notifier, &Notifier::currentChanged, &m_context, [this] {
            // The signal also comes when the current notice changes to none; such a change adds no
            // line.
            if (m_notifier.isShowing()) {
                m_lines << m_notifier.currentTitle() + QStringLiteral(" / ") + m_notifier.currentMessage();
            }
        });
    }
    QStringList lines() const { return m_lines; }

private:
    Notifier& m_notifier;
    QObject m_context;
    QStringList m_lines;
};

} // namespace

// Every action of the play view that writes the preference file, on a disk
// that refuses it: nothing is thrown to the window, the player is told in the
// disk's words, and the view shows what the file keeps (a view opened afresh
// once there is space again shows the same). Use marks are the exception:
// they stay for the game (OverlayPlayLink.AUseTheFullDiskRefuses...).
TEST(ViewRosterState, AWriteTheFullDiskRefusesIsSaidAndTheViewShowsWhatIsStored)
{
    // A temporary disk, mounted just to find out whether that is possible and gone again before
    // the cases mount their own.
    if (!test::SmallFileSystem().mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    test::TempDataDir data;
    AppController controller;
    const QString characterId = characterCategoryId();
    const auto rosterOf = [&](const QString& id, const QString& name, const QString& unitId) {
        auto roster = ArmyList::create(QStringLiteral("gs"), id, name);
        auto force = Force::create();
        force->selections = {unit(unitId, QStringLiteral("Captain ") + name, characterId)};
        roster->addForce(force);
        return roster;
    };
    const ArmyListPtr mine = rosterOf(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("m1"));
    const ArmyListPtr theirs = rosterOf(generateUniqueId(), QStringLiteral("Theirs"), QStringLiteral("t1"));
    // Saved in the ordinary data folder, not on the small disk, so choosing this list as opponent
    // can still read it when the disk with the preferences is full.
    test::run(controller.saveArmyList(theirs));

    // Goes through the dialog as the player would, but without waiting for its lists: the names
    // are handed over directly, and no rules service is set in this test.
    const auto setFaction = [](ViewRosterState& v) {
        OpponentDialogState& dialog = v.opponentDialogState();
        dialog.open();
        dialog.chooseFaction(QStringLiteral("Orks"));
        dialog.chooseDetachment(QStringLiteral("War Horde"));
        dialog.confirm();
    };
    const auto showTheirs = [&](ViewRosterState& v) {
        // A round trip through XML gives an independent copy, so the case that steps a counter
        // changes the copy and not the roster the other cases share. The prefixed id keeps it
        // apart from the saved original.
        auto copy = ArmyListParser::parseArmyList(ArmyListParser::generateXml(*theirs));
        copy->id = QStringLiteral("opponent-") + theirs->id;
        v.play().setOpponentRoster(copy);
        // Inside a lambda a fatal assertion returns from the lambda and not from the test, which
        // is why the loop asks HasFatalFailure() after the preparation.
        ASSERT_TRUE(v.play().showOpponent(true));
    };
    // A case runs before while the disk still has room and act once it is full. The text in said
    // is the middle part of the notice, between its title and the reason given by the disk.
    struct Case {
        const char* name;
        std::function<void(ViewRosterState&)> before;
        std::function<void(ViewRosterState&)> act;
        QString said;
    };
    // The cases cover an opponent set from nothing, replaced, chosen and cleared, a reset and a
    // counter. Where something existed beforehand it must survive: the two uses of m1::w are still
    // there after the refused reset, and the refused step leaves no "t1:Wounds=1".
    const Case cases[] = {
        {"opponent by faction and detachment", {}, setFaction, "The opponent was not changed."},
        {"opponent by faction over the opponent's list on screen", showTheirs, setFaction,
         "The opponent was not changed."},
        {"opponent from My Lists", {}, [&](ViewRosterState& v) { v.chooseOpponent(theirs->id); },
         "The opponent was not changed."},
        {"opponent cleared",
         [&](ViewRosterState& v) {
             v.play().setOpponentFaction(QStringLiteral("Orks"), QStringLiteral("War Horde"));
             ASSERT_TRUE(v.play().showOpponent(true));
         },
         [](ViewRosterState& v) { v.clearOpponent(); }, "The opponent was not cleared."},
        {"tracking reset", [](ViewRosterState& v) { v.recordUse(true, QStringLiteral("m1::w"), 2); },
         [](ViewRosterState& v) { v.resetTracking(); }, "The tracking could not be reset."},
        {"a counter of the opponent's list", showTheirs,
         [](ViewRosterState& v) { v.stepUnitCounter(QStringLiteral("t1"), QStringLiteral("Wounds"), 1); },
         "The opponent's list was not changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new disk, and with it an empty preference file, for each case, so neither the used
        // space nor the stored opponent of one case reaches the next.
        test::SmallFileSystem disk(256 * 1024);
        Notifier notifier;
        ViewRosterServices services = servicesShowing(mine, data);
        services.notifier = &notifier;
        // Replaces the store that servicesShowing put in the data folder: the preferences alone
        // move to the small disk, and the saved lists remain writable.
        services.store = std::make_shared<IniPlayStore>(disk.filePath(QStringLiteral("preferences.ini")));
        ViewRosterState view(controller, services);
        view.start();
        ASSERT_FALSE(view.loading());
        // An empty function means there is nothing to prepare; calling it would throw
        // std::bad_function_call.
        if (c.before) {
            c.before(view);
            ASSERT_FALSE(HasFatalFailure());
        }
        const bool wasViewingOpponent = view.viewingOpponent();
        const Kept before = keptBy(view.play());

        // The order matters here. The preparation has been written and the state recorded before
        // the disk is filled, and listening starts last, so the first line heard comes from the
        // action and not from the preparation.
        disk.fillLeaving(0);
        Said said(notifier);
        c.act(view);
        // Waits because an action may finish after the call has returned, and a notice is the sign
        // that the refusal has been dealt with. The comparisons below would mean little before
        // that.
        ASSERT_TRUE(test::waitUntil([&] { return !said.lines().isEmpty(); })) << "nothing was said";
        EXPECT_TRUE(said.lines().first().startsWith(QStringLiteral("Not saved / ") + c.said
                                                    + QStringLiteral("\nThe disk is full: ")))
            << said.lines().join(u'|').toStdString();
        // The refused write must be the reason given; the player is not to be told that a list
        // could not be loaded.
        EXPECT_EQ(said.lines().filter(QStringLiteral("could not be loaded")), QStringList());
        EXPECT_EQ(keptBy(view.play()), before);
        EXPECT_EQ(view.viewingOpponent(), wasViewingOpponent);

        // Space again: a view opened afresh on the same side shows the same.
        disk.free();
        // A play state without a screen, reading the same store. Comparing it with the view, which
        // is still open, shows that what is on screen and what is in the file agree, and not
        // merely that the view did not change.
        PlayViewState fresh(controller, *services.store);
        fresh.open(mine);
        if (wasViewingOpponent) {
            ASSERT_TRUE(fresh.showOpponent(true));
        }
        EXPECT_EQ(keptBy(fresh), keptBy(view.play()));
    }
}

// The view opened for a roster other than the one played last resets the
// tracking and stores the roster it shows, in one write: refused, the view
// does not open, says why, and the file still names the roster played last.
TEST(ViewRosterState, AViewWhoseOpeningTheFullDiskRefusesSaysSoAndCloses)
{
    test::SmallFileSystem disk(256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    test::TempDataDir data;
    AppController controller;
    auto mine = ArmyList::create(QStringLiteral("gs"), QStringLiteral("mine"), QStringLiteral("Mine"));
    mine->addForce(Force::create());
    IniPlayStore store(disk.filePath(QStringLiteral("preferences.ini")));
    // Names another roster as the one played last, so opening Mine has something to write. It has
    // to happen before the disk is filled.
    store.change({{kLastPlayerListIdKey, QStringLiteral("other")}, {kLastLoadedListIdKey, QStringLiteral("other")}},
                 {});

    disk.fillLeaving(0);
    Notifier notifier;
    Said said(notifier);
    int backs = 0;
    ViewRosterServices services = servicesShowing(mine, data);
    services.notifier = &notifier;
    services.back = [&backs] { ++backs; };
    // A copy for the view that works on the same file; the original remains here to read the file
    // after the refusal.
    services.store = std::make_shared<IniPlayStore>(store);
    ViewRosterState view(controller, services);
    view.start();
    EXPECT_EQ(backs, 1);
    // Exactly one notice: the refusal is reported once, together with a single call of back.
    ASSERT_EQ(said.lines().size(), 1);
    EXPECT_TRUE(said.lines().first().startsWith(
        QStringLiteral("Error / The play view could not be opened.\nThe disk is full: ")))
        << said.lines().first().toStdString();
    EXPECT_EQ(store.read(kLastPlayerListIdKey).value_or(QString()), QStringLiteral("other"));

    // Played again once there is space, and on a full disk it opens: nothing to write.
    disk.free();
    int none = 0;
    services.back = [&none] { ++none; };
    {
        // This opening succeeds and makes Mine the roster played last, which the next step depends
        // on. The block closes the view before the disk is filled again.
        ViewRosterState again(controller, services);
        again.start();
        EXPECT_FALSE(again.loading());
    }
    disk.fillLeaving(0);
    // The file already names Mine, so there is neither a reset nor a new id to store and the full
    // disk is no obstacle. The zero count of back shows that neither of the later views closed
    // itself.
    ViewRosterState onAFullDisk(controller, services);
    onAFullDisk.start();
    EXPECT_FALSE(onAFullDisk.loading());
    EXPECT_EQ(none, 0);
}
