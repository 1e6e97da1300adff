/*
 * Drives the app shell without any QML: a root navigator holds the shell page, the shell owns
 * three tab navigators, and the navigation service picks which of them to push to or pop. Each
 * test starts from a fresh context whose root has just opened "/", then checks stack depths, route
 * names and captured log lines. Route arguments and the play view lock live in static state shared
 * by the whole process, so the fixture resets them around the tests. Back requests and pops finish
 * in a later event turn, which is why many tests let a few milliseconds pass between two steps.
 */
#include "support/test_env.h"
#include "ui/shell/frame_context.h"
#include "ui/shell/main_tab_shell_controller.h"
#include "ui/shell/main_tab_shell_state.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/play_view_lock.h"
#include "ui/shell/route_tables.h"
#include "ui/shell/screen_registry.h"
#include "ui/widgets/notifier.h"
#include "ui_log_capture.h"

#include <QObject>
#include <gtest/gtest.h>

using namespace varnhold;
using test::UiLogCapture;

namespace {

// A stand-in hub controller whose state the tests set.
class FakeAppController : public IAppControllerState {
public:
    bool isDataReady() const override { return m_ready; }
    double fontSizeMultiplier() const override { return m_multiplier; }
    QString currentRosterId() const override { return m_rosterId; }
    QString currentRosterName() const override { return m_rosterName; }

    void setReady(bool ready)
    {
        // The field changes before the signal goes out, so a slot that reads isDataReady() in
        // answer to it sees the new value. setMultiplier keeps the same order.
        m_ready = ready;
        emit isDataReadyChanged();
    }
    void setMultiplier(double value)
    {
        m_multiplier = value;
        emit fontSizeMultiplierChanged();
    }
    bool m_ready = false;
    double m_multiplier = 1.0;
    // The safety check test writes these two directly. No signal announces the change, so they
    // suit only code that reads the roster at the moment it is asked.
    QString m_rosterId;
    QString m_rosterName;
};

// A reference unit as the reference browser hands it over: an object.
class FakeUnit : public QObject {};

// Names the map type, so that a braced list of pairs can be written where a QVariant is expected,
// as in the argument column of the route table below.
QVariantMap map(std::initializer_list<std::pair<const QString, QVariant>> values) { return QVariantMap(values); }

// Gives each test a shell with its three tabs at their first page. The helpers count tabs from 0,
// while navigator ids and the log texts built on them count from 1.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These slots and the lock are static and outlive a test, so values left by an earlier
        // test in the same process would otherwise show up here.
        RouteArgumentSlots::clearAll();
        PlayViewLock::resetForTests();
        m_notifier.dismissAll();
        m_context.setAppController(&m_app);
        // The tab navigators come with the shell page, so "/" has to be pushed before controller()
        // or tab() is used. The assertion stops a test whose shell did not open from running on a
        // null pointer.
        ASSERT_TRUE(m_context.rootNavigator()->push(QStringLiteral("/")).ok());
        m_shell = qobject_cast<MainTabShellState*>(m_context.rootNavigator()->stateAt(0));
        ASSERT_NE(m_shell, nullptr);
    }
    // Resets the lock again, so that a test that ends with a locked play view does not block pops
    // in whichever test runs next.
    void TearDown() override
    {
        m_notifier.dismissAll();
        PlayViewLock::resetForTests();
    }

    MainTabShellController* controller() { return m_context.shellController(); }
    // Tab 0 has navigator id 1. The navigator is looked up on every call because rebuilding the
    // shell, or pushing a second one, replaces it; a pointer kept across such a step no longer
    // names the current tab.
    NavigatorModel* tab(int index) { return controller()->navigatorForId(index + 1); }
    // Lists the route names from the bottom of the stack to the top, so the tab's first page comes
    // first.
    QStringList stack(NavigatorModel* navigator)
    {
        QStringList names;
        for (int i = 0; i < navigator->depth(); ++i) {
            names << navigator->routeNameAt(i);
        }
        return names;
    }
    // Lets the back guard and the post-frame pop run.
    void settle(int ms = 150) { test::waitUntil([] { return false; }, std::chrono::milliseconds(ms)); }

    // Members are destroyed in reverse order: the service goes before the context it points to,
    // and the context before the notifier and the controller it was given. Keep this order when
    // adding members.
    FakeAppController m_app;
    Notifier m_notifier;
    FrameContext m_context{&m_notifier};
    // Not owned here. It is set once in SetUp and not refreshed, so it should not be used after a
    // test has replaced the shell.
    MainTabShellState* m_shell = nullptr;
    NavigationService m_nav{&m_context};
};

} // namespace

TEST_F(ShellTest, TabsStartAtTheirInitialRoutes)
{
    EXPECT_EQ(controller()->currentIndex(), 0);
    EXPECT_EQ(stack(tab(0)), QStringList{QStringLiteral("/build-root")});
    EXPECT_EQ(stack(tab(1)), QStringList{QStringLiteral("/reference")});
    EXPECT_EQ(stack(tab(2)), QStringList{QStringLiteral("/own-profile")});
    // The sizes pin the route tables: adding or removing a route means changing the number here as
    // well.
    EXPECT_EQ(tabRouteNames(OstrelTab).size(), 13);
    EXPECT_EQ(tabRouteNames(ReferenceTab).size(), 5);
    EXPECT_EQ(tabRouteNames(ProfileTab).size(), 13);
    EXPECT_EQ(rootRouteNames().size(), 14);
}

