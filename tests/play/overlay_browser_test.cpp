// The overlay as streaming software sees it: the server on a free loopback
// port with a real two-roster game, each page loaded in headless chromium
// after it has polled, and a kill in the play state followed by the page.

#include "play/overlay_feed.h"
#include "play/overlay_service.h"
#include "play/play_view_state.h"

#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "support/test_env.h"

#include "overlay_real_game.h"

#include <QDir>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Runs the overlay's server inside the test process and checks what a real browser makes of its
// pages. The fixture builds a chain: the rosters go into the play state, the feed joins that play
// state to the service, and the service answers the pages on the chosen port. Each test then
// starts chromium as a separate process on one page and searches the DOM it prints on exit. The
// expected texts come mostly from the service's own state, so the tests compare the page with the
// state it was drawn from.
const QString kHostile = QStringLiteral("x</script><script>alert(1)</script>");

// How a text node with the given text is written in a dumped DOM.
QString asDomText(QString text)
{
    // The ampersand has to be replaced first. Done last, it would also hit the entities just
    // written, so "<" would become "&lt;" and then "&amp;lt;". Quotes are left alone because a DOM
    // dump escapes them in attribute values but not in text nodes.
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QChar(0xA0), QStringLiteral("&nbsp;"));
}

// Holds one complete running overlay per test. SetUp can stop early, at the skip or at an ASSERT,
// and leaves the later pointers null. gtest still calls TearDown then, so TearDown has to cope
// with a half-built fixture.
class OverlayInBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty()) {
            GTEST_SKIP() << "chromium is not installed";
        }
        ServiceLocator::resetForTests(true);
        game = std::make_unique<overlaytest::RealGame>(bsdataDir());
        // RealGame returns before it sets any roster when a catalogue is missing, and otherwise
        // sets both. Checking the player therefore also covers the opponent, which is dereferenced
        // just below.
        VARNHOLD_REQUIRE_REAL_DATA(game->player != nullptr);
        // A roster made elsewhere may carry any text; these must stay text.
        game->opponent->name = kHostile;
        // If a page parsed this name as markup, the broken image would run its handler and change
        // the document title, which the test can see in the dump.
        game->opponent->forces().first()->selections.first()->name =
            QStringLiteral("Boyz <img src=x onerror=\"document.title='owned'\">");

        controller = std::make_unique<AppController>();
        store = std::make_unique<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
        play = std::make_unique<PlayViewState>(*controller, *store);
        play->open(game->player);
        play->setOpponentRoster(game->opponent);

        // Port 0 lets the system pick an unused port. The probe is closed before the service
        // listens on the same number, and the number is kept because the page addresses are built
        // from it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        service = std::make_shared<OverlayService>();
        ASSERT_TRUE(service->startServer(port));
        // The feed registers its provider only if the server is already running, so it has to be
        // built after startServer.
        feed = std::make_unique<OverlayPlayFeed>(*play, service, *controller);
        ASSERT_TRUE(feed->registered());
        // A collapsed unit carries no profiles. The squad is expanded so that its weapons can be
        // looked for on the page.
        feed->setExpandedUnits({game->intercessors->id});
        // The asterisks around "Shooting" are part of the test: the page has to turn them into a
        // bold element, which is found by its closing tag.
        feed->setRulesData({OverlayStratagem{QStringLiteral("s1"), QStringLiteral("Armour of Contempt"), 1,
                                             QStringLiteral("Your opponent's **Shooting** phase."), {},
                                             QStringLiteral("Worsen the AP by 1."), {}}},
                           {OverlayRule{QStringLiteral("r1"), QStringLiteral("Oath of Moment"),
                                        QStringLiteral("Re-roll hit rolls against one enemy unit.")}},
                           {});
        // Only open cards show their content, so the ids here must match those handed to
        // setRulesData above.
        feed->setOpenCards({QStringLiteral("s1")}, {QStringLiteral("r1")}, {});
    }

    void TearDown() override
    {
        // The feed goes first, while the play state, service and controller it was built on still
        // exist.
        feed.reset();
        if (service) {
            service->stopServer();
        }
        ServiceLocator::resetForTests(true);
    }

    // Loads one page and returns its DOM as text after its scripts have run. The path starts with
    // a slash and may carry a query. The fresh profile keeps cached pages and a chromium that is
    // already running out of the result.
    QString dump(const QString& path)
    {
        QTemporaryDir profile;
        QProcess browser;
        browser.setProgram(chromium);
        // The virtual time budget lets the page's timers run through 4000 milliseconds before the
        // DOM is printed. Without it the dump could be taken before the page had drawn its first
        // answer.
        browser.setArguments({QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                              QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                              QStringLiteral("--user-data-dir=") + profile.path(),
                              // The web font is not needed to draw the texts.
                              QStringLiteral("--host-resolver-rules=MAP fonts.googleapis.com ~NOTFOUND, MAP fonts.gstatic.com ~NOTFOUND"),
                              QStringLiteral("--virtual-time-budget=4000"), QStringLiteral("--dump-dom"),
                              QStringLiteral("http://localhost:%1%2").arg(port).arg(path)});
        browser.start();
        // The wait must let events run, because QProcess learns of the exit through them. This is
        // EXPECT and not ASSERT since gtest's fatal checks need a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return browser.state() == QProcess::NotRunning; }, std::chrono::seconds(90)))
            << path.toStdString();
        return QString::fromUtf8(browser.readAllStandardOutput());
    }

    // A picture of the page for a person to look at, when a folder for them is given.
    void screenshot(const QString& path, const QString& name, const QSize& size)
    {
        const QString shots = qEnvironmentVariable("VARNHOLD_SCREENSHOT_DIR");
        if (shots.isEmpty()) {
            return;
        }
        QTemporaryDir profile;
        QProcess browser;
        browser.setProgram(chromium);
        browser.setArguments({QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                              QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                              QStringLiteral("--hide-scrollbars"),
                              QStringLiteral("--user-data-dir=") + profile.path(),
                              QStringLiteral("--host-resolver-rules=MAP fonts.googleapis.com ~NOTFOUND, MAP fonts.gstatic.com ~NOTFOUND"),
                              // The pages are transparent; a stream's grey stands behind them.
                              QStringLiteral("--default-background-color=3a4a3aff"),
                              QStringLiteral("--window-size=%1,%2").arg(size.width()).arg(size.height()),
                              QStringLiteral("--virtual-time-budget=4000"),
                              QStringLiteral("--screenshot=") + QDir(shots).filePath(name + QStringLiteral(".png")),
                              QStringLiteral("http://localhost:%1%2").arg(port).arg(path)});
        browser.start();
        EXPECT_TRUE(waitUntil([&] { return browser.state() == QProcess::NotRunning; }, std::chrono::seconds(90)));
    }

    QString chromium;
    TempDataDir data;
    // These are declared in the order they depend on each other. Members are destroyed in reverse,
    // so the play state goes before the store and controller it was built from.
    std::unique_ptr<overlaytest::RealGame> game;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<IniPlayStore> store;
    std::unique_ptr<PlayViewState> play;
    std::shared_ptr<OverlayService> service;
    std::unique_ptr<OverlayPlayFeed> feed;
    int port = 0;
};

