// "Initialize Sync" on the settings' sync card: the run's dialog, and what the
// player is told when the start of the engine fails, takes too long or makes
// no engine.

#include "engine/iapplifecycle.h"
#include "support/test_env.h"
#include "ui/settings/sync_status_state.h"

#include <QCoroTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

// A lifecycle whose start of the sync engine waits, then fails or makes no engine.
class ScriptedLifecycle final : public IAppLifecycle {
public:
    std::chrono::milliseconds takes{0};
    QString failure; // empty: ends without an engine
    int starts = 0;

    QCoro::Task<> initializeSyncServiceIfNeeded() override
    {
        ++starts;
        if (takes.count() > 0) {
            co_await QCoro::sleepFor(takes);
        }
        if (!failure.isEmpty()) {
            throw std::runtime_error(failure.toStdString());
        }
    }
    IListSyncNotifier* listSyncService() const override { return nullptr; }

    void onInit() override {}
    void onClose() override {}
    QCoro::Task<> logToFile(const QString&) override { co_return; }
    void periodicTick() override {}
    int periodicTickCount() const override { return 0; }
    bool isPeriodicTimerActive() const override { return false; }
    bool isDataReady() const override { return true; }
    bool isLoading() const override { return false; }
    void setIsLoading(bool) override {}
    QString error() const override { return {}; }
    void setError(const QString&) override {}
    bool isSyncServiceInitialized() const override { return false; }
    void cleanupSyncService() override {}
    void didChangeAppLifecycleState(AppLifecycleState) override {}
    void desktopStateChanged(bool, bool) override {}
    QCoro::Task<> handleUserSignIn(std::function<void()>) override { co_return; }
    void setSafetyTimeoutMs(int) override {}
    void setPeriodicIntervalMs(int) override {}
};

struct Shown {
    QString title;
    QString message;
    bool error;
};

} // namespace

TEST(SyncInitialization, TheDialogClosesAndThePlayerLearnsWhatHappened)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds takes;
        QString failure;
        std::vector<Shown> shown;
    };
    const std::vector<Case> cases = {
        {"no engine made: the dialog closes without a word", 0ms, {}, {}},
        {"the start fails", 0ms, QStringLiteral("identity store unreadable"),
         {{QStringLiteral("Initialization Error"),
           QStringLiteral("Failed to initialize sync service: identity store unreadable"), true}}},
        {"the start fails after a while", 50ms, QStringLiteral("boom"),
         {{QStringLiteral("Initialization Error"), QStringLiteral("Failed to initialize sync service: boom"), true}}},
        {"the start outlasts the limit, then fails", 400ms, QStringLiteral("late"),
         {{QStringLiteral("Initialization Timeout"),
           QStringLiteral("Sync service initialization took too long. Please try again."), false},
          {QStringLiteral("Initialization Error"), QStringLiteral("Failed to initialize sync service: late"), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLifecycle lifecycle;
        lifecycle.takes = c.takes;
        lifecycle.failure = c.failure;
        SyncStatusState state([] { return nullptr; }, &lifecycle);
        state.setInitTimeoutMs(150);
        std::vector<Shown> shown;
        QObject::connect(&state, &SyncStatusState::notify,
                         [&shown](const QString& title, const QString& message, bool error) {
                             shown.push_back({title, message, error});
                         });
        QStringList statuses;
        QObject::connect(&state, &SyncStatusState::changed, [&] {
            if (state.initializing() && (statuses.isEmpty() || statuses.last() != state.initStatus())) {
                statuses << state.initStatus();
            }
        });

        run(state.initializeSyncAsync());
        EXPECT_FALSE(state.initializing()) << "the dialog stays open";
        EXPECT_EQ(lifecycle.starts, 1);
        EXPECT_EQ(statuses.value(0), QStringLiteral("Checking authentication..."));
        ASSERT_EQ(shown.size(), c.shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].title, c.shown[i].title);
            EXPECT_EQ(shown[i].message, c.shown[i].message);
            EXPECT_EQ(shown[i].error, c.shown[i].error);
        }
        // The limit's timer ended with the run: nothing more is shown later.
        QTest::qWait(250);
        EXPECT_EQ(shown.size(), c.shown.size());
    }
}
