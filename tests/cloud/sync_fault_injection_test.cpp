// Two devices of one player, many rounds of edits, renames, deletions, folder
// moves and offline spells on both, against a backend that drops
// connections, fails, redirects and answers late, with a device killed in
// the middle of a sync now and then. After every round both devices must
// agree, and every edit the sync rules keep must be on both.

#include "sync_fixture.h"

#include "engine/folder_merge.h"
#include "support/log_capture.h"

#include <QRandomGenerator>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

const QString kRed = QStringLiteral("f-red");
const QString kBlue = QStringLiteral("f-blue");

QString makeId(int n)
{
    return QStringLiteral("fi%1-aa-bb").arg(n, 6, 10, QLatin1Char('0'));
}

struct Edit {
    QString listId;
    QString token;
    bool contested = false; // the other device edited or moved the same roster this round
};

} // namespace

class SyncFaultInjection : public SyncTest {
protected:
    std::unique_ptr<Device> boot(std::shared_ptr<MemoryCredentialStore> creds, std::shared_ptr<QTemporaryDir> dir,
                                 QList<FolderPtr> folders)
    {
        auto d = makeDevice(creds, !creds, dir);
        d->host.setFolders(folders);
        startEngine(*d);
        return d;
    }

    void restart(std::unique_ptr<Device>& d)
    {
        const auto creds = d->credentials;
        const auto dir = d->shared;
        const QList<FolderPtr> folders = d->host.folders();
        d->engine->abandon();
        d = boot(creds, dir, folders);
    }

    // Pushes the device's folder change the way the roster library does.
    void moveToFolder(Device& d, const QString& listId, const QString& folderId)
    {
        QList<FolderPtr> folders = d.host.folders();
        for (const auto& f : folders) {
            if (f->id == kRed || f->id == kBlue) {
                f->removeArmyListId(listId);
                if (f->id == folderId) {
                    f->addArmyListId(listId);
                }
            }
        }
        d.host.setFolders(folders);
        d.engine->setFolders(folders);
        d.engine->setLastLocalFolderChange(nowMicros());
    }

    // Whether the roster is in the red and in the blue folder on the device.
    QPair<bool, bool> placement(const Device& d, const QString& listId) const
    {
        QPair<bool, bool> out{false, false};
        for (const auto& f : d.host.folders()) {
            if (!f->isTombstone() && f->contains(listId)) {
                if (f->id == kRed) {
                    out.first = true;
                } else if (f->id == kBlue) {
                    out.second = true;
                }
            }
        }
        return out;
    }

    void converge(std::unique_ptr<Device>& a, std::unique_ptr<Device>& b)
    {
        backend.setFaultPicker({});
        a->connectivity.online = b->connectivity.online = true;
        for (int pass = 0; pass < 3; ++pass) {
            for (auto* d : {a.get(), b.get()}) {
                clock->advance(30s);
                run(d->engine->runFullSync(SyncKind::Manual));
            }
        }
    }
};

