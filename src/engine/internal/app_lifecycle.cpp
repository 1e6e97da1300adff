/*
 * Runs the app from start-up to close as coroutines around one object, many of them started and
 * not awaited. onInit reads the preferences, opens the UI and starts the background loads; later,
 * timer ticks refresh the token, and window or lifecycle events start a delayed resume chain.
 * Start-up and sign-in both reach initializeSyncServiceIfNeeded, which fills m_engine; resume,
 * sign-in and close then use it, and cleanupSyncService empties it. The object may be destroyed
 * during a wait, so a coroutine that uses members after a co_await holds a QPointer to it and ends
 * when that is null.
 */
#include "engine/internal/app_lifecycle.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "core/error.h"
#include "core/regular_file.h"
#include "core/time_utils.h"
#include "engine/engine_hooks.h"
#include "engine/ientrycatalogue.h"
#include "engine/iidentityservice.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/internal/app_status.h"
#include "engine/ipreferences.h"
#include "engine/irosterrepository.h"
#include "engine/iunitdefaults.h"
#include "engine/internal/engine_log.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>

#include <vector>

namespace varnhold {

namespace {

// Counted in ticks, so the time between refreshes is six times m_periodicIntervalMs and moves with
// it.
constexpr int kTokenRefreshEveryTicks = 6;

// Read at start-up, in this order; the Game Datacards switch only when the
// export options open.
constexpr Integration kStartupIntegrations[] = {
    Integration::ArmyAssist,       Integration::War40k,   Integration::AuspexArray, Integration::AdeptusMinimus,
    Integration::DaimonUnitCrunch, Integration::QrImport, Integration::Pellward,
};

// An anonymous session counts as signed out. A user map without the isAnonymous key counts as
// signed in, because the missing value converts to false.
bool isSignedIn(const std::optional<QVariantMap>& user)
{
    return user && !user->value(QStringLiteral("isAnonymous")).toBool();
}

} // namespace

QString lifecycleStateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Resumed: return QStringLiteral("AppLifecycleState.resumed");
    case AppLifecycleState::Inactive: return QStringLiteral("AppLifecycleState.inactive");
    case AppLifecycleState::Hidden: return QStringLiteral("AppLifecycleState.hidden");
    case AppLifecycleState::Paused: return QStringLiteral("AppLifecycleState.paused");
    case AppLifecycleState::Detached: return QStringLiteral("AppLifecycleState.detached");
    }
    // Reached only with a value outside the enum, which gives a null string. With no default case
    // in the switch, a compiler can warn when a new state is added without a name.
    return {};
}

// The parts are used in place and must outlive this object. identity, syncEngines and
// navigationGuard may be null and are tested before use; the status, preferences, repository,
// catalogue and unit defaults are used without a test.
AppLifecycle::AppLifecycle(AppLifecycleParts parts, QObject* parent)
    : IAppLifecycle(parent), m_parts(parts)
{
    // The busy flag and the error live in AppStatus, so its signals are passed on here;
    // setIsLoading and setError emit nothing themselves.
    connect(&m_parts.status, &AppStatus::isLoadingChanged, this, &IAppLifecycle::isLoadingChanged);
    connect(&m_parts.status, &AppStatus::errorChanged, this, &IAppLifecycle::errorChanged);
}

AppLifecycle::~AppLifecycle() = default;

// ---- Start-up ------------------------------------------------------------------------------------

void AppLifecycle::onInit()
{
    // The calls from here to initializeApp are not awaited. A QCoro task starts at once and runs
    // to its first suspension, so initializeApp may already be under way, or even done, when the
    // safety timer below starts.
    m_parts.unitDefaults.loadAllUnitDefaults();
    kEngineLog.info(QStringLiteral("AppController onInit called"));
    loadListsSortPreference();
    initializeApp();

    // Covers a preference load that hangs: initializeApp handles a failure itself, but one that
    // never returns would leave the UI waiting. The timer fires once, even when start-up has
    // finished, and onSafetyTimeout then finds nothing to do.
    m_safetyTimer = new QTimer(this);
    m_safetyTimer->setSingleShot(true);
    connect(m_safetyTimer, &QTimer::timeout, this, &AppLifecycle::onSafetyTimeout);
    m_safetyTimer->start(m_safetyTimeoutMs);
}

