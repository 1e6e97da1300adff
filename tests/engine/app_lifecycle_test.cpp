#include "engine/app_lifecycle.h"
#include "engine/iidentityservice.h"
#include "engine/roster_library.h"
#include "library_fakes.h"

#include "support/manual_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QCoroTimer>

using namespace varnhold;
using namespace varnhold::test;

namespace {

class ScriptedIdentity final : public IIdentityService {
public:
    std::optional<QVariantMap> user;
    std::optional<QString> token = QStringLiteral("token");
    bool hangToken = false;
    int userCalls = 0;
    int offlineResets = 0;
    int userDelayMs = 0;

    QCoro::Task<std::optional<QVariantMap>> getCurrentUser() override
    {
        ++userCalls;
        const std::optional<QVariantMap> answer = user;
        if (userDelayMs > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(userDelayMs));
        }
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
    QCoro::Task<bool> isConfigVisible(const QString&) override { co_return false; }
};

QVariantMap signedIn(bool anonymous = false)
{
    return {{QStringLiteral("localId"), QStringLiteral("u1")}, {QStringLiteral("isAnonymous"), anonymous}};
}

struct LifecycleTest : ::testing::Test {
    TempDataDir data;
    ScriptedIdentity identity;
    std::shared_ptr<FakeListSync> lastEngine;
    int enginesMade = 0;
    int navigationChecks = 0;
    int preferenceLoads = 0;
    QStringList fileLog;
    std::unique_ptr<AppLifecycle> lifecycle;
    std::unique_ptr<RosterLibrary> library;

    void SetUp() override
    {
        RosterLibraryServices libraryServices;
        libraryServices.sync = [this] { return lifecycle ? lifecycle->listSyncService() : nullptr; };
        library = std::make_unique<RosterLibrary>(libraryServices);
        AppLifecycleServices s;
        s.identity = &identity;
        s.library = library.get();
        s.createSyncEngine = [this] {
            ++enginesMade;
            lastEngine = std::make_shared<FakeListSync>();
            return std::static_pointer_cast<IListSyncNotifier>(lastEngine);
        };
        s.loadAllPreferences = [this]() -> QCoro::Task<> {
            ++preferenceLoads;
            co_return;
        };
        s.checkNavigationSafety = [this] { ++navigationChecks; };
        s.logToFile = [this](QString line) { fileLog << line; };
        lifecycle = std::make_unique<AppLifecycle>(s);
        lifecycle->setResumeDelayMs(1);
        lifecycle->setNavigationCheckDelayMs(1);
        lifecycle->setIdentityTimeoutMs(100);
    }
};

TEST_F(LifecycleTest, SyncEngineOnlyForASignedInUser)
{
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_FALSE(lifecycle->isSyncServiceInitialized());
    identity.user = signedIn(true);
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_FALSE(lifecycle->isSyncServiceInitialized());

    identity.user = signedIn();
    library->setFolders({std::make_shared<Folder>(QStringLiteral("f"), QStringLiteral("F"))});
    run(lifecycle->initializeSyncServiceIfNeeded());
    ASSERT_TRUE(lifecycle->isSyncServiceInitialized());
    EXPECT_EQ(lastEngine->inits, 1);
    EXPECT_EQ(lastEngine->timerStarts, 1);
    EXPECT_EQ(lastEngine->engineFolders.size(), 1);
    run(lifecycle->initializeSyncServiceIfNeeded());
    EXPECT_EQ(enginesMade, 1);

    lifecycle->cleanupSyncService();
    EXPECT_FALSE(lifecycle->isSyncServiceInitialized());
    lifecycle->cleanupSyncService(); // nothing to do
}

TEST_F(LifecycleTest, ConcurrentInitialisationMakesOneEngine)
{
    identity.user = signedIn();
    identity.userDelayMs = 20;
    auto first = lifecycle->initializeSyncServiceIfNeeded();
    run(lifecycle->initializeSyncServiceIfNeeded());
    run(std::move(first));
    EXPECT_EQ(enginesMade, 1);
}

TEST_F(LifecycleTest, SignInCompletionRunsOnceWhateverHappens)
{
    int completions = 0;
    identity.user = signedIn();
    run(lifecycle->handleUserSignIn([&] { ++completions; }));
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(lifecycle->isSyncServiceInitialized());

    lastEngine->syncing = true; // a sync is running: nothing else is touched
    run(lifecycle->handleUserSignIn([&] { ++completions; }));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(enginesMade, 1);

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
    ASSERT_TRUE(waitUntil([&] { return navigationChecks == 1; }));
    EXPECT_EQ(identity.offlineResets, 1);
    EXPECT_EQ(preferenceLoads, 1);
    EXPECT_EQ(lastEngine->syncAllCalls, 1);
    EXPECT_TRUE(fileLog.contains(QStringLiteral("App lifecycle state changed to: AppLifecycleState.resumed")));
    EXPECT_TRUE(fileLog.contains(QStringLiteral("App resumed from background")));
}

TEST_F(LifecycleTest, DesktopFocusChangesDoNotRepeatTheResumeChain)
{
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
    clock->advance(std::chrono::milliseconds(1));
    lifecycle->desktopStateChanged(false, false);
    lifecycle->desktopStateChanged(true, false); // focus back after the gap
    EXPECT_EQ(lifecycle->resumeChainsStarted(), 2);
    ASSERT_TRUE(waitUntil([&] { return navigationChecks == 2; }));

    lifecycle->desktopStateChanged(false, true); // minimised
    lifecycle->desktopStateChanged(false, true);
    lifecycle->desktopStateChanged(true, false); // restored: a real return, however soon
    EXPECT_EQ(lifecycle->resumeChainsStarted(), 3);
    ASSERT_TRUE(waitUntil([&] { return navigationChecks == 3; }));
    EXPECT_EQ(fileLog.count(QStringLiteral("App lifecycle state changed to: AppLifecycleState.paused")), 1);
}

} // namespace