// The arguments a route needs to open a page at all; the others open without any.
QVariant defaultArguments(const QString& route, QObject* unit)
{
    if (route == QLatin1String("/reference-faction")) {
        return QStringLiteral("Orks");
    }
    if (route == QLatin1String("/reference-detachment")) {
        return QStringLiteral("Waaagh");
    }
    if (route == QLatin1String("/reference-unit")) {
        // Callers may pass a null unit when they expect the push to be refused anyway.
        return QVariant::fromValue(unit);
    }
    if (route == QLatin1String("/public-profile-view")) {
        return QVariantMap{{QStringLiteral("userId"), QStringLiteral("u1")}};
    }
    // An invalid QVariant means that the push carries no arguments, which is different from
    // passing an empty text or an empty map.
    return {};
}

// Ties the route tables to the screen registry: each listed route is pushed, the screen name is
// read from the page on top, and that name has to be one the registry knows. A route added with a
// misspelt screen fails here.
TEST_F(ShellTest, EveryRouteOpensARegisteredScreen)
{
    auto* unit = new FakeUnit;
    // The context becomes the parent, so the unit stays alive through all the pushes and is
    // deleted with the context.
    unit->setParent(&m_context);
    const QStringList screens = ScreenRegistry().screenNames();
    auto check = [&](NavigatorModel* navigator, const QString& route) {
        SCOPED_TRACE(qPrintable(route));
        const PushOutcome outcome = navigator->push(route, defaultArguments(route, unit));
        // A failed assertion leaves only the lambda, so the remaining routes are still checked.
        // Nothing was pushed in that case, so skipping the pop below keeps the stack balanced.
        ASSERT_TRUE(outcome.ok()) << qPrintable(outcome.error);
        const QString screen = navigator->pageAt(navigator->depth() - 1).value(QStringLiteral("screen")).toString();
        EXPECT_TRUE(screens.contains(screen)) << qPrintable(screen);
        // Takes the page off again, so each route is opened from the same depth.
        navigator->pop();
    };
    for (int t : {OstrelTab, ReferenceTab, ProfileTab}) {
        SCOPED_TRACE(t);
        // An empty table would let the loop below pass without checking anything.
        ASSERT_FALSE(tabRouteNames(t).isEmpty());
        for (const QString& route : tabRouteNames(t)) {
            check(tab(t), route);
        }
    }
    for (const QString& route : rootRouteNames()) {
        check(m_context.rootNavigator(), route);
    }
}

TEST_F(ShellTest, ATabOpensNoRouteOfAnotherTab)
{
    QStringList all;
    for (int t : {OstrelTab, ReferenceTab, ProfileTab}) {
        all << tabRouteNames(t);
    }
    // A route can belong to several tabs. After this each name is tried once per tab, and the tabs
    // that do list it are skipped below.
    all.removeDuplicates();
    for (int t : {OstrelTab, ReferenceTab, ProfileTab}) {
        NavigatorModel* navigator = tab(t);
        for (const QString& route : all) {
            if (tabRouteNames(t).contains(route)) {
                continue;
            }
            SCOPED_TRACE(qPrintable(QStringLiteral("%1 on tab %2").arg(route).arg(t)));
            // A refused push must leave the stack as it was, so the depth is compared as well as
            // the outcome.
            const int before = navigator->depth();
            const PushOutcome outcome = navigator->push(route, defaultArguments(route, nullptr));
            EXPECT_FALSE(outcome.ok());
            EXPECT_EQ(navigator->depth(), before);
        }
    }
}

// One row of the argument table. The tab index counts from 0, and screen matters only for Opens.
// NoPage and WrongKind go through the same checks (failure, an error text, unchanged depth); the
// two names tell the reader why the push is refused.
struct RouteCase {
    const char* label;
    int tab;
    QString route;
    QVariant arguments;
    enum Expect { Opens, NoPage, WrongKind } expect;
    QString screen;
};

