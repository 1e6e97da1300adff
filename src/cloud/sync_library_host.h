#pragma once

// What the list sync engine needs of the user's roster library: the summary
// of a roster, the folders, and being told when rosters changed on disk or
// were deleted elsewhere. The app hands in the roster library; tests a small
// stand-in.

#include "engine/folder.h"
#include "engine/iroster_files.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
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
    // The one writer of the roster files that the library writes through; none:
    // the engine brings its own.
    virtual std::shared_ptr<IRosterFiles> rosterFiles() const { return nullptr; }
    // The names of the stored rosters, which a kept copy's name must differ from.
    virtual QStringList rosterNames() const { return {}; }
    // The player's version of a roster was kept as a copy before another
    // device's change replaced or (`rosterGone`) deleted it.
    virtual void rosterKeptAsCopy(const QString& armyListId, const QString& copyId, bool rosterGone)
    {
        Q_UNUSED(armyListId);
        Q_UNUSED(copyId);
        Q_UNUSED(rosterGone);
    }
};

} // namespace varnhold
