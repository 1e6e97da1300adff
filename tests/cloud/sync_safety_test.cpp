// What the sync engine must never do with a player's rosters: take its own
// upload for another device's change, write what the server sends unchecked,
// bring back a deleted roster, replace local changes without a word or a copy.

#include "sync_fixture.h"
#include "core/async.h"

#include "support/log_capture.h"
#include "support/qt_printers.h"

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

QStringList rosterFiles(const Device& d)
{
    QStringList out = QDir(d.dir.filePath(QStringLiteral("army_lists"))).entryList({QStringLiteral("*.xml")}, QDir::Files);
    out.sort();
    return out;
}

} // namespace

// A kill between the server's answer and the state write leaves the state of
// the sync before; the upload the server took is still the device's own.
TEST_F(SyncTest, AnUploadWhoseAcknowledgementWasLostIsNotTakenForAnotherDevicesChange)
{
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single-list sync" : "full sync");
        backend.setDeleted({});
        auto a = makeDevice();
        startEngine(*a);
        const QString id = single ? kListB : kListA;
        save(*a, id, QStringLiteral("Vanguard"), QStringLiteral("v1"));
        ASSERT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        const Json afterV1 = a->stored();

        clock->advance(30s);
        save(*a, id, QStringLiteral("Vanguard"), QStringLiteral("v2"));
        ASSERT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        ASSERT_EQ(backend.listVersion(id), 2);

        run(a->storage->saveSyncData(afterV1));
        restartEngine(*a);
        save(*a, id, QStringLiteral("Vanguard"), QStringLiteral("v3"));
        a->notifier.messages.clear();
        clock->advance(30s);
        if (single) {
            EXPECT_EQ(run(a->engine->syncSingleListOnly(id)), SyncResult::localUploaded);
        } else {
            EXPECT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        }
        EXPECT_TRUE(a->read(id).contains(QStringLiteral(">v3<")));
        EXPECT_EQ(backend.listVersion(id), 3);
        EXPECT_TRUE(QString::fromStdString(backend.list(id)->value("rosterData", std::string())).contains(QStringLiteral(">v3<")));
        for (const QString& f : rosterFiles(*a)) {
            EXPECT_FALSE(a->read(f.chopped(4)).contains(QStringLiteral("(conflict copy)"))) << "a copy of its own version";
        }
        EXPECT_TRUE(a->notifier.messages.filter(QStringLiteral("updated from another device")).isEmpty());
        EXPECT_TRUE(a->engine->listsDirty().isEmpty());
    }
}

// The answer of an upload never arrives (a slow backend, a lost connection); the next sync
// finds the server one version on with exactly what was sent.
TEST_F(SyncTest, AnUploadWhoseAnswerTimedOutIsAgreedOnWithoutSayingAnythingWasReplaced)
{
    auto a = makeDevice();
    startEngine(*a);
    save(*a, kListA, QStringLiteral("Vanguard"), QStringLiteral("v1"));
    run(a->engine->runFullSync(SyncKind::Manual));
    save(*a, kListA, QStringLiteral("Vanguard"), QStringLiteral("v2"));
    backend.setFaultPicker([](const RecordedRequest& r) { // the server acts; its answer is lost
        return r.method == "PUT" ? Fault::Drop : Fault::None;
    });
    EXPECT_EQ(run(a->engine->syncSingleListOnly(kListA)), SyncResult::failed);
    backend.setFaultPicker({});
    ASSERT_EQ(backend.listVersion(kListA), 2);

    clock->advance(30s);
    EXPECT_TRUE(run(a->engine->syncListsWithFeedback()));
    EXPECT_TRUE(a->read(kListA).contains(QStringLiteral(">v2<")));
    EXPECT_EQ(a->engine->lastSyncedListVersions().value(kListA), 2);
    EXPECT_EQ(backend.listVersion(kListA), 2) << "nothing sent again over the same content";
    EXPECT_TRUE(a->notifier.messages.filter(QStringLiteral("updated from another device")).isEmpty());
    EXPECT_EQ(a->notifier.titles.last(), QStringLiteral("Sync Complete"));
}

