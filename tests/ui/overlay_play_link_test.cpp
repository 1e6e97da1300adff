// The play view joins the overlay only when the player has it enabled and its
// server runs; then the open tiles, kills and rule cards reach the served state.

#include "ui/play/overlay_play_link.h"
#include "ui/play/view_roster_state.h"

#include "core/secure_storage_service.h"
#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/secure_device_settings_store.h"
#include "play/overlay_service.h"
#include "play/play_store.h"
#include "rules/stratagem_service.h"
#include "ui/widgets/notifier.h"
#include "play/tracking.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// The names under `key` of one side of the served state, e.g. its open stratagems.
QStringList namesOf(const Json& state, const char* side, const char* key)
{
    QStringList out;
    // A null side gives a marker name instead of an empty list, so a test that expects no open
    // cards still fails when the side itself is missing.
    if (state[side].is_null()) {
        return {QStringLiteral("<no side>")};
    }
    for (const auto& item : state[side][key]) {
        out << QString::fromStdString(item["name"].get<std::string>());
    }
    return out;
}

// A roster of the given detachment with one squad.
ArmyListPtr rosterOf(const QString& id, const QString& name, const QString& detachment)
{
    // The detachment is a child selection under the one named "Detachment", and the child's name
    // is what tells the play view which rules apply. The roster id goes into the selection ids, so
    // r1 gets det-r1, choice-r1 and sq-r1, and two rosters in one view share none.
    auto roster = ArmyList::create(QStringLiteral("gs"), id, name);
    auto force = Force::create();
    auto det = Selection::create(QStringLiteral("e-det"), QStringLiteral("det-") + id, QStringLiteral("Detachment"), 1);
    det->selections = QList<SelectionPtr>{
        Selection::create(QStringLiteral("e-choice"), QStringLiteral("choice-") + id, detachment, 1)};
    auto squad = Selection::create(QStringLiteral("e-sq"), QStringLiteral("sq-") + id, QStringLiteral("Squad"), 1);
    squad->type = QStringLiteral("unit");
    force->selections = {det, squad};
    roster->addForce(force);
    return roster;
}

// Fixture with a real overlay service in the locator, a free port and a one-squad roster. Tests
// write the enabled flag and start the server before open(), since the view reads the flag while
// it is being opened.
class OverlayPlayLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::resetForTests(true);
        service = ServiceLocator::put<OverlayService>(std::make_shared<OverlayService>(&settings), true);
        // Port 0 lets the system pick a free port. The probe has to be closed again before the
        // service can listen on that number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        // The default roster has no detachment. A test that needs one replaces this member before
        // it calls open().
        roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r1"), QStringLiteral("Strike Force"));
        auto force = Force::create();
        auto squad = Selection::create(QStringLiteral("e-sq"), QStringLiteral("sq"), QStringLiteral("Squad"), 1);
        squad->type = QStringLiteral("unit");
        force->selections = {squad};
        roster->addForce(force);
    }
    void TearDown() override
    {
        // The fixture still holds its own pointer to the service here, so the server is stopped
        // before the locator lets go of it.
        service->stopServer();
        ServiceLocator::resetForTests(true);
    }

    // Opens a play view on the fixture's roster with the overlay feed attached. The rules and the
    // notifier are passed as plain pointers, so the caller declares them before the view and they
    // outlive it.
    std::unique_ptr<ViewRosterState> open(StratagemService* rules = nullptr, QString storePath = {},
                                          Notifier* notifier = nullptr)
    {
        ViewRosterServices services;
        // The lambda holds its own pointer to the roster, so giving the fixture another roster
        // later does not change what an open view shows.
        services.routeArgument = [r = roster] { return QVariant::fromValue(r); };
        // Each view gets a new store over the file. Opening the same path twice therefore shows
        // what was written to disk, not what an earlier view had in memory.
        services.store = std::make_shared<IniPlayStore>(storePath.isEmpty() ? data.filePath(QStringLiteral("prefs.ini"))
                                                                            : storePath);
        services.rules = rules;
        services.notifier = notifier;
        auto state = std::make_unique<ViewRosterState>(controller, services);
        // The feed is attached before start(), so it is in place when the view loads its roster.
        // Joining the overlay finishes later, which is why the tests wait for hasStateProvider().
        attachOverlayFeed(*state, controller, service);
        state->start();
        return state;
    }

    // Declared first, so the temporary folder exists before the storage and the settings store are
    // built and goes only after them.
    TempDataDir data;
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>();
    SecureDeviceSettingsStore settings{storage};
    std::shared_ptr<OverlayService> service;
    AppController controller;
    ArmyListPtr roster;
    int port = 0;
};

