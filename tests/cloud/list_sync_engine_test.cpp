/*
 * Drives whole devices, each with its own engine, files, storage and notifier, against one shared
 * fake backend, document store and identity server. A typical test saves rosters on a device, runs
 * a sync, lets another device or a fault interfere, and then compares four places: the server's
 * copy, the roster file, the engine's state and the stored record. Time is a test clock moved by
 * hand, and it has to be moved between full syncs, since a second one too soon after the first
 * waits. Faults are chosen per request, so that one step of a sync can fail while the others work.
 * The helpers at the top read a document with a token, count metadata reads and make credential
 * storage slow enough for writes to overlap.
 */
#include "sync_fixture.h"

#include "cloud/internal/sync_data_store.h"
#include "core/http.h"
#include "core/platform_name.h"
#include "support/log_capture.h"

#include <QCoroTimer>

#include <cerrno>
#include <cstring>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

// The user's document read with the identity's current token; a refusal
// fails with the store's status and answer, as the store's clients report it.
QCoro::Task<std::optional<Json>> readUserDocument(HttpClient* http, FirebaseRestService* identity, QString address,
                                                  QStringList* tokensSent)
{
    auto tokenTask = identity->getIdToken();
    const std::optional<QString> token = co_await std::move(tokenTask);
    // Noted before the request goes out, so refused attempts are counted too: the length of the
    // list is the number of runs.
    tokensSent->append(token.value_or(QString()));
    HttpRequest request("GET", QUrl(address));
    request.setHeader("Authorization", "Bearer " + token.value_or(QString()).toUtf8());
    auto send = http->send(std::move(request));
    const HttpResponse response = co_await std::move(send);
    if (response.status != 200) {
        // The error carries nothing but this text, such as "HTTP 503: ...". The status in front is
        // therefore all that the engine's retry has for telling a refused token from another
        // failure, and tests compare its beginning.
        throw std::runtime_error(QStringLiteral("HTTP %1: %2").arg(response.status).arg(response.text()).toStdString());
    }
    std::optional<Json> body = response.json();
    co_return body;
}

// Counts reads alone: writes to the same document use other methods and must not disturb the
// ten-minute check.
int metadataReads(FakeDocumentStore& store)
{
    int n = 0;
    for (const auto& r : store.http().requests()) {
        n += r.method == "GET" && r.path.contains(QStringLiteral("/sync_metadata/")) ? 1 : 0;
    }
    return n;
}

// A QSet has no fixed order, so the ids are sorted before they are compared with a list.
QStringList ids(const QSet<QString>& set)
{
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

// Every read and write waits for the event loop once, as a real keychain does,
// so that saves started together really overlap.
class YieldingCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await yield();
        auto t = inner.read(key);
        std::optional<QString> value = co_await std::move(t);
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await yield();
        auto t = inner.write(key, value);
        co_await std::move(t);
    }
    QCoro::Task<> remove(QString key) override
    {
        auto t = inner.remove(key);
        co_await std::move(t);
    }
    QCoro::Task<> deleteAll() override
    {
        auto t = inner.deleteAll();
        co_await std::move(t);
    }

private:
    // A single-shot timer of 0 ms fires on the next pass of the event loop. The waiting coroutine
    // is suspended until then, which gives other tasks that were already started their turn in the
    // middle of a read-modify-write.
    static QCoro::Task<> yield()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    MemoryCredentialStore inner;
};

} // namespace

// ---- Main road --------------------------------------------------------------------------------

