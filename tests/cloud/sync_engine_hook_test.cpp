// The roster library and the sync engine its factory makes for a signed-in
// player: what the library stores and deletes reaches the backend.

#include "sync_fixture.h"

#include "cloud/sync_engine_factory.h"
#include "engine/app_controller.h"
#include "engine/irosterrepository.h"

using namespace varnhold;
using namespace varnhold::test;

TEST_F(SyncTest, TheRosterLibraryStoresAndDeletesThroughTheEngineMadeAtSignIn)
{
    TempDataDir data;
    auto d = makeDevice();
    ListSyncService::Config base;
    base.identity = d->identity;
    base.storage = d->storage;
    base.api = d->api;
    base.connectivity = &d->connectivity;
    base.timings = quietTimings();
    base.clock = clock;
    // Returns at once, so a wait requested by the engine costs the test no real time.
    base.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    SyncEngineFactory factory(base);
    AppControllerServices services;
    services.identity = d->identity.get();
    services.secureStorage = d->storage;
    services.connectivity = &d->connectivity;
    services.syncEngines = &factory;
    AppController controller(services);
    // The factory and the controller need each other: the controller is built from services that
    // already point to the factory, and only then is there a repository to hand back. This comes
    // before the sync service is initialized, which is when the engine gets made.
    factory.setRepository(&controller.repository());
    run(controller.initializeSyncServiceIfNeeded());
    const auto engine = factory.current();
    ASSERT_TRUE(engine);

    IRosterRepository& library = controller.repository();
    auto roster = ArmyList::create(QStringLiteral("sys-10e"), generateUniqueId(), QStringLiteral("Iron Hands"));
    ASSERT_TRUE(run(library.saveArmyList(roster)).ok());
    // The test never marks the roster itself, so a dirty entry proves that the library's save
    // reached this engine.
    EXPECT_TRUE(engine->listsDirty().contains(roster->id));
    run(engine->runFullSync(SyncKind::Manual));
    const auto stored = backend.list(roster->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("name", std::string()), "Iron Hands");
    EXPECT_TRUE(engine->listsDirty().isEmpty());

    run(library.deleteArmyList(roster->id));
    EXPECT_TRUE(engine->deletedLists().contains(roster->id));
    // Puts 30 s between the two runs, more than the 10 s spacing checked in
    // sync_decisions_test.cpp.
    clock->advance(std::chrono::seconds(30));
    run(engine->runFullSync(SyncKind::Manual));
    EXPECT_FALSE(backend.list(roster->id));
    // The deletion mark is dropped once the backend no longer holds the roster.
    EXPECT_TRUE(engine->deletedLists().isEmpty());
    engine->onClose();
}
