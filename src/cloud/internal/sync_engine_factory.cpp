/*
 * Connects the sync engine to the roster repository and builds engines from one base
 * configuration. RepositorySyncHost answers the engine's questions from the repository's metadata
 * and folders, and writes the engine's folder changes and deletions back through it.
 * SyncEngineFactory holds that host and the process state, and hands both to the engines it
 * creates, so setRepository() has to come before createSyncEngine() for an engine to have a host.
 */
#include "cloud/sync_engine_factory.h"

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "core/error.h"
#include "core/secure_storage_service.h"
#include "engine/irosterrepository.h"

namespace varnhold {

std::optional<ISyncLibraryHost::Summary> RepositorySyncHost::summaryOf(const QString& armyListId) const
{
    for (const ArmyListMetadata& m : m_repository->armyListMetadata()) {
        if (m.id == armyListId) {
            return Summary{m.name, m.gameSystemName, m.points, m.detachment};
        }
    }
    return std::nullopt;
}

QList<FolderPtr> RepositorySyncHost::folders() const
{
    return copyFolders(m_repository->folders());
}

QCoro::Task<> RepositorySyncHost::replaceFolders(QList<FolderPtr> folders)
{
    QPointer<IRosterRepository> repository(m_repository);
    repository->setFolders(std::move(folders));
    // Passes false where forgetRosters() passes true: these folders are put in place by the
    // caller, not stamped as a new change.
    auto save = repository->saveFolders(false);
    co_await std::move(save);
}

// Drops the rosters from the metadata first, then from every folder that lists them. The edits are
// made on copies, which take effect through the setters.
QCoro::Task<> RepositorySyncHost::forgetRosters(QStringList armyListIds)
{
    QPointer<IRosterRepository> repository(m_repository);
    QList<ArmyListMetadata> kept = repository->armyListMetadata();
    kept.removeIf([&](const ArmyListMetadata& m) { return armyListIds.contains(m.id); });
    repository->setArmyListMetadata(kept);
    QList<FolderPtr> folders = copyFolders(repository->folders());
    bool removed = false;
    for (const auto& f : folders) {
        for (const QString& id : armyListIds) {
            if (f->contains(id)) {
                f->removeArmyListId(id);
                removed = true;
            }
        }
    }
    // Without this check, forgetting rosters that are in no folder would still stamp and sync a
    // folder change.
    if (removed) {
        repository->setFolders(folders);
        // A deletion is a folder change of its own: stamped and synced.
        auto save = repository->saveFolders(true);
        co_await std::move(save);
    }
}

QCoro::Task<> RepositorySyncHost::rostersChanged()
{
    QPointer<IRosterRepository> repository(m_repository);
    auto reload = repository->refreshArmyListMetadata();
    co_await std::move(reload);
}

std::shared_ptr<IRosterFiles> RepositorySyncHost::rosterFiles() const
{
    return m_repository->rosterFiles();
}

QStringList RepositorySyncHost::rosterNames() const
{
    QStringList names;
    for (const ArmyListMetadata& m : m_repository->armyListMetadata()) {
        names.append(m.name);
    }
    return names;
}

void RepositorySyncHost::rosterKeptAsCopy(const QString& armyListId, const QString& copyId, bool rosterGone)
{
    emit m_repository->editKeptAsCopy(armyListId, copyId, rosterGone);
}

SyncEngineFactory::SyncEngineFactory(ListSyncService::Config base)
    : m_base(std::move(base))
    , m_process(ListSyncService::newProcessState())
{
}

// Replacing the host destroys the previous one, to which earlier engines were given a plain
// pointer, so they must not use it after this call. A null repository leaves no host.
void SyncEngineFactory::setRepository(IRosterRepository* repository)
{
    m_host = repository ? std::make_unique<RepositorySyncHost>(repository) : nullptr;
}

std::shared_ptr<IListSyncNotifier> SyncEngineFactory::createSyncEngine()
{
    // Works on a copy, so the host and any client made below stay out of the base configuration.
    // The process state is shared instead, and carries over from one engine to the next.
    ListSyncService::Config config = m_base;
    config.host = m_host.get();
    config.process = m_process;
    if (!config.api) {
        // Started offline: the network step registered no client, so the engine brings its own.
        config.api = ListSyncApiService::create(
            config.identity ? config.identity->settings() : CloudSettings::fromEnvironment(),
            ListSyncApiService::tokensOf(config.identity));
    }
    auto engine = ListSyncService::create(std::move(config));
    m_current = engine;
    return engine;
}

// Does nothing when the configuration has no storage; a storage failure reaches the caller.
QCoro::Task<> SyncEngineFactory::recordEditWithoutSync(QString armyListId)
{
    if (auto storage = m_base.storage) {
        auto recording = storage->addSignedOutEdit(armyListId);
        co_await std::move(recording);
    }
}

} // namespace varnhold
