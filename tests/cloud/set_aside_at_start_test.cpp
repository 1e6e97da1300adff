// A synced roster's file damaged while the app was closed, with the real roster
// library and sync engine against the loopback backend. The start-up's listing
// sets the file aside before the engine has read its stored state; once it
// has, the library tells it, and its first sync restores the roster from the
// server and says so, as it does for a file damaged while the app runs.

#include "sync_fixture.h"

#include "cloud/sync_engine_factory.h"
#include "engine/iapplifecycle.h"
#include "engine/internal/roster_library.h"

using namespace varnhold;
using namespace varnhold::test;

namespace {

// The engine as the lifecycle hands it out: there once made, started once it
// has read its stored state.
struct StartingEngine : ISyncEngineSource {
    std::shared_ptr<ListSyncService>* engine = nullptr;
    bool started = false;
    IListSyncNotifier* listSyncService() const override { return engine->get(); }
    IListSyncNotifier* startedSyncService() const override { return started ? engine->get() : nullptr; }
    QCoro::Task<> initializeSyncServiceIfNeeded() override { co_return; }
};

// One run of the app on a device's folder: its library and, once made, its engine.
struct AppRun {
    std::unique_ptr<Device> device;
    StartingEngine source;
    std::unique_ptr<RosterLibrary> library;
    std::unique_ptr<RepositorySyncHost> host;
};

class SetAsideAtStart : public SyncTest {
protected:
    // The library first; the engine is not made yet.
    std::unique_ptr<AppRun> startLibrary(std::unique_ptr<Device> device)
    {
        auto app = std::make_unique<AppRun>();
        app->device = std::move(device);
        app->source.engine = &app->device->engine;
        RosterLibraryServices services;
        services.notifier = &app->device->notifier;
        services.syncSource = &app->source;
        services.dataDir = app->device->dir.path();
        app->library = std::make_unique<RosterLibrary>(services);
        app->host = std::make_unique<RepositorySyncHost>(app->library.get());
        return app;
    }

    // As the lifecycle starts the engine: made, its state read, then the library tells it.
    void startEngine(AppRun& app)
    {
        Device& d = *app.device;
        d.engine = ListSyncService::create(libraryEngineConfig(d, app.host.get()));
        run(d.engine->init());
        app.source.started = true;
        run(app.library->tellSyncOfSetAsideLists());
    }

    // The app closed: nothing more of it is written; its folder and store stay.
    std::unique_ptr<Device> close(std::unique_ptr<AppRun> app)
    {
        app->device->engine->abandon();
        app->library->flushPendingSaves();
        auto credentials = app->device->credentials;
        auto folder = app->device->shared;
        app.reset();
        return makeDevice(credentials, true, folder);
    }
};

TEST_F(SetAsideAtStart, ARosterDamagedWhileTheAppWasClosedComesBackFromTheServerAndIsTold)
{
    auto app = startLibrary(makeDevice());
    startEngine(*app);
    auto made = run(app->library->createRoster(QStringLiteral("Vanguard"), QStringLiteral("wh40k-10e_main"),
                                               QStringLiteral("Imperium - Space Marines"),
                                               ForceEntry{QStringLiteral("f-1"), QStringLiteral("Army Roster"), {}},
                                               QStringLiteral("sys-10e")));
    ASSERT_TRUE(made);
    const QString id = made.value()->id;
    ASSERT_EQ(run(app->device->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    const auto record = backend.list(id);
    ASSERT_TRUE(record);
    const QString onServer = QString::fromStdString(record->value("rosterData", std::string()));
    ASSERT_TRUE(onServer.contains(QStringLiteral("name=\"Vanguard\"")));

    auto device = close(std::move(app));
    const QString garbage = QStringLiteral("garbage where a roster was\n");
    device->write(id, garbage);

    // Started again: the listing sets the file aside before the engine exists.
    app = startLibrary(std::move(device));
    run(app->library->loadArmyLists());
    EXPECT_FALSE(QFile::exists(app->device->path(id)));
    EXPECT_TRUE(app->library->armyListMetadata().isEmpty());
    startEngine(*app);

    clock->advance(std::chrono::seconds(30));
    ASSERT_EQ(run(app->device->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    EXPECT_EQ(app->device->read(id), onServer);
    const QString told = QStringLiteral("\u2018Vanguard\u2019 could not be read here and was restored from the server; "
                                        "the unreadable file was moved to army_lists/unreadable/%1.xml.").arg(id);
    EXPECT_EQ(app->device->notifier.messages.filter(told).size(), 1)
        << app->device->notifier.messages.join(QLatin1Char('\n')).toStdString();
    QFile aside(app->device->dir.filePath(QStringLiteral("army_lists/unreadable/") + id + QStringLiteral(".xml")));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage.toUtf8());
    run(app->library->loadArmyLists());
    ASSERT_EQ(app->library->armyListMetadata().size(), 1);
    EXPECT_EQ(app->library->armyListMetadata().first().name, QStringLiteral("Vanguard"));

    // Restored once: the next sync and the next start say nothing more.
    clock->advance(std::chrono::seconds(30));
    ASSERT_EQ(run(app->device->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    app = startLibrary(close(std::move(app)));
    run(app->library->loadArmyLists());
    startEngine(*app);
    clock->advance(std::chrono::seconds(30));
    ASSERT_EQ(run(app->device->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    EXPECT_TRUE(app->device->notifier.messages.filter(QStringLiteral("could not be read here")).isEmpty());
    EXPECT_EQ(app->device->read(id), onServer);
    EXPECT_EQ(backend.listVersion(id), 1);
}

} // namespace
