// The controller's roster library, folders and sync glue.
//
// PENDING: the roster library collaborator (summaries, saving, folders, the sync
// engine) replaces the bodies marked below; loading a full roster is done.

#include "engine/app_controller.h"

#include "core/app_paths.h"
#include "core/logging_service.h"
#include "gamedata/army_list_parser.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace varnhold {

QCoro::Task<ArmyListPtr> AppController::loadFullArmyList(const QString& rosterId)
{
    const QString id = rosterId; // the caller's text may not outlive the first suspension
    try {
        const QString folder = co_await getAppDataDirectory();
        QFile file(QDir(folder).filePath(QStringLiteral("army_lists/%1.xml").arg(id)));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()).toStdString());
        }
        ArmyListPtr roster = ArmyListParser::parseArmyList(QString::fromUtf8(file.readAll()));
        co_return roster;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        LoggingService::error(QStringLiteral("Error loading full army list: %1").arg(text));
        throw std::runtime_error(QStringLiteral("Failed to load army list: %1").arg(text).toStdString());
    }
}

// PENDING below: the roster library collaborator.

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
