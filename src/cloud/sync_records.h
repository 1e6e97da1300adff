#pragma once

// The records the sync backend answers with. Roster ids in them have the
// app's id shape: entries with any other id are skipped (and logged) when
// read, since these ids become file names.

#include "core/json.h"
#include "core/time_utils.h"
#include "engine/folder.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace varnhold {

struct SyncListMeta {
    QString name;
    TimePoint updatedAt;
};

struct SyncManifest {
    std::vector<std::pair<QString, SyncListMeta>> lists; // in the backend's order
    QStringList deletedListIds;
    std::vector<Json> folders;
    std::optional<TimePoint> foldersUpdatedAt;
    std::optional<qint64> foldersVersion;
    // Absent from a backend without list versions.
    std::optional<QMap<QString, qint64>> listVersions;

    // Throws std::runtime_error when a required key is missing or mistyped.
    static SyncManifest fromJson(const Json& json);
};

struct SyncUpsertResult {
    QString id;
    TimePoint updatedAt;
    std::optional<TimePoint> clientModifiedAt;
    std::optional<qint64> r2Bytes;
    std::optional<qint64> listVersion;

    static SyncUpsertResult fromJson(const Json& json);
};

struct ListUpsertConflict {
    std::optional<QString> id;
    qint64 listVersion = 0;
    std::optional<QString> payloadUrl;
    std::optional<TimePoint> updatedAt;
    std::optional<TimePoint> clientModifiedAt;

    static ListUpsertConflict fromJson(const Json& json);
};

// Exactly one of a success and a conflict.
using ListUpsertResult = std::variant<SyncUpsertResult, ListUpsertConflict>;

struct SyncedListDetail {
    QString id;
    QString name;
    TimePoint updatedAt;
    std::optional<TimePoint> clientModifiedAt;
    std::optional<QString> payloadUrl;
    std::optional<qint64> listVersion;

    static SyncedListDetail fromJson(const Json& json);
};

struct FolderSyncSuccess {
    std::optional<qint64> foldersVersion;
    TimePoint foldersUpdatedAt;
    std::optional<QList<Folder>> folders;
};

struct FolderSyncConflict {
    qint64 foldersVersion = 0;
    QList<Folder> folders;
};

using FolderSyncResult = std::variant<FolderSyncSuccess, FolderSyncConflict>;

} // namespace varnhold
