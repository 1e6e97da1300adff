#pragma once

// Pieces the sync engine's source files share.

#include "cloud/internal/sync_decisions.h"
#include "core/async.h"
#include "core/error.h"
#include "core/json.h"
#include "core/logging_service.h"

#include <QCoroTask>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>

namespace varnhold {

struct SyncProcessState {
    bool locked = false;
    std::deque<std::coroutine_handle<>> waiters;
    std::unique_ptr<QTimer> watchdog;
    sync::SyncBackoff backoff;
    QSet<QString> deletedFolderIds;
    bool userConfirmedEmptyFolders = false;
    // Single-roster syncs under way: a full sync starts its lists once they end,
    // so that no two runs send one roster from one base.
    int singleRuns = 0;
    std::deque<std::coroutine_handle<>> singleWaiters;

    void endSingleRun()
    {
        if (--singleRuns > 0) {
            return;
        }
        auto pending = std::exchange(singleWaiters, {});
        for (auto h : pending) {
            QTimer::singleShot(0, [h] { h.resume(); });
        }
    }

    void release()
    {
        locked = false;
        if (watchdog) {
            watchdog->stop();
        }
        // Resumed from the event loop: a waiter never runs inside the releaser.
        auto pending = std::exchange(waiters, {});
        for (auto h : pending) {
            QTimer::singleShot(0, [h] { h.resume(); });
        }
    }
};

struct LockReleased {
    SyncProcessState* state;
    bool await_ready() const noexcept { return !state->locked; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    void await_resume() const noexcept {}
};

// Resumes once no single-roster sync runs, or after `limit`: a run stuck on
// the network never holds the full sync for good.
struct SingleRunsEnded {
    std::shared_ptr<SyncProcessState> state;
    std::chrono::milliseconds limit{60000};
    bool await_ready() const noexcept { return state->singleRuns == 0; }
    void await_suspend(std::coroutine_handle<> h)
    {
        state->singleWaiters.push_back(h);
        QTimer::singleShot(limit, [weak = std::weak_ptr<SyncProcessState>(state), h] {
            const auto s = weak.lock();
            if (!s) {
                return;
            }
            const auto it = std::find(s->singleWaiters.begin(), s->singleWaiters.end(), h);
            if (it != s->singleWaiters.end()) {
                s->singleWaiters.erase(it);
                h.resume();
            }
        });
    }
    void await_resume() const noexcept {}
};

namespace syncdetail {

inline const QString kTag = QStringLiteral("[ZovIdod] ");

inline void info(const QString& m) { LoggingService::info(m); }
inline void warn(const QString& m) { LoggingService::warning(m); }
inline void err(const QString& m) { LoggingService::error(m); }
inline void dbg(const QString& m) { LoggingService::debug(m); }

inline QString iso(TimePoint t) { return toUtcIsoString(t); }

// An object of the map's members (their keys distinct) built without the
// ordered object's search for each key, which grows with the square of it.
template <typename Map, typename Value>
Json objectOf(const Map& map, Value value)
{
    Json out = Json::object();
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(out.get_ref<Json::object_t&>());
    members.reserve(size_t(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        members.emplace_back(it.key().toStdString(), value(*it));
    }
    return out;
}

} // namespace syncdetail

} // namespace varnhold
