#pragma once

// What the roster engine needs of the list sync engine. The cloud layer fills
// it for a signed-in user; without one the engine stores locally and tells no one.

#include "core/time_utils.h"
#include "engine/folder.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

class IListSyncNotifier {
public:
    virtual ~IListSyncNotifier() = default;

    // Engine lifecycle.
    virtual QCoro::Task<> init() = 0;
    virtual void startSyncTimer() = 0;
    virtual void stopSyncTimer() = 0;
    // A full sync; callers never await it.
    virtual QCoro::Task<> syncAll() = 0;
    virtual bool isSyncing() const = 0;
    // Replaced by the engine of a new sign-in: nothing more is written, and a
    // run in flight ends at its next step.
    virtual void retire() {}

    // Rosters.
    virtual std::optional<TimePoint> lastModifiedTime(const QString& armyListId) const = 0;
    // Marks the roster changed at once (in memory) and then stores the mark;
    // throws when the mark could not be stored.
    virtual QCoro::Task<> markListModified(QString armyListId, std::optional<TimePoint> modified,
                                           bool isNewList) = 0;
    virtual QCoro::Task<> markListDeleted(QString armyListId) = 0;
    virtual QSet<QString> deletedLists() const = 0;
    // The roster's file did not read and was moved to `movedTo`: what sync knew
    // of it is forgotten, so that a copy the server holds comes back.
    virtual QCoro::Task<> listSetAside(QString armyListId, QString movedTo)
    {
        Q_UNUSED(armyListId);
        Q_UNUSED(movedTo);
        co_return;
    }

    // The rosters' names on the server as last seen, which a kept copy's name must differ from.
    virtual QStringList serverRosterNames() const { return {}; }

    // Folders.
    virtual QList<FolderPtr> folders() const = 0;
    virtual void setFolders(const QList<FolderPtr>& folders) = 0;
    virtual void setLastLocalFolderChange(TimePoint when) = 0;
    virtual void triggerFolderSync() = 0;
    virtual QCoro::Task<> handleFolderDeletion(QString folderId) = 0;
};

} // namespace varnhold
