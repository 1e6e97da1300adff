// The player's folders against the backend: every change made on a device
// holds through the syncs that follow and reaches the other device, and a
// backend that lost its folders is filled again by the devices, not believed.

#include "sync_fixture.h"

#include "support/qt_printers.h"

#include <functional>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

const QString kCrusade = QStringLiteral("f-crusade");
const QString kGarage = QStringLiteral("f-garage");

FolderPtr folder(const QString& id, const QString& name, const QStringList& ids)
{
    return std::make_shared<Folder>(id, name, ids);
}

// The live folders but All Lists, in order: "Crusade:A,B;Garage:".
QString shown(const QList<FolderPtr>& folders)
{
    QStringList out;
    for (const FolderPtr& f : folders) {
        if (f->id != Folder::kAllId && !f->isTombstone()) {
            QStringList ids = f->armyListIds.value_or(QStringList());
            for (QString& id : ids) {
                id = id == kListA ? QStringLiteral("A") : id == kListB ? QStringLiteral("B") : id;
            }
            out.append(f->name + u':' + ids.join(u','));
        }
    }
    return out.join(u';');
}

QList<FolderPtr> serverFolders(const FakeBackend& backend)
{
    QList<FolderPtr> out;
    const FakeJson accounts = backend.state().value("accounts", FakeJson::object());
    const auto account = accounts.find(kUserId.toStdString());
    if (account != accounts.end()) {
        for (const FakeJson& f : account->value("folders", FakeJson::array())) {
            out.append(std::make_shared<Folder>(Folder::fromJson(f)));
        }
    }
    return out;
}

QList<FolderPtr> withoutAllLists(QList<FolderPtr> folders)
{
    folders.removeIf([](const FolderPtr& f) { return f->id == Folder::kAllId; });
    return folders;
}

FolderPtr find(const QList<FolderPtr>& folders, const QString& id)
{
    for (const FolderPtr& f : folders) {
        if (f->id == id) {
            return f;
        }
    }
    return nullptr;
}

class FolderSyncTest : public SyncTest {
protected:
    // A change of the folders made as the roster library makes it: the engine
    // is handed the library's whole list; after filing a roster or renaming a
    // folder (`readBack`) the library then reads its folders back from
    // folders.json, which never holds All Lists.
    void change(Device& d, const std::function<void(QList<FolderPtr>&)>& edit, bool readBack = true)
    {
        QList<FolderPtr> folders = copyFolders(d.host.folders());
        edit(folders);
        d.host.setFolders(folders);
        d.engine->setFolders(folders);
        d.engine->setLastLocalFolderChange(nowMicros());
        if (readBack) {
            d.host.setFolders(withoutAllLists(folders));
        }
    }

