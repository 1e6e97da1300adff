#pragma once

// Builds the list sync engine of a signed-in user for the roster engine, and
// lets the roster library stand in as the engine's host.

#include "cloud/list_sync_service.h"
#include "engine/engine_hooks.h"

#include <functional>
#include <memory>

namespace varnhold {

class IRosterRepository;

class RepositorySyncHost : public ISyncLibraryHost {
public:
    explicit RepositorySyncHost(IRosterRepository* repository) : m_repository(repository) {}

    std::optional<Summary> summaryOf(const QString& armyListId) const override;
    QList<FolderPtr> folders() const override;
    QCoro::Task<> replaceFolders(QList<FolderPtr> folders) override;
    QCoro::Task<> forgetRosters(QStringList armyListIds) override;
    QCoro::Task<> rostersChanged() override;
    std::shared_ptr<IRosterFiles> rosterFiles() const override;
    QStringList rosterNames() const override;
    void rosterKeptAsCopy(const QString& armyListId, const QString& copyId, bool rosterGone) override;

private:
    IRosterRepository* m_repository;
};

class SyncEngineFactory : public ISyncEngineFactory {
public:
    // `base` holds everything but the host and the process state, which the
    // factory fills; `repository` may be set later (it is built after us).
    explicit SyncEngineFactory(ListSyncService::Config base);

    void setRepository(IRosterRepository* repository);
    // The backend client for engines made from now on; without one an engine
    // makes its own over the identity client.
    void setApi(std::shared_ptr<ListSyncApiService> api) { m_base.api = std::move(api); }
    std::shared_ptr<IListSyncNotifier> createSyncEngine() override;
    QCoro::Task<> recordEditWithoutSync(QString armyListId) override;
    // The engine made last, while it lives.
    std::shared_ptr<ListSyncService> current() const { return m_current.lock(); }

private:
    ListSyncService::Config m_base;
    std::unique_ptr<RepositorySyncHost> m_host;
    std::shared_ptr<SyncProcessState> m_process;
    std::weak_ptr<ListSyncService> m_current;
};

} // namespace varnhold
