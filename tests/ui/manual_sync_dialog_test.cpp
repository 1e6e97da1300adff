// The manual sync's progress dialog as the settings card shows it, against a
// sync engine working with the loopback backend.

#include "cloud/sync_fixture.h"

#include "ui/settings/sync_status_state.h"

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

class ManualSyncDialog : public SyncTest {
protected:
    // Each text the open dialog shows, once, in order.
    void follow(SyncStatusState& state, QStringList& shown)
    {
        // Only the last recorded text is compared, so A, A, B is kept as A, B, while a text that
        // comes back later is recorded again. The list is held by reference and must stay alive as
        // long as the state can signal.
        QObject::connect(&state, &SyncStatusState::changed, &state, [&state, &shown] {
            const QString text = state.manualSyncStatus();
            if (state.manualSyncOpen() && (shown.isEmpty() || shown.last() != text)) {
                shown.append(text);
            }
        });
    }

    // Callers drop the returned task: a QCoro task starts at once and continues without its
    // handle. Both pointers are taken by value so the coroutine frame keeps the engine and the
    // result alive across the wait. The result stays empty until the run ends, so has_value marks
    // completion and the inner value tells success.
    static QCoro::Task<> manualSync(std::shared_ptr<ListSyncService> engine, std::shared_ptr<std::optional<bool>> result)
    {
        auto t = engine->syncListsWithFeedback();
        const bool ok = co_await std::move(t);
        *result = ok;
    }
};

} // namespace

TEST_F(ManualSyncDialog, CountsTheListsWaitingToSyncWhileTheRunGoesOn)
{
    auto a = makeDevice();
    startEngine(*a);
    SyncStatusState state([&a] { return a->engine.get(); }, nullptr);
    QStringList shown;
    follow(state, shown);
    // The manifest answers late, so the list phase is still running when the player saves twice.
    backend.setFault(Fault::None, 600ms);
    // Only the GET of the lists is slowed; every other request is answered without a fault.
    backend.setFaultPicker([](const RecordedRequest& r) {
        return r.path == u"/api/sync/lists" && r.method == "GET" ? Fault::Slow : Fault::None;
    });
    auto result = std::make_shared<std::optional<bool>>();
    manualSync(a->engine, result);
    // The saves must fall inside the run, so the test waits for it to be under way first.
    ASSERT_TRUE(waitUntil([&] { return a->engine->isSyncing(); }));
    save(*a, kListA, QStringLiteral("Strike Force"));
    save(*a, kListB, QStringLiteral("Vanguard"));
    // Read straight after the second save, with no wait between, so the count has to follow the
    // save at once.
    EXPECT_EQ(state.manualSyncStatus(), QStringLiteral("Syncing 2 lists..."));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    // Each save changes the count, which gives the texts for 1 and then 2. The wording keeps its
    // plural for a single list.
    EXPECT_EQ(shown, QStringList({QStringLiteral("Preparing sync..."), QStringLiteral("Checking internet connection..."),
                                  QStringLiteral("Checking authentication..."), QStringLiteral("Initializing sync data..."),
                                  QStringLiteral("Setting up folder structure..."), QStringLiteral("Preparing to sync lists..."),
                                  QStringLiteral("Downloading remote lists..."), QStringLiteral("Syncing 1 lists..."),
                                  QStringLiteral("Syncing 2 lists...")}));
    EXPECT_FALSE(state.manualSyncOpen());
    EXPECT_EQ(a->notifier.titles, QStringList{QStringLiteral("Sync Complete")});
}

TEST_F(ManualSyncDialog, AConnectionLostWhilePreparingEndsTheRunBeforeAnyRequest)
{
    auto a = makeDevice();
    startEngine(*a);
    SyncStatusState state([&a] { return a->engine.get(); }, nullptr);
    // The connection drops at the fourth text, after the connection check shown as the second has
    // already passed. The run must therefore notice the loss later, before its first request.
    QObject::connect(&state, &SyncStatusState::changed, &state, [&] {
        if (state.manualSyncStatus() == QStringLiteral("Initializing sync data...")) {
            a->connectivity.online = false;
        }
    });
    // Forgets what was recorded while the engine started, so the emptiness check below covers this
    // run alone.
    backend.http().clearRequests();
    auto result = std::make_shared<std::optional<bool>>();
    manualSync(a->engine, result);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    EXPECT_FALSE(state.manualSyncOpen());
    EXPECT_EQ(a->notifier.titles, QStringList{QStringLiteral("Network Error")});
    EXPECT_TRUE(backend.http().requests().isEmpty()) << "a sync request went out after the connection was lost";
    // The status section says so, as the snackbar did, not "Automatic Sync Active", and no time of a sync.
    EXPECT_EQ(state.statusText(), QStringLiteral("Network Error"));
    EXPECT_EQ(state.statusKind(), QStringLiteral("error"));
    EXPECT_TRUE(state.lastSyncedText().isEmpty());
}

// Getting no answer, whether refused or left hanging, counts as a network failure. A 503 is an
// answer, so it shows as a sync error, though the status kind is the same for all three.
TEST_F(ManualSyncDialog, TheStatusRowNamesANetworkFailureApartFromOtherFailures)
{
    struct Case {
        const char* name;
        bool refused;
        Fault fault;
        const char* text;
    };
    const Case cases[] = {
        {"sync server refuses connections", true, Fault::None, "Network Error"},
        {"sync server never answers", false, Fault::Hang, "Network Error"},
        {"sync server answers 503", false, Fault::ServerError, "Sync Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused connection needs a different address, because a fault in the backend only
        // takes effect once a request has reached it. It is chosen before the device is made.
        syncServer = c.refused ? refusingAddress() : QString();
        auto a = makeDevice();
        startEngine(*a);
        SyncStatusState state([&a] { return a->engine.get(); }, nullptr);
        // Set only after the engine has started, so the fault meets the run being tested.
        backend.setFault(c.fault);
        // A run in the background: no snackbar, so the row is all the player sees.
        EXPECT_NE(run(a->engine->runFullSync(SyncKind::Automatic)), ListPhaseOutcome::Completed);
        EXPECT_TRUE(a->notifier.titles.isEmpty());
        EXPECT_EQ(state.statusText().toStdString(), c.text);
        EXPECT_EQ(state.statusKind(), QStringLiteral("error"));
        // The next case makes its device and starts its engine against a backend without a fault.
        backend.setFault(Fault::None);
    }
    syncServer.clear();
}