// How routes read their arguments: which kinds open a page, which give none and
// which are refused as the wrong kind.
TEST_F(ShellTest, RouteArguments)
{
    auto* unit = new FakeUnit;
    unit->setParent(&m_context);
    // Naming the type makes the variant hold a QObject* rather than a FakeUnit*.
    const QVariant unitValue = QVariant::fromValue<QObject*>(unit);
    // Each route has its own idea of valid arguments. "/reference-faction" wants a text: "Orks"
    // opens the page, "" or nothing gives no page, and a map is the wrong kind.
    // "/reference-detachment" takes either a text or a map. "/post-detail" opens with nothing at
    // all, yet a postId of "7" is refused where the number 7 is accepted.
    const std::vector<RouteCase> cases = {
        {"edit-roster with a roster", 0, "/edit-roster", QStringLiteral("roster"), RouteCase::Opens, "EditRosterScreen"},
        {"reference with a text", 1, "/reference", QStringLiteral("x"), RouteCase::Opens, "ReferenceFactionListScreen"},
        {"reference with a number query", 1, "/reference", map({{"initialQuery", 3}}), RouteCase::WrongKind, {}},
        {"core rules without arguments", 1, "/reference-core-rules", {}, RouteCase::Opens, "ReferenceCoreRulesScreen"},
        {"core rules with a text", 1, "/reference-core-rules", QStringLiteral("x"), RouteCase::WrongKind, {}},
        {"faction with a name", 1, "/reference-faction", QStringLiteral("Orks"), RouteCase::Opens, "ReferenceFactionDetailScreen"},
        {"faction with an empty name", 1, "/reference-faction", QString(""), RouteCase::NoPage, {}},
        {"faction without a name", 1, "/reference-faction", {}, RouteCase::NoPage, {}},
        {"faction with a map", 1, "/reference-faction", map({{"a", 1}}), RouteCase::WrongKind, {}},
        {"detachment by text", 0, "/reference-detachment", QStringLiteral("Waaagh"), RouteCase::Opens, "ReferenceDetachmentDetailScreen"},
        {"detachment by map", 2, "/reference-detachment", map({{"detachmentName", "W"}, {"factionName", "Orks"}}), RouteCase::Opens, "ReferenceDetachmentDetailScreen"},
        {"detachment with empty name", 1, "/reference-detachment", map({{"detachmentName", ""}}), RouteCase::NoPage, {}},
        {"unit itself", 1, "/reference-unit", unitValue, RouteCase::Opens, "ReferenceUnitDetailScreen"},
        {"unit in a map", 0, "/reference-unit", map({{"unit", unitValue}, {"initialQuery", "bolt"}}), RouteCase::Opens, "ReferenceUnitDetailScreen"},
        {"unit missing", 1, "/reference-unit", map({{"initialQuery", "bolt"}}), RouteCase::NoPage, {}},
        {"unit given as a text", 1, "/reference-unit", QStringLiteral("Boyz"), RouteCase::WrongKind, {}},
        {"public profile", 2, "/public-profile-view", map({{"userId", "u1"}, {"username", "x"}}), RouteCase::Opens, "PublicProfileViewScreen"},
        {"public profile empty id", 2, "/public-profile-view", map({{"userId", ""}}), RouteCase::NoPage, {}},
        {"public profile without arguments", 2, "/public-profile-view", {}, RouteCase::NoPage, {}},
        {"public profile with a text", 2, "/public-profile-view", QStringLiteral("u1"), RouteCase::WrongKind, {}},
        {"post detail without arguments", 2, "/post-detail", {}, RouteCase::Opens, "PostDetailScreen"},
        {"post detail with ids", 2, "/post-detail", map({{"postId", 7}, {"userId", "u"}}), RouteCase::Opens, "PostDetailScreen"},
        {"post detail with a text id", 2, "/post-detail", map({{"postId", "7"}}), RouteCase::WrongKind, {}},
        {"unknown name", 0, "/nowhere", {}, RouteCase::NoPage, {}},
    };
    for (const RouteCase& c : cases) {
        NavigatorModel* navigator = tab(c.tab);
        const int before = navigator->depth();
        PushOutcome outcome = navigator->push(c.route, c.arguments);
        SCOPED_TRACE(c.label);
        if (c.expect == RouteCase::Opens) {
            ASSERT_TRUE(outcome.ok()) << qPrintable(outcome.error);
            EXPECT_EQ(navigator->pageAt(navigator->depth() - 1).value(QStringLiteral("screen")).toString(), c.screen);
            // Returns the tab to its starting depth, so that the next row does not build on this
            // page.
            navigator->pop();
        } else {
            EXPECT_FALSE(outcome.ok());
            EXPECT_FALSE(outcome.error.isEmpty());
            EXPECT_EQ(navigator->depth(), before);
        }
    }
}

TEST_F(ShellTest, PushesWithoutArgumentsTakeTheRootPageArguments)
{
    // The root navigator's current page carries arguments when it was opened with them.
    ASSERT_TRUE(m_context.rootNavigator()->push(QStringLiteral("/reference-faction"), QStringLiteral("Necrons")).ok());
    // Pushed by itself without a name this route gives no page, as the table above shows. Here it
    // opens because the tab falls back to "Necrons" from the page on top of the root navigator.
    ASSERT_TRUE(tab(1)->push(QStringLiteral("/reference-faction")).ok());
    EXPECT_EQ(tab(1)->pageAt(1).value(QStringLiteral("properties")).toMap().value(QStringLiteral("factionName")),
              QStringLiteral("Necrons"));
}