TEST_F(OverlayInBrowser, EveryPageShowsTheGameAndHostileNamesAsText)
{
    const OverlayState state = service->currentState();
    ASSERT_TRUE(state.playerList && state.opponentList);
    // Both references point into the local state above, which has to stay alive as long as they
    // are used.
    const OverlayListData& player = *state.playerList;
    const OverlayListData& opponent = *state.opponentList;
    ASSERT_TRUE(player.units.first().expanded);
    // The fixture's game attaches both leaders to this squad, so their names must appear merged
    // into the host's entry.
    ASSERT_TRUE(player.units.first().name.contains(QStringLiteral(" + Captain + Lieutenant")));

    auto expectUnits = [](const QString& dom, const OverlayListData& side) {
        for (const auto& unit : side.units) {
            EXPECT_TRUE(dom.contains(asDomText(unit.name))) << unit.name.toStdString();
        }
    };
    // The roster wrote src=x without quotes, while a dumped element has its attributes quoted. The
    // quoted form can therefore only come from a name that was parsed as an element. The title
    // check would show that its handler had run.
    auto expectSafe = [](const QString& dom) {
        EXPECT_FALSE(dom.contains(QStringLiteral("<script>alert(1)")));
        EXPECT_FALSE(dom.contains(QStringLiteral("<img src=\"x\"")));
        EXPECT_FALSE(dom.contains(QStringLiteral("<title>owned")));
    };

    const QString combined = dump(QStringLiteral("/overlay.html"));
    // With the angle brackets on both sides, the text must fill its place between two tags and
    // cannot match as part of a longer string.
    EXPECT_TRUE(combined.contains(QStringLiteral(">Strike Force<")));
    EXPECT_TRUE(combined.contains(asDomText(kHostile)));
    EXPECT_TRUE(combined.contains(QStringLiteral(">Army Rules<")));
    EXPECT_TRUE(combined.contains(QStringLiteral(">Oath of Moment<")));
    EXPECT_TRUE(combined.contains(QStringLiteral(">1 CP<")));
    EXPECT_TRUE(combined.contains(QStringLiteral(">Shooting</b>")));
    // The open unit shows its profiles.
    ASSERT_FALSE(player.units.first().weaponProfiles.isEmpty());
    for (const auto& weapon : player.units.first().weaponProfiles) {
        // Only the start of the text is pinned, so the page may write something after the weapon's
        // name.
        EXPECT_TRUE(combined.contains(QStringLiteral(">") + asDomText(weapon.name))) << weapon.name.toStdString();
    }
    expectUnits(combined, player);
    expectUnits(combined, opponent);
    expectSafe(combined);

    const QString playerTitle = dump(QStringLiteral("/overlay-title.html?side=player1"));
    EXPECT_TRUE(playerTitle.contains(QStringLiteral(">Strike Force<")));
    EXPECT_TRUE(playerTitle.contains(QStringLiteral("alt=\"Varnhold\"")));
    const QString opponentTitle = dump(QStringLiteral("/overlay-title.html?side=player2"));
    EXPECT_TRUE(opponentTitle.contains(asDomText(kHostile)));
    expectSafe(opponentTitle);

    const QString playerRules = dump(QStringLiteral("/overlay-rules.html?side=player1"));
    EXPECT_TRUE(playerRules.contains(QStringLiteral(">Oath of Moment<")));
    EXPECT_TRUE(playerRules.contains(QStringLiteral(">Armour of Contempt")));
    const QString opponentRules = dump(QStringLiteral("/overlay-rules.html?side=player2"));
    // The rules were set while the player's roster was on screen, so they belong to that side and
    // must not appear on the other.
    EXPECT_FALSE(opponentRules.contains(QStringLiteral("Oath of Moment")));

    const QString playerUnits = dump(QStringLiteral("/overlay-units.html?side=player1"));
    expectUnits(playerUnits, player);
    const QString opponentUnits = dump(QStringLiteral("/overlay-units.html?side=player2"));
    expectUnits(opponentUnits, opponent);
    expectSafe(opponentUnits);

    screenshot(QStringLiteral("/overlay.html"), QStringLiteral("overlay-page-combined"), {1920, 1080});
    for (const auto& side : {QStringLiteral("player1"), QStringLiteral("player2")}) {
        screenshot(QStringLiteral("/overlay-title.html?side=") + side, QStringLiteral("overlay-page-title-") + side, {600, 180});
        screenshot(QStringLiteral("/overlay-rules.html?side=") + side, QStringLiteral("overlay-page-rules-") + side, {800, 600});
        screenshot(QStringLiteral("/overlay-units.html?side=") + side, QStringLiteral("overlay-page-units-") + side, {800, 960});
    }
}

