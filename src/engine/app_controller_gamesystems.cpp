// The controller's game systems and catalogues; the work is the entry catalogue's.

#include "engine/app_controller.h"

#include "engine/internal/engine_wiring.h"

#include "engine/internal/entry_catalogue.h"

namespace varnhold {

QString AppController::normalizeGameSystemName(const QString& name)
{
    // This and the formatter below are called on the class, so they need no loaded game system and
    // work on the string alone.
    return EntryCatalogue::normalizeGameSystemName(name);
}

QString AppController::formatGameSystemName(const QString& gameSystemId)
{
    return EntryCatalogue::formatGameSystemName(gameSystemId);
}

QStringList AppController::gameSystems() const
{
    return m_parts->catalogue->gameSystems();
}

QStringList AppController::catalogues() const
{
    return m_parts->catalogue->catalogues();
}

// Returns the holder by reference, so it follows later changes through setCurrentGameSystem. Code
// that needs the system to survive such a change must copy the shared_ptr; the engine context
// takes only the raw pointer from it.
const std::shared_ptr<GameSystem>& AppController::currentGameSystem() const
{
    return m_parts->catalogue->currentGameSystem();
}

const std::shared_ptr<Catalogue>& AppController::currentCatalogue() const
{
    return m_parts->catalogue->currentCatalogue();
}

// The optional sets two cases apart: no list at all, and a list that is there but empty. Check it
// before iterating.
const std::optional<QList<std::shared_ptr<Catalogue>>>& AppController::loadedCatalogues() const
{
    return m_parts->catalogue->loadedCatalogues();
}

void AppController::setCurrentGameSystem(std::shared_ptr<GameSystem> gameSystem)
{
    // Taken by value and moved on, so the caller's copy is the only one made on the way.
    m_parts->catalogue->setCurrentGameSystem(std::move(gameSystem));
}

void AppController::setCurrentCatalogue(std::shared_ptr<Catalogue> catalogue,
                                        std::optional<QList<std::shared_ptr<Catalogue>>> libraries)
{
    // Catalogue and libraries travel in one call, so they are replaced together and not in two
    // separate steps.
    m_parts->catalogue->setCurrentCatalogue(std::move(catalogue), std::move(libraries));
}

QCoro::Task<> AppController::loadGameSystems()
{
    // The task is returned as it is, with no co_await here. The caller awaits the catalogue's own
    // work, and an exception from it surfaces at that await; the other loaders below do the same.
    return m_parts->catalogue->loadGameSystems();
}

// Unlike the loaders around it this returns no task, so there is nothing for a caller to await.
void AppController::selectGameSystem(const QString& gameSystemId)
{
    m_parts->catalogue->selectGameSystem(gameSystemId);
}

QCoro::Task<> AppController::loadGameSystem(const QString& gameSystemId)
{
    return m_parts->catalogue->loadGameSystem(gameSystemId);
}

QCoro::Task<> AppController::loadCatalogues(const QString& gameSystemId)
{
    return m_parts->catalogue->loadCatalogues(gameSystemId);
}

QCoro::Task<> AppController::loadCatalogue(const QString& gameSystemId, const QString& catalogueName)
{
    return m_parts->catalogue->loadCatalogue(gameSystemId, catalogueName);
}

QCoro::Task<QMap<QString, QStringList>> AppController::checkAllGameSystemsForUpdates(
    std::function<void(const QString&)> progress)
{
    // The callback is moved down with the call, so whatever it captures by reference must stay
    // alive until the task has ended.
    return m_parts->catalogue->checkAllGameSystemsForUpdates(std::move(progress));
}

QCoro::Task<> AppController::refreshGameSystemArmyLists(const QString& gameSystemId)
{
    return m_parts->catalogue->refreshGameSystemArmyLists(gameSystemId);
}

} // namespace varnhold
