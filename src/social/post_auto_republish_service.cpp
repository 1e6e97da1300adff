/*
 * Watches the sync engine and, when a sync completes, reshares public rosters whose content no
 * longer matches the share cache. The lifecycle's flag attaches or detaches the listener, and the
 * listener starts a pass that nobody awaits. The pass narrows the engine's changed ids to public
 * ones, checks the sign-in, then compares each roster's hash with the cache before making a share
 * and pointing the post at it. One pass runs at a time, and its result goes out as counts in
 * passEnded.
 */
#include "social/post_auto_republish_service.h"

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_service.h"
#include "core/error.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "engine/iapplifecycle.h"
#include "engine/irosterrepository.h"
#include "social/public_profile_api_service.h"

#include <QCoroTimer>

namespace varnhold {

namespace {

QCoro::Task<> pause(std::chrono::milliseconds time)
{
    co_await QCoro::sleepFor(time);
}

} // namespace

// The publisher gets a copy of the publishing dependencies, since runPass goes on reading them
// from m_deps. m_deps is declared before m_publisher and so is ready by then.
PostAutoRepublishService::PostAutoRepublishService(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_publisher(m_deps.publishing)
{
    if (!m_deps.wait) {
        m_deps.wait = pause;
    }
}

PostAutoRepublishService::~PostAutoRepublishService()
{
    detach();
}

void PostAutoRepublishService::onInit()
{
    if (!m_deps.lifecycle) {
        return;
    }
    connect(m_deps.lifecycle, &IAppLifecycle::isSyncServiceInitializedChanged, this,
            &PostAutoRepublishService::syncEngineFlagChanged);
    // Registered after sign-in, the engine is already there and no change of
    // the flag would ever come.
    if (m_deps.lifecycle->isSyncServiceInitialized()) {
        attach();
    }
}

void PostAutoRepublishService::syncEngineFlagChanged()
{
    if (m_deps.lifecycle->isSyncServiceInitialized()) {
        attach();
    } else {
        detach();
    }
}

void PostAutoRepublishService::attach()
{
    // Keeps a repeated signal from adding a second connection, of which detach could drop just the
    // last.
    if (m_isListening) {
        return;
    }
    auto* engine = dynamic_cast<ListSyncService*>(m_deps.lifecycle->listSyncService());
    // An engine of another type leaves m_isListening false, so a later change of the flag can try
    // again.
    if (!engine) {
        return;
    }
    m_isListening = true;
    m_syncWorker = connect(engine, &ListSyncService::syncCompletedChanged, this, [this](bool completed) {
        if (completed) {
            checkAndRepublishModifiedPosts(); // not awaited
        }
    });
}

// May run twice or before attach without effect. A pass already running is not stopped by it.
void PostAutoRepublishService::detach()
{
    if (m_syncWorker) {
        disconnect(m_syncWorker);
    }
    m_syncWorker = {};
    m_isListening = false;
}

QCoro::Task<> PostAutoRepublishService::checkAndRepublishModifiedPosts()
{
    if (m_isRunning) {
        co_return;
    }
    // Set before the first suspension, so another sync finishing meanwhile sees it. The flag is
    // cleared below and nowhere else, which relies on runPass turning its exceptions into counts.
    m_isRunning = true;
    QPointer<PostAutoRepublishService> self(this);
    auto pass = runPass();
    const PassCounts counts = co_await std::move(pass);
    if (self) {
        m_isRunning = false;
        emit passEnded(counts.updated, counts.unchanged, counts.failed);
    }
}

QCoro::Task<PostAutoRepublishService::PassCounts> PostAutoRepublishService::runPass()
{
    QPointer<PostAutoRepublishService> self(this);
    PassCounts none;
    // The counters live outside the try block so that the final return can still report work done
    // before an exception.
    int updated = 0;
    int unchanged = 0;
    int candidatesCount = 0;
    try {
        auto* engine = dynamic_cast<ListSyncService*>(m_deps.lifecycle ? m_deps.lifecycle->listSyncService() : nullptr);
        if (!engine) {
            co_return none;
        }
        const QSet<QString> changed = engine->getModifiedListIds();
        if (changed.isEmpty()) {
            co_return none;
        }
        IRosterRepository* rosters = m_deps.publishing.rosters;
        // The public ids must be loaded before publicListIds is read below.
        auto ensure = rosters->ensurePublicListIdsLoaded();
        co_await std::move(ensure);
        if (!self) {
            co_return none;
        }
        // The order of the summaries stands in for the engine's unordered set.
        const QStringList publicIds = rosters->publicListIds();
        QStringList candidates;
        for (const ArmyListMetadata& summary : rosters->armyListMetadata()) {
            if (changed.contains(summary.id) && publicIds.contains(summary.id)) {
                candidates.append(summary.id);
            }
        }
        // Changed public ids without a summary go last. With summaries A, B, C and changed ids C,
        // X, A, all public, the order is A, C, X.
        for (const QString& id : changed) {
            if (publicIds.contains(id) && !candidates.contains(id)) {
                candidates.append(id);
            }
        }
        if (candidates.isEmpty()) {
            co_return none;
        }
        candidatesCount = int(candidates.size());
        auto identity = m_deps.publishing.identity;
        auto tokenCall = identity->getIdToken();
        const std::optional<QString> token = co_await std::move(tokenCall);
        // Leaving here reports 0, 0, 0, whereas an exception from the sign-in calls counts the
        // candidates as failed: three of them give 0, 0, 3.
        if (!token || token->isEmpty()) {
            LoggingService::warning(QStringLiteral("PostAutoRepublish: not authenticated, skipping"));
            co_return none;
        }
        auto refresh = identity->forceRefreshToRealUser();
        co_await std::move(refresh);
        auto userCall = identity->getCurrentUser();
        const std::optional<QVariantMap> user = co_await std::move(userCall);
        if (!self) {
            co_return none;
        }
        if (!user) {
            LoggingService::warning(QStringLiteral("PostAutoRepublish: no current user, skipping"));
            co_return none;
        }
        const QString userId = user->value(QStringLiteral("localId")).toString();
        if (userId.isEmpty()) {
            co_return none;
        }
        auto cacheRead = m_deps.publishing.store->getProfileShareCache();
        ShareCache cache = shareCacheFromJson(co_await std::move(cacheRead));

        for (const QString& id : candidates) {
            for (int attempt = 1; attempt <= 2; ++attempt) {
                bool network = false;
                QString failure;
                try {
                    auto read = rosters->getRosterXml(id);
                    const QString xml = co_await std::move(read);
                    const QString hash = rosterContentHash(xml);
                    const auto cached = cache.constFind(id);
                    // An entry with an empty share id counts as no share, even when the hash is
                    // equal.
                    if (cached != cache.constEnd() && cached->contentHash == hash && !cached->shareId.isEmpty()) {
                        ++unchanged;
                        break;
                    }
                    auto create = m_publisher.createShare(id, xml);
                    const QString shareId = co_await std::move(create);
                    auto reshare = m_deps.api->resharePost(userId, id, shareId);
                    co_await std::move(reshare);
                    LoggingService::info(QStringLiteral("PostAutoRepublish: reshared %1 → shareId=%2 (Pellward webhook "
                                                        "fires server-side)")
                                             .arg(id, shareId));
                    // Recorded only once the post points at the new share. If resharePost fails,
                    // the old hash stays in the cache and a later pass does not take the roster
                    // for unchanged.
                    cache.insert(id, ShareCacheEntry{shareId, hash});
                    ++updated;
                    break;
                } catch (const std::exception& e) {
                    // co_await is not allowed inside a catch handler, so the handler just records
                    // the failure and its kind, and the pause follows after it.
                    failure = errorText(e);
                    network = errorKind(std::current_exception()) == ErrorKind::Network;
                }
                if (attempt == 1 && network) {
                    LoggingService::debug(QStringLiteral("PostAutoRepublish: transient error for %1 (attempt 1), "
                                                         "retrying — %2")
                                              .arg(id, failure));
                    auto wait = m_deps.wait(std::chrono::seconds(2));
                    co_await std::move(wait);
                } else {
                    LoggingService::debug(QStringLiteral("PostAutoRepublish: error for %1: %2").arg(id, failure));
                }
            }
        }
        // Without an update the cache is as it was read, so the write is skipped. If the write
        // throws, the outer handler still reports the posts already reshared.
        if (updated > 0) {
            auto write = m_deps.publishing.store->setProfileShareCache(shareCacheToJson(cache));
            co_await std::move(write);
            if (self && m_deps.api) {
                m_deps.api->refreshOwnPosts(userId); // not awaited
            }
        }
        // Failures are not counted one by one but are what remains: 5 candidates with 2 updated
        // and 2 unchanged leave 1.
        const int failed = candidatesCount - updated - unchanged;
        LoggingService::info(QStringLiteral("PostAutoRepublish: %1 updated, %2 unchanged, %3 failed")
                                 .arg(updated)
                                 .arg(unchanged)
                                 .arg(failed));
        PassCounts counts{updated, unchanged, failed};
        co_return counts;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("PostAutoRepublish: unexpected error"), e);
    }
    PassCounts counts{updated, unchanged, candidatesCount - updated - unchanged};
    co_return counts;
}

} // namespace varnhold
