#pragma once

// A user folder of rosters, its JSON form and the canonical time rule.

#include "core/json.h"
#include "core/time_utils.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace varnhold {

class Folder;
using FolderPtr = std::shared_ptr<Folder>;

class Folder {
public:
    static inline const QString kAllId = QStringLiteral("all");

    Folder() = default;
    Folder(QString id, QString name, std::optional<QStringList> armyListIds = std::nullopt,
           std::optional<TimePoint> createdAt = std::nullopt,
           std::optional<TimePoint> deletedAt = std::nullopt);

    QString id;
    QString name;
    std::optional<QStringList> armyListIds;
    std::optional<TimePoint> createdAt;
    std::optional<TimePoint> deletedAt;

    bool isTombstone() const { return deletedAt.has_value(); }
    bool contains(const QString& armyListId) const;

    Json toJson() const;
    // Throws std::invalid_argument on a record without a textual id or name, or a
    // non-text roster id; bad times read as absent.
    static Folder fromJson(const Json& json);
    static std::optional<TimePoint> _parseIsoDate(const Json& value);

    void addArmyListId(const QString& armyListId);
    void removeArmyListId(const QString& armyListId);
    // Moves the id to `newIndex`, counted in the list without it; an index
    // outside that range is clamped to its ends.
    void reorderList(const QString& armyListId, qsizetype newIndex);

    // Equality and hash follow the id alone.
    friend bool operator==(const Folder& a, const Folder& b) { return a.id == b.id; }
};

inline size_t qHash(const Folder& folder, size_t seed = 0) { return qHash(folder.id, seed); }

// ISO 8601 in UTC with milliseconds ("2025-03-01T09:05:07.250Z"), six digits
// when the microseconds are not zero.
QString folderTimeToString(TimePoint t);

// The JSON array of folders.json: every folder but the virtual "all" one.
Json foldersToJson(const QList<FolderPtr>& folders, bool includeAll = false);
// Throws on a value that is not an array of readable folders.
QList<FolderPtr> foldersFromJson(const Json& json);

// Deep copies: no folder object or id list is shared with the input.
QList<FolderPtr> copyFolders(const QList<FolderPtr>& folders);

// The folders the user sees: tombstones are kept for sync but never shown.
QList<FolderPtr> liveFolders(const QList<FolderPtr>& folders);

} // namespace varnhold