TEST_F(ShellTest, SlotsHoldTheLatestPushOfTheirRoute)
{
    ASSERT_TRUE(tab(0)->push(QStringLiteral("/view-roster"), QStringLiteral("first")).ok());
    tab(0)->pop();
    ASSERT_TRUE(tab(0)->push(QStringLiteral("/view-roster"), QStringLiteral("second")).ok());
    // A slot belongs to the route name, not to one page, so the second push has replaced "first".
    EXPECT_EQ(RouteArgumentSlots::read(RouteArgumentSlots::kViewRoster), QStringLiteral("second"));
    ASSERT_TRUE(tab(0)->push(QStringLiteral("/edit-selection"), map({{"s", 1}})).ok());
    EXPECT_TRUE(RouteArgumentSlots::isFilled(RouteArgumentSlots::kEditSelection));
    // A push without arguments empties the slot instead of leaving the old map in it. The root
    // page is "/" and was opened without arguments, so there is nothing to fall back to either.
    ASSERT_TRUE(tab(0)->push(QStringLiteral("/edit-selection")).ok());
    EXPECT_FALSE(RouteArgumentSlots::isFilled(RouteArgumentSlots::kEditSelection));
}

// setIndex acts as a tap: on another tab it switches and leaves both stacks alone, on the active
// tab it pops to the first page. The three calls with 1 therefore switch, pop one route, and find
// nothing left to pop. The exact list also shows that pushing straight on a navigator adds no line
// to the capture.
TEST_F(ShellTest, TappingTabsSwitchesOrPopsToRoot)
{
    UiLogCapture log;
    tab(0)->push(QStringLiteral("/settings"));
    tab(0)->push(QStringLiteral("/about"));
    tab(1)->push(QStringLiteral("/reference-faction"), QStringLiteral("Orks"));
    controller()->setIndex(1);
    EXPECT_EQ(controller()->currentIndex(), 1);
    EXPECT_EQ(tab(0)->depth(), 3);
    EXPECT_EQ(tab(1)->depth(), 2);
    controller()->setIndex(1);
    EXPECT_EQ(tab(1)->depth(), 1);
    controller()->setIndex(1);
    controller()->setIndex(7); // clamped to the Profile tab
    EXPECT_EQ(controller()->currentIndex(), 2);
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("FINE Switching to tab 1"),
                               QStringLiteral("FINE Tab 1 already active - popping to root"),
                               QStringLiteral("INFO Popped 1 route(s) to return to tab root"),
                               QStringLiteral("FINE Tab 1 already active - popping to root"),
                               QStringLiteral("FINE Already at tab root"),
                               QStringLiteral("FINE Switching to tab 2"),
                           }));
}

TEST_F(ShellTest, LockedPlayViewBlocksTabPopAndBack)
{
    QObject playView;
    PlayViewLock::registerView(&playView);
    PlayViewLock::setLocked(&playView, true);
    // The lock matters together with the page on top: the tap on the active tab is refused because
    // "/view-roster" is showing and its view is locked.
    tab(0)->push(QStringLiteral("/view-roster"));
    UiLogCapture log;
    controller()->setIndex(0);
    EXPECT_EQ(tab(0)->depth(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("INFO View roster screen is locked - blocking pop to root")));
    EXPECT_EQ(m_notifier.currentTitle(), QStringLiteral("Screen Locked"));
    EXPECT_EQ(m_notifier.currentMessage(), QStringLiteral("Unlock to navigate back."));
    EXPECT_EQ(m_notifier.currentDurationMs(), 1000);
    // Gives the event loop a turn before the back request, since a second request within one turn
    // is ignored. The waits in the next test serve the same purpose.
    settle(10);
    m_shell->handleSystemBack();
    EXPECT_EQ(tab(0)->depth(), 2);
    PlayViewLock::setLocked(&playView, false);
    // With a snackbar on screen a back request only dismisses it, so the notifier is emptied first
    // to let the next request reach the page.
    m_notifier.dismissAll();
    settle(10);
    m_shell->handleSystemBack();
    EXPECT_EQ(tab(0)->depth(), 1);
}

