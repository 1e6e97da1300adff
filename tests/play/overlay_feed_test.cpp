// The play view's feed of the overlay: registration only with a running
// server, the newest view's provider wins, and the provider keeps answering
// with the closed view's game without reaching into freed state.

#include "play/overlay_feed.h"
#include "play/overlay_service.h"
#include "play/play_view_state.h"

#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "support/test_env.h"

#include "play_builders.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;
using namespace varnhold::playtest;

namespace {

// Checks how the feed ties a play view to the overlay service, and what the service answers once
// that view is gone. This helper builds a roster of one unit with five models and derives the
// inner ids from the given one: "r1" gives "r1-f", "r1-u" and "r1-m". The service belongs to the
// fixture and outlives the views, which each test makes for itself. A test that needs registration
// must start the server before it builds the feed.
ArmyListPtr roster(const QString& id, const QString& name, const QString& unitName)
{
    auto r = ArmyList::create(QStringLiteral("gs"), id, name);
    auto f = Force::create();
    f->id = id + QStringLiteral("-f");
    auto unit = sel(id + QStringLiteral("-u"), unitName);
    addChild(unit, sel(id + QStringLiteral("-m"), QStringLiteral("Marine"), 5, QStringLiteral("model")));
    f->selections.append(unit);
    r->addForce(f);
    return r;
}

// Finds a free port but leaves the server stopped, so each test decides whether it runs when the
// feed is built.
class OverlayFeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::resetForTests(true);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
    }
    void TearDown() override { ServiceLocator::resetForTests(true); }

    TempDataDir data;
    std::shared_ptr<OverlayService> service = std::make_shared<OverlayService>();
    int port = 0;
};

TEST_F(OverlayFeed, AStoppedServerGetsNoProvider)
{
    AppController controller;
    IniPlayStore store(data.filePath(QStringLiteral("prefs.ini")));
    PlayViewState play(controller, store);
    play.open(roster(QStringLiteral("r1"), QStringLiteral("First"), QStringLiteral("Squad")));
    OverlayPlayFeed feed(play, service, controller);
    EXPECT_FALSE(feed.registered());
    EXPECT_FALSE(service->hasStateProvider());
}

TEST_F(OverlayFeed, TheClosedViewsGameIsStillServedAndANewViewReplacesIt)
{
    ASSERT_TRUE(service->startServer(port));
    const auto first = roster(QStringLiteral("r1"), QStringLiteral("First"), QStringLiteral("Squad"));
    {
        // Held by pointer so that the test can destroy the feed, the play state and the controller
        // in that order and then question the service.
        auto controller = std::make_unique<AppController>();
        IniPlayStore store(data.filePath(QStringLiteral("prefs.ini")));
        auto play = std::make_unique<PlayViewState>(*controller, store);
        play->open(first);
        auto feed = std::make_unique<OverlayPlayFeed>(*play, service, *controller);
        ASSERT_TRUE(feed->registered());
        play->kill({first->forces().first()->selections.first()});
        // lastState() is read without calling currentState() first, so the kill itself must have
        // caused the new state to be built.
        EXPECT_EQ(service->lastState()->playerList->killedUnits.size(), 1);
        // The view closes: feed, play state and controller are gone.
        feed.reset();
        play.reset();
        controller.reset();
    }
    OverlayState state = service->currentState();
    ASSERT_TRUE(state.playerList);
    EXPECT_EQ(state.playerList->name, QStringLiteral("First"));
    ASSERT_EQ(state.playerList->killedUnits.size(), 1);
    // The count comes from the five models under the unit, not from the unit's own number.
    EXPECT_EQ(state.playerList->killedUnits.first().name, QStringLiteral("Squad (5)"));

    AppController controller;
    IniPlayStore store(data.filePath(QStringLiteral("prefs.ini")));
    PlayViewState play(controller, store);
    play.open(roster(QStringLiteral("r2"), QStringLiteral("Second"), QStringLiteral("Guard")));
    // No step removes the first provider: building the second feed on the same service must be
    // enough to replace it. The view also uses the closed view's settings file, yet starts without
    // its kills.
    OverlayPlayFeed feed(play, service, controller);
    state = service->currentState();
    EXPECT_EQ(state.playerList->name, QStringLiteral("Second"));
    EXPECT_TRUE(state.playerList->killedUnits.isEmpty());
}

} // namespace
