#pragma once

// Installations of one player, each with its real roster library and sync
// engine writing one folder, against the loopback backend, with an editor
// that follows what sync does to the roster it shows.

#include "sync_fixture.h"

#include "cloud/sync_engine_factory.h"
#include "engine/iapplifecycle.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/roster_store.h"
#include "gamedata/army_list_parser.h"

#include <QCoroTimer>
#include <QDirIterator>
#include <QTimer>

#include <semaphore>

namespace varnhold::test {

struct EngineSource : ISyncEngineSource {
    std::shared_ptr<ListSyncService>* engine = nullptr;
    std::shared_ptr<SecureStorageService> storage; // keeps saves made while signed out
    IListSyncNotifier* listSyncService() const override { return engine->get(); }
    QCoro::Task<> initializeSyncServiceIfNeeded() override { co_return; }
    QCoro::Task<> recordEditWithoutSync(QString armyListId) override
    {
        auto recording = storage->addSignedOutEdit(armyListId);
        co_await std::move(recording);
    }
};

// The writer of one installation, held mid-write (on the writer's thread) for
// the bytes that carry `marker`, until released.
// Writes carrying `refused` fail, as those of a process killed before them never land.
struct HeldWrites {
    std::mutex mutex;
    QByteArray marker;
    QByteArray refused;
    std::counting_semaphore<64> gate{0};
    std::atomic<int> held{0};

    RosterLibrary::Writer writer()
    {
        return [this](const QString& path, const QByteArray& bytes) {
            bool hold = false;
            {
                std::lock_guard lock(mutex);
                hold = !marker.isEmpty() && bytes.contains(marker);
            }
            if (hold) {
                ++held;
                if (!gate.try_acquire_for(std::chrono::seconds(20))) {
                    throw std::runtime_error("the gate never opened");
                }
            }
            {
                std::lock_guard lock(mutex);
                if (!refused.isEmpty() && bytes.contains(refused)) {
                    throw std::runtime_error("not written");
                }
            }
            writeFileAtomically(path, bytes);
        };
    }
    void refuse(const QByteArray& m)
    {
        std::lock_guard lock(mutex);
        refused = m;
    }
    void holdFor(const QByteArray& m)
    {
        std::lock_guard lock(mutex);
        marker = m;
    }
    void releaseAfter(int ms)
    {
        QTimer::singleShot(ms, [this] {
            {
                std::lock_guard lock(mutex);
                marker.clear();
            }
            gate.release(8);
        });
    }
};

// One installation: its folder, library, sync engine, and an editor that
// follows what the sync engine does to the roster it shows.
struct Installation {
    std::unique_ptr<Device> device;
    EngineSource source;
    std::unique_ptr<RosterLibrary> library;
    std::unique_ptr<RepositorySyncHost> host;
    HeldWrites held;
    ArmyListPtr editing; // the roster open in the editor
    QStringList acknowledged; // markers of the edits whose saves returned

    QString listsDir() const { return device->dir.filePath(QStringLiteral("army_lists")); }

    // Every roster file's text, by file name.
    QHash<QString, QString> files() const
    {
        QHash<QString, QString> out;
        QDirIterator it(listsDir(), {QStringLiteral("*.xml")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) {
                out.insert(QFileInfo(path).fileName(), QString::fromUtf8(f.readAll()));
            }
        }
        return out;
    }
};

class RosterWriteRaces : public SyncTest {
protected:
    // `device`: one started before on the same folder and store (a restart).
    // `engine`: false when nobody is signed in, as the app makes none then.
    std::unique_ptr<Installation> install(std::unique_ptr<Device> device = {}, bool engine = true)
    {
        auto inst = std::make_unique<Installation>();
        inst->device = device ? std::move(device) : makeDevice();
        Device& d = *inst->device;
        RosterLibraryServices services;
        services.notifier = &d.notifier;
        services.syncSource = &inst->source;
        services.dataDir = d.dir.path();
        inst->library = std::make_unique<RosterLibrary>(services);
        inst->library->setWriter(inst->held.writer());
        inst->host = std::make_unique<RepositorySyncHost>(inst->library.get());
        inst->source.engine = &d.engine;
        inst->source.storage = d.storage;
        if (engine) {
            attachEngine(*inst);
        }
        run(inst->library->loadArmyLists());
        Installation* self = inst.get();
        // A roster gone with a copy kept of it is followed to the copy.
        QObject::connect(self->library.get(), &IRosterRepository::editKeptAsCopy,
                         [self](const QString& id, const QString& copyId, bool gone) {
                             if (gone && self->editing && self->editing->id == id) {
                                 reopen(*self, copyId);
                             }
                         });
        return inst;
    }