QCoro::Task<> AppLifecycle::loadListsSortPreference()
{
    // A failure ends here as a debug line, since onInit does not wait for this task and would not
    // see it. No member is touched after the wait, so no QPointer is needed.
    try {
        co_await m_parts.repository.loadAllListsSortPreference();
    } catch (...) {
        kEngineLog.debug(QStringLiteral("Error loading All Lists sort preference in onInit: %1")
                             .arg(errorText(std::current_exception())));
    }
}

void AppLifecycle::onSafetyTimeout()
{
    kEngineLog.debug(QStringLiteral("Safety timeout check - isDataReady: %1")
                         .arg(m_isDataReady ? QStringLiteral("true") : QStringLiteral("false")));
    if (!m_isDataReady) {
        kEngineLog.warning(QStringLiteral("Safety timeout triggered - forcing UI to show"));
        setDataReady();
    }
}

// Reached from normal start-up, from its error path and from the safety timeout, in whatever order
// they come. The test lets the first call emit the signal and makes later ones do nothing.
void AppLifecycle::setDataReady()
{
    if (!m_isDataReady) {
        m_isDataReady = true;
        emit isDataReadyChanged();
    }
}

// Only the preferences are waited for before the UI opens; rosters, game systems, folders and sync
// follow in the background. If the preferences fail to load, the catch still opens the UI, but the
// timers and the background steps are not started.
QCoro::Task<> AppLifecycle::initializeApp()
{
    QPointer<AppLifecycle> self(this);
    try {
        kEngineLog.info(QStringLiteral("=== STARTING APP INITIALIZATION ==="));
        co_await loadSettings();
        // The wait may have outlived the object; starting timers on it afterwards would use freed
        // memory.
        if (!self) {
            co_return;
        }
        startTimers();
        setDataReady();
        kEngineLog.info(QStringLiteral("=== CORE APP INITIALIZATION COMPLETED - UI READY ==="));

        // Not awaited: each reports its own failure.
        loadLocalData();
        restoreAuthentication();
        loadFolders();
        startSync();
        readIntegrationFlags();
        kEngineLog.info(QStringLiteral("=== BACKGROUND INITIALIZATION STARTED ==="));
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error during app initialization: %1")
                             .arg(errorText(std::current_exception())));
        if (self) {
            setDataReady();
        }
    }
}

QCoro::Task<> AppLifecycle::loadSettings()
{
    kEngineLog.info(QStringLiteral("Step 1: Loading settings..."));
    // A failure is not caught here: it travels to initializeApp, which logs it and opens the UI
    // all the same.
    co_await m_parts.preferences.loadAllPreferences();
}

void AppLifecycle::startTimers()
{
    kEngineLog.info(QStringLiteral("Step 2: Starting timers..."));
    startPeriodicTimer();
}

