#pragma once

// Follows the app's lifecycle (on return to the foreground: restore the sign-in,
// re-read the preferences and the roster summaries, restart the sync), creates
// the list sync engine for a signed-in user and removes it after sign-out, and
// runs the follow-up of a sign-in.

#include "core/clock.h"
#include "engine/iapplifecycle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class IIdentityService;
class IListSyncNotifier;
class RosterLibrary;

struct LegacyAppLifecycleServices {
    IIdentityService* identity = nullptr;
    RosterLibrary* library = nullptr;
    // Builds a sync engine for the signed-in user (the cloud layer's ListSyncService).
    std::function<std::shared_ptr<IListSyncNotifier>()> createSyncEngine;
    std::function<QCoro::Task<>()> loadAllPreferences;
    std::function<void()> checkNavigationSafety;
    // The lifecycle log app_log.txt.
    std::function<void(QString)> logToFile;
    // Told whenever the engine comes or goes.
    std::function<void(bool)> syncServiceInitializedChanged;
};

class LegacyAppLifecycle : public QObject {
    Q_OBJECT

public:
    explicit LegacyAppLifecycle(LegacyAppLifecycleServices services, QObject* parent = nullptr);
    ~LegacyAppLifecycle() override;

    void didChangeAppLifecycleState(AppLifecycleState state);

    // The desktop's view: the window minimised or hidden is the background;
    // coming back from it is a return to the foreground. Regaining focus alone
    // runs the resume chain at most once per `focusResumeGap`.
    void desktopStateChanged(bool active, bool minimizedOrHidden);

    QCoro::Task<> initializeSyncServiceIfNeeded(); // never throws
    void cleanupSyncService();
    // At shutdown: a last full sync, then the engine's timer stops.
    void onClose();
    QCoro::Task<> handleUserSignIn(std::function<void()> completion);

    IListSyncNotifier* listSyncService() const { return m_engine.get(); }
    bool isSyncServiceInitialized() const { return m_engine != nullptr; }
    int resumeChainsStarted() const { return m_resumeChains; }

    // Limits, shortened by tests.
    void setResumeDelayMs(int ms) { m_resumeDelayMs = ms; }
    void setNavigationCheckDelayMs(int ms) { m_navigationDelayMs = ms; }
    void setIdentityTimeoutMs(int ms) { m_identityTimeoutMs = ms; }
    void setFocusResumeGapMs(int ms) { m_focusResumeGapMs = ms; }
    void setClock(std::shared_ptr<const Clock> clock) { m_clock = std::move(clock); }

private:
    QCoro::Task<> resumeChain();
    QCoro::Task<> tryRestoreAuthentication();
    QCoro::Task<> initializeSyncServiceImpl();
    QCoro::Task<> signInImpl();
    bool operationsOngoing() const;
    void log(const QString& message, bool alsoToFile = false);

    LegacyAppLifecycleServices m_services;
    std::shared_ptr<IListSyncNotifier> m_engine;
    bool m_isRestoringAuthentication = false;
    bool m_isInitializingSyncService = false;
    bool m_inBackground = false;
    std::shared_ptr<const Clock> m_clock = std::make_shared<SystemClock>();
    std::optional<std::chrono::steady_clock::time_point> m_lastResume;
    int m_resumeChains = 0;
    int m_resumeDelayMs = 500;
    int m_navigationDelayMs = 1000;
    int m_identityTimeoutMs = 5000;
    int m_focusResumeGapMs = 5000;
};

} // namespace varnhold
