/*
 * Drives the app lifecycle over scripted fakes and checks sign-in, the sync engine, resuming,
 * start-up and teardown by what those fakes record. The parts write their calls to one shared
 * journal, and a log subscription can add the log's messages to it, so order across parts can be
 * compared as a single list. The identity and engine fakes keep counters instead, and their
 * answers can be delayed to hold a coroutine at a chosen point. Answers and hooks must be set
 * before the lifecycle call that uses them. The rig owns the fakes and the lifecycle, and one test
 * destroys the lifecycle early while its fakes live on.
 */
#include "engine/internal/app_lifecycle.h"

#include "core/logging_service.h"
#include "engine/engine_hooks.h"
#include "engine/iidentityservice.h"
#include "engine/internal/app_status.h"
#include "engine_part_fakes.h"
#include "library_fakes.h"

#include "support/manual_clock.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QFile>
#include <QSignalSpy>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Answers from its public fields. A call counts in userCalls before its wait and in usersAnswered
// after it, so a test can tell a request still waiting from one that is over.
class ScriptedIdentity final : public IIdentityService {
public:
    std::optional<QVariantMap> user;
    std::optional<QString> token = QStringLiteral("token");
    // Makes the token refresh take 5 s, far beyond the rig's identity timeout of 100 ms, so the
    // lifecycle has to give up on it first.
    bool hangToken = false;
    // Independent of user: a test can have nobody signed in and still report a refused session.
    bool refused = false;
    int userCalls = 0;
    int usersAnswered = 0;
    int offlineResets = 0;
    int userDelayMs = 0;

    QCoro::Task<std::optional<QVariantMap>> getCurrentUser() override
    {
        ++userCalls;
        // Taken before the wait, so a test that changes user meanwhile affects later calls only.
        const std::optional<QVariantMap> answer = user;
        if (userDelayMs > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(userDelayMs));
        }
        // Touches this object after the wait, so unlike a hung token refresh the fake must still
        // exist when a delayed answer comes.
        ++usersAnswered;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> refreshIdToken() override
    {
        // A hung refresh outlives the fixture: nothing of this object is read after the wait.
        const std::optional<QString> answer = token;
        if (hangToken) {
            co_await QCoro::sleepFor(std::chrono::seconds(5));
        }
        co_return answer;
    }
    void resetOfflineFlag() override { ++offlineResets; }
    bool sessionRefused() const override { return refused; }
    QCoro::Task<bool> isConfigVisible(const QString&) override { co_return false; }
};

// Hands out a new fake engine per call and shares ownership of the latest one, so a test can still
// inspect it after the lifecycle has let it go.
class CountingSyncEngines final : public ISyncEngineFactory {
public:
    std::shared_ptr<FakeListSync> lastEngine;
    int enginesMade = 0;
    // Copied into an engine when it is made; setting it later has no effect on engines that
    // already exist.
    std::function<void()> duringInit;

    std::shared_ptr<IListSyncNotifier> createSyncEngine() override
    {
        ++enginesMade;
        lastEngine = std::make_shared<FakeListSync>();
        lastEngine->duringInit = duringInit;
        return lastEngine;
    }
};

class CountingGuard final : public INavigationGuard {
public:
    int checks = 0;
    void checkNavigationSafety() override { ++checks; }
};

// The log records at info level and above, as "log: <message>", in the journal.
class JournalLog {
public:
    // The subscription keeps a reference to the journal, so this object must be destroyed before
    // the journal is.
    explicit JournalLog(CallJournal& journal)
        : m_subscription(LoggingService::subscribe([&journal](const LogRecord& record) {
              journal.add(QStringLiteral("log: ") + record.message);
          }))
    {
    }
    ~JournalLog() { LoggingService::unsubscribe(m_subscription); }

private:
    int m_subscription;
};

// The least the tests need of a user: an id and the anonymous flag, which decides whether a sync
// engine is made.
QVariantMap signedIn(bool anonymous = false)
{
    return {{QStringLiteral("localId"), QStringLiteral("u1")}, {QStringLiteral("isAnonymous"), anonymous}};
}

// The lifecycle over fakes of every part it drives.
struct LifecycleRig {
    TempDataDir data;
    // Declared before the fakes that are built with it, so it exists when they are constructed and
    // outlives them.
    CallJournal journal;
    ScriptedIdentity identity;
    CountingSyncEngines syncEngines;
    CountingGuard guard;
    AppStatus status;
    FakePreferences preferences{journal};
    FakeCatalogue catalogue{journal};
    FakeRepository repository{journal};
    FakeUnitDefaults unitDefaults{journal};
    // Declared last so that it is destroyed first, while the parts it was given still exist. It is
    // a pointer so that a test can also end it early with reset().
    std::unique_ptr<AppLifecycle> lifecycle;

