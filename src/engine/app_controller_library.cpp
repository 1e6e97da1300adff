// The controller's roster library, folders and sync glue: handed to the
// RosterLibrary and AppLifecycle collaborators, whose state is mirrored into the
// controller's observables. The controller's folder list shows live folders
// only; tombstones stay in the library's stored list for sync.

#include "engine/app_controller.h"

#include "engine/app_lifecycle.h"
#include "engine/cost_service.h"
#include "engine/folder.h"
#include "engine/iidentityservice.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/roster_library.h"

namespace varnhold {

RosterLibrary& AppController::rosterLibrary()
{
    if (m_library) {
        return *m_library;
    }
    RosterLibraryServices services;
    services.sync = [this]() -> IListSyncNotifier* {
        return m_lifecycle ? m_lifecycle->listSyncService() : nullptr;
    };
    services.notifier = m_services.notifier;
    services.pointsOf = [](const ArmyList& roster) {
        return CostService::instance().calculateTotalPoints(roster);
    };
    services.initializeSyncServiceIfNeeded = [this]() { return initializeSyncServiceIfNeeded(); };
    m_library = new RosterLibrary(std::move(services), this);
    m_library->setMetadataStorage(&m_armyListMetadata);

    connect(m_library, &RosterLibrary::armyListMetadataChanged, this, &AppController::notifyArmyListMetadata);
    connect(m_library, &RosterLibrary::foldersChanged, this,
            [this] { setFolders(m_library->visibleFolders()); });
    connect(m_library, &RosterLibrary::errorChanged, this, [this] { setError(m_library->error()); });
    connect(m_library, &RosterLibrary::currentArmyListChanged, this,
            [this] { setCurrentArmyList(m_library->currentArmyList()); });
    connect(m_library, &RosterLibrary::allListsSortByChanged, this,
            [this] { setAllListsSortByValue(m_library->allListsSortBy()); });
    connect(m_library, &RosterLibrary::publicListIdsChanged, this,
            [this] { setPublicListIdsValue(m_library->publicListIds()); });
    connect(m_library, &RosterLibrary::publicListCaptionsChanged, this,
            [this] { setPublicListCaptionsValue(m_library->publicListCaptions()); });
    return *m_library;
}

AppLifecycle& AppController::appLifecycle()
{
    if (m_lifecycle) {
        return *m_lifecycle;
    }
    AppLifecycleServices services;
    services.identity = m_services.identity;
    services.library = &rosterLibrary();
    services.createSyncEngine = m_services.createSyncEngine;
    services.loadAllPreferences = [this]() { return loadAllPreferences(); };
    services.logToFile = [this](QString line) { logToFile(line); };
    services.syncServiceInitializedChanged = [this](bool on) { setSyncServiceInitialized(on); };
    m_lifecycle = new AppLifecycle(std::move(services), this);
    return *m_lifecycle;
}

QCoro::Task<ArmyListPtr> AppController::loadFullArmyList(const QString& id)
{
    return rosterLibrary().loadFullArmyList(id);
}

QCoro::Task<> AppController::loadArmyLists(bool isReload)
{
    return rosterLibrary().loadArmyLists(isReload);
}

QCoro::Task<> AppController::saveArmyList(ArmyListPtr roster, bool isReload, bool skipFolderSync)
{
    // The outcome is in error() and shown to the user; callers that must know
    // ask the library directly.
    co_await rosterLibrary().saveArmyList(std::move(roster), isReload, skipFolderSync);
}

QCoro::Task<> AppController::loadAllListsSortPreference()
{
    return rosterLibrary().loadAllListsSortPreference();
}

QCoro::Task<> AppController::loadFolders()
{
    return rosterLibrary().loadFolders();
}

QCoro::Task<> AppController::initializeSyncServiceIfNeeded()
{
    return appLifecycle().initializeSyncServiceIfNeeded();
}

} // namespace varnhold