// Walks down the order in which a system back is used up: snackbars, then pages above the shell,
// then the current tab's stack, then a switch to the first tab. At the root of the first tab
// nothing is left to do and the shell stays.
TEST_F(ShellTest, SystemBackOrder)
{
    UiLogCapture log;
    // A snackbar on screen: the first back only dismisses it.
    m_notifier.show(QStringLiteral("t"), QStringLiteral("m"));
    // Two snackbars are waiting, and a single back request has to clear both, not just the one on
    // screen.
    m_notifier.show(QStringLiteral("t2"), QStringLiteral("m2"));
    tab(1)->push(QStringLiteral("/reference-faction"), QStringLiteral("Orks"));
    controller()->setIndex(1);
    m_shell->handleSystemBack();
    EXPECT_FALSE(m_notifier.hasAny());
    EXPECT_EQ(tab(1)->depth(), 2);
    // A second request inside the same event turn is ignored.
    m_shell->handleSystemBack();
    EXPECT_EQ(tab(1)->depth(), 2);
    settle(10);
    // A page above the shell on the root navigator goes first.
    m_context.rootNavigator()->push(QStringLiteral("/settings"));
    m_shell->handleSystemBack();
    EXPECT_EQ(m_context.rootNavigator()->depth(), 1);
    settle(10);
    m_shell->handleSystemBack();
    EXPECT_EQ(tab(1)->depth(), 1);
    settle(10);
    tab(0)->push(QStringLiteral("/settings"));
    m_shell->handleSystemBack(); // Reference root: switch to Ostrel, its stack unchanged
    EXPECT_EQ(controller()->currentIndex(), 0);
    EXPECT_EQ(tab(0)->depth(), 2);
    settle(10);
    m_shell->handleSystemBack();
    settle(10);
    m_shell->handleSystemBack(); // Ostrel root: nothing happens
    EXPECT_EQ(tab(0)->depth(), 1);
    EXPECT_EQ(controller()->currentIndex(), 0);
    EXPECT_EQ(m_context.rootNavigator()->depth(), 1);
    // Seven requests are made but only six "invoked" lines appear, because the repeated one in the
    // same turn returns without logging. The last line has no partner: at the root of the first
    // tab the request is received and nothing follows.
    const QStringList expected = {
        QStringLiteral("FINE MainTabShell._handleSystemBack invoked"),
        QStringLiteral("FINE MainTabShell: drained snackbar"),
        QStringLiteral("FINE MainTabShell._handleSystemBack invoked"),
        QStringLiteral("FINE MainTabShell: popped root navigator"),
        QStringLiteral("FINE MainTabShell._handleSystemBack invoked"),
        QStringLiteral("FINE MainTabShell: popped nested navigator 2"),
        QStringLiteral("FINE MainTabShell._handleSystemBack invoked"),
        QStringLiteral("FINE MainTabShell: switched to Build tab"),
        QStringLiteral("FINE MainTabShell._handleSystemBack invoked"),
        QStringLiteral("FINE MainTabShell: popped nested navigator 1"),
        QStringLiteral("FINE MainTabShell._handleSystemBack invoked"),
    };
    // The capture also holds lines from the tab switch made with setIndex, so only the shell's own
    // lines are compared.
    QStringList backLines;
    for (const QString& line : log.lines()) {
        if (line.contains(QLatin1String("MainTabShell"))) {
            backLines << line;
        }
    }
    EXPECT_EQ(backLines, expected);
}

// The splash is held until the controller reports its data. The wrapper is the first page of the
// first tab, and one isDataReadyChanged signal both updates it and releases the splash, with no
// event turn needed in between.
TEST_F(ShellTest, HomeWrapperReleasesTheFrameWhenDataIsReady)
{
    auto* wrapper = qobject_cast<HomeScreenWrapperState*>(tab(0)->stateAt(0));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_FALSE(wrapper->isDataReady());
    EXPECT_FALSE(m_context.isSplashReleased());
    m_app.setReady(true);
    EXPECT_TRUE(wrapper->isDataReady());
    EXPECT_TRUE(m_context.isSplashReleased());
}

TEST_F(ShellTest, HomeWrapperChecksForUpdatesAfterTwoSeconds)
{
    int checks = 0;
    int dialogs = 0;
    // The fixture has already opened its shell in SetUp. A separate context allows the hooks to be
    // in place before "/" is pushed. The hooks refer to both counters, so those are declared first
    // and outlive the context.
    FrameContext context(&m_notifier);
    context.setUpdateHooks({[&]() -> QCoro::Task<bool> {
                                ++checks;
                                co_return true;
                            },
                            [&]() { ++dialogs; }});
    context.rootNavigator()->push(QStringLiteral("/"));
    // Nothing may happen within 1.5 seconds. The wait below adds at most 2 more, so the dialog has
    // to come between about 1.5 and 3.5 seconds after the push.
    settle(1500);
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(test::waitUntil([&] { return dialogs == 1; }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(checks, 1);
}

TEST_F(ShellTest, TextScaleFollowsTheMultiplier)
{
    EXPECT_DOUBLE_EQ(m_context.textScale(), 1.0);
    m_app.setMultiplier(1.25);
    EXPECT_DOUBLE_EQ(m_context.textScale(), 1.25);
    // Not a number cannot be used as a scale, so the context falls back to 1.0 instead of keeping
    // the earlier 1.25.
    m_app.setMultiplier(std::nan(""));
    EXPECT_DOUBLE_EQ(m_context.textScale(), 1.0);
    // A context that was never given an app controller has no multiplier to read and uses 1.0 too.
    FrameContext bare(&m_notifier);
    EXPECT_DOUBLE_EQ(bare.textScale(), 1.0);
}

TEST_F(ShellTest, ToNamedPushesOnTheCurrentTab)
{
    UiLogCapture log;
    controller()->setIndex(2);
    // Drops the line about the tab switch, so the comparison below covers toNamed alone.
    log.clear();
    ASSERT_TRUE(m_nav.toNamed(QStringLiteral("/public-profile-view"), map({{"userId", "u1"}})).ok());
    EXPECT_EQ(tab(2)->topRouteName(), QStringLiteral("/public-profile-view"));
    // Lets lines that are logged in a later event turn arrive before the list is compared.
    settle(10);
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("INFO Navigating to: /public-profile-view (with arguments)"),
                               QStringLiteral("INFO Pushing to nested navigator 3"),
                               QStringLiteral("FINE Route successfully pushed to nested navigator 3"),
                           }));
}

