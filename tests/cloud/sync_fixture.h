#pragma once

// Devices of one player against the loopback backend: each with its own data
// folder, stored state and sync engine, signed in to the same account.

#include "cloud_fixture.h"

#include "cloud/list_sync_service.h"
#include "engine/iconnectivity.h"
#include "engine/iusernotifier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace varnhold::test {

class SwitchableConnectivity : public IConnectivity {
public:
    bool isOnline() const override { return online; }
    bool online = true;
};

class RecordingNotifier : public IUserNotifier {
public:
    void showSnackbar(const QString& title, const QString& message, int, Placement) override
    {
        titles.append(title);
        messages.append(message);
        if (shown) {
            shown(message);
        }
    }
    void showListDialog(const QString&, const QStringList&, const QString&) override {}
    QStringList titles;
    QStringList messages;
    std::function<void(const QString&)> shown; // the moment a message is on screen
};

// The roster library as the engine sees it: summaries and folders in memory.
class TestLibraryHost : public ISyncLibraryHost {
public:
    std::optional<Summary> summaryOf(const QString& id) const override
    {
        const auto it = summaries.constFind(id);
        return it == summaries.constEnd() ? std::nullopt : std::optional<Summary>(*it);
    }
    QList<FolderPtr> folders() const override { return copyFolders(m_folders); }
    QCoro::Task<> replaceFolders(QList<FolderPtr> f) override
    {
        m_folders = copyFolders(f);
        ++folderSaves;
        co_return;
    }
    QCoro::Task<> forgetRosters(QStringList ids) override
    {
        for (const QString& id : ids) {
            summaries.remove(id);
            for (const auto& f : m_folders) {
                f->removeArmyListId(id);
            }
        }
        forgotten += ids;
        co_return;
    }
    QCoro::Task<> rostersChanged() override
    {
        ++reloads;
        co_return;
    }
    void setFolders(QList<FolderPtr> f) { m_folders = copyFolders(f); }

    QHash<QString, Summary> summaries;
    QStringList forgotten;
    int folderSaves = 0;
    int reloads = 0;

private:
    QList<FolderPtr> m_folders;
};

inline QString rosterXml(const QString& id, const QString& name, const QString& note = {})
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<roster id=\"%1\" name=\"%2\" gameSystemId=\"sys-10e\">"
                          "<forces/><note>%3</note></roster>\n").arg(id, name, note);
}

// A device's stored sync state on "disk": a write of it can be the moment the
// app is killed, just before the write lands or just after.
class KillableStore : public CredentialStore {
public:
    explicit KillableStore(std::shared_ptr<MemoryCredentialStore> disk) : m_disk(std::move(disk)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return m_disk->read(key); }
    QCoro::Task<> write(QString key, QString value) override
    {
        writing = value;
        if (beforeWrite && !beforeWrite(key)) {
            co_return; // killed before the write reached the disk
        }
        auto task = m_disk->write(key, value);
        co_await std::move(task);
    }
    QCoro::Task<> remove(QString key) override { return m_disk->remove(key); }
    QCoro::Task<> deleteAll() override { return m_disk->deleteAll(); }

    // False: the write never lands.
    std::function<bool(const QString& key)> beforeWrite;
    QString writing; // what the write `beforeWrite` is asked about holds

private:
    std::shared_ptr<MemoryCredentialStore> m_disk;
};

struct Device {
    explicit Device(std::shared_ptr<QTemporaryDir> folder = std::make_shared<QTemporaryDir>())
        : shared(std::move(folder)), dir(*shared)
    {
    }
    // The data folder outlives an engine that is killed and started again.
    std::shared_ptr<QTemporaryDir> shared;
    QTemporaryDir& dir;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<FirebaseRestService> identity;
    std::shared_ptr<ListSyncApiService> api;
    TestLibraryHost host;
    SwitchableConnectivity connectivity;
    RecordingNotifier notifier;
    std::shared_ptr<ListSyncService> engine;
    QList<std::chrono::milliseconds> waits;

    QString path(const QString& id) const { return dir.filePath(QStringLiteral("army_lists/%1.xml").arg(id)); }
    QString read(const QString& id) const
    {
        QFile f(path(id));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void write(const QString& id, const QString& xml) const
    {
        QDir().mkpath(dir.filePath(QStringLiteral("army_lists")));
        QFile f(path(id));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(xml.toUtf8());
    }
    Json stored() const
    {
        auto data = run(storage->getSyncData());
        return data ? *data : Json();
    }
    // The ids of the roster files in the folder, sorted.
    QStringList rosterIds() const
    {
        QStringList out = QDir(dir.filePath(QStringLiteral("army_lists"))).entryList({QStringLiteral("*.xml")}, QDir::Files);
        for (QString& f : out) {
            f.chop(4);
        }
        out.sort();
        return out;
    }
};

class SyncTest : public CloudTest {
protected:
    static SyncTimings quietTimings()
    {
        // Nothing fires by itself during a test: every run is started by hand.
        SyncTimings t;
        const auto never = std::chrono::hours(24);
        t.listDebounce = t.folderDebounce = t.deletionDebounce = t.firstSyncDelay = t.periodic = never;
        t.tokenLimit = std::chrono::milliseconds(3000);
        t.manifestLimit = std::chrono::milliseconds(1000);
        return t;
    }

