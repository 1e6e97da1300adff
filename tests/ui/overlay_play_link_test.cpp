// The play view joins the overlay only when the player has it enabled and its
// server runs; then the open tiles and kills reach the served state.

#include "ui/play/overlay_play_link.h"
#include "ui/play/view_roster_state.h"

#include "core/secure_storage_service.h"
#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/secure_device_settings_store.h"
#include "play/overlay_service.h"
#include "play/play_store.h"
#include "support/test_env.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

class OverlayPlayLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::resetForTests(true);
        service = ServiceLocator::put<OverlayService>(std::make_shared<OverlayService>(&settings), true);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r1"), QStringLiteral("Strike Force"));
        auto force = Force::create();
        auto squad = Selection::create(QStringLiteral("e-sq"), QStringLiteral("sq"), QStringLiteral("Squad"), 1);
        squad->type = QStringLiteral("unit");
        force->selections = {squad};
        roster->addForce(force);
    }
    void TearDown() override
    {
        service->stopServer();
        ServiceLocator::resetForTests(true);
    }

    std::unique_ptr<ViewRosterState> open()
    {
        ViewRosterServices services;
        services.routeArgument = [r = roster] { return QVariant::fromValue(r); };
        services.store = std::make_shared<IniPlayStore>(data.filePath(QStringLiteral("prefs.ini")));
        auto state = std::make_unique<ViewRosterState>(controller, services);
        attachOverlayFeed(*state, controller);
        state->start();
        return state;
    }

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
    view->play().kill({roster->forces().first()->selections.first()});
    const OverlayState state = service->currentState();
    ASSERT_EQ(state.playerList->killedUnits.size(), 1);
    EXPECT_TRUE(state.playerList->killedUnits.first().expanded);
    ASSERT_TRUE(service->lastState().has_value());
    EXPECT_EQ(service->lastState()->playerList->killedUnits.size(), 1);
}

TEST_F(OverlayPlayLink, DisabledOrStoppedTheViewStaysAway)
{
    struct Case {
        const char* name;
        std::optional<Json> enabled;
        bool running;
    };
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
        service->stopServer();
    }
}

} // namespace