    LifecycleRig()
    {
        lifecycle = std::make_unique<AppLifecycle>(AppLifecycleParts{
            .identity = &identity,
            .syncEngines = &syncEngines,
            .navigationGuard = &guard,
            .status = status,
            .preferences = preferences,
            .catalogue = catalogue,
            .repository = repository,
            .unitDefaults = unitDefaults,
        });
        // The two delays are cut to 1 ms to keep the tests quick. The identity timeout stays above
        // the 20 ms user delay some tests set, so a slow answer still counts, and far below the 5
        // s of a hung token.
        lifecycle->setResumeDelayMs(1);
        lifecycle->setNavigationCheckDelayMs(1);
        lifecycle->setIdentityTimeoutMs(100);
    }

    // The lifecycle log's messages, without their times.
    QStringList fileLog() const
    {
        QFile file(data.filePath(QStringLiteral("app_log.txt")));
        QStringList messages;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                // Cuts after the first "] ": "[time] App resumed from background" gives "App
                // resumed from background", and brackets later in a message stay. If the file
                // can't be opened the list is empty.
                messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
            }
        }
        return messages;
    }
    int preferenceLoads() const { return journal.calls.count(QStringLiteral("preferences.loadAllPreferences")); }
    int enginesMade() const { return syncEngines.enginesMade; }
    // Needs an engine to have been made, as it dereferences the pointer. After a cleanup it still
    // gives the old engine until the next one is created.
    FakeListSync& lastEngine() const { return *syncEngines.lastEngine; }
};

// Each test gets a rig of its own. The rig is kept apart from the test base so that a plain test
// can build several in a loop.
struct LifecycleTest : LifecycleRig, ::testing::Test {};

TEST_F(LifecycleTest, SyncEngineOnlyForASignedInUser)
{
    QSignalSpy comesAndGoes(lifecycle.get(), &IAppLifecycle::isSyncServiceInitializedChanged);
    // No user is set yet, so this covers nobody being signed in; the anonymous user comes next.
    // Neither may make an engine or emit the signal.
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_FALSE(lifecycle->isSyncServiceInitialized());
    identity.user = signedIn(true);
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_FALSE(lifecycle->isSyncServiceInitialized());
    EXPECT_EQ(comesAndGoes.count(), 0);

    identity.user = signedIn();
    repository.storedFolders = {std::make_shared<Folder>(QStringLiteral("f"), QStringLiteral("F"))};
    run(lifecycle->initializeSyncServiceIfNeeded());
    ASSERT_TRUE(lifecycle->isSyncServiceInitialized());
    EXPECT_EQ(comesAndGoes.count(), 1);
    EXPECT_EQ(lastEngine().inits, 1);
    EXPECT_EQ(lastEngine().timerStarts, 1);
    EXPECT_EQ(lastEngine().engineFolders.size(), 1);
    // With an engine already there the call is a no-op: the count stays at one.
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_EQ(enginesMade(), 1);

    lifecycle->cleanupSyncService();
    EXPECT_FALSE(lifecycle->isSyncServiceInitialized());
    EXPECT_EQ(comesAndGoes.count(), 2);
    lifecycle->cleanupSyncService(); // nothing to do
    EXPECT_EQ(comesAndGoes.count(), 2);

    // The engine syncs deletions too: it gets the tombstones the user no longer sees.
    repository.storedFolders.append(std::make_shared<Folder>(QStringLiteral("g"), QStringLiteral("G"), std::nullopt,
                                                             nowMicros(), nowMicros()));
    // The cleanup dropped the first engine, so this makes a second one, and lastEngine() now means
    // that one. It gets both stored folders, the live one and the deleted one.
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_EQ(lastEngine().engineFolders.size(), 2);
}