TEST_F(SyncTest, RostersFollowThePlayerBetweenDevicesAndTheServerWinsConflicts)
{
    // The capture has to start before the first sync, because the decisions checked at the end are
    // logged while the syncs run.
    LogCapture log;
    auto a = makeDevice();
    startEngine(*a);
    save(*a, kListA, QStringLiteral("Strike Force"));
    save(*a, kListB, QStringLiteral("Patrol"));
    // The 1995 points expected on the server come from this summary, not from the roster's XML, so
    // it has to be in place before the sync starts.
    a->host.summaries.insert(kListA, {QStringLiteral("Strike Force"), QStringLiteral("WH40K 10e"), 1995, QStringLiteral("Gladius")});
    EXPECT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    EXPECT_EQ(backend.listVersion(kListA), 1);
    EXPECT_EQ(backend.list(kListA)->value("points", 0), 1995);
    EXPECT_EQ(backend.list(kListB)->value("name", std::string()), "Patrol");
    EXPECT_TRUE(a->engine->listsDirty().isEmpty());

    // A second device adopts both, then edits one on its own.
    auto b = makeDevice();
    startEngine(*b);
    EXPECT_EQ(run(b->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    EXPECT_EQ(b->read(kListA), a->read(kListA));
    EXPECT_EQ(b->engine->lastSyncedListVersions().value(kListB), 1);
    save(*b, kListA, QStringLiteral("Strike Force"), QStringLiteral("from b"));
    // This device knows version 1, which is still the server's, so the upload is accepted and the
    // server moves to version 2.
    EXPECT_EQ(run(b->engine->syncSingleListOnly(kListA)), SyncResult::localUploaded);
    EXPECT_EQ(backend.listVersion(kListA), 2);

    // Meanwhile the first device edited the same roster: the server's copy wins and the player is told.
    save(*a, kListA, QStringLiteral("Strike Force"), QStringLiteral("from a"));
    // The first device still has version 1 as its base while the server is at 2, so its edit
    // cannot go up under the same id. The server's text replaces the file, and the known version
    // becomes 2.
    EXPECT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    EXPECT_TRUE(a->read(kListA).contains(QStringLiteral("from b")));
    EXPECT_EQ(a->engine->lastSyncedListVersions().value(kListA), 2);
    // The replaced version is kept as a new roster of its own, uploaded as the sync ends.
    EXPECT_TRUE(a->engine->listsDirty().isEmpty());
    // The copy's id is made by the engine and cannot be known here. It is found by taking the two
    // known rosters out of the folder, which must leave exactly one file.
    QStringList copies = QDir(a->dir.filePath(QStringLiteral("army_lists"))).entryList({QStringLiteral("*.xml")}, QDir::Files);
    copies.removeAll(kListA + QStringLiteral(".xml"));
    copies.removeAll(kListB + QStringLiteral(".xml"));
    ASSERT_EQ(copies.size(), 1);
    // Drops the four characters of ".xml", leaving the id under which the server must have the
    // copy.
    const QString copy = copies.first().chopped(4);
    EXPECT_TRUE(backend.list(copy));
    EXPECT_TRUE(a->read(copy).contains(QStringLiteral("from a")));
    EXPECT_TRUE(a->read(copy).contains(QStringLiteral("name=\"Strike Force (your version, ")));
    ASSERT_FALSE(a->notifier.titles.isEmpty());
    EXPECT_EQ(a->notifier.titles.last(), QStringLiteral("Lists Synced"));
    EXPECT_TRUE(a->notifier.messages.last().startsWith(
        QStringLiteral("‘Strike Force’ was updated from another device — your changes were kept as ‘Strike Force (your version, ")));
    EXPECT_FALSE(a->engine->lastSyncTime().isEmpty());
    EXPECT_TRUE(a->engine->syncCompleted());

    // The decisions name the platform the app runs on.
    int decisions = 0;
    for (const QString& m : log.messages()) {
        if (m.contains(QStringLiteral(" platform="))) {
            ++decisions;
            EXPECT_TRUE(m.contains(QStringLiteral(" platform=") + platformName() + QLatin1Char(' '))) << m.toStdString();
        }
    }
    // Without this the loop would pass just as well if no decision had been logged at all.
    EXPECT_GT(decisions, 0);
}

// Full syncs are kept 2000 ms apart: after 500 ms on the test clock the second one asks for the
// remaining 1500 ms. The device records the waits it is asked for, so the exact length can be
// compared.
TEST_F(SyncTest, AFullSyncSoonAfterAnotherWaitsOutTheMinimumInterval)
{
    auto a = makeDevice();
    startEngine(*a);
    run(a->engine->runFullSync(SyncKind::Manual));
    EXPECT_TRUE(a->waits.isEmpty());
    clock->advance(500ms);
    run(a->engine->runFullSync(SyncKind::Manual));
    EXPECT_EQ(a->waits, QList<std::chrono::milliseconds>{1500ms});
}

// Marking the same new list twice while offline must leave one queue entry, still flagged as new.
// Processing the queue once online uploads it, empties the stored queue and clears the dirty mark.
TEST_F(SyncTest, ANewListSavedOfflineIsQueuedOnceAndUploadedWhenOnline)
{
    auto a = makeDevice();
    startEngine(*a);
    a->connectivity.online = false;
    a->write(kListA, rosterXml(kListA, QStringLiteral("Vanguard")));
    run(a->engine->markListModified(kListA, nowMicros(), true));
    run(a->engine->markListModified(kListA, nowMicros(), true));
    // The stored queue is polled instead of read once, as it need not be written yet when
    // markListModified returns.
    ASSERT_TRUE(waitUntil([&] { return a->stored().value("offlineSyncQueue", Json::array()).size() == 1; }));
    EXPECT_TRUE(a->stored()["offlineSyncQueue"][0]["isNewList"].get<bool>());

    a->connectivity.online = true;
    run(a->engine->processOfflineQueue());
    EXPECT_EQ(backend.listVersion(kListA), 1);
    EXPECT_TRUE(a->stored()["offlineSyncQueue"].empty());
    EXPECT_FALSE(a->engine->listsDirty().contains(kListA));
}

// ---- Mends: nothing is lost -------------------------------------------------------------------

TEST_F(SyncTest, OverlappingSavesOfTheStoredStateKeepEachOthersKeys)
{
    // With this store each read gives way before it answers. If updates were not run one after
    // another, all three would read the empty record and the last write would erase the others'
    // keys.
    auto slow = std::make_shared<YieldingCredentialStore>();
    auto storage = std::make_shared<SecureStorageService>(slow);
    SyncDataStore store(storage);
    // All three are started before any is waited for. The third sets "first" again, so the final 3
    // shows that updates also take effect in the order in which they were started.
    auto first = store.update([](Json& r) { r["first"] = 1; });
    auto second = store.update([](Json& r) { r["second"] = 2; });
    auto third = store.update([](Json& r) { r["first"] = 3; });
    run(std::move(first));
    run(std::move(second));
    run(std::move(third));
    const Json stored = *run(storage->getSyncData());
    EXPECT_EQ(stored.value("first", 0), 3);
    EXPECT_EQ(stored.value("second", 0), 2);

    // The engine's own writers, started together.
    auto a = makeDevice(std::shared_ptr<MemoryCredentialStore>(), true);
    // The storage is exchanged before the engine is started, so that the engine works on the
    // yielding store. The new store is empty, which is why the token has to be saved into it.
    a->storage = std::make_shared<SecureStorageService>(std::make_shared<YieldingCredentialStore>());
    run(a->storage->saveAuthToken(*run(a->identity->getIdToken()))); // signed in, as the app's one store says
    startEngine(*a);
    a->write(kListA, rosterXml(kListA, QStringLiteral("Vanguard")));
    // Three writers of different keys in the same record are started together. Each key must
    // survive: the modified time and dirty mark, the switched-off automatic sync and the deletion.
    auto mark = a->engine->markListModified(kListA, nowMicros(), false);
    auto toggle = a->engine->setAutomaticSyncEnabled(false);
    auto del = a->engine->markListDeleted(kListB);
    run(std::move(mark));
    run(std::move(toggle));
    run(std::move(del));
    const Json state = a->stored();
    EXPECT_TRUE(state["lastModifiedTimes"].contains(kListA.toStdString()));
    EXPECT_EQ(state.value("automaticSyncEnabled", true), false);
    EXPECT_EQ(state["deletedLists"], Json::array({kListB.toStdString()}));
    EXPECT_EQ(state["listsDirty"], Json::array({kListA.toStdString()}));
}

// Versions of the player's kept as copies (one replaced, one deleted on another
// device) that the app was stopped before telling of: the next start tells of
// each by its name, what happened to it and the copy that holds it.
TEST_F(SyncTest, KeptVersionsNotYetToldOfAreToldAfterARestart)
{
    auto a = makeDevice();
    auto b = makeDevice();
    startEngine(*a, true, false);
    startEngine(*b);
    save(*a, kListA, QStringLiteral("Strike Force"));
    save(*a, kListB, QStringLiteral("Patrol"));
    run(a->engine->runFullSync(SyncKind::Manual));
    run(b->engine->runFullSync(SyncKind::Manual));
    // The other device changes one roster and deletes the other; this one edits both.
    save(*b, kListA, QStringLiteral("Strike Force"), QStringLiteral("from b"));
    ASSERT_EQ(run(b->engine->syncSingleListOnly(kListA)), SyncResult::localUploaded);
    run(b->engine->markListDeleted(kListB));
    // The test removes the file itself; markListDeleted is there to record the deletion for the
    // next sync.
    QFile::remove(b->path(kListB));
    // Well beyond the 2000 ms that full syncs are kept apart, so the next one has nothing to wait
    // for.
    clock->advance(20s);
    run(b->engine->runFullSync(SyncKind::Manual));
    ASSERT_FALSE(backend.list(kListB));
    save(*a, kListA, QStringLiteral("Strike Force"), QStringLiteral("from a"));
    save(*a, kListB, QStringLiteral("Patrol"), QStringLiteral("from a"));
    clock->advance(20s);
    run(a->engine->runFullSync(SyncKind::Manual));
    // The point of the setup: both edits were replaced and neither has been told of yet. Without
    // this the restart below would prove nothing.
    ASSERT_EQ(a->engine->overwrittenListIds(), (QSet<QString>{kListA, kListB}));

    a->host.summaries.clear(); // the names come from what the engine stored
    restartEngine(*a);
    clock->advance(20s);
    run(a->engine->runFullSync(SyncKind::Manual));
    // Both rosters have to be told of in a single notification, so exactly one title is expected
    // and both sentences are looked for in its message.
    ASSERT_EQ(a->notifier.titles, QStringList{QStringLiteral("Lists Synced")});
    const QString told = a->notifier.messages.first();
    EXPECT_TRUE(told.contains(QStringLiteral("‘Strike Force’ was updated from another device — your changes were kept as ‘Strike Force (your version, ")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("‘Patrol’ was deleted on another device — your changes were kept as ‘Patrol (your version, ")))
        << told.toStdString();
    EXPECT_TRUE(a->engine->overwrittenListIds().isEmpty());
    // Once told, the stored record of the copies is gone too; if it stayed, the next start would
    // tell the player again.
    EXPECT_FALSE(a->stored().contains("conflictCopies"));
}

TEST_F(SyncTest, AServerCopyThatCannotBeFetchedLeavesTheRosterAsItWas)
{
    auto a = makeDevice();
    auto b = makeDevice();
    startEngine(*a);
    startEngine(*b);
    save(*a, kListA, QStringLiteral("Strike Force"));
    run(a->engine->runFullSync(SyncKind::Manual));
    run(b->engine->runFullSync(SyncKind::Manual));
    save(*b, kListA, QStringLiteral("Strike Force"), QStringLiteral("from b"));
    ASSERT_EQ(run(b->engine->syncSingleListOnly(kListA)), SyncResult::localUploaded);
    // Leaves this device with an unsent edit on base version 1 while the server is at 2, so a sync
    // needs the server's copy to settle the conflict.
    save(*a, kListA, QStringLiteral("Strike Force"), QStringLiteral("from a"));
    clock->advance(20s);

    // Only the download of roster payloads fails. The manifest still answers, so the engine learns
    // that the server has a newer version but cannot get its content.
    backend.setFaultPicker([](const RecordedRequest& r) {
        return r.path.startsWith(QStringLiteral("/api/sync/payloads/")) ? Fault::ServerError : Fault::None;
    });
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // Both cases run on the same device, one after the other. The full sync therefore also shows
    // that the failed single-list sync left the edit ready to be tried again.
    const Case cases[] = {
        {"single-list sync", [&] { EXPECT_EQ(run(a->engine->syncSingleListOnly(kListA)), SyncResult::failed); }},
        {"full sync", [&] { EXPECT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Failed); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        clock->advance(20s);
        EXPECT_TRUE(a->read(kListA).contains(QStringLiteral("from a")));
        EXPECT_TRUE(a->engine->listsDirty().contains(kListA));
        // The known version has to stay at 1. If it moved to 2 without the content being taken,
        // the local edit would next go up as if based on version 2 and overwrite the other
        // device's change unseen.
        EXPECT_EQ(a->engine->lastSyncedListVersions().value(kListA), 1);
        EXPECT_FALSE(a->engine->overwrittenListIds().contains(kListA));
        // After the failed full sync the id is no longer among the modified lists, yet it is still
        // dirty. The dirty mark is what keeps the edit waiting, so the two must not be treated as
        // one.
        if (std::string(c.name) == "full sync") {
            EXPECT_FALSE(a->engine->getModifiedListIds().contains(kListA));
        }
        EXPECT_FALSE(a->notifier.titles.contains(QStringLiteral("Lists Synced")));
    }
    // The manual sync says so, too.
    EXPECT_FALSE(run(a->engine->syncListsWithFeedback()));
    // A failed download must not end in the message of a successful sync, even though the other
    // steps went through.
    EXPECT_NE(a->notifier.titles.last(), QStringLiteral("Sync Complete"));
}

TEST_F(SyncTest, AFailedDeleteIsSentAgainAndTheRosterNeverComesBack)
{
    auto a = makeDevice();
    startEngine(*a);
    save(*a, kListA, QStringLiteral("Strike Force"));
    run(a->engine->runFullSync(SyncKind::Manual));
    ASSERT_TRUE(backend.list(kListA));

    run(a->engine->markListDeleted(kListA));
    QFile::remove(a->path(kListA));
    // The fault is answered before the backend acts, so the failed DELETE really leaves the list
    // on the server. Otherwise the list would be gone and the test would have nothing to send
    // again.
    backend.setFaultsBeforeAction(true);
    backend.setFaultPicker([](const RecordedRequest& r) { return r.method == "DELETE" ? Fault::ServerError : Fault::None; });
    // In each round the server still offers the list and the device has no file for it, which
    // looks just like a roster from another device. The remembered deletion alone keeps it from
    // being downloaded, so it must stay in memory and in the store until the server has accepted
    // it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clock->advance(20s);
        run(a->engine->runFullSync(SyncKind::Manual));
        EXPECT_TRUE(a->engine->deletedLists().contains(kListA));
        // The stored deletions are searched as text, so the check holds whether they are kept as a
        // list or as an object keyed by id.
        EXPECT_TRUE(a->stored()["deletedLists"].dump().find(kListA.toStdString()) != std::string::npos);
        EXPECT_FALSE(QFile::exists(a->path(kListA)));
    }
    backend.setFaultPicker({});
    clock->advance(20s);
    run(a->engine->runFullSync(SyncKind::Manual));
    EXPECT_FALSE(backend.list(kListA));
    EXPECT_TRUE(a->engine->deletedLists().isEmpty());
    EXPECT_FALSE(QFile::exists(a->path(kListA)));
}

// The folder time may move only when the folders behind it were really taken. The same server time
// of 2999 is offered twice, first with a folder that has no name and then with a complete one.
TEST_F(SyncTest, TheFolderTimeMovesOnlyWithFoldersActuallyTaken)
{
    auto a = makeDevice();
    startEngine(*a);
    const TimePoint before = a->engine->lastFolderUpdate();
    // An older server: no folder version; its folders are newer but one is unreadable.
    backend.setRawManifest(QByteArray(R"J({"lists": {}, "folders": [{"id": "f1"}],
        "foldersUpdatedAt": "2999-01-01T00:00:00Z"})J"));
    run(a->engine->syncFolderStructureOnly());
    // Had the time moved to 2999 here, the server's folders would no longer look newer and the
    // readable answer below would be passed over.
    EXPECT_EQ(a->engine->lastFolderUpdate(), before);
    EXPECT_EQ(a->stored().value("lastFolderUpdate", std::string()), toUtcIsoString(before).toStdString());

    backend.setRawManifest(QByteArray(R"J({"lists": {}, "folders": [{"id": "f1", "name": "Crusade"}],
        "foldersUpdatedAt": "2999-01-01T00:00:00Z"})J"));
    run(a->engine->syncFolderStructureOnly());
    EXPECT_EQ(a->engine->lastFolderUpdate(), *parseIsoString(QStringLiteral("2999-01-01T00:00:00Z")));
    ASSERT_EQ(a->host.folders().size(), 1);
    EXPECT_EQ(a->host.folders().first()->name, QStringLiteral("Crusade"));
}

TEST_F(SyncTest, AnUnreadableRosterFileIsSetAsideAndTheServerCopyReturns)
{
    auto a = makeDevice();
    startEngine(*a);
    auto folder = std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Crusade"), QStringList{kListA});
    // The roster is in "All Lists" and in a folder of its own, so that a lost membership would
    // show once the file has been set aside.
    a->host.setFolders({std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"), QStringList{kListA}), folder});
    save(*a, kListA, QStringLiteral("Strike Force"), QStringLiteral("kept on the server"));
    run(a->engine->runFullSync(SyncKind::Manual));
    ASSERT_EQ(backend.listVersion(kListA), 1);

    // Two kinds of damage: XML that breaks off inside an attribute, and a file with nothing but
    // white space. Neither can be read as a roster, and neither may reach the server.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {{"cut off", "<?xml version=\"1.0\"?>\n<roster id=\"x\" name=\"Strike"}, {"empty", "  \n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block closes the file, and so writes it out, before the engine reads it.
            QFile f(a->path(kListA));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        // Marks the damaged file as edited, which makes it a candidate for upload: the situation
        // in which the server's good copy is at risk.
        run(a->engine->markListModified(kListA, nowMicros(), false));
        clock->advance(20s);
        run(a->engine->runFullSync(SyncKind::Manual));
        const QStringList aside = QDir(a->dir.filePath(QStringLiteral("army_lists/unreadable"))).entryList(QDir::Files);
        ASSERT_FALSE(aside.isEmpty());
        // The damaged bytes are kept exactly as they were, so whatever can be saved from them is
        // still there.
        QFile kept(a->dir.filePath(QStringLiteral("army_lists/unreadable/") + aside.last()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
        // Setting a file aside is not a deletion: the host is not told to forget the roster, and
        // the folders keep it.
        EXPECT_TRUE(a->host.forgotten.isEmpty());
        EXPECT_TRUE(a->host.folders().last()->contains(kListA)) << "folder memberships stay";

        clock->advance(20s);
        // The first sync moved the file away; this one finds none and fetches the server's copy.
        // The version is still 1, which shows that the damaged content was never uploaded.
        run(a->engine->runFullSync(SyncKind::Manual));
        EXPECT_TRUE(a->read(kListA).contains(QStringLiteral("kept on the server")));
        EXPECT_EQ(a->engine->lastSyncedListVersions().value(kListA), 1);
        // Emptied for the next case, so that the last file found there is its own.
        QDir(a->dir.filePath(QStringLiteral("army_lists/unreadable"))).removeRecursively();
    }
}

TEST_F(SyncTest, OverlappingSingleListSyncsKeepIsSyncingUntilTheLastEnds)
{
    auto a = makeDevice();
    startEngine(*a);
    save(*a, kListA, QStringLiteral("Fast"));
    save(*a, kListB, QStringLiteral("Slow"));
    backend.setFault(Fault::None, 800ms);
    // Requests that name the second list take the 800 ms set above and the others answer at once,
    // so the two syncs are sure to end at different times.
    backend.setFaultPicker([](const RecordedRequest& r) {
        return r.path.contains(kListB) ? Fault::Slow : Fault::None;
    });
    bool fastDone = false;
    bool slowDone = false;
    bool syncingWhenFastEnded = false;
    // Captures nothing: everything comes in as a parameter and is kept with the coroutine while it
    // is suspended. The references point to locals of the test, which therefore waits for both
    // syncs before it returns.
    auto watch = [](ListSyncService* e, QString id, bool& done, bool* syncingAfter) -> QCoro::Task<> {
        auto t = e->syncSingleListOnly(id);
        co_await std::move(t);
        done = true;
        // Sampled at the very moment this sync ends. A plain flag cleared by whichever sync
        // finishes first would read false here while the slow one is still running.
        if (syncingAfter) {
            *syncingAfter = e->isSyncing();
        }
    };
    auto slow = watch(a->engine.get(), kListB, slowDone, nullptr);
    auto fast = watch(a->engine.get(), kListA, fastDone, &syncingWhenFastEnded);
    ASSERT_TRUE(waitUntil([&] { return fastDone; }));
    EXPECT_FALSE(slowDone);
    EXPECT_TRUE(syncingWhenFastEnded);
    EXPECT_TRUE(a->engine->isSyncing());
    ASSERT_TRUE(waitUntil([&] { return slowDone; }));
    EXPECT_FALSE(a->engine->isSyncing());
}

// Each key of the stored record is read on its own: a bad value costs that value, and the rest
// still takes effect.
TEST_F(SyncTest, StoredStateIsReadBackKeyByKeyAndABadTimeIsSkipped)
{
    struct Case {
        const char* name;
        const char* stored;
        std::function<void(ListSyncService&)> check;
    };
    const Case cases[] = {
        {"nothing stored", nullptr, [](ListSyncService& e) {
             EXPECT_TRUE(e.automaticSyncEnabled());
             // With nothing stored the folder time lies about a year or more back, so folders from
             // a server with a current time count as newer.
             EXPECT_LT(e.lastFolderUpdate(), nowMicros() - std::chrono::hours(24 * 364));
         }},
        {"one unreadable time", R"J({"lastModifiedTimes": {"lq3k2x1a-4f-z9": "yesterday", "lq3k2x1b-5g-y8": "2024-03-01T10:00:00.000Z"},
            "pendingSyncs": ["lq3k2x1b-5g-y8"], "listsDirty": ["lq3k2x1b-5g-y8"], "lastSyncedListVersions": {"lq3k2x1b-5g-y8": 3.7}})J",
         [](ListSyncService& e) {
             // "yesterday" is no time, so this list has none, while the entry next to it is read
             // as usual.
             EXPECT_FALSE(e.lastModifiedTime(kListA));
             EXPECT_EQ(e.lastModifiedTime(kListB), parseIsoString(QStringLiteral("2024-03-01T10:00:00.000Z")));
             EXPECT_EQ(ids(e.pendingSyncs()), QStringList{kListB});
             EXPECT_EQ(ids(e.listsDirty()), QStringList{kListB});
             // The stored 3.7 is read as 3: the fraction is cut off, not rounded up to 4.
             EXPECT_EQ(e.lastSyncedListVersions().value(kListB), 3);
         }},
        {"flag as text, pending without times, old deletion form", R"J({"automaticSyncEnabled": "true",
            "pendingSyncs": ["lq3k2x1b-5g-y8"], "deletedLists": {"lq3k2x1c-6h-x7": true}, "foldersDirty": true,
            "lastSyncedFoldersVersion": 4, "intentionallyDeletedFolderIds": ["f9"]})J",
         [](ListSyncService& e) {
             // The text "true" does not count as the boolean and reads as off, although a record
             // without the key gives on, as the first case shows.
             EXPECT_FALSE(e.automaticSyncEnabled());
             // The stored id has no modified time to go with it, so it is dropped from the pending
             // set.
             EXPECT_TRUE(e.pendingSyncs().isEmpty());
             // In the old form the deletions are an object whose keys are the ids; these are taken
             // over into the set.
             EXPECT_EQ(ids(e.deletedLists()), QStringList{kListC});
             EXPECT_TRUE(e.foldersDirty());
             EXPECT_EQ(e.lastSyncedFoldersVersion(), 4);
             EXPECT_EQ(ids(e.intentionallyDeletedFolderIds()), QStringList{QStringLiteral("f9")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = makeDevice();
        if (c.stored) {
            run(d->storage->saveSyncData(Json::parse(c.stored)));
        }
        // The engine is created here but not yet initialised, so that the log capture is in place
        // when init reads the stored record.
        startEngine(*d, false);
        LogCapture log;
        run(d->engine->init());
        c.check(*d->engine);
        if (c.stored && QByteArray(c.stored).contains("yesterday")) {
            EXPECT_TRUE(log.contains(QStringLiteral("Skipping unreadable modified time")));
        }
    }
}

// Another account's sync record, put aside on this device, may have been
// written by another version or damaged: an entry of another shape says
// nothing of this account's edit, is logged, and the engine starts with the
// rest. Here it was said of Alpha and Bravo, both waiting to go up, that they
// were kept in copies while the other account was signed in.
TEST_F(SyncTest, AnotherAccountsRecordOfUnexpectedShapesIsReadAndItsBadEntriesSkipped)
{
    struct Case {
        const char* name;
        const char* bravo; // the entry of Bravo; %1: the time of the edit waiting here
        bool logged;
    };
    const Case cases[] = {
        {"well formed", R"J({"modified": "%1", "kept": true, "copy": true})J", false},
        {"kept as text", R"J({"modified": "%1", "kept": "true", "copy": true})J", true},
        {"copy as a number", R"J({"modified": "%1", "kept": true, "copy": 1})J", true},
        {"kept as null", R"J({"modified": "%1", "kept": null, "copy": true})J", true},
        {"the time as a number", R"J({"modified": 1733000000, "kept": true, "copy": true})J", true},
        {"the time as an object", R"J({"modified": {"at": "%1"}, "kept": true, "copy": true})J", true},
        {"no keys", R"J({})J", false},
        {"only the flags", R"J({"kept": true, "copy": true})J", false},
        {"a text", R"J("%1")J", true},
        {"a list", R"J(["%1", true, true])J", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = makeDevice();
        startEngine(*d);
        save(*d, kListA, QStringLiteral("Alpha"));
        save(*d, kListB, QStringLiteral("Bravo"));
        const QString alphaAt = toUtcIsoString(*d->engine->lastModifiedTime(kListA));
        const QString bravoAt = toUtcIsoString(*d->engine->lastModifiedTime(kListB));
        // The inner arg puts the time into Bravo's entry first. The outer one then fills its five
        // places in a single pass, so a percent sign in a filled-in text is not taken for another
        // place.
        const QString stash = QStringLiteral(R"J({"user-brom": {"account": "user-brom", "listsDirty": [],
            "otherAccountEdits": {"%1": {"%2": {"modified": "%3", "kept": true, "copy": true}, "%4": %5}}}})J")
                                  .arg(kUserId, kListA, alphaAt, kListB, QString::fromUtf8(c.bravo).arg(bravoAt));
        // Checks the test's own text: the odd entries must be valid JSON of an unexpected shape,
        // or the whole record would fail to parse and the case would test something else.
        ASSERT_FALSE(Json::parse(stash.toStdString(), nullptr, false).is_discarded()) << stash.toStdString();
        d->credentials->setValue(QStringLiteral("sync_data_accounts"), stash);
        LogCapture log;
        // The record was put into the store behind the running engine's back, so it takes a
        // restart to have it read.
        restartEngine(*d);
        EXPECT_FALSE(d->engine->listsDirty().contains(kListA)) << "the well-formed entry is read";
        // Bravo stops waiting only if its entry is complete and correct. An entry without the time
        // does not say which edit it means, so it changes nothing, but it is not logged as damage
        // either.
        const bool keptBravo = std::string_view(c.name) == "well formed";
        EXPECT_EQ(d->engine->listsDirty().contains(kListB), !keptBravo);
        EXPECT_EQ(log.contains(QStringLiteral("Skipping unreadable entry for %1").arg(kListB)), c.logged);
    }
    // Damage above the entries: the whole record of the account says nothing.
    const char* const records[] = {
        R"J({"user-brom": 7})J",
        R"J({"user-brom": {"otherAccountEdits": "user-4711"}})J",
        R"J({"user-brom": {"otherAccountEdits": {"user-4711": [true]}}})J",
        R"J({"user-brom": {"listsDirty": {"lq3k2x1a-4f-z9": true}, "lastModifiedTimes": ["x"]}})J",
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        // Removes what the previous round uploaded, so that the list found at the end comes from
        // this one.
        backend.clearAccount();
        auto d = makeDevice();
        startEngine(*d);
        save(*d, kListA, QStringLiteral("Alpha"));
        d->credentials->setValue(QStringLiteral("sync_data_accounts"), QString::fromUtf8(record));
        restartEngine(*d);
        EXPECT_TRUE(d->engine->listsDirty().contains(kListA));
        EXPECT_EQ(run(d->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        EXPECT_TRUE(backend.list(kUserId, kListA).has_value());
    }
}

TEST_F(SyncTest, TheEmptyFolderConfirmationNeverWritesOverTheStoredMetadata)
{
    auto a = makeDevice();
    startEngine(*a);
    const QString doc = QStringLiteral("sync_metadata/") + kUserId;
    // The document is in the store's own typed form, where each value is wrapped by its type. It
    // holds a folder with a roster in it, while the device's folder of the same id is empty.
    const FakeJson fields = FakeJson::parse(R"J({
        "folders": {"arrayValue": {"values": [{"mapValue": {"fields": {"id": {"stringValue": "f1"},
            "name": {"stringValue": "Crusade"}, "armyListIds": {"arrayValue": {"values": [{"stringValue": "lq3k2x1a-4f-z9"}]}}}}}]}},
        "lastModifiedTimes": {"mapValue": {"fields": {"lq3k2x1a-4f-z9": {"stringValue": "2024-03-01T10:00:00.000Z"}}}}})J");
    documents.setDocument(doc, fields);
    a->host.setFolders({std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"), QStringList()),
                        std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Crusade"), QStringList())});
    // Deleting the only folder besides "All Lists" records the confirmation. The danger is that
    // the device's emptier view is sent along with it and wipes the stored folders and times.
    run(a->engine->handleFolderDeletion(QStringLiteral("f1")));
    EXPECT_TRUE(a->engine->userConfirmedEmptyFolders());
    EXPECT_TRUE(a->stored().value("user_confirmed_empty_folders", false));
    const FakeJson after = *documents.document(doc);
    EXPECT_EQ(after["folders"], fields["folders"]);
    EXPECT_EQ(after["lastModifiedTimes"], fields["lastModifiedTimes"]);
    // Neither key was in the seeded document, so finding one would mean that the call had written
    // sync metadata of its own.
    EXPECT_FALSE(after.contains("lastSyncTime"));
    EXPECT_FALSE(after.contains("lastFolderUpdate"));
}

TEST_F(SyncTest, AManualSyncThatSyncedNothingShowsTheFailure)
{
    // A server that gives no answer is a network failure; one that answers
    // wrongly is not.
    struct Case {
        const char* name;
        Fault fault;
        bool refused;
        const char* title;
    };
    const Case cases[] = {
        {"manifest answers 503", Fault::ServerError, false, "Sync Error"},
        {"manifest redirected", Fault::Redirect, false, "Sync Error"},
        {"manifest not UTF-8", Fault::InvalidUtf8, false, "Sync Error"},
        {"manifest never answers", Fault::Hang, false, "Network Error"},
        {"connection dropped before the answer", Fault::Drop, false, "Network Error"},
        {"connection refused", Fault::None, true, "Network Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the device is made, since that is when the address is taken over. An empty
        // text means the usual backend.
        syncServer = c.refused ? refusingAddress() : QString();
        auto a = makeDevice();
        startEngine(*a);
        // Only the reading of the manifest fails, so the title shown is the result of that step
        // and no other.
        backend.setFaultPicker([&](const RecordedRequest& r) {
            return r.path == u"/api/sync/lists" && r.method == "GET" ? c.fault : Fault::None;
        });
        EXPECT_FALSE(run(a->engine->syncListsWithFeedback()));
        ASSERT_FALSE(a->notifier.titles.isEmpty());
        EXPECT_EQ(a->notifier.titles.last().toStdString(), c.title);
        EXPECT_TRUE(a->engine->lastSyncFailed());
        // Comparing with a string_view compares the characters; two plain C strings would be
        // compared by their addresses.
        EXPECT_EQ(a->engine->lastSyncUnreachable(), c.title == std::string_view("Network Error"));
        // A failed manual sync must also close itself. If either state stayed set, the app would
        // show a sync that no longer runs.
        EXPECT_FALSE(a->engine->manualSyncOpen());
        EXPECT_FALSE(a->engine->isSyncing());
        backend.setFaultPicker({});
    }
    syncServer.clear();
    // And without a token: the authentication message.
    auto signedOut = makeDevice(nullptr, false);
    startEngine(*signedOut);
    EXPECT_FALSE(run(signedOut->engine->syncListsWithFeedback()));
    EXPECT_EQ(signedOut->notifier.titles.last(), QStringLiteral("Authentication Error"));
}

// The journal of what this device sends is written before anything is sent;
// when the disk refuses it nothing goes up, and whichever sync it was, the
// player reads why in the disk's words, once; the edit goes up once the disk
// takes the journal again.
TEST_F(SyncTest, AnUploadJournalTheDiskRefusesIsToldAndNothingIsSent)
{
    enum class Run { SyncNow, Automatic, OneRoster };
    const std::pair<const char*, Run> cases[] = {
        {"Sync Now", Run::SyncNow},
        {"an automatic full sync", Run::Automatic},
        {"a single roster's sync", Run::OneRoster},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        backend.clearAccount();
        auto d = makeDevice();
        startEngine(*d);
        save(*d, kListA, QStringLiteral("Alpha"));
        // A file the disk will not write: something else holds its place.
        const QString journal = d->dir.filePath(QStringLiteral("sync_sent.jsonl"));
        // A directory stands where the journal file belongs, so opening it for writing fails with
        // EISDIR. The message is later searched for the system's text for that very error.
        ASSERT_TRUE(QDir().mkpath(journal));
        // The same step is run twice in each case, first with the journal blocked and then with it
        // free, so the way of starting the sync cannot differ between the two.
        const auto sync = [&] {
            switch (kind) {
            case Run::SyncNow:
                run(d->engine->syncListsWithFeedback());
                break;
            case Run::Automatic:
                run(d->engine->runFullSync(SyncKind::Automatic));
                break;
            case Run::OneRoster:
                run(d->engine->syncSingleListOnly(kListA));
                break;
            }
        };
        sync();
        EXPECT_FALSE(backend.list(kUserId, kListA).has_value());
        // The dirty mark has to outlive the failure, since the second sync finds the edit by it.
        EXPECT_TRUE(d->engine->listsDirty().contains(kListA));
        const QStringList told = d->notifier.messages.filter(QStringLiteral("sync_sent.jsonl"));
        ASSERT_EQ(told.size(), 1) << d->notifier.messages.join(u'\n').toStdString();
        // One message about the journal and one message in all: a general failure message on top
        // of it would make the total 2.
        EXPECT_EQ(d->notifier.messages.size(), 1) << d->notifier.messages.join(u'\n').toStdString();
        EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(EISDIR)))) << told[0].toStdString();
        EXPECT_EQ(d->notifier.titles.last(), QStringLiteral("Sync Failed"));

        ASSERT_TRUE(QDir(journal).removeRecursively());
        d->notifier.messages.clear();
        // Moves the clock far past the minimum interval, so the second attempt is not held back by
        // the first.
        clock->advance(std::chrono::minutes(5));
        sync();
        EXPECT_TRUE(backend.list(kUserId, kListA).has_value());
        EXPECT_TRUE(d->notifier.messages.filter(QStringLiteral("sync_sent.jsonl")).isEmpty());
    }
}

TEST_F(SyncTest, AManualSyncStuckBeforeSyncingLetsThePlayerGoAndStillReportsItsEnd)
{
    auto a = makeDevice();
    startEngine(*a, false);
    // Rebuilt with a short preparation limit; the folder step's manifest is late, so nothing syncs in time.
    ListSyncService::Config c;
    c.identity = a->identity;
    c.storage = a->storage;
    c.api = a->api;
    c.notifier = &a->notifier;
    c.dataDir = a->dir.path();
    c.timings = quietTimings();
    // The three times have to stay in this order: the preparation gives up after 200 ms, the
    // manifest arrives after 600 ms, and it would be abandoned only after 3000 ms. So the timeout
    // is shown first and the sync can still finish.
    c.timings.manualPreparation = std::chrono::milliseconds(200);
    c.timings.manifestLimit = std::chrono::milliseconds(3000);
    // Waits the engine asks for return at once, so nothing but the slow manifest delays this sync.
    c.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    a->engine = ListSyncService::create(c);
    run(a->engine->init());
    backend.setFault(Fault::None, std::chrono::milliseconds(600));
    backend.setFaultPicker([](const RecordedRequest& r) {
        return r.path == u"/api/sync/lists" && r.method == "GET" ? Fault::Slow : Fault::None;
    });
    bool done = false;
    bool result = false;
    // The lambda object is gone at the end of this statement while its coroutine still runs, so
    // the engine and flags are passed as arguments. Captures would be read from the destroyed
    // lambda.
    auto manual = [](ListSyncService* e, bool& flag, bool& ok) -> QCoro::Task<> {
        auto t = e->syncListsWithFeedback();
        ok = co_await std::move(t);
        flag = true;
    }(a->engine.get(), done, result);
    ASSERT_TRUE(waitUntil([&] { return a->notifier.titles.contains(QStringLiteral("Sync Timeout")); }));
    // The player is free again although the sync itself has not ended, as the next check shows.
    EXPECT_FALSE(a->engine->manualSyncOpen());
    EXPECT_FALSE(done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(result);
    // Exactly these two titles in this order: the late end is still reported, and the timeout is
    // not repeated.
    EXPECT_EQ(a->notifier.titles, (QStringList{QStringLiteral("Sync Timeout"), QStringLiteral("Sync Complete")}));
}

// With no versions to compare, the time of the last change decides, and no conflict copy comes
// into play.
TEST_F(SyncTest, AServerWithoutVersionsIsSyncedByTheLastWriter)
{
    backend.setLegacy(true);
    auto a = makeDevice();
    auto b = makeDevice();
    startEngine(*a);
    startEngine(*b);
    save(*a, kListA, QStringLiteral("Strike Force"), QStringLiteral("first"));
    EXPECT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    ASSERT_TRUE(backend.list(kListA));
    EXPECT_EQ(run(b->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    EXPECT_EQ(b->read(kListA), a->read(kListA));

    // Nothing newer on either side: nothing moves.
    backend.http().clearRequests();
    clock->advance(std::chrono::seconds(30));
    run(b->engine->runFullSync(SyncKind::Manual));
    for (const auto& r : backend.http().requests()) {
        EXPECT_NE(r.method, QByteArray("PUT")) << r.path.toStdString();
    }

    // A later edit on the second device wins on the first.
    save(*b, kListA, QStringLiteral("Strike Force"), QStringLiteral("later"));
    clock->advance(std::chrono::seconds(30));
    run(b->engine->runFullSync(SyncKind::Manual));
    clock->advance(std::chrono::seconds(30));
    run(a->engine->runFullSync(SyncKind::Manual));
    EXPECT_TRUE(a->read(kListA).contains(QStringLiteral("later")));
}

// The second sync comes 9 minutes after the read and uses what is known; the third comes 11
// minutes after it and reads again. The 11 minutes count from the last real read: if the skipped
// one renewed the time, only 2 minutes would have passed and the count would stay at 1.
TEST_F(SyncTest, AManualSyncReadsTheSyncMetadataAtMostEveryTenMinutes)
{
    auto a = makeDevice();
    startEngine(*a);
    EXPECT_TRUE(run(a->engine->syncListsWithFeedback()));
    EXPECT_EQ(metadataReads(documents), 1);
    clock->advance(9min);
    EXPECT_TRUE(run(a->engine->syncListsWithFeedback()));
    EXPECT_EQ(metadataReads(documents), 1) << "a record read 9 minutes ago is read again";
    clock->advance(2min);
    EXPECT_TRUE(run(a->engine->syncListsWithFeedback()));
    EXPECT_EQ(metadataReads(documents), 2);
    EXPECT_EQ(a->notifier.titles, QStringList(3, QStringLiteral("Sync Complete")));
}

// The server stops accepting the sign-in (the stand-ins started again knowing
// none) soon after it was made: Sync Now asks to sign in again, an edit made
// meanwhile waits, and it goes up once the player has signed in again.
TEST_F(SyncTest, ASignInTheServerNoLongerAcceptsIsAskedForAgainAndWhatWaitedGoesUp)
{
    auto a = makeDevice();
    startEngine(*a);
    save(*a, kListA, QStringLiteral("Strike Force"));
    ASSERT_TRUE(run(a->engine->syncListsWithFeedback()));
    // As the app does after each sign-in: the next refresh would wait out its cooldown.
    ASSERT_TRUE(run(a->identity->refreshIdToken()));
    // Three steps are needed to shut the session out: the refresh token no longer gives a new one,
    // the issued tokens are expired, and the document store turns down the token the client still
    // holds.
    identity.revokeRefreshTokens();
    identity.expireIdTokens();
    documents.refuseToken(*run(a->identity->getIdToken()));
    clock->advance(11min); // the sync record and the user are asked for again

    save(*a, kListA, QStringLiteral("Strike Force"), QStringLiteral("made while refused"));
    EXPECT_FALSE(run(a->engine->syncListsWithFeedback()));
    EXPECT_EQ(a->notifier.titles.last(), QStringLiteral("Authentication Error"));
    EXPECT_EQ(a->notifier.messages.last(), QStringLiteral("Please sign in again to continue syncing."));
    EXPECT_TRUE(a->identity->sessionRefused());
    // Being refused is not being offline. The two states are kept apart so that the player is
    // asked to sign in and is not told of a network failure.
    EXPECT_FALSE(a->identity->isOffline());
    // Gives the roster text the server holds, or an empty text if it has no such list, so the same
    // check works before and after the new sign-in.
    const auto upload = [&] {
        const auto record = backend.list(kUserId, kListA);
        return record ? QString::fromStdString(record->value("rosterData", std::string())) : QString();
    };
    EXPECT_FALSE(upload().contains(QStringLiteral("made while refused")));

    run(a->identity->signInWithEmailAndPassword(kEmail, kPassword));
    EXPECT_FALSE(a->identity->sessionRefused());
    // Nothing is saved again in between, so the text that arrives is the edit that waited through
    // the refusal.
    EXPECT_TRUE(run(a->engine->syncListsWithFeedback()));
    EXPECT_TRUE(upload().contains(QStringLiteral("made while refused")));
    EXPECT_EQ(a->notifier.titles.last(), QStringLiteral("Sync Complete"));
}

// An operation is repeated at most once, and only if a token refresh succeeded in between. Runs
// are counted by the tokens sent, refreshes by the requests the identity server received.
TEST_F(SyncTest, AnOperationRefusedForItsTokenRunsOnceMoreAfterARefresh)
{
    struct Case {
        const char* name;
        std::function<void(const QString& token)> setUp;
        int runs;
        int refreshes;
        QString failure; // empty: the second run's answer comes back
        bool pendingKept;
    };
    // An expired token gives 2 runs and 1 refresh. If the refresh is refused as well, there is no
    // second run and the error is the engine's own. A server error starts no refresh and comes
    // back unchanged, so its text begins with "HTTP 5".
    const Case cases[] = {
        {"expired token", [&](const QString& t) { documents.refuseToken(t); }, 2, 1, {}, false},
        {"refresh refused too",
         [&](const QString& t) {
             documents.refuseToken(t);
             identity.revokeRefreshTokens();
         },
         1, 1, QStringLiteral("Authentication failed: Token refresh unsuccessful"), false},
        {"other failure", [&](const QString&) { documents.setFault(Fault::ServerError); }, 1, 0, QStringLiteral("HTTP 5"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = makeDevice();
        startEngine(*a);
        save(*a, kListA, QStringLiteral("Strike Force"));
        save(*a, kListB, QStringLiteral("Vanguard"));
        // Both lists must be waiting before the call, or finding none afterwards would not show
        // that they were dropped.
        ASSERT_EQ(ids(a->engine->pendingSyncs()), QStringList({kListA, kListB}));
        const std::optional<QString> before = run(a->identity->getIdToken());
        ASSERT_TRUE(before);
        c.setUp(*before);
        // The identity server is shared by all cases and keeps counting, so only the difference
        // from this number belongs to the call.
        const int refreshesBefore = identity.countOf(QStringLiteral("token"));
        HttpClient http;
        QStringList tokens;
        const QString address = documents.baseUrl() + QStringLiteral("/projects/varnhold/databases/(default)/documents/users/") + kUserId;
        auto* identityClient = a->identity.get();
        // A callable is handed over, not a task, because a coroutine that has run cannot be
        // started again. Each call makes a new one, which asks for the token afresh and so picks
        // up the refreshed one.
        auto operation = [&http, identityClient, address, &tokens]() {
            return readUserDocument(&http, identityClient, address, &tokens);
        };
        std::optional<Json> answer;
        QString failure;
        // Failures of the operation and of the refresh both arrive as exceptions. The text is
        // kept, and an empty one means that the call returned normally.
        try {
            answer = run(a->engine->retryWithTokenRefresh(operation, QStringLiteral("read user")));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(tokens.size(), c.runs);
        EXPECT_EQ(identity.countOf(QStringLiteral("token")) - refreshesBefore, c.refreshes);
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(answer);
            EXPECT_EQ((*answer)["fields"]["username"]["stringValue"], "Castellan");
            ASSERT_EQ(tokens.size(), 2);
            EXPECT_NE(tokens[1], tokens[0]) << "the second run went with the refused token";
        } else {
            EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
        }
        // Changes queued under a refused token are dropped, in memory and in store.
        const QStringList pending = c.pendingKept ? QStringList({kListA, kListB}) : QStringList();
        EXPECT_EQ(ids(a->engine->pendingSyncs()), pending);
        QSet<QString> stored;
        for (const Json& id : a->stored().value("pendingSyncs", Json::array())) {
            stored.insert(QString::fromStdString(id.get<std::string>()));
        }
        EXPECT_EQ(ids(stored), pending);
        // Lifts the server error, which would otherwise stay in force for whatever uses the
        // document store next.
        documents.setFault(Fault::None);
        a->engine->abandon();
    }
}
