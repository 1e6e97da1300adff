#pragma once

// What the list-sync card of the settings page and the sync icon of the
// title bars show: whether the player's sync engine exists, is syncing, when
// it last completed, and the automatic-sync switch; with the manual sync and
// the start of an engine that is not there yet.

#include "cloud/list_sync_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace varnhold {

class FirebaseRestService;
class IAppLifecycle;


class SyncStatusState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool engineReady READ engineReady NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(bool automaticSync READ automaticSync NOTIFY changed)
    // "syncing", "active" or "disabled".
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "Last synced: 2026-12-14 13:07:05" in local time; empty before a completed sync.
    Q_PROPERTY(QString lastSyncedText READ lastSyncedText NOTIFY changed)
    // The icon: "hidden", "syncing" or "synced" (for a moment after a sync completed).
    Q_PROPERTY(QString iconState READ iconState NOTIFY changed)
    // The host's just-synced flag: the icon shows it green (the host takes the
    // engine's completion pulse and keeps the flag for a moment).
    Q_PROPERTY(bool justSynced READ justSynced WRITE setJustSynced NOTIFY changed)
    Q_PROPERTY(bool manualSyncOpen READ manualSyncOpen NOTIFY changed)
    Q_PROPERTY(QString manualSyncStatus READ manualSyncStatus NOTIFY changed)
    Q_PROPERTY(bool initializing READ initializing NOTIFY changed)
    Q_PROPERTY(QString initStatus READ initStatus NOTIFY changed)
    // While the server refuses the stored sign-in: what the card says instead of
    // syncing (sync waits for a new sign-in); empty otherwise.
    Q_PROPERTY(QString signInNeededText READ signInNeededText NOTIFY changed)

public:
    using EngineSource = std::function<ListSyncService*()>;

    explicit SyncStatusState(QObject* parent = nullptr);
    SyncStatusState(EngineSource engines, IAppLifecycle* lifecycle, QObject* parent = nullptr);
    ~SyncStatusState() override;

    void classBegin() override;
    void componentComplete() override {}

    bool engineReady() const { return m_engine != nullptr; }
    bool syncing() const;
    bool automaticSync() const;
    QString statusKind() const;
    QString statusText() const;
    QString lastSyncedText() const;
    QString iconState() const;
    bool justSynced() const { return m_justSynced; }
    void setJustSynced(bool on);
    bool manualSyncOpen() const;
    QString manualSyncStatus() const;
    bool initializing() const { return m_initializing; }
    QString initStatus() const { return m_initStatus; }
    QString signInNeededText() const;
    // The identity client whose refused sign-in the card tells of.
    void setIdentity(std::shared_ptr<FirebaseRestService> identity);

    Q_INVOKABLE void setAutomaticSync(bool enabled);
    // Nothing while a sync runs.
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void initializeSync() { initializeSyncAsync(); }
    // The status section was built: for a signed-in player it starts the sync
    // engine when there is none yet, without waiting for it.
    Q_INVOKABLE void sectionBuilt(bool loggedIn);
    QCoro::Task<> initializeSyncAsync();

    void setInitTimeoutMs(int ms) { m_initTimeout.setInterval(ms); }

signals:
    void changed();
    // Shown for 4 s; `error` marks a failure.
    void notify(const QString& title, const QString& message, bool error);

private:
    void attach();

    EngineSource m_engines;
    IAppLifecycle* m_lifecycle = nullptr;
    std::shared_ptr<FirebaseRestService> m_identity;
    QMetaObject::Connection m_sessionWatch;
    QPointer<ListSyncService> m_engine;
    QList<QMetaObject::Connection> m_connections;
    bool m_justSynced = false;
    bool m_initializing = false;
    QString m_initStatus = QStringLiteral("Initializing sync service...");
    QTimer m_initTimeout;
};

} // namespace varnhold