    // Two rosters, sent with All Lists by the first sync, and the folders
    // Crusade (A, B) and Garage (empty), made on `a` and synced to `b`.
    void foldersOnBoth(Device& a, Device& b)
    {
        save(a, kListA, QStringLiteral("Vanguard"));
        save(a, kListB, QStringLiteral("Strike Force"));
        ASSERT_EQ(run(a.engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        ASSERT_NE(find(serverFolders(backend), Folder::kAllId), nullptr);
        clock->advance(30s);
        change(a, [](QList<FolderPtr>& f) {
            f.append(folder(kCrusade, QStringLiteral("Crusade"), {kListA, kListB}));
            f.append(folder(kGarage, QStringLiteral("Garage"), {}));
        }, false);
        ASSERT_EQ(run(a.engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        clock->advance(30s);
        ASSERT_EQ(run(b.engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        ASSERT_EQ(shown(b.host.folders()), QStringLiteral("Crusade:A,B;Garage:"));
    }
};

} // namespace

// The library hands the engine back its folders without All Lists; the engine
// still compares with its snapshot the folders it uploads, so no change looks
// like folders lost and is undone by the server's copy.
TEST_F(FolderSyncTest, EveryFolderChangeHoldsThroughTheFollowingSyncsAndReachesTheOtherDevice)
{
    const struct {
        const char* name;
        std::function<void(QList<FolderPtr>&)> edit;
        QString expected;
    } cases[] = {
        {"roster added to a folder", [](QList<FolderPtr>& f) { find(f, kGarage)->addArmyListId(kListA); },
         QStringLiteral("Crusade:A,B;Garage:A")},
        {"roster taken out of a folder", [](QList<FolderPtr>& f) { find(f, kCrusade)->removeArmyListId(kListA); },
         QStringLiteral("Crusade:B;Garage:")},
        {"rosters reordered in a folder", [](QList<FolderPtr>& f) { find(f, kCrusade)->reorderList(kListB, 0); },
         QStringLiteral("Crusade:B,A;Garage:")},
        {"folder renamed",
         [](QList<FolderPtr>& f) {
             const FolderPtr old = find(f, kCrusade);
             f.replace(f.indexOf(old), folder(kCrusade, QStringLiteral("Campaign"), *old->armyListIds));
         },
         QStringLiteral("Campaign:A,B;Garage:")},
        {"folder moved up", [](QList<FolderPtr>& f) { f.move(f.indexOf(find(f, kGarage)), f.indexOf(find(f, kCrusade))); },
         QStringLiteral("Garage:;Crusade:A,B")},
    };
    for (const bool restarted : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (restarted ? ", after a restart" : ""));
            backend.clearAccount();
            auto a = makeDevice();
            auto b = makeDevice();
            startEngine(*a);
            startEngine(*b);
            foldersOnBoth(*a, *b);
            ASSERT_FALSE(HasFatalFailure());
            if (restarted) {
                // Started again, the library has its folders from folders.json.
                a->host.setFolders(withoutAllLists(a->host.folders()));
                restartEngine(*a);
            }

            clock->advance(30s);
            change(*a, c.edit);
            run(a->engine->syncFolderStructureOnly());
            run(a->engine->syncFolderStructureOnly()); // the one its own save asks for
            clock->advance(30s);
            ASSERT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
            EXPECT_EQ(shown(a->host.folders()), c.expected);
            EXPECT_EQ(shown(serverFolders(backend)), c.expected);
            EXPECT_FALSE(a->engine->foldersDirty());
            EXPECT_EQ(a->engine->lastSyncedFoldersVersion(), backend.foldersVersion());

            clock->advance(30s);
            ASSERT_EQ(run(b->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
            EXPECT_EQ(shown(b->host.folders()), c.expected);
        }
    }
}

// The backend lost the folders (emptied, or restored from an older copy whose
// folder version is below the one the devices know): each device uploads its
// folders again, the second merged with what the first put there, so both end
// with every folder and filing either had.
TEST_F(FolderSyncTest, ABackendThatLostItsFoldersIsFilledAgainWithTheFoldersOfEveryDevice)
{
    const QString expected = QStringLiteral("Crusade:A,B;Garage:B;Kill Team:A");
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "restored from an older copy" : "emptied");
        backend.clearAccount();
        auto a = makeDevice();
        auto b = makeDevice();
        startEngine(*a);
        startEngine(*b);
        save(*a, kListA, QStringLiteral("Vanguard"));
        ASSERT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        const FakeJson early = backend.state();
        foldersOnBoth(*a, *b);
        ASSERT_FALSE(HasFatalFailure());
        // `b` adds a folder and syncs it; `a` files a roster that has not gone up yet.
        change(*b, [](QList<FolderPtr>& f) { f.append(folder(QStringLiteral("f-kill"), QStringLiteral("Kill Team"), {kListA})); }, false);
        run(b->engine->syncFolderStructureOnly());
        ASSERT_EQ(shown(serverFolders(backend)), QStringLiteral("Crusade:A,B;Garage:;Kill Team:A"));
        ASSERT_GT(b->engine->lastSyncedFoldersVersion().value_or(0), 2);
        change(*a, [](QList<FolderPtr>& f) { find(f, kGarage)->addArmyListId(kListB); });

        if (older) {
            backend.restore(early);
            ASSERT_LT(backend.foldersVersion(), b->engine->lastSyncedFoldersVersion().value_or(0));
        } else {
            backend.clearAccount();
        }
        clock->advance(30s);
        run(a->engine->syncFolderStructureOnly());
        EXPECT_EQ(shown(serverFolders(backend)), QStringLiteral("Crusade:A,B;Garage:B"));
        clock->advance(30s);
        run(b->engine->syncFolderStructureOnly());
        clock->advance(30s);
        run(a->engine->syncFolderStructureOnly());

        EXPECT_EQ(shown(serverFolders(backend)), expected);
        EXPECT_EQ(shown(a->host.folders()), expected);
        EXPECT_EQ(shown(b->host.folders()), expected);
        EXPECT_NE(find(serverFolders(backend), Folder::kAllId), nullptr);
        for (Device* d : {a.get(), b.get()}) {
            EXPECT_EQ(d->engine->lastSyncedFoldersVersion(), backend.foldersVersion());
            EXPECT_FALSE(d->engine->foldersDirty());
        }
        // Nothing left to do: the next syncs change nothing on the server.
        const qint64 settled = backend.foldersVersion();
        run(b->engine->syncFolderStructureOnly());
        run(a->engine->syncFolderStructureOnly());
        EXPECT_EQ(backend.foldersVersion(), settled);
    }
}
