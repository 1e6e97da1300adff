/*
 * Follows the application through foreground and background and keeps the list sync engine in step
 * with the signed-in user. Window events are turned into lifecycle states, and a resume starts a
 * delayed chain that restores the sign-in, reloads preferences and lists, and then syncs. Signing
 * in refreshes the token first and only then creates the engine, which stays in m_engine until
 * cleanupSyncService drops it. Flags keep a restore or an engine start from running twice at once.
 * Because this object may be destroyed while a coroutine is suspended, members are used after an
 * await only once a QPointer has shown that it still exists.
 */
#include "engine/app_lifecycle.h"
#include "core/error.h"

#include "core/async.h"
#include "core/logging_service.h"
#include "engine/iidentityservice.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/roster_library.h"

#include <QCoroTimer>

namespace varnhold {

namespace {

// No user at all counts as signed out. A map without the isAnonymous key counts as signed in,
// because a missing value converts to false; only a true value there marks the user as anonymous.
bool isSignedIn(const std::optional<QVariantMap>& user)
{
    return user && !user->value(QStringLiteral("isAnonymous")).toBool();
}

} // namespace

LegacyAppLifecycle::LegacyAppLifecycle(LegacyAppLifecycleServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

LegacyAppLifecycle::~LegacyAppLifecycle() = default;

void LegacyAppLifecycle::log(const QString& message, bool alsoToFile)
{
    LoggingService::info(message);
    // The file sink is optional, so it is tested before the call; the message has already gone to
    // the logging service by then.
    if (alsoToFile && m_services.logToFile) {
        m_services.logToFile(message);
    }
}

bool LegacyAppLifecycle::operationsOngoing() const
{
    return (m_services.library && m_services.library->isLoadingArmyLists())
           || (m_engine && m_engine->isSyncing());
}

// Turns window events into lifecycle states. The order of the tests matters: minimized or hidden
// wins over active, then loss of focus, and only then a return.
void LegacyAppLifecycle::desktopStateChanged(bool active, bool minimizedOrHidden)
{
    if (minimizedOrHidden) {
        // Repeated minimize or hide events give a single Paused, since the flag stays set until
        // the window is active again.
        if (!m_inBackground) {
            m_inBackground = true;
            didChangeAppLifecycleState(AppLifecycleState::Paused);
        }
        return;
    }
    // A window that is visible again but without focus leaves m_inBackground set, so the later
    // focus event still counts as a return from the background.
    if (!active) {
        didChangeAppLifecycleState(AppLifecycleState::Inactive);
        return;
    }
    // A real return from the background resumes at once and isn't held to the focus gap below.
    if (m_inBackground) {
        m_inBackground = false;
        didChangeAppLifecycleState(AppLifecycleState::Resumed);
        return;
    }
    // Focus came back without the window having left the screen.
    if (m_lastResume && m_clock->now() - *m_lastResume < std::chrono::milliseconds(m_focusResumeGapMs)) {
        // With a gap of 1000 ms, focus regained 400 ms after the last resume is dropped, while at
        // exactly 1000 ms it resumes. A dropped event doesn't move m_lastResume, so frequent focus
        // changes can't put off the next resume for good. Before the first resume there is no time
        // to compare, and focus resumes.
        LoggingService::debug(QStringLiteral("Focus regained shortly after a resume, not resuming again"));
        return;
    }
    didChangeAppLifecycleState(AppLifecycleState::Resumed);
}

void LegacyAppLifecycle::didChangeAppLifecycleState(AppLifecycleState state)
{
    log(QStringLiteral("App lifecycle state changed to: %1").arg(lifecycleStateName(state)), true);
    switch (state) {
    case AppLifecycleState::Resumed: {
        if (m_services.library && m_services.library->isLoadingArmyLists()) {
            log(QStringLiteral("Detected interrupted operations, attempting recovery"), true);
            log(QStringLiteral("Resuming interrupted operations"));
            log(QStringLiteral("Resuming interrupted list loading"));
        }
        log(QStringLiteral("App resumed from background"), true);
        // Stamped when the resume is handled and not when its chain ends; the focus gap in
        // desktopStateChanged is measured from here.
        m_lastResume = m_clock->now();
        ++m_resumeChains;
        // The lambda captures nothing and takes its data as parameters, because those are copied
        // into the coroutine while captures would die with the temporary lambda. The task is not
        // awaited, so this method returns at the first suspension. If the object is gone after the
        // delay, the QPointer is null and the chain never starts.
        [](QPointer<LegacyAppLifecycle> self, int delay) -> QCoro::Task<> {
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

// Runs the steps one after another: sign-in, preferences, lists, sync, navigation check. The
// sign-in comes first so that the later steps run with whatever user could be restored.
QCoro::Task<> LegacyAppLifecycle::resumeChain()
{
    QPointer<LegacyAppLifecycle> self(this);
    co_await tryRestoreAuthentication();
    if (!self) {
        co_return;
    }
    if (m_services.loadAllPreferences) {
        auto prefs = m_services.loadAllPreferences();
        // settle hands a thrown exception back as outcome.error, so failed preferences are logged
        // and the chain goes on to the lists.
        auto outcome = co_await detail::settle(prefs);
        if (!self) {
            co_return;
        }
        if (outcome.error) {
            LoggingService::warning(QStringLiteral("Error reloading preferences on resume: %1")
                                        .arg(errorText(outcome.error)));
        }
    }
    RosterLibrary* library = m_services.library;
    // A load already under way is not started a second time. In that case the sync below is
    // skipped as well, since it sits inside this branch and follows a finished reload.
    if (library && !library->isLoadingArmyLists()) {
        co_await library->loadArmyLists(true);
        if (!self) {
            co_return;
        }
        // Checked after the reload, since another sync may have begun while it was awaited.
        if (m_engine && !m_engine->isSyncing()) {
            log(QStringLiteral("Triggering sync on app resume"));
            m_engine->startSyncTimer();
            m_engine->syncAll(); // not awaited
        }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_navigationDelayMs));
    // This step is reached even when there is no library or its load was skipped; only the object
    // and the callback must exist.
    if (self && m_services.checkNavigationSafety) {
        m_services.checkNavigationSafety();
    }
}

// Asks for the current user, and if there is none that counts as signed in, refreshes the token
// and asks once more. Errors from these steps are gathered in one variable and logged at the end,
// not thrown to the resume chain.
QCoro::Task<> LegacyAppLifecycle::tryRestoreAuthentication()
{
    if (m_isRestoringAuthentication) {
        LoggingService::debug(QStringLiteral("Authentication restoration already in progress, skipping"));
        co_return;
    }
    IIdentityService* identity = m_services.identity;
    if (!identity) {
        co_return;
    }
    QPointer<LegacyAppLifecycle> self(this);
    // Set only after the check for an identity service, so that early return can't leave the flag
    // standing and block later attempts.
    m_isRestoringAuthentication = true;
    log(QStringLiteral("Attempting to restore authentication"));
    identity->resetOfflineFlag();
    auto userTask = identity->getCurrentUser();
    auto user = co_await detail::settle(userTask);
    if (!self) {
        co_return;
    }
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
        // A refresh that runs without error may still answer false; that is a warning and not an
        // error, and the user isn't asked for again.
        if (!error && !*token.value) {
            LoggingService::warning(QStringLiteral("Could not restore authentication - user will need to log in"));
        } else if (!error) {
            log(QStringLiteral("Token refreshed successfully"));
            // The refresh only says whether it worked, so the user has to be fetched again to see
            // whether a sign-in is now in place.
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
        LoggingService::error(QStringLiteral("Error restoring authentication: %1").arg(errorText(error)));
    }
    // Reached with and without an error, so the next resume can try again. The early returns above
    // skip it only when the object, and the flag with it, no longer exists.
    m_isRestoringAuthentication = false;
}

QCoro::Task<> LegacyAppLifecycle::initializeSyncServiceIfNeeded()
{
    log(QStringLiteral("Checking sync service initialization status"));
    if (m_engine) {
        log(QStringLiteral("Sync service already initialized and registered"));
        co_return;
    }
    // Covers the time before m_engine is set, while the user is still being looked up; the test
    // above takes over once the engine is there.
    if (m_isInitializingSyncService) {
        log(QStringLiteral("Sync service initialization already in progress"));
        co_return;
    }
    QPointer<LegacyAppLifecycle> self(this);
    m_isInitializingSyncService = true;
    auto task = initializeSyncServiceImpl();
    // Settled and not simply awaited, so that the flag below is cleared after a failure too, and
    // callers such as signInImpl don't see the exception.
    auto outcome = co_await detail::settle(task);
    if (!self) {
        co_return;
    }
    m_isInitializingSyncService = false;
    if (outcome.error) {
        LoggingService::error(QStringLiteral("Error initializing sync service: %1").arg(errorText(outcome.error)));
    }
}

QCoro::Task<> LegacyAppLifecycle::initializeSyncServiceImpl()
{
    QPointer<LegacyAppLifecycle> self(this);
    std::optional<QVariantMap> user;
    if (m_services.identity) {
        const auto limited = co_await withTimeout(m_services.identity->getCurrentUser(),
                                                  std::chrono::milliseconds(m_identityTimeoutMs));
        if (!self) {
            co_return;
        }
        // An empty result means that the time ran out. The user then stays empty, and the test
        // below treats it like nobody being signed in: no engine is made.
        if (!limited) {
            LoggingService::warning(QStringLiteral("getCurrentUser timed out during sync service init"));
        } else {
            user = *limited;
        }
    }
    if (!isSignedIn(user) || !m_services.createSyncEngine) {
        log(QStringLiteral("User not logged in or anonymous, skipping sync service init"));
        co_return;
    }
    log(QStringLiteral("Creating new ListSyncService instance"));
    auto engine = m_services.createSyncEngine();
    if (!engine) {
        co_return;
    }
    // Stored before init() is awaited, so the other methods already see the engine while it is
    // starting, and the callback reports true before init has ended.
    m_engine = engine;
    log(QStringLiteral("ListSyncService registered"));
    if (m_services.syncServiceInitializedChanged) {
        m_services.syncServiceInitializedChanged(true);
    }
    co_await engine->init();
    if (!self) {
        co_return;
    }
    engine->startSyncTimer();
    log(QStringLiteral("ListSyncService initialized successfully"));
    // With no folders loaded, setFolders is not called, so the engine isn't handed an empty list.
    if (m_services.library && !m_services.library->folders().isEmpty()) {
        engine->setFolders(copyFolders(m_services.library->folders()));
        log(QStringLiteral("Updated sync service with %1 folders").arg(m_services.library->folders().size()));
    }
}

void LegacyAppLifecycle::cleanupSyncService()
{
    // Without an engine nothing happens, so calling this twice reports false only once.
    if (!m_engine) {
        return;
    }
    m_engine->stopSyncTimer();
    // The timer is stopped first, while the engine can still be reached through m_engine. With the
    // pointer empty, initializeSyncServiceIfNeeded can create a new engine for the next user.
    m_engine.reset();
    if (m_services.syncServiceInitializedChanged) {
        m_services.syncServiceInitializedChanged(false);
    }
    log(QStringLiteral("Sync service cleaned up"));
}

void LegacyAppLifecycle::onClose()
{
    // Starts a last sync and stops the timer, but keeps m_engine, unlike cleanupSyncService.
    if (m_engine) {
        m_engine->syncAll(); // not awaited
        m_engine->stopSyncTimer();
    }
}

QCoro::Task<> LegacyAppLifecycle::handleUserSignIn(std::function<void()> completion)
{
    QPointer<LegacyAppLifecycle> self(this);
    auto task = signInImpl();
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        LoggingService::error(QStringLiteral("Error handling user sign in: %1").arg(errorText(outcome.error)));
    }
    // No member is used after the await, so the callback also runs when this object was destroyed
    // in the meantime. An empty callback is allowed.
    if (completion) {
        completion(); // exactly once, whatever happened
    }
}

QCoro::Task<> LegacyAppLifecycle::signInImpl()
{
    QPointer<LegacyAppLifecycle> self(this);
    log(QStringLiteral("Handling user sign in process"));
    // A running sync ends the whole sign-in handling here, before the token refresh and the folder
    // load.
    if (m_engine && m_engine->isSyncing()) {
        LoggingService::warning(QStringLiteral("Sync already in progress, skipping duplicate sync"));
        co_return;
    }
    IIdentityService* identity = m_services.identity;
    if (!identity) {
        co_return;
    }
    const auto token = co_await withTimeout(identity->refreshIdToken(),
                                            std::chrono::milliseconds(m_identityTimeoutMs));
    if (!self) {
        co_return;
    }
    // An empty optional is a timeout, a contained false is a refused refresh. The timeout gets its
    // own warning and then also falls into the error below, where both cases end.
    if (!token) {
        LoggingService::warning(QStringLiteral("Token refresh timed out during sign in"));
    }
    if (!token || !*token) {
        LoggingService::error(QStringLiteral("Failed to refresh auth token during sign in"));
        co_return;
    }
    log(QStringLiteral("Successfully refreshed auth token"));
    const auto user = co_await withTimeout(identity->getCurrentUser(),
                                           std::chrono::milliseconds(m_identityTimeoutMs));
    if (!self) {
        co_return;
    }
    if (!user) {
        LoggingService::warning(QStringLiteral("getCurrentUser timed out during sign in"));
    }
    // Two layers are unpacked: the outer optional is empty after a timeout, the inner one when
    // there is no user. Either way, no engine is created.
    if (!user || !isSignedIn(*user)) {
        LoggingService::warning(QStringLiteral("User not logged in or is anonymous"));
        co_return;
    }
    log(QStringLiteral("User authenticated successfully"));
    // Logs its own errors and returns normally, so the folders below are loaded even if the engine
    // couldn't be started.
    co_await initializeSyncServiceIfNeeded();
    if (!self) {
        co_return;
    }
    log(QStringLiteral("Army lists loaded after sign in sync"));
    if (m_services.library) {
        co_await m_services.library->loadFolders();
        if (!self) {
            co_return;
        }
    }
    log(QStringLiteral("Folders refreshed after sync"));
}

} // namespace varnhold