// "/settings" exists on other navigators but not on the Reference tab. The service does not look
// for it elsewhere: the push fails on the current tab and the stack stays at its root.
TEST_F(ShellTest, ToNamedOfAnUnknownRouteFailsAndLogsBothLines)
{
    UiLogCapture log;
    controller()->setIndex(1);
    log.clear();
    PushOutcome outcome = m_nav.toNamed(QStringLiteral("/settings"));
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(tab(1)->depth(), 1);
    // Stops the test here if lines are missing, as the indexes 2 and 3 below would run past the
    // end. Only the fixed beginnings are compared; the error text after them is left open.
    ASSERT_EQ(log.lines().size(), 4);
    EXPECT_TRUE(log.lines()[2].startsWith(QStringLiteral("SEVERE pushNamed() failed on nested navigator 2 for route /settings: ")));
    EXPECT_TRUE(log.lines()[3].startsWith(QStringLiteral("SEVERE Failed to push to nested navigator 2: ")));
}

// "/" is the exception to pushing on the current tab: it goes to the root navigator even while a
// tab is active, which places a second shell above the first and makes the depth 2.
TEST_F(ShellTest, ToNamedOfRootGoesToTheRootNavigator)
{
    UiLogCapture log;
    ASSERT_TRUE(m_nav.toNamed(QStringLiteral("/")).ok());
    EXPECT_EQ(m_context.rootNavigator()->depth(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING Not in nested navigator context, using root navigator (fallback)")));
}

TEST_F(ShellTest, ToNamedBeforeTheShellUsesTheRootTable)
{
    // This context never opens "/", so it has no tabs and the service has only the root navigator
    // to push on. "/home" is in the root table, while "/own-profile" is known to a tab only and is
    // refused.
    FrameContext context(&m_notifier);
    NavigationService nav(&context);
    UiLogCapture log;
    ASSERT_TRUE(nav.toNamed(QStringLiteral("/home")).ok());
    EXPECT_EQ(context.rootNavigator()->topRouteName(), QStringLiteral("/home"));
    EXPECT_FALSE(nav.toNamed(QStringLiteral("/own-profile")).ok());
}

// The stack starts with four pages: the tab root, "/settings", "/about" and "/create-roster". Five
// back calls follow in a short time, of which two pop a page, so a double tap cannot leave two
// pages at once.
TEST_F(ShellTest, BackPopsOnePageWithinTheGuard)
{
    tab(0)->push(QStringLiteral("/settings"));
    tab(0)->push(QStringLiteral("/about"));
    // Being optional, it tells a callback that never ran apart from one that ran with an empty
    // value.
    std::optional<QVariant> handedBack;
    PushOutcome calc = m_nav.toNamed(QStringLiteral("/create-roster"));
    calc.result->onDone([&](const QVariant& v) { handedBack = v; });
    settle(10);
    UiLogCapture log;
    m_nav.back(QStringLiteral("done"));
    // Ignored because the first call is still waiting for its pop. It must not replace the value
    // "done" either, which is checked below.
    m_nav.back();
    EXPECT_EQ(tab(0)->depth(), 4); // the pop waits for the next frame
    settle(40);
    EXPECT_EQ(tab(0)->depth(), 3);
    ASSERT_TRUE(handedBack.has_value());
    EXPECT_EQ(*handedBack, QStringLiteral("done"));
    m_nav.back(); // still inside the 100 ms guard
    settle(150);
    EXPECT_EQ(tab(0)->depth(), 3);
    m_nav.back();
    settle(150);
    EXPECT_EQ(tab(0)->depth(), 2);
    // Only the first four lines are compared. The second one comes before the pop attempt, which
    // shows that the duplicate call arrived while the pop was still pending.
    EXPECT_EQ(log.lines().mid(0, 4), (QStringList{
                                          QStringLiteral("INFO Going back from: /create-roster (navigator id: 1)"),
                                          QStringLiteral("WARNING Back navigation already in progress, ignoring duplicate call"),
                                          QStringLiteral("INFO Attempting pop on nested navigator 1"),
                                          QStringLiteral("WARNING Back navigation already in progress, ignoring duplicate call"),
                                      }));
}

TEST_F(ShellTest, BackNeverPopsATabRootOrTheRootNavigator)
{
    UiLogCapture log;
    m_nav.back();
    settle(10);
    EXPECT_EQ(tab(0)->depth(), 1);
    // A refused back must clear the guard again, or later back calls would be ignored.
    EXPECT_FALSE(m_nav.isNavigatingBack());
    EXPECT_TRUE(log.contains(QStringLiteral("INFO At initial route of nested navigator 1 - cannot pop further. "
                                            "Ignoring back navigation to prevent app closure.")));
    FrameContext context(&m_notifier);
    NavigationService nav(&context);
    // Without a shell there is no navigator id to work with. Even though "/about" could be popped,
    // the service logs an error and leaves both pages.
    context.rootNavigator()->push(QStringLiteral("/home"));
    context.rootNavigator()->push(QStringLiteral("/about"));
    nav.back();
    settle(10);
    EXPECT_EQ(context.rootNavigator()->depth(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("SEVERE ERROR: Cannot determine navigator ID for back navigation")));
}

TEST_F(ShellTest, OffAllNamedRebuildsTheShellAndKeepsTheTab)
{
    tab(2)->push(QStringLiteral("/about"));
    controller()->setIndex(2);
    m_context.rootNavigator()->push(QStringLiteral("/settings"));
    // Kept only to compare addresses; it is not read after the shell has been replaced.
    auto* oldNavigator = tab(2);
    ASSERT_TRUE(m_nav.offAllNamed(QStringLiteral("/")).ok());
    settle(10);
    EXPECT_EQ(m_context.rootNavigator()->depth(), 1);
    // The new shell takes over the selected tab 2, but not the stacks: "/about" on that tab is
    // gone and each tab is back at its first route.
    EXPECT_EQ(controller()->currentIndex(), 2);
    EXPECT_NE(tab(2), oldNavigator);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stack(tab(i)), QStringList{tabInitialRoute(i)});
    }
}

