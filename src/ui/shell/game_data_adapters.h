#pragma once

// Hand the game-data services to the roster engine through the engine's own
// interfaces, so the engine never includes the services it is given.

#include "engine/igamedatalibrary.h"
#include "engine/iusernotifier.h"
#include "gamedata/catalogue_service.h"
#include "gamedata/game_system_service.h"
#include "gamedata/github_service.h"

#include <memory>

namespace varnhold {

class Notifier;

class GameSystemLibraryAdapter : public IGameSystemLibrary {
public:
    explicit GameSystemLibraryAdapter(std::shared_ptr<GameSystemService> service)
        : m_service(std::move(service))
    {
    }
    QCoro::Task<QStringList> getDownloadedGameSystems() override
    {
        return m_service->getDownloadedGameSystems();
    }
    QCoro::Task<> cleanupDuplicateGameSystems() override
    {
        return m_service->cleanupDuplicateGameSystems();
    }

private:
    std::shared_ptr<GameSystemService> m_service;
};

// The controller's own catalogue service: its libraries are those of the
// catalogue the controller loaded last.
class CatalogueLoaderAdapter : public ICatalogueLoader {
public:
    CatalogueLoaderAdapter() : m_service(std::make_unique<CatalogueService>()) {}
    QCoro::Task<std::shared_ptr<GameSystem>> loadGameSystem(const QString& gameSystemId) override
    {
        return m_service->loadGameSystem(gameSystemId);
    }
    QCoro::Task<QStringList> loadCatalogues(const QString& gameSystemId) override
    {
        return m_service->loadCatalogues(gameSystemId);
    }
    QCoro::Task<std::shared_ptr<Catalogue>> loadCatalogue(const QString& gameSystemId,
                                                          const QString& catalogueName) override
    {
        return m_service->loadCatalogue(gameSystemId, catalogueName);
    }
    QList<std::shared_ptr<Catalogue>> libraries() const override { return m_service->libraries(); }

private:
    std::unique_ptr<CatalogueService> m_service;
};

// Update runs go through a code-hosting client of the controller's own, which
// shares no state with the one the "Add Game System" dialog uses.
class RepositoryUpdaterAdapter : public IRepositoryUpdater {
public:
    RepositoryUpdaterAdapter() : m_gitHub(std::make_shared<GitHubService>()) {}
    QCoro::Task<QMap<QString, QStringList>> checkAndUpdateRepositories(Progress progress) override
    {
        return m_gitHub->checkAndUpdateRepositories(std::move(progress));
    }

private:
    std::shared_ptr<GitHubService> m_gitHub;
};

// The engine's snackbars and list dialogs go to the app-wide notifier queue.
class NotifierAdapter : public IUserNotifier {
public:
    explicit NotifierAdapter(Notifier* notifier) : m_notifier(notifier) {}
    void showSnackbar(const QString& title, const QString& message, int durationMs,
                      Placement placement) override;
    void showListDialog(const QString& title, const QStringList& lines,
                        const QString& closeLabel) override;

private:
    Notifier* m_notifier;
};

} // namespace varnhold
