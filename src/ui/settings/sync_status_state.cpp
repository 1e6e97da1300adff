/*
 * Turns the state of a list-sync engine into texts and flags for QML, and starts syncs on request.
 * The engine belongs to someone else and may appear late or go away, so it is held weakly and
 * fetched through a callback; attach() fetches it and subscribes to it. Its signals are funnelled
 * into the single changed() signal, after which QML reads the getters again, and these compute
 * their answers from the engine on the spot. Commands go the other way as coroutines that hold a
 * shared reference to the engine while they wait.
 */
#include "sync_status_state.h"

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_service.h"
#include "core/async.h"
#include "core/error.h"
#include "core/logging_service.h"
#include "engine/iapplifecycle.h"
#include "ui/settings/account_section_state.h"
#include "ui/shell/frame_qml.h"

#include <QDateTime>
#include <QQmlEngine>

namespace varnhold {

SyncStatusState::SyncStatusState(QObject* parent)
    : SyncStatusState({}, nullptr, parent)
{
}

SyncStatusState::SyncStatusState(EngineSource engines, IAppLifecycle* lifecycle, QObject* parent)
    : QObject(parent)
    , m_engines(std::move(engines))
    , m_lifecycle(lifecycle)
{
    // One 20-second budget covers the whole of initializeSyncAsync(), engine start and first sync
    // together. Running out cancels neither; it clears m_initializing, which also keeps a first
    // sync that has not begun from starting.
    m_initTimeout.setSingleShot(true);
    m_initTimeout.setInterval(20000);
    connect(&m_initTimeout, &QTimer::timeout, this, [this] {
        if (m_initializing) {
            m_initializing = false;
            emit changed();
            emit notify(QStringLiteral("Initialization Timeout"),
                        QStringLiteral("Sync service initialization took too long. Please try again."), false);
        }
    });
    attach();
}

SyncStatusState::~SyncStatusState() = default;

// For objects made by QML, which come through the constructor without an engine source. A source
// passed to the constructor wins, and without frame objects or an account the state stays without
// an engine. Source and lifecycle must be set before attach(), which reads both.
void SyncStatusState::classBegin()
{
    const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this));
    if (m_engines || !objects || !objects->account) {
        return;
    }
    m_engines = objects->account->syncEngine;
    m_lifecycle = objects->account->lifecycle;
    setIdentity(objects->account->client);
    attach();
}

void SyncStatusState::setIdentity(std::shared_ptr<FirebaseRestService> identity)
{
    // The old client's watch has to go before the pointer is replaced, or a client kept alive
    // elsewhere would go on triggering changed() here.
    disconnect(m_sessionWatch);
    m_identity = std::move(identity);
    if (m_identity) {
        m_sessionWatch = connect(&m_identity->sessionEvents(), &SessionEvents::sessionChanged, this,
                                 &SyncStatusState::changed);
    }
    emit changed();
}

QString SyncStatusState::signInNeededText() const
{
    return m_identity && m_identity->sessionRefused() ? SessionEvents::refusedMessage() : QString();
}

// Can be called repeatedly: old connections are dropped first, so one engine signal does not lead
// to several changed() emissions.
void SyncStatusState::attach()
{
    for (const auto& c : std::as_const(m_connections)) {
        disconnect(c);
    }
    m_connections.clear();
    if (m_lifecycle && m_connections.isEmpty()) {
        // This connection calls attach() itself, which has just removed it along with the others.
        // It must be made again on every pass, or an engine registered later would go unnoticed.
        m_connections.append(connect(m_lifecycle, &IAppLifecycle::isSyncServiceInitializedChanged, this,
                                     &SyncStatusState::attach));
    }
    // Calling an empty std::function throws, hence the test; without a source the engine is null
    // and the getters give their fallback values.
    m_engine = m_engines ? m_engines() : nullptr;
    if (m_engine) {
        for (auto signal : {&ListSyncService::isSyncingChanged, &ListSyncService::lastSyncTimeChanged,
                            &ListSyncService::automaticSyncEnabledChanged, &ListSyncService::manualSyncChanged,
                            &ListSyncService::lastSyncFailedChanged}) {
            m_connections.append(connect(m_engine, signal, this, &SyncStatusState::changed));
        }
    }
    emit changed();
}

void SyncStatusState::setJustSynced(bool on)
{
    if (m_justSynced != on) {
        m_justSynced = on;
        emit changed();
    }
}

bool SyncStatusState::syncing() const
{
    return m_engine && m_engine->isSyncing();
}

bool SyncStatusState::automaticSync() const
{
    return m_engine && m_engine->automaticSyncEnabled();
}

// The order decides: a running sync hides an earlier failure, and a failure hides the switch. With
// automatic sync on and the last sync failed, the result is "error"; once a retry runs, it is
// "syncing". statusText() tests in the same order, so the two must be changed together.
QString SyncStatusState::statusKind() const
{
    if (syncing()) {
        return QStringLiteral("syncing");
    }
    if (m_engine && m_engine->lastSyncFailed()) {
        return QStringLiteral("error"); // never "active" over a sync that failed
    }
    return automaticSync() ? QStringLiteral("active") : QStringLiteral("disabled");
}