// The page on top is replaced, not covered: the stack goes from root and "/create-roster" to root
// and "/edit-roster". The new page's arguments still reach their slot, as with an ordinary push.
TEST_F(ShellTest, OffAndToNamedLeavesRootAndEditor)
{
    tab(0)->push(QStringLiteral("/create-roster"));
    ASSERT_TRUE(m_nav.offAndToNamed(QStringLiteral("/edit-roster"), QStringLiteral("roster")).ok());
    EXPECT_EQ(stack(tab(0)), (QStringList{QStringLiteral("/build-root"), QStringLiteral("/edit-roster")}));
    EXPECT_EQ(RouteArgumentSlots::read(RouteArgumentSlots::kEditRoster), QStringLiteral("roster"));
}

TEST_F(ShellTest, GoToAppHomeSelectsOrPopsTheFirstTab)
{
    controller()->setIndex(1);
    // From another tab this only selects the first one. When the first tab is already showing, the
    // second call below pops it to its root instead.
    m_nav.goToAppHome();
    EXPECT_EQ(controller()->currentIndex(), 0);
    tab(0)->push(QStringLiteral("/about"));
    m_nav.goToAppHome();
    EXPECT_EQ(tab(0)->depth(), 1);
}

// The roster tab goes back to its first screen from whichever tab is shown,
// and that tab stays shown; a locked play view on the roster tab keeps it.
TEST_F(ShellTest, PoppingTheRosterTabWorksFromAnyTabAndSparesALockedPlayView)
{
    for (int shown : {0, 1, 2}) {
        SCOPED_TRACE(shown);
        tab(0)->push(QStringLiteral("/edit-roster"));
        tab(0)->push(QStringLiteral("/edit-selection"));
        tab(2)->push(QStringLiteral("/settings"));
        // setIndex would not do here: for shown = 0 it counts as a tap on the active tab and would
        // empty the roster tab before the call under test.
        controller()->selectIndex(shown);
        m_nav.popRosterTabToRoot();
        EXPECT_EQ(stack(tab(0)), QStringList{QStringLiteral("/build-root")});
        EXPECT_EQ(controller()->currentIndex(), shown);
        EXPECT_EQ(tab(2)->depth(), 2);
        // pop returns false at the tab's first page, which ends the loop and leaves the tab ready
        // for the next round.
        while (tab(2)->pop()) {
        }
    }

    QObject playView;
    PlayViewLock::registerView(&playView);
    PlayViewLock::setLocked(&playView, true);
    tab(0)->push(QStringLiteral("/edit-roster"));
    tab(0)->push(QStringLiteral("/view-roster"));
    controller()->selectIndex(2);
    m_nav.popRosterTabToRoot();
    // The lock keeps the whole stack, so "/edit-roster" below the play view stays too.
    EXPECT_EQ(tab(0)->depth(), 3);
    // Locked on another tab: the roster tab goes all the same.
    while (tab(0)->pop()) {
    }
    tab(0)->push(QStringLiteral("/edit-roster"));
    tab(2)->push(QStringLiteral("/view-roster"));
    m_nav.popRosterTabToRoot();
    EXPECT_EQ(tab(0)->depth(), 1);
    EXPECT_EQ(tab(2)->depth(), 2);
    EXPECT_FALSE(m_notifier.hasAny()) << "nothing the player asked for was refused";
}