TEST_F(SyncFaultInjection, EveryKeptEditReachesBothDevicesThroughFaultsAndKills)
{
    const int rounds = qEnvironmentVariableIntValue("VARNHOLD_SYNC_FAULT_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("VARNHOLD_SYNC_FAULT_ROUNDS") : 40;
    const quint32 seed = qEnvironmentVariableIsSet("VARNHOLD_SYNC_FAULT_SEED")
        ? quint32(qEnvironmentVariableIntValue("VARNHOLD_SYNC_FAULT_SEED")) : 20261214u;
    const int passes = qEnvironmentVariableIntValue("VARNHOLD_SYNC_FAULT_PASSES") == 1 ? 1 : 2;
    QRandomGenerator rng(seed);
    LogCapture log;
    SCOPED_TRACE(testing::Message() << "seed " << seed);

    const QList<FolderPtr> start{std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"), QStringList()),
                                 std::make_shared<Folder>(kRed, QStringLiteral("Red"), QStringList()),
                                 std::make_shared<Folder>(kBlue, QStringLiteral("Blue"), QStringList())};
    auto a = boot(nullptr, std::make_shared<QTemporaryDir>(), start);
    run(a->engine->runFullSync(SyncKind::Manual));
    auto b = boot(nullptr, std::make_shared<QTemporaryDir>(), {});
    clock->advance(30s);
    run(b->engine->runFullSync(SyncKind::Manual));

    int nextId = 0;
    QStringList live;   // rosters that exist
    QMap<QString, QString> names;
    int editsChecked = 0;
    int movesChecked = 0;
    int concurrentMovesChecked = 0;
    int kills = 0;
    int faultsInjected = 0;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // ---- Edits on both devices ----
        QList<Edit> edits;
        QMap<QString, QSet<int>> touchedBy; // roster -> devices that edited, moved or deleted it
        QMap<QString, QSet<int>> editedBy;
        QMap<QString, QSet<int>> movedBy;
        QMap<QString, QMap<int, QString>> lastMoveBy; // roster -> device -> the folder it last moved it to
        QMap<QString, QSet<int>> movePasses;           // roster -> passes in which it was moved
        QSet<QString> deletedThisRound;
        // Where each roster stood when the round began (both devices agreed then).
        QMap<QString, QPair<bool, bool>> startPlacement;
        for (const QString& id : std::as_const(live)) {
            startPlacement.insert(id, placement(*a, id));
        }
        // Two edit-and-sync passes (one with VARNHOLD_SYNC_FAULT_PASSES=1): the first refuses
        // requests before the server acts on them and kills nothing; the last loses answers
        // after the server acted, and kills.
        for (int phase = 2 - passes; phase < 2; ++phase) {
            backend.setFaultsBeforeAction(phase == 0);
            Device* devices[2] = {a.get(), b.get()};
            QStringList movedFirstThisPass;
            for (int di = 0; di < 2; ++di) {
                Device& d = *devices[di];
                d.connectivity.online = rng.bounded(100) >= 20; // an offline spell now and then
                const int ops = 1 + int(rng.bounded(4));
                for (int op = 0; op < ops; ++op) {
                    const int kind = int(rng.bounded(100));
                    if (live.size() < 3 || kind < 20) { // a new roster
                        const QString id = makeId(nextId++);
                        const QString token = QStringLiteral("t%1-%2-new").arg(round).arg(di);
                        names[id] = QStringLiteral("Roster %1").arg(id.left(8));
                        save(d, id, names[id], token);
                        live.append(id);
                        touchedBy[id].insert(di);
                        editedBy[id].insert(di);
                        edits.append({id, token});
                        continue;
                    }
                    QString id = live.at(int(rng.bounded(int(live.size()))));
                    if (kind >= 60 && kind < 85 && !movedFirstThisPass.isEmpty() && rng.bounded(4) != 0) {
                        // The second device mostly moves a roster the first just moved: a concurrent move.
                        id = movedFirstThisPass.at(int(rng.bounded(int(movedFirstThisPass.size()))));
                    }
                    if (deletedThisRound.contains(id) || !QFile::exists(d.path(id))) {
                        continue;
                    }
                    if (kind < 60) { // an edit or a rename
                        const QString token = QStringLiteral("t%1-%2-%3").arg(round).arg(di).arg(op);
                        if (kind < 35) {
                            names[id] = QStringLiteral("Renamed %1 r%2").arg(id.left(8)).arg(round);
                        }
                        save(d, id, names[id], token);
                        touchedBy[id].insert(di);
                        editedBy[id].insert(di);
                        edits.append({id, token});
                    } else if (kind < 85) { // a folder move
                        const QString folder = rng.bounded(2) ? kRed : kBlue;
                        moveToFolder(d, id, folder);
                        touchedBy[id].insert(di);
                        movedBy[id].insert(di);
                        lastMoveBy[id][di] = folder;
                        if (di == 0) {
                            movedFirstThisPass.append(id);
                        }
                        movePasses[id].insert(phase);
                    } else if (!touchedBy.contains(id)) { // a deletion of a roster nobody touched this round
                        run(d.engine->markListDeleted(id));
                        QFile::remove(d.path(id));
                        run(d.host.forgetRosters({id}));
                        d.engine->setFolders(d.host.folders());
                        deletedThisRound.insert(id);
                        touchedBy[id].insert(di);
                    }
                }
            }
            for (Edit& e : edits) {
                e.contested = editedBy.value(e.listId).size() > 1;
            }
            for (const QString& id : deletedThisRound) {
                live.removeAll(id);
            }

            // ---- Syncs under faults, a kill now and then ----
            backend.setFault(Fault::None, 1200ms); // past the manifest limit
            backend.setFaultPicker([&](const RecordedRequest& r) {
                const int roll = int(rng.bounded(100));
                Fault f = Fault::None;
                if (roll < 6) {
                    f = Fault::ServerError;
                } else if (roll < 12) {
                    f = Fault::Drop;
                } else if (roll < 15) {
                    f = Fault::Redirect;
                } else if (roll < 17 && r.method == "GET" && r.path == u"/api/sync/lists") {
                    f = Fault::Slow;
                }
                if (f != Fault::None) {
                    ++faultsInjected;
                }
                return f;
            });
            for (int di = 0; di < 2; ++di) {
                std::unique_ptr<Device>& d = di == 0 ? a : b;
                clock->advance(30s);
                if (phase == 1 && rng.bounded(100) < 15) { // killed part-way through a full sync
                    const int before = backend.http().requestCount();
                    const int after = 1 + int(rng.bounded(6));
                    // Shared: the killed run may end after this iteration's locals are gone.
                    auto ended = std::make_shared<bool>(false);
                    auto runTask = [](std::shared_ptr<ListSyncService> e, std::shared_ptr<bool> done) -> QCoro::Task<> {
                        auto t = e->runFullSync(SyncKind::Manual);
                        co_await detail::settle(t);
                        *done = true;
                    }(d->engine, ended);
                    waitUntil([&] { return *ended || backend.http().requestCount() >= before + after; }, 5s);
                    restart(d);
                    ++kills;
                    continue;
                }
                if (rng.bounded(2)) {
                    for (const Edit& e : edits) {
                        if (QFile::exists(d->path(e.listId))) {
                            run(d->engine->syncSingleListOnly(e.listId));
                        }
                    }
                }
                run(d->engine->runFullSync(SyncKind::Manual));
            }
        }

        // ---- Both converge, and nothing kept was lost ----
        backend.setFaultsBeforeAction(false);
        converge(a, b);
        const QStringList onA = a->rosterIds();
        const QStringList onB = b->rosterIds();
        ASSERT_EQ(onA, onB);
        for (const QString& id : onA) {
            ASSERT_EQ(a->read(id), b->read(id)) << id.toStdString();
            const auto server = backend.list(id);
            ASSERT_TRUE(server) << id.toStdString() << " is missing on the server";
            ASSERT_EQ(QString::fromStdString(server->value("rosterData", std::string())), a->read(id));
        }
        for (const QString& id : deletedThisRound) {
            if (onA.contains(id)) {
                for (const QString& m : log.messages()) {
                    if (m.contains(id) || m.contains(QStringLiteral("Sync started"))) {
                        std::printf("%s\n", qPrintable(m));
                    }
                }
            }
            ASSERT_FALSE(onA.contains(id)) << id.toStdString() << " came back";
            ASSERT_FALSE(backend.list(id)) << id.toStdString() << " is still on the server";
        }
        QMap<QString, QStringList> tokensOf;
        for (const Edit& e : edits) {
            tokensOf[e.listId].append(e.token);
        }
        for (const Edit& e : edits) {
            if (deletedThisRound.contains(e.listId)) {
                continue;
            }
            if (e.contested) {
                // The server's copy wins a conflict: one of this round's edits survives, never an older copy.
                const QString content = a->read(e.listId);
                const bool one = std::any_of(tokensOf[e.listId].begin(), tokensOf[e.listId].end(),
                                             [&](const QString& t) { return content.contains(QStringLiteral(">%1<").arg(t)); });
                ASSERT_TRUE(one) << "no edit of this round survived on " << e.listId.toStdString();
                continue;
            }
            ++editsChecked;
            // An uncontested roster carries the last edit made to it.
            if (e.token == tokensOf[e.listId].last()) {
                if (!a->read(e.listId).contains(QStringLiteral(">%1<").arg(e.token))) {
                    for (const QString& m : log.messages()) {
                        if (m.contains(e.listId) || m.contains(QStringLiteral("Sync started"))) {
                            std::printf("%s\n", qPrintable(m));
                        }
                    }
                }
                ASSERT_TRUE(a->read(e.listId).contains(QStringLiteral(">%1<").arg(e.token)))
                    << "lost edit " << e.token.toStdString() << " of " << e.listId.toStdString();
            }
        }
        // Folder moves, by the three-way merge's rules for a roster id in one
        // folder: the side that changed its membership since the base wins, and
        // when both changed it they agree. A roster moved by one device carries
        // that device's last move; moves on both devices in the same pass (each
        // from the round's starting place) combine; moves on both devices in
        // different passes depend on what the later one had synced, and are
        // left to the convergence check.
        for (auto it = lastMoveBy.cbegin(); it != lastMoveBy.cend(); ++it) {
            const QString& id = it.key();
            if (deletedThisRound.contains(id) || !onA.contains(id)) {
                continue;
            }
            const bool concurrent = it->size() > 1;
            if (concurrent && movePasses.value(id).size() > 1) {
                continue;
            }
            const QPair<bool, bool> base = startPlacement.value(id, {false, false});
            QPair<bool, bool> expected = base;
            for (const QString& target : *it) {
                const QPair<bool, bool> moved{target == kRed, target == kBlue};
                if (moved.first != base.first) {
                    expected.first = moved.first;
                }
                if (moved.second != base.second) {
                    expected.second = moved.second;
                }
            }
            ++(concurrent ? concurrentMovesChecked : movesChecked);
            const auto show = [&](const QPair<bool, bool>& p) {
                return QStringLiteral("red=%1 blue=%2").arg(p.first).arg(p.second).toStdString();
            };
            ASSERT_EQ(placement(*a, id), expected) << (concurrent ? "concurrent " : "") << "move of " << id.toStdString()
                                                   << " lost: " << show(placement(*a, id)) << " instead of " << show(expected);
            ASSERT_EQ(placement(*b, id), expected) << (concurrent ? "concurrent " : "") << "move of " << id.toStdString()
                                                   << " lost: " << show(placement(*b, id)) << " instead of " << show(expected);
        }
        ASSERT_EQ(foldersFingerprint(a->host.folders()), foldersFingerprint(b->host.folders()));
    }
    std::printf("[fault-injection] seed=%u rounds=%d edits_checked=%d folder_moves_checked=%d concurrent_folder_moves_checked=%d "
                "kills=%d faults=%d rosters=%d\n",
                seed, rounds, editsChecked, movesChecked, concurrentMovesChecked, kills, faultsInjected, int(live.size()));
    RecordProperty("rounds", rounds);
    RecordProperty("edits_checked", editsChecked);
    RecordProperty("concurrent_folder_moves_checked", concurrentMovesChecked);
}