QString SyncStatusState::statusText() const
{
    if (syncing()) {
        return QStringLiteral("Syncing...");
    }
    if (m_engine && m_engine->lastSyncFailed()) {
        return m_engine->lastSyncUnreachable() ? QStringLiteral("Network Error") : QStringLiteral("Sync Error");
    }
    return automaticSync() ? QStringLiteral("Automatic Sync Active") : QStringLiteral("Automatic Sync Disabled");
}

QString SyncStatusState::lastSyncedText() const
{
    if (!m_engine || m_engine->lastSyncTime().isEmpty()) {
        return {};
    }
    // A time that does not parse gives an empty text, as a missing one does. In a UTC+1 zone,
    // "2026-12-14T12:07:05.000Z" becomes "Last synced: 2026-12-14 13:07:05".
    const QDateTime when = QDateTime::fromString(m_engine->lastSyncTime(), Qt::ISODateWithMs);
    if (!when.isValid()) {
        return {};
    }
    return QStringLiteral("Last synced: ") + when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString SyncStatusState::iconState() const
{
    if (!m_engine) {
        return QStringLiteral("hidden");
    }
    // Tested before syncing(), so the flag set by the host wins even if another sync has already
    // begun.
    if (m_justSynced) {
        return QStringLiteral("synced");
    }
    return syncing() ? QStringLiteral("syncing") : QStringLiteral("hidden");
}

bool SyncStatusState::manualSyncOpen() const
{
    return m_engine && m_engine->manualSyncOpen();
}

QString SyncStatusState::manualSyncStatus() const
{
    return m_engine ? m_engine->manualSyncStatus() : QString();
}

void SyncStatusState::setAutomaticSync(bool enabled)
{
    if (!m_engine) {
        return;
    }
    // The lambda captures nothing and takes its values as parameters, because these are copied
    // into the coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<ListSyncService> engine, bool on) -> QCoro::Task<> {
        if (!engine) {
            co_return;
        }
        // Keeps the engine alive until the change has finished, even if its owner lets go of it
        // meanwhile.
        auto keep = engine->shared_from_this();
        auto task = engine->setAutomaticSyncEnabled(on);
        auto outcome = co_await detail::settle(task);
        if (outcome.error) {
            LoggingService::error(QStringLiteral("Failed to change automatic sync: %1").arg(errorText(outcome.error)));
        }
    }(m_engine, enabled);
}

void SyncStatusState::syncNow()
{
    if (!m_engine || syncing()) {
        return;
    }
    [](std::shared_ptr<ListSyncService> engine) -> QCoro::Task<> {
        auto task = engine->syncListsWithFeedback();
        co_await std::move(task);
    }(m_engine->shared_from_this());
}

void SyncStatusState::sectionBuilt(bool loggedIn)
{
    if (!loggedIn) {
        LoggingService::info(QStringLiteral("Not logged in - hiding sync section"));
        return;
    }
    if (m_lifecycle) {
        // Guards itself against parallel runs and never throws; the engine it
        // registers is picked up through the lifecycle's signal.
        m_lifecycle->initializeSyncServiceIfNeeded();
    }
}

// Starts the engine, attaches to it and runs a first sync, with m_initStatus following the steps.
// A second call while m_initializing is set returns at once.
QCoro::Task<> SyncStatusState::initializeSyncAsync()
{
    QPointer<SyncStatusState> self(this);
    if (m_initializing || !m_lifecycle) {
        co_return;
    }
    m_initializing = true;
    m_initStatus = QStringLiteral("Checking authentication...");
    m_initTimeout.start();
    emit changed();
    auto init = m_lifecycle->initializeSyncServiceIfNeeded();
    auto started = co_await detail::settle(init);
    // This object may have been destroyed during the wait, so no member may be touched before this
    // check; the same holds after the second wait.
    if (!self) {
        co_return;
    }
    std::exception_ptr failure = started.error;
    if (!failure) {
        attach();
        m_initStatus = QStringLiteral("Setting up sync data...");
        emit changed();
        // False when the start brought no engine or the timeout fired during it; the first sync is
        // then skipped without counting as a failure.
        if (m_engine && m_initializing) {
            m_initStatus = QStringLiteral("Starting initial sync...");
            emit changed();
            auto keep = m_engine->shared_from_this();
            auto sync = keep->syncListsWithFeedback();
            auto synced = co_await detail::settle(sync);
            if (!self) {
                co_return;
            }
            failure = synced.error;
        }
    }
    m_initTimeout.stop();
    // The dialog may have been closed by the timeout already; the message says what went wrong either way.
    m_initializing = false;
    emit changed();
    if (failure) {
        LoggingService::error(QStringLiteral("Sync initialization failed: %1").arg(errorText(failure)));
        emit notify(QStringLiteral("Initialization Error"),
                    QStringLiteral("Failed to initialize sync service: %1").arg(errorText(failure)), true);
    }
}

} // namespace varnhold
