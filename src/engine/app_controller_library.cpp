// The controller's roster library, folders and sync glue: handed to the
// RosterLibrary and AppLifecycle collaborators, whose state is mirrored into the
// controller's observables. The controller's folder list shows live folders
// only; tombstones stay in the library's stored list for sync.

#include "engine/app_controller.h"

#include "engine/app_lifecycle.h"
#include "engine/folder.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/internal/preferences.h"
#include "engine/internal/roster_session.h"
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
    services.pointsOf = [this](const ArmyList& roster) {
        return m_session->calculateTotalPoints(roster);
    };
    services.initializeSyncServiceIfNeeded = [this]() { return initializeSyncServiceIfNeeded(); };
    services.addFirstForce = [this](ArmyListPtr roster, ForceEntry entry) {
        return m_session->addFirstForce(std::move(roster), std::move(entry));
    };
    services.secureStorage = m_services.secureStorage;
    services.sharedLists = m_services.sharedLists;
    services.status = m_status;
    services.deletionListener = m_services.rosterDeletionListener;
    services.preferences = m_preferences;
    m_library = new RosterLibrary(std::move(services), this);

    connect(m_library, &RosterLibrary::armyListMetadataChanged, this, &AppController::armyListMetadataChanged);
    connect(m_library, &RosterLibrary::foldersChanged, this, &AppController::foldersChanged);
    connect(m_library, &RosterLibrary::currentArmyListChanged, this,
            [this] { setCurrentArmyList(m_library->currentArmyList()); });
    connect(m_library, &RosterLibrary::allListsSortByChanged, this, &AppController::allListsSortByChanged);
    connect(m_library, &RosterLibrary::publicListIdsChanged, this, &AppController::publicListIdsChanged);
    connect(m_library, &RosterLibrary::publicListCaptionsChanged, this, &AppController::publicListCaptionsChanged);
    return *m_library;
}

IRosterRepository& AppController::repository()
{
    return rosterLibrary();
}

AppLifecycle& AppController::appLifecycle()
{
    if (m_lifecycle) {
        return *m_lifecycle;
    }
    AppLifecycleServices services;
    services.identity = m_services.identity;
    services.library = &rosterLibrary();
    if (auto* factory = m_services.syncEngines) {
        services.createSyncEngine = [factory] { return factory->createSyncEngine(); };
    }
    if (auto* guard = m_services.navigationGuard) {
        services.checkNavigationSafety = [guard] { guard->checkNavigationSafety(); };
    }
    services.loadAllPreferences = [this]() { return loadAllPreferences(); };
    services.logToFile = [this](QString line) { logToFile(line); };
    services.syncServiceInitializedChanged = [this](bool on) { setSyncServiceInitialized(on); };
    m_lifecycle = new AppLifecycle(std::move(services), this);
    return *m_lifecycle;
}

QString AppController::allListsSortBy() const
{
    return m_library->allListsSortBy();
}

void AppController::setAllListsSortByValue(const QString& sortBy)
{
    m_library->setAllListsSortByValue(sortBy);
}

QStringList AppController::publicListIds() const
{
    return m_library->publicListIds();
}

void AppController::setPublicListIdsValue(const QStringList& ids)
{
    m_library->setPublicListIdsValue(ids);
}

QVariantMap AppController::publicListCaptions() const
{
    return m_library->publicListCaptions();
}

void AppController::setPublicListCaptionsValue(const QVariantMap& captions)
{
    m_library->setPublicListCaptionsValue(captions);
}

QList<std::shared_ptr<Folder>> AppController::folders() const
{
    return m_library->visibleFolders();
}

void AppController::setFolders(QList<std::shared_ptr<Folder>> folders)
{
    m_library->setFolders(std::move(folders));
}

const QList<ArmyListMetadata>& AppController::armyListMetadata() const
{
    return m_library->armyListMetadata();
}

void AppController::setArmyListMetadata(QList<ArmyListMetadata> metadata)
{
    m_library->setArmyListMetadata(std::move(metadata));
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
