#pragma once

// What the list sync engine needs of the user's roster library: the summary
// of a roster, the folders, and being told when rosters changed on disk or
// were deleted elsewhere. The app hands in the roster library; tests a small
// stand-in.

#include "engine/folder.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

class ISyncLibraryHost {
public:
    struct Summary {
        QString name;
        QString gameSystemName;
        qint64 points = 0;
        std::optional<QString> detachment;
    };

    virtual ~ISyncLibraryHost() = default;

    virtual std::optional<Summary> summaryOf(const QString& armyListId) const = 0;
    // Every stored folder, tombstones included.
    virtual QList<FolderPtr> folders() const = 0;
    // Replaces and stores the folders without stamping a local folder change.
    virtual QCoro::Task<> replaceFolders(QList<FolderPtr> folders) = 0;
    // Rosters deleted elsewhere: their summaries go and every folder drops
    // them (the files are already gone).
    virtual QCoro::Task<> forgetRosters(QStringList armyListIds) = 0;
    // Roster files changed on disk: summaries are read again.
    virtual QCoro::Task<> rostersChanged() = 0;
};

} // namespace varnhold