TEST_F(OverlayInBrowser, AKillInThePlayStateReachesAnOpenPage)
{
    const SelectionPtr raider = overlaytest::unitNamed(*game->player, QStringLiteral("Land Raider"));
    ASSERT_TRUE(raider);
    // Killed once the page has been answered with the living roster; the server
    // keeps that answer until the play state changes, then builds the next.
    int requests = 0;
    // The current provider is copied before it is replaced, so the wrapper can count requests and
    // still hand each one on to the real answer.
    const OverlayService::StateProvider inner = service->stateProvider();
    service->setStateProvider([&, inner] {
        if (++requests == 1) {
            // The zero timer puts the kill off until this call has returned, so the first answer
            // still holds the living roster. With the play state as context, the timer is dropped
            // if that object goes away first.
            QTimer::singleShot(0, play.get(), [&] { play->kill({raider}); });
        }
        return inner();
    });
    const QString dom = dump(QStringLiteral("/overlay-units.html?side=player1"));
    // One request builds the living roster and at least one more must follow the kill. A count of
    // 1 would mean that the kept answer was not discarded.
    EXPECT_GE(requests, 2);
    const qsizetype killedHeading = dom.indexOf(QStringLiteral("Killed Units"));
    ASSERT_GE(killedHeading, 0);
    // The search starts at the heading, so a Land Raider listed above it among the living units
    // does not count. If none follows, indexOf gives -1 and the check fails.
    EXPECT_GT(dom.indexOf(QStringLiteral(">Land Raider<"), killedHeading), killedHeading);
}

} // namespace
