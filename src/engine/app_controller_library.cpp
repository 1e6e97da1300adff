// The controller's roster library, folders and sync glue.
//
// PENDING: the roster library collaborator (summaries, loading, saving, folders,
// the sync engine) replaces these bodies.

#include "engine/app_controller.h"

#include "core/logging_service.h"

namespace varnhold {

QCoro::Task<ArmyListPtr> AppController::loadFullArmyList(const QString& id)
{
    Q_UNUSED(id);
    co_return ArmyListPtr();
}

QCoro::Task<> AppController::loadArmyLists(bool isReload)
{
    Q_UNUSED(isReload);
    co_return;
}

QCoro::Task<> AppController::saveArmyList(ArmyListPtr roster, bool isReload, bool skipFolderSync)
{
    Q_UNUSED(roster);
    Q_UNUSED(isReload);
    Q_UNUSED(skipFolderSync);
    co_return;
}

QCoro::Task<> AppController::loadAllListsSortPreference()
{
    co_return;
}

QCoro::Task<> AppController::loadFolders()
{
    co_return;
}

QCoro::Task<> AppController::initializeSyncServiceIfNeeded()
{
    co_return;
}

} // namespace varnhold
