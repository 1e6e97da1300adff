// The controller's game systems and catalogues; the work is the entry catalogue's.

#include "engine/app_controller.h"

#include "engine/internal/entry_catalogue.h"

namespace varnhold {

QString AppController::normalizeGameSystemName(const QString& name)
{
    return EntryCatalogue::normalizeGameSystemName(name);
}

QString AppController::formatGameSystemName(const QString& gameSystemId)
{
    return EntryCatalogue::formatGameSystemName(gameSystemId);
}

QStringList AppController::gameSystems() const
{
    return m_catalogue->gameSystems();
}

QStringList AppController::catalogues() const
{
    return m_catalogue->catalogues();
}

const std::shared_ptr<GameSystem>& AppController::currentGameSystem() const
{
    return m_catalogue->currentGameSystem();
}

const std::shared_ptr<Catalogue>& AppController::currentCatalogue() const
{
    return m_catalogue->currentCatalogue();
}

const std::optional<QList<std::shared_ptr<Catalogue>>>& AppController::loadedCatalogues() const
{
    return m_catalogue->loadedCatalogues();
}

void AppController::setCurrentGameSystem(std::shared_ptr<GameSystem> gameSystem)
{
    m_catalogue->setCurrentGameSystem(std::move(gameSystem));
}

void AppController::setCurrentCatalogue(std::shared_ptr<Catalogue> catalogue,
                                        std::optional<QList<std::shared_ptr<Catalogue>>> libraries)
{
    m_catalogue->setCurrentCatalogue(std::move(catalogue), std::move(libraries));
}

QCoro::Task<> AppController::loadGameSystems()
{
    return m_catalogue->loadGameSystems();
}

void AppController::selectGameSystem(const QString& gameSystemId)
{
    m_catalogue->selectGameSystem(gameSystemId);
}

QCoro::Task<> AppController::loadGameSystem(const QString& gameSystemId)
{
    return m_catalogue->loadGameSystem(gameSystemId);
}

QCoro::Task<> AppController::loadCatalogues(const QString& gameSystemId)
{
    return m_catalogue->loadCatalogues(gameSystemId);
}

QCoro::Task<> AppController::loadCatalogue(const QString& gameSystemId, const QString& catalogueName)
{
    return m_catalogue->loadCatalogue(gameSystemId, catalogueName);
}

QCoro::Task<QMap<QString, QStringList>> AppController::checkAllGameSystemsForUpdates(
    std::function<void(const QString&)> progress)
{
    return m_catalogue->checkAllGameSystemsForUpdates(std::move(progress));
}

QCoro::Task<> AppController::refreshGameSystemArmyLists(const QString& gameSystemId)
{
    return m_catalogue->refreshGameSystemArmyLists(gameSystemId);
}

} // namespace varnhold
