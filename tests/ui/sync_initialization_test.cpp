// "Initialize Sync" on the settings' sync card: the run's dialog, and what the
// player is told when the start of the engine fails, takes too long or makes
// no engine.

#include "scripted_lifecycle.h"
#include "support/test_env.h"
#include "ui/settings/sync_status_state.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

// The arguments of one notify signal, kept in the order the signals arrive.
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
        // How long the scripted start takes. An empty failure below stands for a start that ends
        // without an error but also without an engine.
        std::chrono::milliseconds takes;
        QString failure;
        std::vector<Shown> shown;
    };
    // The limit set below is 150 ms. A start of 50 ms stays under it and gives one notice; a start
    // of 400 ms gives the timeout notice at 150 ms, not marked as an error, and then the failure
    // when the start ends.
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
        // The engine lookup returns null throughout, so no case can end with a ready engine.
        SyncStatusState state([] { return nullptr; }, &lifecycle);
        state.setInitTimeoutMs(150);
        std::vector<Shown> shown;
        QObject::connect(&state, &SyncStatusState::notify,
                         [&shown](const QString& title, const QString& message, bool error) {
                             shown.push_back({title, message, error});
                         });
        QStringList statuses;
        QObject::connect(&state, &SyncStatusState::changed, [&] {
            // The changed signal may come several times with the same text, so a status is noted
            // only when it differs from the last one and the run is still going.
            if (state.initializing() && (statuses.isEmpty() || statuses.last() != state.initStatus())) {
                statuses << state.initStatus();
            }
        });

        run(state.initializeSyncAsync());
        EXPECT_FALSE(state.initializing()) << "the dialog stays open";
        EXPECT_EQ(lifecycle.starts, 1);
        // value(0) gives an empty string when nothing was recorded, so a missing status fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(statuses.value(0), QStringLiteral("Checking authentication..."));
        // Fatal, because the loop indexes both lists by the same position.
        ASSERT_EQ(shown.size(), c.shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].title, c.shown[i].title);
            EXPECT_EQ(shown[i].message, c.shown[i].message);
            EXPECT_EQ(shown[i].error, c.shown[i].error);
        }
        // The limit's timer ended with the run: nothing more is shown later.
        QTest::qWait(250);
        // The 250 ms wait is longer than the 150 ms limit, so a timer left over from a run that
        // ended early would have fired by now and added a notice.
        EXPECT_EQ(shown.size(), c.shown.size());
    }
}