TEST_F(OverlayPlayLink, EnabledAndRunningTheViewFeedsTheServer)
{
    run(settings.writeDeviceSetting(kOverlayEnabledKey, Json(true)));
    ASSERT_TRUE(service->startServer(port));
    auto view = open();
    ASSERT_TRUE(waitUntil([&] { return service->hasStateProvider(); }));
    EXPECT_EQ(service->currentState().playerList->name, QStringLiteral("Strike Force"));
    view->toggleExpanded(QStringLiteral("sq"));
    // The tile was expanded by its id and is killed by its selection. The expanded flag has to
    // follow it into the killed units.
    view->play().kill({roster->forces().first()->selections.first()});
    const OverlayState state = service->currentState();
    ASSERT_EQ(state.playerList->killedUnits.size(), 1);
    EXPECT_TRUE(state.playerList->killedUnits.first().expanded);
    ASSERT_TRUE(service->lastState().has_value());
    EXPECT_EQ(service->lastState()->playerList->killedUnits.size(), 1);
}

TEST_F(OverlayPlayLink, OpenRuleCardsGoToTheSideOnScreen)
{
    // QFile::copy creates no folders, so the target folder is made first. The database has to be
    // there before the service loads its rules.
    QDir().mkpath(data.filePath(QStringLiteral("39voradata")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/rules/fixtures/reference_db.json"),
                            data.filePath(QStringLiteral("39voradata/processed_data.json"))));
    StratagemService rules{StratagemServiceOptions{}};
    // Set before open(), which takes the roster as it is then. The detachment decides which
    // stratagems load: st-honour comes with this one, st-storm with the opponent's below, and
    // st-reroll with both.
    roster = rosterOf(QStringLiteral("r1"), QStringLiteral("Strike Force"), QStringLiteral("Gladius Task Force"));
    run(settings.writeDeviceSetting(kOverlayEnabledKey, Json(true)));
    ASSERT_TRUE(service->startServer(port));
    auto view = open(&rules);
    run(view->rulesLoaded());
    ASSERT_TRUE(waitUntil([&] { return service->hasStateProvider(); }));
    const auto served = [&] { return service->currentState().toJson(); };
    EXPECT_EQ(namesOf(served(), "playerList", "stratagems"), QStringList{});

    // A detachment stratagem, a generic one and an army rule, in the order of the loaded lists.
    view->toggleRuleCard(QStringLiteral("stratagem"), QStringLiteral("st-reroll"));
    view->toggleRuleCard(QStringLiteral("stratagem"), QStringLiteral("st-honour"));
    view->toggleRuleCard(QStringLiteral("army"), QStringLiteral("ar-oath"));
    Json state = served();
    // st-reroll was opened first but is expected second, because the order of clicks does not
    // count.
    EXPECT_EQ(namesOf(state, "playerList", "stratagems"), (QStringList{"Honour the Chapter", "Command Re-roll"}));
    EXPECT_EQ(namesOf(state, "playerList", "armyRules"), QStringList{"Oath of Moment"});
    EXPECT_TRUE(state["playerList"]["armyRulesExpanded"].get<bool>());
    EXPECT_EQ(namesOf(state, "playerList", "detachmentRules"), QStringList{});
    EXPECT_EQ(state["playerList"]["stratagems"][0]["effectRules"], "Lance.");
    EXPECT_EQ(state["playerList"]["stratagems"][0]["cpCost"], 1);
    ASSERT_TRUE(service->lastState() && service->lastState()->playerList);
    EXPECT_EQ(service->lastState()->playerList->stratagems.size(), 2);

    // Closing a card takes it off; collapsing the whole section does not.
    view->toggleRuleCard(QStringLiteral("stratagem"), QStringLiteral("st-honour"));
    view->setArmyRulesOpen(false);
    state = served();
    EXPECT_EQ(namesOf(state, "playerList", "stratagems"), QStringList{"Command Re-roll"});
    EXPECT_EQ(namesOf(state, "playerList", "armyRules"), QStringList{"Oath of Moment"});

    // The opponent's side on screen carries its own detachment's open cards; the player's none.
    view->toggleRuleCard(QStringLiteral("stratagem"), QStringLiteral("st-storm"));
    // Setting the opponent's roster does not bring it on screen; vsPressed() does, and the rules
    // of the other detachment then have to load before the state is read.
    view->play().setOpponentRoster(
        rosterOf(QStringLiteral("r2"), QStringLiteral("Rival"), QStringLiteral("Firestorm Assault Force")));
    EXPECT_TRUE(view->vsPressed());
    run(view->rulesLoaded());
    state = served();
    // Open cards are remembered by id and not by side. st-storm was opened while the player's list
    // was on screen and shows up once a list that has it is loaded; the re-roll and the oath are
    // open on both sides.
    EXPECT_EQ(namesOf(state, "opponentList", "stratagems"), (QStringList{"Storm of Fire", "Command Re-roll"}));
    EXPECT_EQ(namesOf(state, "opponentList", "armyRules"), QStringList{"Oath of Moment"});
    // The side off screen is still served, with empty lists: a null side would give "<no side>"
    // here.
    EXPECT_EQ(namesOf(state, "playerList", "stratagems"), QStringList{});
    EXPECT_EQ(namesOf(state, "playerList", "armyRules"), QStringList{});
    EXPECT_FALSE(state["playerList"]["armyRulesExpanded"].get<bool>());

    EXPECT_TRUE(view->vsPressed());
    run(view->rulesLoaded());
    state = served();
    // st-storm was not closed, but the player's detachment does not have it, so the re-roll is the
    // only stratagem left.
    EXPECT_EQ(namesOf(state, "playerList", "stratagems"), QStringList{"Command Re-roll"});
    EXPECT_EQ(namesOf(state, "opponentList", "stratagems"), QStringList{});
}

