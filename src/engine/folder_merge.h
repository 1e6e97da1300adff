#pragma once

// Three-way merge of folder lists and their canonical fingerprint, used by the
// sync engine when device and server both changed the folders.

#include "engine/folder.h"

#include <QList>
#include <QMap>
#include <QString>

namespace varnhold {

struct FolderMergeStats {
    int addedOurs = 0;
    int addedTheirs = 0;
    int deleted = 0;
    int membershipChanges = 0;
    int conflicts = 0;

    // Keys in the order addedOurs, addedTheirs, deleted, membershipChanges, conflicts.
    QList<QPair<QString, int>> toMap() const;
    bool operator==(const FolderMergeStats&) const = default;
};

struct FolderMergeResult {
    QList<FolderPtr> folders;
    FolderMergeStats stats;
};

// Every folder of the result is new; the inputs are not changed. `now` stamps
// tombstones that neither side dated (defaults to the current time).
FolderMergeResult mergeFolders(const QList<FolderPtr>& base, const QList<FolderPtr>& ours,
                               const QList<FolderPtr>& theirs,
                               std::optional<TimePoint> now = std::nullopt);

QString foldersFingerprint(const QList<FolderPtr>& folders);

} // namespace varnhold