    // A new sync engine for the installation's sign-in, as the app makes one.
    void attachEngine(Installation& installation)
    {
        Installation* inst = &installation;
        Device& d = *inst->device;
        d.engine = ListSyncService::create(libraryEngineConfig(d, inst->host.get()));
        run(d.engine->init());

        Installation* self = inst;
        // As the editor does: a replaced file is shown again.
        QObject::connect(d.engine.get(), &ListSyncService::listFileReplaced, [self](const QString& id) {
            if (self->editing && self->editing->id == id) {
                reopen(*self, id);
            }
        });
    }

    // The installation killed (nothing more of it is written) and started again
    // on its folder and store; signed in again as the player, or (`signInAgain`
    // false) still signed in as it was.
    std::unique_ptr<Installation> restart(std::unique_ptr<Installation> inst, bool signInAgain = true)
    {
        inst->device->engine->abandon();
        auto credentials = inst->device->credentials;
        auto folder = inst->device->shared;
        inst->library->flushPendingSaves();
        inst.reset();
        auto device = makeDevice(credentials, signInAgain, folder);
        if (!signInAgain) {
            EXPECT_TRUE(run(device->identity->getCurrentUser()).has_value());
        }
        return install(std::move(device));
    }

    // Syncs of both installations in turn, once the first's saves of the roster are made.
    static void syncBoth(Installation& a, Installation& b, const QString& id, int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            run(a.library->waitForPendingSave(id));
            fullSync(a);
            fullSync(b);
        }
    }

    static void reopen(Installation& inst, const QString& id)
    {
        // Started from a signal: the reload finishes on the event loop.
        [](Installation* i, QString rosterId) -> QCoro::Task<> {
            try {
                auto load = i->library->loadFullArmyList(rosterId);
                ArmyListPtr fresh = co_await std::move(load);
                if (fresh && i->editing && (i->editing->id == rosterId || i->editing->id != fresh->id)) {
                    i->editing = fresh;
                }
            } catch (...) {
            }
        }(&inst, id);
    }

    // An edit in the editor: a unit named after the marker, saved.
    static QCoro::Task<Result<>> edit(Installation& inst, QString marker)
    {
        ArmyListPtr roster = inst.editing;
        auto unit = Selection::create(QStringLiteral("::") + marker, generateUniqueId(), marker, 1);
        unit->type = QStringLiteral("unit");
        roster->forces()[0]->selections.append(unit);
        auto save = inst.library->saveArmyList(roster);
        Result<> saved = co_await std::move(save);
        if (saved) {
            inst.acknowledged.append(marker);
        }
        co_return saved;
    }

    static void open(Installation& inst, const QString& id) { inst.editing = run(inst.library->loadFullArmyList(id)); }

    static ListPhaseOutcome fullSync(Installation& inst)
    {
        return run(inst.device->engine->runFullSync(SyncKind::Manual));
    }

    // A roster both installations hold at the same version, open in both editors.
    QString sharedRoster(Installation& a, Installation& b)
    {
        auto made = run(a.library->createRoster(QStringLiteral("Vanguard"), QStringLiteral("wh40k-10e_main"),
                                                QStringLiteral("Imperium - Space Marines"),
                                                ForceEntry{QStringLiteral("f-1"), QStringLiteral("Army Roster"), {}},
                                                QStringLiteral("sys-10e")));
        EXPECT_TRUE(made);
        const QString id = made.value()->id;
        EXPECT_EQ(fullSync(a), ListPhaseOutcome::Completed);
        EXPECT_EQ(fullSync(b), ListPhaseOutcome::Completed);
        run(b.library->loadArmyLists());
        open(a, id);
        open(b, id);
        EXPECT_TRUE(b.editing) << "the roster did not reach the second installation";
        return id;
    }