QCoro::Task<> AppLifecycle::loadLocalData()
{
    kEngineLog.info(QStringLiteral("Step 4: Loading local data in background..."));
    try {
        // Both loads start as they are put into the vector, so they overlap, and whenAll only
        // waits for them. An error from that wait is logged below, and since no member is used
        // afterwards the object may be gone by then.
        std::vector<QCoro::Task<>> work;
        work.push_back(m_parts.catalogue.loadGameSystems());
        work.push_back(m_parts.repository.loadArmyLists());
        co_await whenAll(std::move(work));
        kEngineLog.info(QStringLiteral("Local data loading completed"));
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error loading local data: %1").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> AppLifecycle::restoreAuthentication()
{
    kEngineLog.info(QStringLiteral("Step 5: Restoring authentication in background..."));
    try {
        kEngineLog.info(QStringLiteral("Attempting early authentication restoration..."));
        kEngineLog.info(QStringLiteral("Ensuring Firebase service is ready..."));
        IIdentityService* identity = m_parts.identity;
        if (!identity) {
            kEngineLog.warning(QStringLiteral("Firebase service not registered, waiting..."));
            co_return;
        }
        QPointer<AppLifecycle> self(this);
        kEngineLog.info(QStringLiteral("Calling firebaseService.getCurrentUser()..."));
        // The user is only reported in the log here and not kept. initializeSyncServiceImpl asks
        // for the user again when it decides whether to create an engine.
        const std::optional<QVariantMap> user = co_await identity->getCurrentUser();
        if (!self) {
            co_return;
        }
        kEngineLog.info(QStringLiteral("getCurrentUser result: %1")
                            .arg(user ? QStringLiteral("User found") : QStringLiteral("No user")));
        if (!user) {
            kEngineLog.warning(QStringLiteral("No authentication found - user will need to log in"));
            co_return;
        }
        const bool anonymous = user->value(QStringLiteral("isAnonymous")).toBool();
        kEngineLog.info(QStringLiteral("User authentication state: %1")
                            .arg(anonymous ? QStringLiteral("Anonymous") : QStringLiteral("Authenticated")));
        kEngineLog.info(anonymous ? QStringLiteral("Anonymous user session restored")
                                  : QStringLiteral("Authentication restored successfully for authenticated user"));
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error during early authentication restoration: %1")
                             .arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> AppLifecycle::loadFolders()
{
    kEngineLog.info(QStringLiteral("Step 6: Loading folders in background..."));
    QPointer<AppLifecycle> self(this);
    try {
        co_await m_parts.repository.loadFolders();
        if (self) {
            kEngineLog.info(
                QStringLiteral("App initialized with %1 folders").arg(m_parts.repository.visibleFolders().size()));
        }
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error loading folders: %1").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> AppLifecycle::startSync()
{
    kEngineLog.info(QStringLiteral("Step 7: Initializing sync service in background..."));
    try {
        // This starts while the folder load may still be running. If the repository has no folders
        // yet when the engine is ready, initializeSyncServiceImpl hands it none.
        co_await initializeSyncServiceIfNeeded();
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error initializing sync service: %1")
                             .arg(errorText(std::current_exception())));
    }
}

void AppLifecycle::readIntegrationFlags()
{
    kEngineLog.info(QStringLiteral("Step 8: Checking export config in background..."));
    for (Integration integration : kStartupIntegrations) {
        m_parts.preferences.checkIntegrationConfig(integration);
    }
}

// Starts a last sync without waiting and stops the timers. The engine stays attached and is not
// retired, unlike in cleanupSyncService, so the sync just started is not told to end.
void AppLifecycle::onClose()
{
    if (m_engine) {
        m_engine->syncAll(); // not awaited
        m_engine->stopSyncTimer();
    }
    if (m_periodicTimer) {
        m_periodicTimer->stop();
    }
    if (m_safetyTimer) {
        m_safetyTimer->stop();
    }
}

// ---- Periodic timer and token refresh -----------------------------------------------------------

void AppLifecycle::startPeriodicTimer()
{
    // The timer is made and connected once and then reused; a second connect would make
    // periodicTick run twice for each timeout.
    if (!m_periodicTimer) {
        m_periodicTimer = new QTimer(this);
        connect(m_periodicTimer, &QTimer::timeout, this, &AppLifecycle::periodicTick);
    }
    m_periodicTimer->stop();
    // A restart begins a new count, so the next refresh is again six full ticks away.
    m_periodicTicks = 0;
    m_periodicTimer->start(m_periodicIntervalMs);
}

bool AppLifecycle::isPeriodicTimerActive() const
{
    return m_periodicTimer && m_periodicTimer->isActive();
}

void AppLifecycle::periodicTick()
{
    ++m_periodicTicks;
    // The count goes up before the test, so ticks 1 to 5 do nothing, tick 6 refreshes, and the
    // next refresh comes at tick 12.
    if (m_periodicTicks % kTokenRefreshEveryTicks == 0) {
        refreshTokenPeriodically();
    }
}

QCoro::Task<> AppLifecycle::refreshTokenPeriodically()
{
    try {
        kEngineLog.info(QStringLiteral("Performing periodic token refresh"));
        QPointer<AppLifecycle> self(this);
        IIdentityService* identity = m_parts.identity;
        if (!identity) {
            kEngineLog.info(QStringLiteral("No user logged in, skipping periodic token refresh"));
            co_return;
        }
        // Must come before the calls below, which could otherwise stay off the network after an
        // earlier failure.
        identity->resetOfflineFlag();
        const std::optional<QVariantMap> user = co_await identity->getCurrentUser();
        // The identity service may go with the lifecycle, so it is looked up
        // again after every wait.
        if (!self) {
            co_return;
        }
        identity = m_parts.identity;
        if (!identity) {
            co_return;
        }
        // Same rule as isSignedIn: nobody signed in, or an anonymous session, means there is no
        // token to refresh.
        if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
            kEngineLog.info(QStringLiteral("No user logged in, skipping periodic token refresh"));
            co_return;
        }
        const std::optional<QString> token = co_await identity->refreshIdToken();
        if (!self) {
            co_return;
        }
        if (token) {
            kEngineLog.info(QStringLiteral("Periodic token refresh successful"));
        } else {
            kEngineLog.warning(QStringLiteral("Periodic token refresh failed"));
        }
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error during periodic token refresh: %1")
                             .arg(errorText(std::current_exception())));
    }
}

// ---- Lifecycle log ------------------------------------------------------------------------------

QCoro::Task<> AppLifecycle::logToFile(const QString& text)
{
    const QString message = text; // the caller's text may not outlive the first suspension
    try {
        // From this wait on only locals are used, so a log line can still be written after the
        // object is gone. Writes are not awaited by log(), and each opens the file in append mode
        // for itself.
        const QString folder = co_await getAppDataDirectory();
        QFile file(QDir(folder).filePath(QStringLiteral("app_log.txt")));
        if (openRegularFile(file, QIODevice::Append | QIODevice::WriteOnly)) {
            file.write((QLatin1Char('[') + toLocalIsoString(nowMicros()) + QStringLiteral("] ") + message
                        + QLatin1Char('\n'))
                           .toUtf8());
        }
    } catch (...) {
        // The lifecycle log never reports a failure.
    }
}

void AppLifecycle::log(const QString& message, bool alsoToFile)
{
    kEngineLog.info(message);
    if (alsoToFile) {
        logToFile(message);
    }
}

// ---- Busy flag and error -------------------------------------------------------------------------

bool AppLifecycle::isLoading() const
{
    return m_parts.status.isLoading();
}

void AppLifecycle::setIsLoading(bool loading)
{
    m_parts.status.setIsLoading(loading);
}

QString AppLifecycle::error() const
{
    return m_parts.status.error();
}

void AppLifecycle::setError(const QString& error)
{
    m_parts.status.setError(error);
}

// ---- Foreground and background ------------------------------------------------------------------

bool AppLifecycle::operationsOngoing() const
{
    // A roster load or a running sync counts; with no engine attached, only the roster load can.
    return m_parts.repository.isLoadingArmyLists() || (m_engine && m_engine->isSyncing());
}

// Turns window reports into lifecycle states. m_inBackground remembers that Paused was sent, so
// repeated reports of a minimised window give one Paused, and the first active report afterwards
// gives Resumed. minimizedOrHidden is tested first and therefore wins over active.
void AppLifecycle::desktopStateChanged(bool active, bool minimizedOrHidden)
{
    if (minimizedOrHidden) {
        if (!m_inBackground) {
            m_inBackground = true;
            didChangeAppLifecycleState(AppLifecycleState::Paused);
        }
        return;
    }
    // Losing focus while still on screen does not set m_inBackground, so regaining it is held to
    // the time gap below.
    if (!active) {
        didChangeAppLifecycleState(AppLifecycleState::Inactive);
        return;
    }
    // A return from the background resumes at once, however recent the last resume was; the gap
    // applies only to focus changes.
    if (m_inBackground) {
        m_inBackground = false;
        didChangeAppLifecycleState(AppLifecycleState::Resumed);
        return;
    }
    // Focus came back without the window having left the screen.
    if (m_lastResume && m_clock->now() - *m_lastResume < std::chrono::milliseconds(m_focusResumeGapMs)) {
        // With a gap of 2000 ms, for example, focus regained 1500 ms after the last resume stops
        // here, while at 2000 ms or later it resumes. A skipped resume leaves m_lastResume alone,
        // so quick focus changes cannot push the next real one further away.
        kEngineLog.debug(QStringLiteral("Focus regained shortly after a resume, not resuming again"));
        return;
    }
    didChangeAppLifecycleState(AppLifecycleState::Resumed);
}

// Can be called directly as well as through desktopStateChanged, and does not filter repeats: each
// Resumed schedules a resume chain of its own.
void AppLifecycle::didChangeAppLifecycleState(AppLifecycleState state)
{
    log(QStringLiteral("App lifecycle state changed to: %1").arg(lifecycleStateName(state)), true);
    switch (state) {
    case AppLifecycleState::Resumed: {
        if (m_parts.repository.isLoadingArmyLists()) {
            log(QStringLiteral("Detected interrupted operations, attempting recovery"), true);
            log(QStringLiteral("Resuming interrupted operations"));
            log(QStringLiteral("Resuming interrupted list loading"));
        }
        log(QStringLiteral("App resumed from background"), true);
        // Set before the delay, so the gap is measured from the event and not from the end of the
        // chain.
        m_lastResume = m_clock->now();
        ++m_resumeChains;
        // The object and the delay are passed as parameters, not captured: parameters are kept in
        // the coroutine, while captures would die with the temporary lambda at the end of this
        // statement. The QPointer also covers an app closed during the delay.
        [](QPointer<AppLifecycle> self, int delay) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
            if (self) {
                co_await self->resumeChain();
            }
        }(this, m_resumeDelayMs);
        break;
    }
    case AppLifecycleState::Inactive:
        log(QStringLiteral("App becoming inactive"));
        break;
    case AppLifecycleState::Hidden:
        log(QStringLiteral("Unknown app lifecycle state: %1").arg(lifecycleStateName(state)));
        break;
    case AppLifecycleState::Paused: {
        // Read once, so both log lines below agree even if the work ends between them. It decides
        // only what is logged.
        const bool ongoing = operationsOngoing();
        if (ongoing) {
            log(QStringLiteral("Critical operations detected, attempting to prevent backgrounding"), true);
        }
        log(QStringLiteral("App going to background"));
        if (ongoing) {
            log(QStringLiteral("Critical operations in progress, requesting to stay in foreground"), true);
        }
        break;
    }
    case AppLifecycleState::Detached:
        log(QStringLiteral("App being terminated"));
        break;
    }
}

// The order matters: authentication comes first so that the sync further down can run with a
// restored sign-in, then the preferences, the rosters, the sync and, after a pause, the navigation
// check. Each wait is followed by a test that the object still exists.
QCoro::Task<> AppLifecycle::resumeChain()
{
    QPointer<AppLifecycle> self(this);
    co_await tryRestoreAuthentication();
    if (!self) {
        co_return;
    }
    auto prefs = m_parts.preferences.loadAllPreferences();
    // settle hands the error back as a value instead of throwing, so failed preferences give a
    // warning and the chain goes on to the rosters.
    auto outcome = co_await detail::settle(prefs);
    if (!self) {
        co_return;
    }
    if (outcome.error) {
        kEngineLog.warning(
            QStringLiteral("Error reloading preferences on resume: %1").arg(errorText(outcome.error)));
    }
    // A roster load already running is left to finish; in that case this resume starts no sync
    // either.
    if (!m_parts.repository.isLoadingArmyLists()) {
        co_await m_parts.repository.loadArmyLists(true);
        if (!self) {
            co_return;
        }
        // Tested after the roster load, because the engine may have been removed or begun a sync
        // during that wait.
        if (m_engine && !m_engine->isSyncing()) {
            log(QStringLiteral("Triggering sync on app resume"));
            m_engine->startSyncTimer();
            m_engine->syncAll(); // not awaited
        }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_navigationDelayMs));
    if (self && m_parts.navigationGuard) {
        m_parts.navigationGuard->checkNavigationSafety();
    }
}

// Asks for the user, and if none is signed in refreshes the token and asks once more. An anonymous
// session takes the refresh path too. The outcome is only logged, and errors do not reach
// resumeChain.
QCoro::Task<> AppLifecycle::tryRestoreAuthentication()
{
    // Two resumes close together would otherwise run two restorations at once. The second returns
    // immediately, and its chain goes on without waiting for the first.
    if (m_isRestoringAuthentication) {
        kEngineLog.debug(QStringLiteral("Authentication restoration already in progress, skipping"));
        co_return;
    }
    IIdentityService* identity = m_parts.identity;
    if (!identity) {
        co_return;
    }
    QPointer<AppLifecycle> self(this);
    m_isRestoringAuthentication = true;
    log(QStringLiteral("Attempting to restore authentication"));
    identity->resetOfflineFlag();
    auto userTask = identity->getCurrentUser();
    auto user = co_await detail::settle(userTask);
    if (!self) {
        co_return;
    }
    // One variable carries the first error past the remaining steps. A value is read only when its
    // step had no error, and the single exit below then logs the error and clears the flag.
    std::exception_ptr error = user.error;
    if (!error && isSignedIn(*user.value)) {
        log(QStringLiteral("Authentication restored successfully"));
    } else if (!error) {
        log(QStringLiteral("No valid user found, attempting token refresh"));
        auto tokenTask = identity->refreshIdToken();
        auto token = co_await detail::settle(tokenTask);
        if (!self) {
            co_return;
        }
        error = token.error;
        // No error but an empty token means the refresh was refused or failed quietly, so asking
        // for the user again is pointless.
        if (!error && !*token.value) {
            kEngineLog.warning(QStringLiteral("Could not restore authentication - user will need to log in"));
        } else if (!error) {
            log(QStringLiteral("Token refreshed successfully"));
            auto againTask = identity->getCurrentUser();
            auto again = co_await detail::settle(againTask);
            if (!self) {
                co_return;
            }
            error = again.error;
            if (!error && isSignedIn(*again.value)) {
                log(QStringLiteral("Authentication restored after token refresh"));
            }
        }
    }
    if (error) {
        kEngineLog.error(QStringLiteral("Error restoring authentication: %1").arg(errorText(error)));
    }
    m_isRestoringAuthentication = false;
}

// ---- The sync engine ----------------------------------------------------------------------------

QCoro::Task<> AppLifecycle::initializeSyncServiceIfNeeded()
{
    log(QStringLiteral("Checking sync service initialization status"));
    if (m_engine) {
        log(QStringLiteral("Sync service already initialized and registered"));
        co_return;
    }
    // m_engine stays null while the user is being looked up, so this flag is what stops a second
    // caller from creating another engine. That caller returns at once and does not wait for the
    // first.
    if (m_isInitializingSyncService) {
        log(QStringLiteral("Sync service initialization already in progress"));
        co_return;
    }
    QPointer<AppLifecycle> self(this);
    m_isInitializingSyncService = true;
    auto task = initializeSyncServiceImpl();
    // Settled so that the flag is cleared after a failure as well; if it stayed set, later calls
    // would return above.
    auto outcome = co_await detail::settle(task);
    if (!self) {
        co_return;
    }
    m_isInitializingSyncService = false;
    if (outcome.error) {
        kEngineLog.error(QStringLiteral("Error initializing sync service: %1").arg(errorText(outcome.error)));
    }
}

QCoro::Task<> AppLifecycle::initializeSyncServiceImpl()
{
    QPointer<AppLifecycle> self(this);
    std::optional<QVariantMap> user;
    if (m_parts.identity) {
        // The result has two layers: the outer one is empty after a timeout, the inner one when
        // nobody is signed in. A timeout leaves user empty and so counts as signed out, unless the
        // session was refused.
        const auto limited = co_await withTimeout(m_parts.identity->getCurrentUser(),
                                                  std::chrono::milliseconds(m_identityTimeoutMs));
        if (!self) {
            co_return;
        }
        if (!limited) {
            kEngineLog.warning(QStringLiteral("getCurrentUser timed out during sync service init"));
        } else {
            user = *limited;
        }
    }
    // A sign-in the server refused keeps its engine: edits are marked meanwhile
    // and go up once the player signs in again.
    const bool refused = m_parts.identity && m_parts.identity->sessionRefused();
    // With no user but a refused session, the first part is true && false, so an engine is still
    // created. With no user and no refusal, or with no engine factory, nothing is created.
    if ((!isSignedIn(user) && !refused) || !m_parts.syncEngines) {
        log(QStringLiteral("User not logged in or anonymous, skipping sync service init"));
        co_return;
    }
    log(QStringLiteral("Creating new ListSyncService instance"));
    auto engine = m_parts.syncEngines->createSyncEngine();
    if (!engine) {
        co_return;
    }
    // Attached before init, so listSyncService finds it during the wait. The local copy keeps the
    // engine alive if cleanupSyncService empties m_engine meanwhile.
    m_engine = engine;
    log(QStringLiteral("ListSyncService registered"));
    emit isSyncServiceInitializedChanged();
    co_await engine->init();
    if (!self) {
        co_return;
    }
    // During init a sign-out or a new sign-in may have removed or replaced this engine;
    // m_engineStarted must then not be set on behalf of another one.
    if (m_engine == engine) {
        m_engineStarted = true;
        // Rosters set aside before the engine was there (the start-up's
        // listing): its first sync restores them.
        co_await m_parts.repository.tellSyncOfSetAsideLists();
        if (!self) {
            co_return;
        }
    }
    engine->startSyncTimer();
    log(QStringLiteral("ListSyncService initialized successfully"));
    const QList<FolderPtr>& folders = m_parts.repository.folders();
    // An empty list is not handed over, so the engine keeps the folders it has. Otherwise it gets
    // the result of copyFolders rather than the repository's list itself.
    if (!folders.isEmpty()) {
        engine->setFolders(copyFolders(folders));
        log(QStringLiteral("Updated sync service with %1 folders").arg(folders.size()));
    }
}

// Without an engine factory nothing is recorded and the task simply completes. A failed recording
// is passed on to the caller.
QCoro::Task<> AppLifecycle::recordEditWithoutSync(QString armyListId)
{
    if (m_parts.syncEngines) {
        auto recording = m_parts.syncEngines->recordEditWithoutSync(armyListId);
        co_await std::move(recording);
    }
}

// Does nothing without an engine, so a second call emits no signal. The engine is retired before
// it is released because a sync in flight may still hold it, and the members are cleared before
// the signal so that listeners see no engine.
void AppLifecycle::cleanupSyncService()
{
    if (!m_engine) {
        return;
    }
    m_engine->stopSyncTimer();
    m_engine->retire();
    m_engine.reset();
    m_engineStarted = false;
    emit isSyncServiceInitializedChanged();
    log(QStringLiteral("Sync service cleaned up"));
}

QCoro::Task<> AppLifecycle::handleUserSignIn(std::function<void()> completion)
{
    auto task = signInImpl();
    // signInImpl returns early on many paths and may throw; settling it brings all of them to the
    // completion below. No member is used after the wait, so the completion runs even if the
    // object was destroyed meanwhile.
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        kEngineLog.error(QStringLiteral("Error handling user sign in: %1").arg(errorText(outcome.error)));
    }
    if (completion) {
        completion(); // exactly once, whatever happened
    }
}

