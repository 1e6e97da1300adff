// The controller's roster library, folders and sync glue: handed to the
// RosterLibrary and AppLifecycle collaborators, whose state is mirrored into the
// controller's observables. The controller's folder list shows live folders
// only; tombstones stay in the library's stored list for sync.

#include "engine/app_controller.h"

#include "engine/internal/engine_wiring.h"
#include "engine/folder.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/internal/preferences.h"
#include "engine/internal/roster_session.h"
#include "engine/internal/roster_library.h"

namespace varnhold {

RosterLibrary& AppController::rosterLibrary()
{
    return *m_parts->library;
}

std::optional<QString> AppController::getListNameValidationError(const QString& name)
{
    return RosterLibrary::getListNameValidationError(name);
}

IRosterRepository& AppController::repository()
{
    return *m_parts->library;
}

QString AppController::allListsSortBy() const
{
    return m_parts->library->allListsSortBy();
}

void AppController::setAllListsSortByValue(const QString& sortBy)
{
    m_parts->library->setAllListsSortByValue(sortBy);
}

QStringList AppController::publicListIds() const
{
    return m_parts->library->publicListIds();
}

void AppController::setPublicListIdsValue(const QStringList& ids)
{
    m_parts->library->setPublicListIdsValue(ids);
}

QVariantMap AppController::publicListCaptions() const
{
    return m_parts->library->publicListCaptions();
}

void AppController::setPublicListCaptionsValue(const QVariantMap& captions)
{
    m_parts->library->setPublicListCaptionsValue(captions);
}

QList<std::shared_ptr<Folder>> AppController::folders() const
{
    return m_parts->library->visibleFolders();
}

void AppController::setFolders(QList<std::shared_ptr<Folder>> folders)
{
    m_parts->library->setFolders(std::move(folders));
}

const QList<ArmyListMetadata>& AppController::armyListMetadata() const
{
    return m_parts->library->armyListMetadata();
}

void AppController::setArmyListMetadata(QList<ArmyListMetadata> metadata)
{
    m_parts->library->setArmyListMetadata(std::move(metadata));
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

} // namespace varnhold