// The server refused the stored sign-in: nobody is signed in, yet the engine is
// there so that edits are marked meanwhile, and it syncs what waited as soon as
// the player has signed in again.
// A refused sign-in keeps its engine, so edits stay marked; the next sign-in,
// maybe to another account, gets an engine of its own, which syncs at once.
TEST_F(LifecycleTest, ARefusedSignInKeepsItsEngineUntilTheNextSignInGetsItsOwn)
{
    identity.refused = true;
    run(lifecycle->initializeSyncServiceIfNeeded());
    ASSERT_TRUE(lifecycle->isSyncServiceInitialized());
    // Held here because the factory's own pointer moves on to the new engine at the next sign-in,
    // and the old one is still to be checked for retirement.
    const std::shared_ptr<FakeListSync> refusedEngine = syncEngines.lastEngine;

    identity.refused = false;
    identity.user = signedIn();
    // An empty completion callback is accepted.
    run(lifecycle->handleUserSignIn({}));
    EXPECT_EQ(enginesMade(), 2);
    EXPECT_TRUE(refusedEngine->retired);
    EXPECT_EQ(lifecycle->listSyncService(), syncEngines.lastEngine.get());
    EXPECT_EQ(lastEngine().syncAllCalls, 1);

    lifecycle->cleanupSyncService();
    EXPECT_TRUE(lastEngine().retired);
}

// Rosters set aside before the engine was there are told to it once it has read
// its stored state, which would otherwise forget them; it counts as started only then.
TEST_F(LifecycleTest, TheLibraryTellsTheEngineOfSetAsideRostersOnceItHasStarted)
{
    identity.user = signedIn();
    // Optional, so that a hook that never ran differs from one that saw false. During init the
    // engine must already be registered but not yet count as started.
    std::optional<bool> registeredInInit, startedInInit;
    syncEngines.duringInit = [&] {
        registeredInInit = lifecycle->listSyncService() != nullptr;
        startedInInit = lifecycle->startedSyncService() != nullptr;
    };
    IListSyncNotifier* toldTo = nullptr;
    // Starts at -1 because 0 is the expected answer: the engine is told before its timers start,
    // and a hook that never ran must not pass for that.
    int timersWhenTold = -1;
    repository.whenTellingSync = [&] {
        toldTo = lifecycle->startedSyncService();
        timersWhenTold = lastEngine().timerStarts;
    };
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_EQ(registeredInInit, true);
    EXPECT_EQ(startedInInit, false);
    EXPECT_EQ(toldTo, &lastEngine());
    EXPECT_EQ(timersWhenTold, 0) << "told after its timers run";
    EXPECT_EQ(journal.calls.count(QStringLiteral("repository.tellSyncOfSetAsideLists")), 1);
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_EQ(journal.calls.count(QStringLiteral("repository.tellSyncOfSetAsideLists")), 1);

    lifecycle->cleanupSyncService();
    EXPECT_EQ(lifecycle->startedSyncService(), nullptr);
    run(lifecycle->initializeSyncServiceIfNeeded());
    // A new engine has to be told again, so the count goes from 1 to 2, whereas the repeated call
    // on a running engine above left it at 1.
    EXPECT_EQ(journal.calls.count(QStringLiteral("repository.tellSyncOfSetAsideLists")), 2);
    EXPECT_EQ(lifecycle->startedSyncService(), &lastEngine());
}

TEST_F(LifecycleTest, ConcurrentInitialisationMakesOneEngine)
{
    identity.user = signedIn();
    identity.userDelayMs = 20;
    // QCoro tasks start running at once, so this one can already be waiting out the 20 ms for the
    // user when the second call begins. Neither finds an engine at that point, and still only one
    // may be made.
    auto first = lifecycle->initializeSyncServiceIfNeeded();
    run(lifecycle->initializeSyncServiceIfNeeded());
    // Awaited as well, so that it has finished before the engines are counted and the fixture goes
    // away.
    run(std::move(first));
    EXPECT_EQ(enginesMade(), 1);
}

TEST_F(LifecycleTest, SignInCompletionRunsOnceWhateverHappens)
{
    int completions = 0;
    identity.user = signedIn();
    run(lifecycle->handleUserSignIn([&] { ++completions; }));
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(lifecycle->isSyncServiceInitialized());
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("repository.loadFolders")));

    lastEngine().syncing = true; // a sync is running: nothing else is touched
    run(lifecycle->handleUserSignIn([&] { ++completions; }));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(enginesMade(), 1);

    // Without an engine the sign-in has to go through the token refresh, which hangs here. After
    // the 100 ms timeout the completion must still run, and no engine is made.
    lifecycle->cleanupSyncService();
    identity.hangToken = true;
    run(lifecycle->handleUserSignIn([&] { ++completions; }));
    EXPECT_EQ(completions, 3);
    EXPECT_FALSE(lifecycle->isSyncServiceInitialized());
}

