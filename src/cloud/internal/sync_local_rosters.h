#pragma once

// The sync engine's side of the roster files: every read, write and removal it
// makes of army_lists/<id>.xml, through the one writer of roster files, so that
// none of them can overtake or undo a save of the player's. The decisions (what
// to take, keep or delete) stay with the sync engine; this says how each is
// made on disk.

#include "engine/iroster_files.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace varnhold {

class SyncLocalRosters {
public:
    SyncLocalRosters(std::shared_ptr<IRosterFiles> files, QString dataDir);

    QString pathOf(const QString& armyListId) const;
    // The player's changes of the roster asked for so far: what a write or
    // removal decided now is based on.
    quint64 playerChanges(const QString& armyListId) const;
    // The ids of the roster files in army_lists/.
    QStringList ids() const;

    // The file as the player's pending saves leave it; none when there is no
    // file. Throws std::runtime_error when it cannot be read.
    QCoro::Task<std::optional<QByteArray>> read(QString armyListId);
    // The roster as a decision sees it: the file once the player's pending saves
    // are written, and how many the player had asked for by then (what a write
    // decided on it is based on). None, with a logged warning, when the file
    // cannot be read.
    struct Snapshot {
        quint64 playerChanges = 0;
        std::optional<QByteArray> bytes; // none: no file
    };
    QCoro::Task<std::optional<Snapshot>> snapshot(QString armyListId);
    // Once the player's pending saves of the roster are written: is there a file?
    QCoro::Task<bool> exists(QString armyListId);

    // The server's copy over the roster, unless the player changed it after
    // `basedOnPlayer` (then nothing is written: Stale).
    QCoro::Task<IRosterFiles::Answer> replace(QString armyListId, QByteArray bytes, quint64 basedOnPlayer);
    // The roster's file removed, on the same terms; none: whatever came before.
    QCoro::Task<IRosterFiles::Answer> remove(QString armyListId, std::optional<quint64> basedOnPlayer);

    struct KeptCopy {
        QString id;   // the new roster's id; empty when kept outside the list folder
        QString name; // the new roster's name, or the file kept outside
    };
    // The player's version of a roster kept before another device's change
    // replaces or deletes it: a new roster of its own name (`copyName`) in
    // army_lists/ when it reads as a roster, else as a file in
    // army_lists/unreadable/. None when it could not be written.
    QCoro::Task<std::optional<KeptCopy>> keepPlayerVersion(QString armyListId, QByteArray bytes, QString copyName,
                                                           QString copyId);

    // A file that cannot be read moves to army_lists/unreadable/, out of the
    // listing, unless it reads by the time it would move. Where it went; none
    // when it did not move.
    QCoro::Task<std::optional<QString>> setAside(QString armyListId);

private:
    QString asidePath(const QString& armyListId) const;

    std::shared_ptr<IRosterFiles> m_files;
    QString m_dataDir;
};

} // namespace varnhold