    struct SharingPair {
        std::unique_ptr<Installation> a;
        std::unique_ptr<Installation> b;
        QString id;
    };
    SharingPair twoSharingARoster()
    {
        SharingPair pair{install(), install(), {}};
        pair.id = sharedRoster(*pair.a, *pair.b);
        return pair;
    }

    // Every marker acknowledged on either installation, where it is now: in a
    // roster file of either, or on the server.
    QStringList lostEdits(const std::vector<Installation*>& installations)
    {
        QString everything;
        for (Installation* inst : installations) {
            for (const QString& text : inst->files()) {
                everything += text;
            }
        }
        for (const QString& id : backend.listIds(kUserId)) {
            if (auto l = backend.list(kUserId, id)) {
                everything += QString::fromStdString(l->value("rosterData", std::string()));
            }
        }
        QStringList lost;
        for (Installation* inst : installations) {
            for (const QString& marker : inst->acknowledged) {
                if (!everything.contains(QStringLiteral("name=\"%1\"").arg(marker))) {
                    lost.append(marker);
                }
            }
        }
        return lost;
    }

    // After "theirs" (b) and "mine" (a) raced: both syncs settle, no edit is lost,
    // and a keeps its version in one copy it was told of once, by name.
    void expectBothEditsKept(Installation& a, Installation& b, const QString& id, const QString& name)
    {
        syncBoth(a, b, id, 3);
        ASSERT_TRUE(a.acknowledged.contains(QStringLiteral("mine")));
        EXPECT_EQ(lostEdits({&a, &b}), QStringList());
        EXPECT_EQ(copiesOn(a), 1);
        const QStringList told = a.device->notifier.messages.filter(QStringLiteral("your changes were kept as"));
        ASSERT_EQ(told.size(), 1) << a.device->notifier.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("\u2018%1\u2019 was ").arg(name))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QStringLiteral("\u2018%1 (your version, ").arg(name))) << told[0].toStdString();
        EXPECT_FALSE(told[0].contains(QStringLiteral("unsaved")));
    }

    // After a and c each lost to one edit of b's: nothing is lost, each kept its
    // version under a name of its own, on the server and on every installation,
    // and each is told of its own copy by that name.
    void expectTwoCopiesOfDistinctNames(Installation& a, Installation& b, Installation& c)
    {
        const std::vector<Installation*> all{&a, &b, &c};
        EXPECT_EQ(lostEdits(all), QStringList());
        const auto copyNames = [](const QStringList& names) {
            QStringList copies = names.filter(QStringLiteral("Vanguard (your version"));
            copies.sort();
            return copies;
        };
        QStringList onServer;
        for (const QString& listId : backend.listIds(kUserId)) {
            onServer << QString::fromStdString(backend.list(kUserId, listId)->value("name", std::string()));
        }
        const QStringList copies = copyNames(onServer);
        ASSERT_EQ(copies.size(), 2) << onServer.join(u'|').toStdString();
        EXPECT_NE(copies[0].toStdString(), copies[1].toStdString());
        for (Installation* inst : all) {
            QStringList names;
            for (const QString& text : inst->files()) {
                names << ArmyListParser::parseMetadataOnly(text).name;
            }
            EXPECT_EQ(copyNames(names), copies);
        }
        for (Installation* mine : {&a, &c}) {
            const QStringList told = mine->device->notifier.messages.filter(QStringLiteral("your changes were kept as"));
            ASSERT_EQ(told.size(), 1) << mine->device->notifier.messages.join(u'\n').toStdString();
            const QString marker = mine == &a ? QStringLiteral("mine on a") : QStringLiteral("mine on c");
            for (const QString& text : mine->files()) {
                if (text.contains(QStringLiteral("name=\"%1\"").arg(marker))) {
                    const QString name = ArmyListParser::parseMetadataOnly(text).name;
                    EXPECT_TRUE(told[0].endsWith(QStringLiteral("\u2018%1\u2019.").arg(name))) << told[0].toStdString();
                }
            }
        }
    }

    static int copiesOn(const Installation& inst)
    {
        int n = 0;
        for (const QString& text : inst.files()) {
            n += text.contains(QStringLiteral("(your version, ")) ? 1 : 0;
        }
        return n;
    }
};


} // namespace varnhold::test