TEST_F(ShellTest, ValidationSkipsWhenAlreadyOnTheCalculator)
{
    ASSERT_TRUE(m_nav.toNamedWithValidation(QStringLiteral("/zidarevuzo"), map({{"a", 1}})).ok());
    UiLogCapture log;
    // The route alone decides: the call is skipped although its arguments differ. The outcome is
    // not ok, but its error text is empty, and that is how a caller tells a skipped push from a
    // failed one.
    PushOutcome skipped = m_nav.toNamedWithValidation(QStringLiteral("/zidarevuzo"), map({{"a", 2}}));
    EXPECT_FALSE(skipped.ok());
    EXPECT_TRUE(skipped.error.isEmpty());
    EXPECT_EQ(tab(0)->depth(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING Already on /zidarevuzo, skipping navigation")));
}

// The check looks at the page on top of the current tab. Arguments on the page are enough; without
// them a current roster in the app controller is enough; with neither the app returns to "/".
TEST_F(ShellTest, SafetyCheck)
{
    // The editor without page arguments and no current roster: back to "/".
    tab(0)->push(QStringLiteral("/edit-roster"));
    tab(1)->push(QStringLiteral("/reference-faction"), QStringLiteral("Orks"));
    UiLogCapture log;
    // The redirect rebuilds the shell, so the Reference tab loses its page as well, although only
    // the editor lacked arguments.
    test::run(m_nav.checkNavigationSafety());
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING Navigation safety: Missing arguments for /edit-roster, redirecting to home")));
    EXPECT_EQ(stack(tab(0)), QStringList{QStringLiteral("/build-root")});
    EXPECT_EQ(stack(tab(1)), QStringList{QStringLiteral("/reference")});

    // With page arguments it does nothing.
    tab(0)->push(QStringLiteral("/edit-roster"), QStringLiteral("roster"));
    test::run(m_nav.checkNavigationSafety());
    EXPECT_EQ(tab(0)->depth(), 2);

    // Without arguments but with a valid current roster: the fallback.
    tab(0)->push(QStringLiteral("/view-roster"));
    m_app.m_rosterId = QStringLiteral("r1");
    m_app.m_rosterName = QStringLiteral("My list");
    log.clear();
    test::run(m_nav.checkNavigationSafety());
    EXPECT_EQ(tab(0)->depth(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("INFO Navigation safety: Using fallback for /view-roster (controller has valid data)")));
    // A current roster does not help the calculator, whose check relies on stored data, as the
    // next test shows.
    EXPECT_FALSE(m_nav.canUseFallbackForRoute(QStringLiteral("/zidarevuzo")));
}

// The calculator page is kept only when the loader gives usable data. Missing data, empty data,
// data of the wrong type and a failing store each end at home, and the log line tells them apart.
TEST_F(ShellTest, SafetyCheckOfTheCalculatorUsesItsStoredData)
{
    struct Case {
        const char* label;
        // No value means that nothing was stored, which differs from a stored map with empty
        // contents.
        std::optional<QVariantMap> stored;
        bool throws;
        bool stays;
        const char* line;
    };
    const QVariantMap good{{"weaponProfiles", QVariantList{1}}, {"selection", QVariantMap{{"a", 1}}}};
    const QVariantMap empty{{"weaponProfiles", QVariantList{}}, {"selection", QVariantMap{}}};
    const QVariantMap badProfiles{{"weaponProfiles", QStringLiteral("x")}, {"selection", QVariantMap{}}};
    const std::vector<Case> cases = {
        {"valid data", good, false, true, "FINE ZIDAREVUZO PERSISTENT DATA CHECK - Found valid persistent data"},
        {"nothing stored", std::nullopt, false, false, "FINE ZIDAREVUZO PERSISTENT DATA CHECK - No valid persistent data found"},
        {"empty profiles", empty, false, false, "FINE ZIDAREVUZO PERSISTENT DATA CHECK - No valid persistent data found"},
        {"profiles not a list", badProfiles, false, false, "SEVERE Error checking ZidaRevuzo persistent data: weaponProfiles is not a list"},
        {"store fails", std::nullopt, true, false, "SEVERE Error checking ZidaRevuzo persistent data: store failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The row is captured by copy, so the loader does not depend on the loop variable. The
        // co_return makes the body a coroutine, so the exception is kept in the task and comes out
        // where the task is awaited, not where the loader is called.
        m_nav.setCalculatorDataLoader([c]() -> QCoro::Task<std::optional<QVariantMap>> {
            if (c.throws) {
                throw std::runtime_error("store failed");
            }
            co_return c.stored;
        });
        // Starts each row from a new shell, since the first row leaves the calculator open. The
        // capture is created afterwards and so holds only what follows.
        m_nav.offAllNamed(QStringLiteral("/"));
        tab(0)->push(QStringLiteral("/zidarevuzo"));
        UiLogCapture log;
        test::run(m_nav.checkNavigationSafety());
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << qPrintable(log.lines().join(QLatin1Char('\n')));
        EXPECT_EQ(tab(0)->topRouteName() == QLatin1String("/zidarevuzo"), c.stays);
    }
}

TEST_F(ShellTest, AShellPushedOverTheShellHandsTheTabsBackWhenItGoes)
{
    tab(0)->push(QStringLiteral("/about"));
    NavigatorModel* original = tab(0);
    ASSERT_TRUE(m_nav.toNamed(QStringLiteral("/")).ok());
    // While the second shell is on top, tab() answers with its navigators. Popping it has to give
    // back the very same navigator as before, with "/about" still open, not a rebuilt one.
    EXPECT_NE(tab(0), original);
    EXPECT_EQ(tab(0)->depth(), 1);
    m_context.rootNavigator()->pop();
    EXPECT_EQ(tab(0), original);
    EXPECT_EQ(tab(0)->depth(), 2);
    settle(10);
    // Checked again after an event turn, because a late teardown of the popped shell must not take
    // the tabs away from the first one.
    EXPECT_EQ(tab(0), original);
}
