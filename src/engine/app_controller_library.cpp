// The controller's roster library, folders and sync glue: handed to the
// RosterLibrary and AppLifecycle collaborators, whose state is mirrored into the
// controller's observables. The controller's folder list shows live folders
// only; tombstones stay in the library's stored list for sync.

#include "engine/app_controller.h"

#include "core/secure_storage_service.h"
#include "engine/app_lifecycle.h"
#include "engine/folder.h"
#include "engine/iidentityservice.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/roster_library.h"

namespace varnhold {

namespace {

const QString kSortKey = QStringLiteral("all_lists_sort_by");
const QString kPublicIdsKey = QStringLiteral("public_profile_list_ids");
const QString kPublicCaptionsKey = QStringLiteral("public_profile_list_captions");

// The library's texts for the sort key and the public lists, kept through the
// secure store's own calls for each (the ids as a JSON array, the captions as
// a JSON object).
QCoro::Task<std::optional<QString>> readSecureText(std::shared_ptr<SecureStorageService> store, QString key)
{
    if (key == kSortKey) {
        auto read = store->getAllListsSortBy();
        co_return co_await std::move(read);
    }
    if (key == kPublicIdsKey) {
        auto read = store->getPublicProfileListIds();
        const QStringList ids = co_await std::move(read);
        Json array = Json::array();
        for (const QString& id : ids) {
            array.push_back(id.toStdString());
        }
        co_return QString::fromStdString(array.dump());
    }
    if (key == kPublicCaptionsKey) {
        auto read = store->getPublicProfileListCaptions();
        const Json captions = co_await std::move(read);
        co_return QString::fromStdString(captions.dump());
    }
    throw std::invalid_argument("no secure value named " + key.toStdString());
}

QCoro::Task<> writeSecureText(std::shared_ptr<SecureStorageService> store, QString key, QString value)
{
    if (key == kSortKey) {
        auto write = store->saveAllListsSortBy(value);
        co_await std::move(write);
        co_return;
    }
    const Json parsed = Json::parse(value.toStdString(), nullptr, false);
    if (key == kPublicIdsKey && parsed.is_array()) {
        QStringList ids;
        for (const auto& id : parsed) {
            ids.append(id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString());
        }
        auto write = store->setPublicProfileListIds(ids);
        co_await std::move(write);
        co_return;
    }
    if (key == kPublicCaptionsKey && parsed.is_object()) {
        auto write = store->setPublicProfileListCaptions(parsed);
        co_await std::move(write);
        co_return;
    }
    throw std::invalid_argument("cannot store " + key.toStdString());
}

} // namespace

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
        return m_costs.calculateTotalPoints(roster);
    };
    services.initializeSyncServiceIfNeeded = [this]() { return initializeSyncServiceIfNeeded(); };
    services.addFirstForce = [this](ArmyListPtr roster, ForceEntry entry) {
        return addFirstForce(std::move(roster), std::move(entry));
    };
    if (auto* shared = m_services.sharedLists) {
        services.fetchSharedList = [shared](QString id) { return shared->fetchSharedList(std::move(id)); };
    }
    services.setLoading = [this](bool on) { setIsLoading(on); };
    services.rosterDeleted = [this](QString id) {
        if (pellwardVisible() && m_services.rosterDeletionListener) {
            m_services.rosterDeletionListener->rosterDeleted(std::move(id));
        }
    };
    if (auto store = m_services.secureStorage) {
        services.readSecure = [store](QString key) { return readSecureText(store, std::move(key)); };
        services.writeSecure = [store](QString key, QString value) {
            return writeSecureText(store, std::move(key), std::move(value));
        };
    }
    m_library = new RosterLibrary(std::move(services), this);

    connect(m_library, &RosterLibrary::armyListMetadataChanged, this, &AppController::armyListMetadataChanged);
    connect(m_library, &RosterLibrary::foldersChanged, this, &AppController::foldersChanged);
    connect(m_library, &RosterLibrary::errorChanged, this, [this] { setError(m_library->error()); });
    connect(m_library, &RosterLibrary::currentArmyListChanged, this,
            [this] { setCurrentArmyList(m_library->currentArmyList()); });
    connect(m_library, &RosterLibrary::allListsSortByChanged, this, &AppController::allListsSortByChanged);
    connect(m_library, &RosterLibrary::publicListIdsChanged, this, &AppController::publicListIdsChanged);
    connect(m_library, &RosterLibrary::publicListCaptionsChanged, this, &AppController::publicListCaptionsChanged);
    return *m_library;
}

LegacyAppLifecycle& AppController::appLifecycle()
{
    if (m_lifecycle) {
        return *m_lifecycle;
    }
    LegacyAppLifecycleServices services;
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
    m_lifecycle = new LegacyAppLifecycle(std::move(services), this);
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

QList<ArmyListMetadata>& AppController::armyListMetadataMutable()
{
    return m_library->armyListMetadataMutable();
}

void AppController::setArmyListMetadata(QList<ArmyListMetadata> metadata)
{
    m_library->setArmyListMetadata(std::move(metadata));
}

void AppController::notifyArmyListMetadata()
{
    emit m_library->armyListMetadataChanged();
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
