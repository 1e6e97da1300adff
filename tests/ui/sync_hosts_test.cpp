// The screens that host the sync engine's state, over a real engine: the sync
// icon's flash on the home screen and in the editors (each host still alive
// sees a completed sync, whichever of them hands the engine's flag back
// first), and the settings' status section, which starts the engine.

#include "../cloud/sync_fixture.h"

#include "cloud/sync_engine_factory.h"
#include "engine/app_controller.h"
#include "engine/iapplifecycle.h"
#include "support/log_capture.h"
#include "ui/building/list_sync_editor_adapter.h"
#include "ui/building/selection_editor_state.h"
#include "ui/roster/home_screen_state.h"
#include "ui/settings/sync_status_state.h"

using namespace varnhold;
using namespace varnhold::test;

namespace {

class SyncHosts : public SyncTest {
protected:
    SyncHosts()
    {
        device = makeDevice();
        ListSyncService::Config base;
        base.identity = device->identity;
        base.storage = device->storage;
        base.api = device->api;
        base.connectivity = &device->connectivity;
        base.timings = quietTimings();
        base.clock = clock;
        base.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        factory = std::make_unique<SyncEngineFactory>(base);
        AppControllerServices services;
        services.identity = device->identity.get();
        services.secureStorage = device->storage;
        services.connectivity = &device->connectivity;
        services.syncEngines = factory.get();
        controller = std::make_unique<AppController>(services);
        factory->setRepository(&controller->repository());
    }

    ~SyncHosts() override
    {
        if (auto engine = factory->current()) {
            engine->onClose();
        }
    }

    std::unique_ptr<Device> device;
    std::unique_ptr<SyncEngineFactory> factory;
    std::unique_ptr<AppController> controller;
};

TEST_F(SyncHosts, TheHomeScreenAndAnOpenEditorBothFlashWhenASyncCompletes)
{
    HomeScreenState home(*controller, HomeScreenServices{});
    home.setTimings(0, 0, 50, 0);
    run(home.runSetup());
    const auto engine = factory->current();
    ASSERT_TRUE(engine);

    // The editor is opened over the home screen, which stays alive below it.
    ListSyncEditorAdapter adapter(engine.get());
    SelectionEditorServices services;
    services.syncEngine = [&adapter]() -> IEditorSync* { return &adapter; };
    SelectionEditorState editor(*controller, std::move(services));
    editor.setSyncFlashMs(50);
    editor.start();
    ASSERT_TRUE(editor.syncIconVisible());

    run(engine->runFullSync(SyncKind::Manual));
    EXPECT_TRUE(home.justSynced());
    EXPECT_TRUE(editor.justSynced());
    EXPECT_FALSE(engine->syncCompleted()) << "the flag is handed back";
    EXPECT_TRUE(waitUntil([&] { return !home.justSynced() && !editor.justSynced(); }));

    // Without a sync there is no flash.
    engine->setSyncCompleted(false);
    EXPECT_FALSE(home.justSynced());
    EXPECT_FALSE(editor.justSynced());
}

TEST_F(SyncHosts, BuildingTheStatusSectionForASignedInPlayerStartsTheEngine)
{
    IAppLifecycle* lifecycle = &controller->appLifecycle();
    SyncStatusState section([lifecycle] { return dynamic_cast<ListSyncService*>(lifecycle->listSyncService()); },
                            lifecycle);
    EXPECT_FALSE(section.engineReady());
    section.sectionBuilt(false);
    EXPECT_FALSE(factory->current()) << "nobody signed in as far as the section knows";
    LogCapture log;
    section.sectionBuilt(true);
    EXPECT_TRUE(waitUntil([&] { return section.engineReady(); }));
    EXPECT_TRUE(factory->current());
    // The start goes on after the engine is registered; it ends before the test does.
    EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("ListSyncService initialized successfully")); }));
}

} // namespace
