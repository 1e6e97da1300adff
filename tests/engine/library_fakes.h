/*
 * Interface overrides here answer from public fields or write to them, so a test fills in the
 * inputs, runs the code that holds the interface and then reads the counters and lists. The
 * coroutines contain no co_await, so they go straight to their end. In the sync fake, marking and
 * deleting also change the times that later queries see, so it behaves like a small in-memory
 * store. The other two fakes can be told to throw.
 */
#pragma once

// The roster library's neighbours in process: a sync engine that records what
// it was told, a source of shared rosters and a listener for deletions.

#include "engine/engine_hooks.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/internal/app_status.h"

#include <QMap>

#include <functional>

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
    // Runs in the middle of init(), after the counter has gone up: a hook called by the first
    // init() already reads inits as 1. Left empty it is skipped, since calling an empty
    // std::function throws.
    std::function<void()> duringInit;

    QCoro::Task<> init() override
    {
        ++inits;
        if (duringInit) {
            duringInit();
        }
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
    void retire() override { retired = true; }
    bool retired = false;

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
        // A mark without a time is stored under the current time, while `marks` keeps the nullopt.
        // A test can therefore still tell whether the caller gave a time.
        times.insert(id, time.value_or(nowMicros()));
        co_return;
    }
    QCoro::Task<> markListDeleted(QString id) override
    {
        deleted.insert(id);
        // Once the time is gone, lastModifiedTime() answers nullopt for this id until the list is
        // marked again.
        times.remove(id);
        co_return;
    }
    QSet<QString> deletedLists() const override { return deleted; }
    // "<id> <where its file went>" of each roster set aside.
    QStringList setAside;
    QCoro::Task<> listSetAside(QString id, QString movedTo) override
    {
        setAside.append(id + QLatin1Char(' ') + movedTo);
        co_return;
    }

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

// Shared rosters by share id; an id in `failing` fails like a refused request.
// Records whether the app was busy while a fetch ran.
class FakeSharedLists final : public ISharedListSource {
public:
    QMap<QString, QString> rosters;
    QSet<QString> failing;
    const AppStatus* status = nullptr;
    bool busyDuringFetch = false;

    QCoro::Task<std::optional<QString>> fetchSharedList(QString shareId) override
    {
        // Written before the outcome is known, so a fetch that throws records it too. Each fetch
        // overwrites the last one, and without a status it is false.
        busyDuringFetch = status && status->isLoading();
        // Checked before the rosters, so an id present in both throws.
        if (failing.contains(shareId)) {
            throw std::runtime_error("connection refused");
        }
        if (const auto it = rosters.constFind(shareId); it != rosters.constEnd()) {
            co_return *it;
        }
        co_return std::nullopt;
    }
};

class FakeDeletionListener final : public IRosterDeletionListener {
public:
    QStringList deleted;
    bool fail = false;

    void rosterDeleted(QString armyListId) override
    {
        // Noted before the throw, so a failing call still shows up in the list.
        deleted << armyListId;
        if (fail) {
            throw std::runtime_error("tournament service down");
        }
    }
};

} // namespace varnhold::test