TEST_F(SyncTest, ADownloadedListIsWrittenOnlyWhenItReadsAsThatRoster)
{
    const struct {
        const char* name;
        QString body;
    } cases[] = {
        {"empty body", QString()},
        {"not xml", QStringLiteral("<html>502 Bad Gateway</html")},
        {"roster with a path for its id", rosterXml(QStringLiteral("../../evil"), QStringLiteral("Evil"))},
        {"roster of another local list", rosterXml(kListB, QStringLiteral("Impostor"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto a = makeDevice();
        startEngine(*a);
        save(*a, kListA, QStringLiteral("Vanguard"), QStringLiteral("mine"));
        save(*a, kListB, QStringLiteral("Patrol"), QStringLiteral("other"));
        run(a->engine->runFullSync(SyncKind::Manual));
        const QString keptA = a->read(kListA);
        const QString keptB = a->read(kListB);

        // Another device's upload, as the server answers it.
        backend.setList(kListA, FakeJson{{"id", kListA.toStdString()}, {"name", "Vanguard"},
                                         {"rosterData", c.body.toStdString()}}, backend.listVersion(kListA) + 1);
        clock->advance(30s);
        run(a->engine->runFullSync(SyncKind::Manual));
        EXPECT_EQ(a->read(kListA), keptA);
        EXPECT_EQ(a->read(kListB), keptB);
        EXPECT_EQ(rosterFiles(*a), (QStringList{kListA + QStringLiteral(".xml"), kListB + QStringLiteral(".xml")}));
        EXPECT_FALSE(QFile::exists(a->dir.filePath(QStringLiteral("evil.xml"))));
        EXPECT_TRUE(log.contains(QStringLiteral("Refused server copy of ") + kListA));

        // The single-list sync refuses it the same way.
        EXPECT_EQ(run(a->engine->syncSingleListOnly(kListA)), SyncResult::failed);
        EXPECT_EQ(a->read(kListA), keptA);
    }

}

TEST_F(SyncTest, ADeletedListStaysDeletedOnEveryDeviceAndTheServer)
{
    auto a = makeDevice();
    auto b = makeDevice();
    startEngine(*a);
    startEngine(*b);
    save(*a, kListA, QStringLiteral("Vanguard"));
    save(*a, kListC, QStringLiteral("Keeper"));
    run(a->engine->runFullSync(SyncKind::Manual));
    clock->advance(30s);
    run(b->engine->runFullSync(SyncKind::Manual));
    ASSERT_FALSE(b->read(kListA).isEmpty());

    // A deletes the list and syncs; B, its editor open, syncs that one list.
    run(a->engine->markListDeleted(kListA));
    QFile::remove(a->path(kListA));
    run(a->host.forgetRosters({kListA}));
    clock->advance(30s);
    run(a->engine->runFullSync(SyncKind::Manual));
    ASSERT_FALSE(backend.list(kListA));
    run(b->engine->syncSingleListOnly(kListA));
    EXPECT_FALSE(QFile::exists(b->path(kListA)));
    EXPECT_FALSE(backend.list(kListA)) << "created again on the server";
    EXPECT_TRUE(b->host.forgotten.contains(kListA));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (Device* d : {a.get(), b.get()}) {
            clock->advance(30s);
            run(d->engine->runFullSync(SyncKind::Manual));
            EXPECT_FALSE(QFile::exists(d->path(kListA)));
            EXPECT_FALSE(backend.list(kListA));
            EXPECT_FALSE(d->read(kListC).isEmpty());
        }
    }

    // A server that lists an id as live and as deleted at once (left so by
    // older versions) settles on deleted.
    backend.setList(kListA, FakeJson{{"id", kListA.toStdString()}, {"name", "Vanguard"},
                                     {"rosterData", rosterXml(kListA, QStringLiteral("Vanguard")).toStdString()}}, 7);
    for (int round = 0; round < 2; ++round) {
        for (Device* d : {a.get(), b.get()}) {
            clock->advance(30s);
            run(d->engine->runFullSync(SyncKind::Manual));
            EXPECT_FALSE(QFile::exists(d->path(kListA)));
            EXPECT_FALSE(backend.list(kListA));
        }
    }
}

TEST_F(SyncTest, ASyncRunFetchesABoundedNumberOfListsShowsItsProgressAndLeavesTheRest)
{
    fetchLimit = 4;
    for (int i = 0; i < 10; ++i) {
        const QString id = QStringLiteral("many%1-aa-bb").arg(i);
        backend.setList(id, FakeJson{{"id", id.toStdString()}, {"name", "Many"},
                                     {"rosterData", rosterXml(id, QStringLiteral("Many")).toStdString()}}, 1);
    }
    auto a = makeDevice();
    startEngine(*a);
    QStringList statuses;
    QObject::connect(a->engine.get(), &ListSyncService::manualSyncChanged, [&] {
        if (statuses.isEmpty() || statuses.last() != a->engine->manualSyncStatus()) {
            statuses.append(a->engine->manualSyncStatus());
        }
    });
    EXPECT_TRUE(run(a->engine->syncListsWithFeedback()));
    EXPECT_EQ(rosterFiles(*a).size(), 4);
    EXPECT_EQ(statuses.filter(QStringLiteral("Downloading remote lists... ")),
              (QStringList{QStringLiteral("Downloading remote lists... 1 of 4"),
                           QStringLiteral("Downloading remote lists... 2 of 4"), QStringLiteral("Downloading remote lists... 3 of 4"),
                           QStringLiteral("Downloading remote lists... 4 of 4")}));
    clock->advance(30s);
    run(a->engine->runFullSync(SyncKind::Manual));
    EXPECT_EQ(rosterFiles(*a).size(), 8);
    clock->advance(30s);
    run(a->engine->runFullSync(SyncKind::Manual));
    EXPECT_EQ(rosterFiles(*a).size(), 10);

    // A server without versions is held to the same bound.
    backend.setLegacy(true);
    auto b = makeDevice();
    startEngine(*b);
    for (const int expected : {4, 8, 10}) {
        clock->advance(30s);
        run(b->engine->runFullSync(SyncKind::Manual));
        EXPECT_EQ(rosterFiles(*b).size(), expected);
    }
}

// Item 7's sequence: the editors of both devices hold the roster; B's unit goes
// up first, A's edit meets it.
TEST_F(SyncTest, TwoDevicesEditingOneRosterKeepBothVersionsAndThePlayerIsToldEveryTime)
{
    auto a = makeDevice();
    auto b = makeDevice();
    startEngine(*a);
    startEngine(*b);
    a->host.summaries.insert(kListA, {QStringLiteral("Vanguard"), QStringLiteral("WH40K 10e"), 1000, std::nullopt});
    editedOnBoth(*a, *b, kListA, QStringLiteral("Vanguard"));
    QStringList replaced; // what an open editor is told to follow
    QObject::connect(a->engine.get(), &ListSyncService::listFileReplaced, [&](const QString& id) { replaced << id; });
    EXPECT_EQ(run(a->engine->syncSingleListOnly(kListA)), SyncResult::remoteDownloaded);
    EXPECT_TRUE(a->read(kListA).contains(QStringLiteral("unit from b")));
    EXPECT_EQ(replaced, QStringList{kListA});
    // Told right after the sync that replaced the edit, by name, with the copy that holds it.
    ASSERT_EQ(a->notifier.titles, QStringList{QStringLiteral("Lists Synced")});
    EXPECT_TRUE(a->notifier.messages.first().startsWith(
        QStringLiteral("‘Vanguard’ was updated from another device — your changes were kept as ‘Vanguard (your version, ")))
        << a->notifier.messages.first().toStdString();

    // Not told again after a restart and the next full sync.
    restartEngine(*a);
    a->notifier.titles.clear();
    a->notifier.messages.clear();
    clock->advance(30s);
    EXPECT_TRUE(run(a->engine->syncListsWithFeedback()));
    EXPECT_TRUE(a->notifier.messages.filter(QStringLiteral("updated from another device")).isEmpty());

    // Both units are on both devices and the server: B's in the roster, A's in the copy.
    clock->advance(30s);
    run(b->engine->runFullSync(SyncKind::Manual));
    for (Device* d : {a.get(), b.get()}) {
        const QStringList files = rosterFiles(*d);
        ASSERT_EQ(files.size(), 2);
        QString both;
        for (const QString& f : files) {
            both += d->read(f.chopped(4));
        }
        EXPECT_TRUE(both.contains(QStringLiteral("unit from a")));
        EXPECT_TRUE(both.contains(QStringLiteral("unit from b")));
    }
    a->notifier.messages.clear();
    clock->advance(30s);
    run(a->engine->syncListsWithFeedback());
    EXPECT_TRUE(a->notifier.messages.filter(QStringLiteral("updated from another device")).isEmpty()) << "told once";
}

// Syncs started one over the other (a save's own sync, the periodic one, the
// editor's) each find the player's edit and the other device's version: the
// edit is kept once, not once per sync.
TEST_F(SyncTest, SyncsRunningAtOnceKeepThePlayersVersionOnce)
{
    auto a = makeDevice();
    auto b = makeDevice();
    startEngine(*a);
    startEngine(*b);
    editedOnBoth(*a, *b, kListA, QStringLiteral("Vanguard"));

    clock->advance(30s);
    std::vector<QCoro::Task<SyncResult>> syncs;
    for (int n = 0; n < 3; ++n) {
        syncs.push_back(a->engine->syncSingleListOnly(kListA));
    }
    run(whenAll(std::move(syncs)));
    const QStringList files = rosterFiles(*a);
    EXPECT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    QString all;
    for (const QString& f : files) {
        all += a->read(f.chopped(4));
    }
    EXPECT_EQ(all.count(QStringLiteral("unit from a")), 1);
    EXPECT_TRUE(all.contains(QStringLiteral("unit from b")));
}

TEST_F(SyncTest, AFailedSyncNeverMovesLastSyncedNorReportsSuccess)
{
    auto a = makeDevice();
    auto b = makeDevice();
    startEngine(*a);
    startEngine(*b);
    save(*a, kListA, QStringLiteral("Vanguard"));
    run(a->engine->runFullSync(SyncKind::Manual));
    clock->advance(30s);
    // B cannot take the server copy: the payload answers 500.
    backend.setFaultPicker([](const RecordedRequest& r) {
        return r.path.contains(QStringLiteral("/payloads/")) ? Fault::ServerError : Fault::None;
    });
    EXPECT_FALSE(run(b->engine->syncListsWithFeedback()));
    EXPECT_TRUE(b->engine->lastSyncTime().isEmpty());
    EXPECT_FALSE(b->engine->syncCompleted());
    EXPECT_FALSE(b->stored().contains("lastSyncTime"));
    EXPECT_FALSE(b->notifier.titles.contains(QStringLiteral("Sync Complete")));
    EXPECT_TRUE(b->engine->lastSyncFailed()) << "the status section shows the error, not that sync is active";
    backend.setFaultPicker({});
    clock->advance(30s);
    EXPECT_TRUE(run(b->engine->syncListsWithFeedback()));
    EXPECT_FALSE(b->engine->lastSyncFailed());
    EXPECT_FALSE(b->engine->lastSyncTime().isEmpty());
}
