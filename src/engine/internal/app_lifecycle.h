#pragma once

// The app's start-up and lifecycle over the other engine parts: the start-up
// sequence and its safety timeout, the periodic timer and token refresh, the
// lifecycle log, the resume chain on return to the foreground, and the list
// sync engine of a signed-in user.

#include "core/clock.h"
#include "engine/iapplifecycle.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class AppStatus;
class IEntryCatalogue;
class IIdentityService;
class IListSyncNotifier;
class INavigationGuard;
class IPreferences;
class IRosterRepository;
class ISyncEngineFactory;
class IUnitDefaults;

// What the lifecycle drives. The pointers may be null (nobody signed in, no
// sync, no shell); the parts must outlive the lifecycle.
struct AppLifecycleParts {
    IIdentityService* identity = nullptr;
    ISyncEngineFactory* syncEngines = nullptr;
    INavigationGuard* navigationGuard = nullptr;
    AppStatus& status;
    IPreferences& preferences;
    IEntryCatalogue& catalogue;
    IRosterRepository& repository;
    IUnitDefaults& unitDefaults;
};

class AppLifecycle final : public IAppLifecycle {
    Q_OBJECT

public:
    explicit AppLifecycle(AppLifecycleParts parts, QObject* parent = nullptr);
    ~AppLifecycle() override;

    void onInit() override;
    // At shutdown: a last full sync, then every timer stops.
    void onClose() override;
    QCoro::Task<> logToFile(const QString& message) override;
    void periodicTick() override;
    int periodicTickCount() const override { return m_periodicTicks; }
    bool isPeriodicTimerActive() const override;

    bool isDataReady() const override { return m_isDataReady; }
    bool isLoading() const override;
    void setIsLoading(bool loading) override;
    QString error() const override;
    void setError(const QString& error) override;

    bool isSyncServiceInitialized() const override { return m_engine != nullptr; }
    IListSyncNotifier* listSyncService() const override { return m_engine.get(); }
    IListSyncNotifier* startedSyncService() const override { return m_engineStarted ? m_engine.get() : nullptr; }
    QCoro::Task<> initializeSyncServiceIfNeeded() override;
    QCoro::Task<> recordEditWithoutSync(QString armyListId) override;
    void cleanupSyncService() override;
    void didChangeAppLifecycleState(AppLifecycleState state) override;
    // Regaining focus alone runs the resume chain at most once per `focusResumeGap`.
    void desktopStateChanged(bool active, bool minimizedOrHidden) override;
    QCoro::Task<> handleUserSignIn(std::function<void()> completion) override;

    int resumeChainsStarted() const { return m_resumeChains; }

    void setSafetyTimeoutMs(int ms) override { m_safetyTimeoutMs = ms; }
    void setPeriodicIntervalMs(int ms) override { m_periodicIntervalMs = ms; }
    void setResumeDelayMs(int ms) { m_resumeDelayMs = ms; }
    void setNavigationCheckDelayMs(int ms) { m_navigationDelayMs = ms; }
    void setIdentityTimeoutMs(int ms) { m_identityTimeoutMs = ms; }
    void setFocusResumeGapMs(int ms) { m_focusResumeGapMs = ms; }
    void setClock(std::shared_ptr<const Clock> clock) { m_clock = std::move(clock); }

private:
    // The start-up sequence. Only the settings are awaited; the UI is released
    // after them, and every later step runs in the background.
    QCoro::Task<> initializeApp();
    QCoro::Task<> loadSettings();
    void startTimers();
    QCoro::Task<> loadLocalData();
    QCoro::Task<> restoreAuthentication();
    QCoro::Task<> loadFolders();
    QCoro::Task<> startSync();
    void readIntegrationFlags();
    QCoro::Task<> loadListsSortPreference();
    void onSafetyTimeout();
    void setDataReady();

    void startPeriodicTimer();
    QCoro::Task<> refreshTokenPeriodically();

    QCoro::Task<> resumeChain();
    QCoro::Task<> tryRestoreAuthentication();
    QCoro::Task<> initializeSyncServiceImpl();
    QCoro::Task<> signInImpl();
    bool operationsOngoing() const;
    void log(const QString& message, bool alsoToFile = false);

    AppLifecycleParts m_parts;
    std::shared_ptr<IListSyncNotifier> m_engine;
    // Its stored state is read: it can be told of rosters set aside.
    bool m_engineStarted = false;
    bool m_isDataReady = false;
    bool m_isRestoringAuthentication = false;
    bool m_isInitializingSyncService = false;
    bool m_inBackground = false;

    QTimer* m_periodicTimer = nullptr;
    QTimer* m_safetyTimer = nullptr;
    int m_periodicTicks = 0;
    int m_safetyTimeoutMs = 3000;
    int m_periodicIntervalMs = 300 * 1000;

    std::shared_ptr<const Clock> m_clock = std::make_shared<SystemClock>();
    std::optional<std::chrono::steady_clock::time_point> m_lastResume;
    int m_resumeChains = 0;
    int m_resumeDelayMs = 500;
    int m_navigationDelayMs = 1000;
    int m_identityTimeoutMs = 5000;
    int m_focusResumeGapMs = 5000;
};

} // namespace varnhold