// A use marked or given back while the disk is full: the count changes on
// screen and on the overlay while the play view stays open, the player is
// told so and that it was not saved, and the file keeps what it had: the
// view opened again shows what the file holds.
TEST_F(OverlayPlayLink, AUseTheFullDiskRefusesStaysOnScreenAndOnTheOverlay)
{
    SmallFileSystem disk(256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    // The squad carries one missile, a one-shot weapon.
    Profile missile;
    missile.id = QStringLiteral("hk-p");
    missile.name = QStringLiteral("Hunter-killer missile");
    missile.typeName = QStringLiteral("Ranged Weapons");
    // This keyword is what makes the missile a weapon whose use is counted.
    missile.characteristics.append(Characteristic{QStringLiteral("Keywords"), {}, QStringLiteral("One Shot"), false});
    SelectionPtr squad = roster->forces().first()->selections.first();
    squad->profiles = QList<Profile>{missile};
    const QString key = trackingId(*squad, *squad, missile);

    run(settings.writeDeviceSetting(kOverlayEnabledKey, Json(true)));
    ASSERT_TRUE(service->startServer(port));
    // Declared before the view, which keeps a plain pointer to it, and so destroyed after it.
    Notifier notifier;
    const QString storePath = disk.filePath(QStringLiteral("preferences.ini"));
    auto view = open(nullptr, storePath, &notifier);
    ASSERT_TRUE(waitUntil([&] { return service->hasStateProvider(); }));
    // value(0) gives an empty unit when the list has none, so a missing unit reads as no used
    // weapons instead of crashing.
    const auto usedOnTheOverlay = [&] { return service->currentState().playerList->units.value(0).usedWeapons; };

    // The count and the overlay names are those expected after the step, although nothing was
    // saved. The message is a prefix of title and text joined by " / ", as the words after "The
    // disk is full: " are not compared.
    struct Step {
        const char* name;
        std::function<void()> act;
        int used;
        QStringList overlay;
        QString said;
    };
    const Step steps[] = {
        {"marked", [&] { view->recordUse(true, key, 1); }, 1, {QStringLiteral("Hunter-killer missile (used)")},
         QStringLiteral("Not saved / The use is marked until you leave the play view, but was not saved.\nThe disk is full: ")},
        {"given back", [&] { view->giveBackUse(true, key); }, 0, {},
         QStringLiteral("Not saved / The use is given back until you leave the play view, but was not saved.\nThe disk is full: ")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A count of 0 marks the give-back step. It needs a stored use to begin with, and the view
        // opened at the end of the first step has none.
        if (step.used == 0) {
            // The use stored first (it was only counted), so that giving it back changes the file.
            disk.free();
            view->giveBackUse(true, key);
            view->recordUse(true, key, 1);
            // With room on the disk both changes are saved silently, so the message awaited below
            // can only come from the step itself.
            ASSERT_FALSE(notifier.isShowing());
        }
        // Read through a separate store, so this is the content of the file and not the view's
        // count. It is taken before the disk fills and the step runs.
        const std::optional<QString> before = IniPlayStore(storePath).read(usedKey(UseKind::Weapon, PlaySide::Player,
                                                                                   roster->id));
        disk.fillLeaving(0);
        LogCapture log;
        step.act();
        ASSERT_TRUE(waitUntil([&] { return notifier.isShowing(); })) << "nothing was said";
        EXPECT_TRUE((notifier.currentTitle() + QStringLiteral(" / ") + notifier.currentMessage()).startsWith(step.said))
            << notifier.currentMessage().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Error saving used weapons: The disk is full")))
            << log.messages().join(u'|').toStdString();
        EXPECT_EQ(view->play().uses(UseKind::Weapon).count(key), step.used);
        EXPECT_EQ(usedOnTheOverlay(), step.overlay);
        EXPECT_EQ(IniPlayStore(storePath).read(usedKey(UseKind::Weapon, PlaySide::Player, roster->id)), before);
        // A message left showing would satisfy the next step's wait before that step had said
        // anything.
        notifier.dismissAll();
        // Left and opened again, the view has what the file holds.
        view = open(nullptr, storePath, &notifier);
        EXPECT_EQ(view->play().uses(UseKind::Weapon).count(key), UseCounts::fromStored(before.value_or(QString())).count(key));
        // Keeps the check above meaningful: marking shows 1 while the file gives 0, giving back
        // shows 0 while the file gives 1. Equal counts could not tell the file from the view's
        // memory.
        EXPECT_NE(view->play().uses(UseKind::Weapon).count(key), step.used);
    }
}

// Both conditions are needed: a flag stored as true and a running server. Every case here lacks
// one of them, so no state provider may appear.
TEST_F(OverlayPlayLink, DisabledOrStoppedTheViewStaysAway)
{
    struct Case {
        const char* name;
        std::optional<Json> enabled;
        bool running;
    };
    // The order matters, because the cases share one settings store: "never enabled" has to run
    // before any case writes the flag. The text "yes" is not a boolean and counts as off.
    const Case cases[] = {
        {"never enabled", std::nullopt, true},
        {"switched off", Json(false), true},
        {"not a flag", Json("yes"), true},
        {"enabled but stopped", Json(true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enabled) {
            run(settings.writeDeviceSetting(kOverlayEnabledKey, *c.enabled));
        }
        if (c.running) {
            ASSERT_TRUE(service->startServer(port));
        }
        auto view = open();
        // The store answers in order: once a later read is back, the view's is too.
        run(settings.readDeviceSetting(kOverlayEnabledKey));
        EXPECT_FALSE(service->hasStateProvider());
        // Frees the port for the next case and leaves no server running for the last one, which
        // expects it stopped.
        service->stopServer();
    }
}

} // namespace
