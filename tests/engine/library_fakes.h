#pragma once

// An in-process sync engine for the roster library: records what it was told.

#include "engine/ilistsyncnotifier.h"

#include <QMap>

namespace varnhold::test {

class FakeListSync final : public IListSyncNotifier {
public:
    QMap<QString, TimePoint> times;
    QSet<QString> deleted;
    QList<FolderPtr> engineFolders;
    std::optional<TimePoint> lastFolderChange;
    struct Mark {
        QString id;
        std::optional<TimePoint> time;
        bool isNew;
    };
    QList<Mark> marks;
    QStringList folderDeletions;
    int folderSyncTriggers = 0;
    int syncAllCalls = 0;
    int timerStarts = 0;
    int inits = 0;
    bool syncing = false;

    QCoro::Task<> init() override
    {
        ++inits;
        co_return;
    }
    void startSyncTimer() override { ++timerStarts; }
    void stopSyncTimer() override {}
    QCoro::Task<> syncAll() override
    {
        ++syncAllCalls;
        co_return;
    }
    bool isSyncing() const override { return syncing; }

    std::optional<TimePoint> lastModifiedTime(const QString& id) const override
    {
        auto it = times.constFind(id);
        if (it == times.constEnd()) {
            return std::nullopt;
        }
        return *it;
    }
    QCoro::Task<> markListModified(QString id, std::optional<TimePoint> time, bool isNew) override
    {
        marks.append({id, time, isNew});
        times.insert(id, time.value_or(nowMicros()));
        co_return;
    }
    QCoro::Task<> markListDeleted(QString id) override
    {
        deleted.insert(id);
        times.remove(id);
        co_return;
    }
    QSet<QString> deletedLists() const override { return deleted; }

    QList<FolderPtr> folders() const override { return engineFolders; }
    void setFolders(const QList<FolderPtr>& folders) override { engineFolders = folders; }
    void setLastLocalFolderChange(TimePoint when) override { lastFolderChange = when; }
    void triggerFolderSync() override { ++folderSyncTriggers; }
    QCoro::Task<> handleFolderDeletion(QString folderId) override
    {
        folderDeletions.append(folderId);
        co_return;
    }
};

} // namespace varnhold::test