QCoro::Task<> AppLifecycle::signInImpl()
{
    QPointer<AppLifecycle> self(this);
    log(QStringLiteral("Handling user sign in process"));
    // A sync in progress ends the handling here, before the token is refreshed or the engine
    // replaced.
    if (m_engine && m_engine->isSyncing()) {
        kEngineLog.warning(QStringLiteral("Sync already in progress, skipping duplicate sync"));
        co_return;
    }
    IIdentityService* identity = m_parts.identity;
    if (!identity) {
        co_return;
    }
    const auto token =
        co_await withTimeout(identity->refreshIdToken(), std::chrono::milliseconds(m_identityTimeoutMs));
    if (!self) {
        co_return;
    }
    if (!token) {
        kEngineLog.warning(QStringLiteral("Token refresh timed out during sign in"));
    }
    // An empty outer value is a timeout, an empty inner one a failed refresh; both stop the
    // sign-in with the present engine untouched. The outer test must come first, since the inner
    // value cannot be read without it.
    if (!token || !*token) {
        kEngineLog.error(QStringLiteral("Failed to refresh auth token during sign in"));
        co_return;
    }
    log(QStringLiteral("Successfully refreshed auth token"));
    const auto user =
        co_await withTimeout(identity->getCurrentUser(), std::chrono::milliseconds(m_identityTimeoutMs));
    if (!self) {
        co_return;
    }
    if (!user) {
        kEngineLog.warning(QStringLiteral("getCurrentUser timed out during sign in"));
    }
    if (!user || !isSignedIn(*user)) {
        kEngineLog.warning(QStringLiteral("User not logged in or is anonymous"));
        co_return;
    }
    log(QStringLiteral("User authenticated successfully"));
    // The engine of the sign-in before (one the server refused) holds that
    // account's state: the new sign-in, maybe another account, gets its own.
    cleanupSyncService();
    // Awaited, so an engine created here has finished init before the sync below. It logs its own
    // errors and does not throw them, so m_engine has to be tested afterwards.
    co_await initializeSyncServiceIfNeeded();
    if (!self) {
        co_return;
    }
    if (m_engine && !m_engine->isSyncing()) {
        // What waited (edits made while signed out or refused) goes up now.
        log(QStringLiteral("Syncing what waited for the sign-in"));
        m_engine->syncAll(); // not awaited
    }
    log(QStringLiteral("Army lists loaded after sign in sync"));
    co_await m_parts.repository.loadFolders();
    if (!self) {
        co_return;
    }
    log(QStringLiteral("Folders refreshed after sync"));
}

} // namespace varnhold