    CloudSettings syncSettings() const
    {
        CloudSettings s = settings();
        s.requestLimit = std::chrono::milliseconds(1500);
        return s;
    }

    std::unique_ptr<Device> makeDevice(std::shared_ptr<MemoryCredentialStore> keep = {}, bool signIn = true,
                                       std::shared_ptr<QTemporaryDir> folder = {})
    {
        auto d = folder ? std::make_unique<Device>(folder) : std::make_unique<Device>();
        if (keep) {
            d->credentials = keep;
        }
        d->storage = makeStore(d->credentials);
        d->identity = FirebaseRestService::create(syncSettings(), d->storage);
        run(d->identity->init());
        if (signIn) {
            run(d->identity->signInWithEmailAndPassword(kEmail, kPassword));
        }
        CloudSettings apiSettings = syncSettings();
        if (!syncServer.isEmpty()) {
            apiSettings.endpoints.backend = syncServer;
        }
        d->api = ListSyncApiService::create(apiSettings, ListSyncApiService::tokensOf(d->identity));
        return d;
    }

    // `tell`: false starts the engine with nobody to show its messages to.
    void startEngine(Device& d, bool init = true, bool tell = true)
    {
        ListSyncService::Config c;
        c.identity = d.identity;
        c.storage = d.storage;
        c.api = d.api;
        c.host = &d.host;
        c.connectivity = &d.connectivity;
        c.notifier = tell ? &d.notifier : nullptr;
        c.dataDir = d.dir.path();
        c.timings = quietTimings();
        c.clock = clock;
        c.now = now;
        c.fetchLimit = fetchLimit;
        Device* device = &d;
        c.wait = [device](std::chrono::milliseconds ms) -> QCoro::Task<> {
            device->waits.append(ms);
            co_return;
        };
        d.engine = ListSyncService::create(std::move(c));
        if (init) {
            run(d.engine->init());
        }
    }

    // An engine over a real roster library (`host`), as the app makes one; its waits pass at once.
    ListSyncService::Config libraryEngineConfig(Device& d, ISyncLibraryHost* host)
    {
        ListSyncService::Config c;
        c.identity = d.identity;
        c.storage = d.storage;
        c.api = d.api;
        c.host = host;
        c.connectivity = &d.connectivity;
        c.notifier = &d.notifier;
        c.dataDir = d.dir.path();
        c.timings = quietTimings();
        c.clock = clock;
        c.now = now;
        c.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        return c;
    }

    // Ends the device's engine as a killed app would and starts it again from what it stored.
    void restartEngine(Device& d)
    {
        d.engine->abandon();
        startEngine(d);
    }

    int fetchLimit = 500;
    // The time the next engines name kept copies after; none: the system's.
    std::function<QDateTime()> now;
    // Where the next devices' sync requests go, when not the loopback backend.
    QString syncServer;

    // A roster saved on the device; its upload waits for a sync started by hand.
    void save(Device& d, const QString& id, const QString& name, const QString& note = {})
    {
        d.write(id, rosterXml(id, name, note));
        run(d.engine->markListModified(id, nowMicros(), false));
    }

    // A roster saved on `a` and synced to `b`.
    void syncedOnBoth(Device& a, Device& b, const QString& id, const QString& name)
    {
        save(a, id, name, QStringLiteral("base"));
        EXPECT_EQ(run(a.engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        clock->advance(std::chrono::seconds(30));
        EXPECT_EQ(run(b.engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    }

    // A roster synced to both devices, then edited on `b` (and uploaded) and on
    // `a` (not yet synced): `a`'s next sync meets the other device's version.
    void editedOnBoth(Device& a, Device& b, const QString& id, const QString& name)
    {
        syncedOnBoth(a, b, id, name);
        save(b, id, name, QStringLiteral("base+unit from b"));
        EXPECT_EQ(run(b.engine->syncSingleListOnly(id)), SyncResult::localUploaded);
        save(a, id, name, QStringLiteral("base+unit from a"));
    }
};

inline const QString kListA = QStringLiteral("lq3k2x1a-4f-z9");
inline const QString kListB = QStringLiteral("lq3k2x1b-5g-y8");
inline const QString kListC = QStringLiteral("lq3k2x1c-6h-x7");

} // namespace varnhold::test