TEST_F(LifecycleTest, ResumeRestoresReloadsSyncsAndChecksNavigation)
{
    identity.user = signedIn();
    run(lifecycle->initializeSyncServiceIfNeeded());
    lifecycle->didChangeAppLifecycleState(AppLifecycleState::Resumed);
    // The navigation check is the point waited for; the other effects of resuming are expected to
    // be in place by then. onInit() was not called, so the single preference load comes from the
    // resume.
    ASSERT_TRUE(waitUntil([&] { return guard.checks == 1; }));
    EXPECT_EQ(identity.offlineResets, 1);
    EXPECT_EQ(preferenceLoads(), 1);
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("repository.loadArmyLists reload")));
    EXPECT_EQ(lastEngine().syncAllCalls, 1);
    EXPECT_TRUE(fileLog().contains(QStringLiteral("App lifecycle state changed to: AppLifecycleState.resumed")));
    EXPECT_TRUE(fileLog().contains(QStringLiteral("App resumed from background")));
}

TEST_F(LifecycleTest, DesktopFocusChangesDoNotRepeatTheResumeChain)
{
    // Time moves only by advance(), so the gap can be tested to the millisecond.
    auto clock = std::make_shared<ManualClock>();
    lifecycle->setClock(clock);
    lifecycle->setFocusResumeGapMs(5'000);
    lifecycle->desktopStateChanged(true, false); // first activation
    lifecycle->desktopStateChanged(false, false); // focus lost
    clock->advance(std::chrono::milliseconds(4'999));
    lifecycle->desktopStateChanged(true, false); // focus back: too soon
    lifecycle->desktopStateChanged(false, false);
    lifecycle->desktopStateChanged(true, false);
    EXPECT_EQ(lifecycle->resumeChainsStarted(), 1);
    // Brings the time since the first chain to exactly 5,000 ms, which is enough; 4,999 ms was
    // not. The gap counts from the last chain, not from the latest loss of focus, which is 0 ms
    // ago here, and the returns that were too soon did not restart it.
    clock->advance(std::chrono::milliseconds(1));
    lifecycle->desktopStateChanged(false, false);
    lifecycle->desktopStateChanged(true, false); // focus back after the gap
    EXPECT_EQ(lifecycle->resumeChainsStarted(), 2);
    ASSERT_TRUE(waitUntil([&] { return guard.checks == 2; }));

    lifecycle->desktopStateChanged(false, true); // minimised
    lifecycle->desktopStateChanged(false, true);
    lifecycle->desktopStateChanged(true, false); // restored: a real return, however soon
    EXPECT_EQ(lifecycle->resumeChainsStarted(), 3);
    ASSERT_TRUE(waitUntil([&] { return guard.checks == 3; }));
    // The state was reported minimised twice but is logged as paused once, and the plain losses of
    // focus before it add no such line.
    EXPECT_EQ(fileLog().count(QStringLiteral("App lifecycle state changed to: AppLifecycleState.paused")), 1);
}

// Only the settings are awaited before the UI is released; every later step is
// started in order, and the step lines frame the parts' calls.
TEST_F(LifecycleTest, StartupDrivesThePartsInOrder)
{
    repository.storedFolders = {std::make_shared<Folder>(QStringLiteral("f"), QStringLiteral("F"))};
    QSignalSpy ready(lifecycle.get(), &IAppLifecycle::isDataReadyChanged);
    {
        // Scoped so that the journal stops taking log lines once the start-up is over, before it
        // is read.
        JournalLog logged(journal);
        lifecycle->onInit();
        ASSERT_TRUE(waitUntil([&] { return journal.calls.contains(QStringLiteral("log: App initialized with 1 folders")); }));
    }
    QStringList sequence;
    for (const QString& call : journal.calls) {
        // Keeps every call to a part but only the log lines that mark a step, a phase or onInit.
        // Other messages, such as the one waited for above, are left out of the order.
        if (!call.startsWith(QStringLiteral("log: ")) || call.contains(QStringLiteral("Step "))
            || call.contains(QStringLiteral("===")) || call.contains(QStringLiteral("onInit called"))) {
            sequence.append(call);
        }
    }
    const QStringList expected = {
        QStringLiteral("unitDefaults.loadAllUnitDefaults"),
        QStringLiteral("log: AppController onInit called"),
        QStringLiteral("repository.loadAllListsSortPreference"),
        QStringLiteral("log: === STARTING APP INITIALIZATION ==="),
        QStringLiteral("log: Step 1: Loading settings..."),
        QStringLiteral("preferences.loadAllPreferences"),
        QStringLiteral("log: Step 2: Starting timers..."),
        QStringLiteral("log: === CORE APP INITIALIZATION COMPLETED - UI READY ==="),
        QStringLiteral("log: Step 4: Loading local data in background..."),
        QStringLiteral("catalogue.loadGameSystems"),
        QStringLiteral("repository.loadArmyLists"),
        QStringLiteral("log: Step 5: Restoring authentication in background..."),
        QStringLiteral("log: Step 6: Loading folders in background..."),
        QStringLiteral("repository.loadFolders"),
        QStringLiteral("log: Step 7: Initializing sync service in background..."),
        QStringLiteral("log: Step 8: Checking export config in background..."),
        // Every integration switch but Game Datacards (5).
        QStringLiteral("preferences.checkIntegrationConfig 0"),
        QStringLiteral("preferences.checkIntegrationConfig 1"),
        QStringLiteral("preferences.checkIntegrationConfig 2"),
        QStringLiteral("preferences.checkIntegrationConfig 3"),
        QStringLiteral("preferences.checkIntegrationConfig 4"),
        QStringLiteral("preferences.checkIntegrationConfig 6"),
        QStringLiteral("preferences.checkIntegrationConfig 7"),
        QStringLiteral("log: === BACKGROUND INITIALIZATION STARTED ==="),
    };
    // Compares the whole list, so a missing, extra or swapped call fails the test.
    EXPECT_EQ(sequence, expected);
    EXPECT_TRUE(lifecycle->isDataReady());
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(lifecycle->isPeriodicTimerActive());

    lifecycle->onClose();
    EXPECT_FALSE(lifecycle->isPeriodicTimerActive());
}

// The lifecycle may go while a start-up step waits for a part: the step then
// ends without touching it, and nothing after it runs.
TEST(LifecycleStartup, DestroyedWhileStartupWaits)
{
    struct Case {
        const char* what;
        std::function<void(LifecycleRig&)> arrange;
        std::function<bool(LifecycleRig&)> waiting;  // the step has started to wait
        std::function<bool(LifecycleRig&)> answered; // its wait is over
        // A line that follows the wait when the lifecycle is still alive; finding it would mean
        // the step went on after the destruction.
        QString neverLogged;
    };
    const Case cases[] = {
        {"settings", [](LifecycleRig& t) { t.preferences.loadDelayMs = 20; },
         [](LifecycleRig& t) { return t.preferenceLoads() == 1; },
         [](LifecycleRig& t) { return t.preferences.loadsFinished == 1; },
         QStringLiteral("log: Step 2: Starting timers...")},
        {"folders", [](LifecycleRig& t) { t.repository.folderDelayMs = 20; },
         [](LifecycleRig& t) { return t.journal.calls.contains(QStringLiteral("repository.loadFolders")); },
         [](LifecycleRig& t) { return t.repository.folderLoadsFinished == 1; },
         QStringLiteral("log: App initialized with 0 folders")},
        {"sign-in", [](LifecycleRig& t) {
             t.identity.user = signedIn();
             t.identity.userDelayMs = 20;
         },
         [](LifecycleRig& t) { return t.identity.userCalls == 2; },
         [](LifecycleRig& t) { return t.identity.usersAnswered == 2; },
         QStringLiteral("log: getCurrentUser result: User found")},
    };
    for (const Case& c : cases) {
        LifecycleRig t;
        c.arrange(t);
        // Declared after the rig, so it unsubscribes before the rig's journal is destroyed.
        JournalLog logged(t.journal);
        t.lifecycle->onInit();
        // Checked without running the event loop: onInit() itself must get as far as the wait
        // before it returns.
        ASSERT_TRUE(c.waiting(t)) << c.what;
        // Ends only the lifecycle. The rig and its fakes stay, so the pending wait can finish and
        // resume whatever was waiting on it.
        t.lifecycle.reset();
        ASSERT_TRUE(waitUntil([&] { return c.answered(t); })) << c.what;
        // Gives a continuation queued by the finished wait the chance to run, so that a forbidden
        // log line would be seen here and not missed.
        QCoreApplication::processEvents();
        EXPECT_FALSE(t.journal.calls.contains(c.neverLogged)) << c.what;
        // Matters most in the sign-in case, where a user is present and a start-up left to run
        // would have grounds to make an engine.
        EXPECT_EQ(t.syncEngines.enginesMade, 0) << c.what;
    }
}

} // namespace