namespace {


int versionIn(const QString& xml)
{
    static const QRegularExpression note(QStringLiteral("<note>v(\\d+)</note>"));
    const auto m = note.match(xml);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// Saves, imports and syncs of one device, killed hundreds of times at random
// moments: at a request (the server acts and answers, and the engine is gone
// before it stores anything), or at a write of its sync state (just before or
// just after it). After each kill and each step, every roster file holds its
// last acknowledged save (or the save the kill cut short); at the end the
// server holds each, and no roster was ever taken for another device's change.
TEST_F(SyncFaultInjection, KillsDuringSavesImportsAndSyncsLeaveEveryAcknowledgedSaveInPlace)
{
    const int kills = qEnvironmentVariableIntValue("VARNHOLD_SYNC_KILLS") > 0
        ? qEnvironmentVariableIntValue("VARNHOLD_SYNC_KILLS") : 200;
    const quint32 seed = qEnvironmentVariableIsSet("VARNHOLD_SYNC_FAULT_SEED")
        ? quint32(qEnvironmentVariableIntValue("VARNHOLD_SYNC_FAULT_SEED")) : 20261215u;
    QRandomGenerator rng(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);

    auto disk = std::make_shared<MemoryCredentialStore>();
    auto killable = std::make_shared<KillableStore>(disk);
    auto a = makeDevice();
    const auto attach = [&] {
        a->storage = std::make_shared<SecureStorageService>(killable);
        a->storage->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        startEngine(*a);
    };
    attach();

    int countdown = 0; // events until the kill; 0: none armed
    bool killed = false;
    int atRequest = 0, beforeWrite = 0, afterWrite = 0;
    const auto tick = [&]() {
        if (countdown > 0 && --countdown == 0) {
            a->engine->abandon();
            killed = true;
            return true;
        }
        return false;
    };
    killable->beforeWrite = [&](const QString& key) {
        if (key != u"sync_data" || !tick()) {
            return true;
        }
        const bool reaches = rng.bounded(2) == 0;
        ++(reaches ? afterWrite : beforeWrite);
        return reaches;
    };
    backend.setFaultPicker([&](const RecordedRequest&) {
        if (tick()) {
            ++atRequest;
        }
        return Fault::None;
    });

    QMap<QString, int> acked;   // roster → its last acknowledged save
    QMap<QString, int> cutShort; // roster → the save a kill cut short
    int nextVersion = 1;
    int nextRoster = 0;
    const auto saveRoster = [&](const QString& id, bool isNew) {
        const int v = nextVersion++;
        a->write(id, rosterXml(id, QStringLiteral("Roster ") + id.left(8), QStringLiteral("v%1").arg(v)));
        run(a->engine->markListModified(id, nowMicros(), isNew));
        (killed ? cutShort[id] : acked[id]) = v;
    };
    const auto check = [&](const char* when) {
        for (auto it = acked.cbegin(); it != acked.cend(); ++it) {
            const int onDisk = versionIn(a->read(it.key()));
            ASSERT_TRUE(onDisk == *it || onDisk == cutShort.value(it.key(), -2))
                << when << ": " << it.key().toStdString() << " holds v" << onDisk << ", acknowledged v" << *it;
        }
        const QStringList files = QDir(a->dir.filePath(QStringLiteral("army_lists"))).entryList(QDir::Files);
        for (const QString& f : files) {
            ASSERT_FALSE(a->read(f.chopped(4)).contains(QStringLiteral("(conflict copy)")))
                << when << ": its own upload taken for another device's change";
        }
    };

    for (int done = 0; done < kills;) {
        SCOPED_TRACE(testing::Message() << "kill " << done);
        countdown = 1 + int(rng.bounded(14));
        for (int op = 0; op < 8 && !killed; ++op) {
            const int kind = int(rng.bounded(100));
            clock->advance(30s);
            if (acked.size() < 3 || (kind < 15 && acked.size() < 10)) { // an import: a new roster
                const QString id = QStringLiteral("kt%1-aa-bb").arg(nextRoster++, 6, 10, QLatin1Char('0'));
                saveRoster(id, true);
            } else if (kind < 55) {
                const QStringList ids = acked.keys();
                saveRoster(ids.at(int(rng.bounded(int(ids.size())))), false);
            } else if (kind < 80) {
                run(a->engine->runFullSync(SyncKind::Manual));
            } else {
                const QStringList ids = acked.keys();
                run(a->engine->syncSingleListOnly(ids.at(int(rng.bounded(int(ids.size()))))));
            }
            check("before the kill");
        }
        if (!killed) {
            continue;
        }
        ++done;
        check("after the kill");
        // The app starts again from what reached the disk; a save the kill cut
        // short is made again.
        countdown = 0;
        killed = false;
        attach();
        for (auto it = cutShort.cbegin(); it != cutShort.cend(); ++it) {
            saveRoster(it.key(), false);
        }
        cutShort.clear();
        check("after the restart");
    }

    // No more kills: everything settles, on disk and on the server.
    countdown = 0;
    for (int pass = 0; pass < 2; ++pass) {
        clock->advance(30s);
        ASSERT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    }
    check("at the end");
    for (auto it = acked.cbegin(); it != acked.cend(); ++it) {
        ASSERT_EQ(versionIn(a->read(it.key())), *it) << it.key().toStdString();
        const auto server = backend.list(it.key());
        ASSERT_TRUE(server) << it.key().toStdString();
        EXPECT_EQ(QString::fromStdString(server->value("rosterData", std::string())), a->read(it.key()));
    }
    EXPECT_TRUE(a->engine->listsDirty().isEmpty());
    std::printf("[sync-kills] seed=%u kills=%d at_request=%d before_state_write=%d after_state_write=%d rosters=%d saves=%d\n",
                seed, kills, atRequest, beforeWrite, afterWrite, int(acked.size()), nextVersion - 1);
}
