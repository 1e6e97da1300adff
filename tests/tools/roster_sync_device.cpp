// One installation without its window: the real roster library and sync engine
// on a data folder (VARNHOLD_DATA_DIR), signed in to the stand-ins its
// environment names (as an app's `.env` does: VARNHOLD_IDENTITY_URL,
// VARNHOLD_BACKEND_URL, FIREBASE_API_KEY, VARNHOLD_TRUSTED_CA_FILE, ...), with an
// editor that follows what sync does to the roster it shows.
//
//   roster_sync_device <email> <password> <roster id> MODE
//
// MODE "commands": reads one command a line and answers each:
//   open <id>        → "opened <id>"       the editor opens the roster
//   edit <marker>    → "ack <marker>"      a unit named <marker> added and saved
//   note <marker>    → "ack <marker>"      a roster note titled <marker> added and saved
//   delete <id>      → "deleted <id>"
//   sync             → "synced <outcome>"  a full sync
//   single           → "single <result>"   the open roster's single-list sync
//   editing          → "editing <id>"      the roster the editor shows now
//   told             → "told <message>"    each snackbar shown since the last ask, then "told."
//   folder <name>    → "folder <name>"     a folder of that name added
//   file <id> <name> → "filed <id>"        the roster put into the folder of that name
//   folders          → "folders <name>:<id>,<id>;<name>:..."  the live folders but All Lists, in order
//   quit
// MODE "loop": the kill test's saver, each run a child started and reaped on
// command (child_runs.h). The child edits and saves the roster without end,
// printing "ack <marker>" once each save has returned, and starts full and
// single-list syncs that race the saves. "run mark" kills the child once one
// of its first saves is marked for sync and before its file is written; "run
// copy" once a copy of the player's version is kept and before the next write
// (the server's copy it made room for). It says "dying <point>" first.
// VARNHOLD_DEVICE_LOG names a file each run appends its log lines to, after
// its process id: how a fault the kill test found came about.

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "cloud/list_sync_service.h"
#include "cloud/sync_engine_factory.h"
#include "core/internal/encrypted_file_credential_store.h"
#include "core/internal/http_client_factory.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "engine/iapplifecycle.h"
#include "engine/iusernotifier.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/roster_store.h"
#include "child_runs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoroTask>
#include <QCoroTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

using namespace varnhold;

namespace {

// One write per line: a kill never leaves half a line that looks whole.
void say(const QByteArray& line)
{
    const QByteArray whole = line + '\n';
    if (::write(STDOUT_FILENO, whole.constData(), size_t(whole.size())) != whole.size()) {
        std::_Exit(4);
    }
}

// No credential store of the system here: the key lives in the owner-only file.
class NoVault : public StoreKeyVault {
public:
    QCoro::Task<std::optional<QByteArray>> readKey() override
    {
        throw std::runtime_error("no credential store");
        co_return std::nullopt;
    }
    QCoro::Task<> writeKey(QByteArray) override
    {
        throw std::runtime_error("no credential store");
        co_return;
    }
};

class Told : public IUserNotifier {
public:
    void showSnackbar(const QString&, const QString& message, int, Placement) override { messages.append(message); }
    void showListDialog(const QString&, const QStringList&, const QString&) override {}
    QStringList messages;
};

struct EngineSource : ISyncEngineSource {
    std::shared_ptr<ListSyncService> engine;
    IListSyncNotifier* listSyncService() const override { return engine.get(); }
    QCoro::Task<> initializeSyncServiceIfNeeded() override { co_return; }
};

struct Settings {
    QString email;
    QString password;
    QString rosterId;
};

class Installation {
public:
    explicit Installation(const Settings& s) : m_settings(s) {}

    void start()
    {
        const QString dataDir = qEnvironmentVariable("VARNHOLD_DATA_DIR");
        HttpClientFactory::trustConfiguredAuthorities();
        CloudSettings cloud = CloudSettings::fromEnvironment();
        cloud.payloads.allowLoopbackHttp = true;
        cloud.requestLimit = std::chrono::seconds(5);
        auto store = std::make_shared<EncryptedFileCredentialStore>(std::make_shared<NoVault>(), dataDir);
        m_storage = std::make_shared<SecureStorageService>(store);
        m_identity = FirebaseRestService::create(cloud, m_storage);
        QCoro::waitFor(m_identity->init());
        if (!QCoro::waitFor(m_identity->getIdToken())) {
            QCoro::waitFor(m_identity->signInWithEmailAndPassword(m_settings.email, m_settings.password));
        }
        m_api = ListSyncApiService::create(cloud, ListSyncApiService::tokensOf(m_identity));
        RosterLibraryServices services;
        services.notifier = &m_told;
        services.syncSource = &m_source;
        services.dataDir = dataDir;
        m_library = std::make_unique<RosterLibrary>(services);
        m_host = std::make_unique<RepositorySyncHost>(m_library.get());

        ListSyncService::Config config;
        config.identity = m_identity;
        config.storage = m_storage;
        config.api = m_api;
        config.host = m_host.get();
        config.notifier = &m_told;
        config.dataDir = dataDir;
        const auto never = std::chrono::hours(24);
        config.timings.listDebounce = config.timings.folderDebounce = config.timings.deletionDebounce = never;
        config.timings.firstSyncDelay = config.timings.periodic = never;
        m_source.engine = ListSyncService::create(config);
        QCoro::waitFor(m_source.engine->init());
        QCoro::waitFor(m_library->loadArmyLists());

        // As the editor does: a replaced file is shown again; a roster deleted
        // elsewhere with the player's version kept is followed to the copy.
        QObject::connect(m_source.engine.get(), &ListSyncService::listFileReplaced, [this](const QString& id) {
            if (m_editing && m_editing->id == id) {
                reopen(id);
            }
        });
        QObject::connect(m_library.get(), &IRosterRepository::editKeptAsCopy,
                         [this](const QString& id, const QString& copyId, bool gone) {
                             if (gone && m_editing && m_editing->id == id) {
                                 reopen(copyId);
                             }
                         });
    }

    bool open(const QString& id)
    {
        try {
            m_editing = QCoro::waitFor(m_library->loadFullArmyList(id));
        } catch (const std::exception&) {
            m_editing.reset();
        }
        return m_editing != nullptr;
    }

    QCoro::Task<Result<>> edit(QString marker)
    {
        ArmyListPtr roster = m_editing;
        auto unit = Selection::create(QStringLiteral("::") + marker, generateUniqueId(), marker, 1);
        unit->type = QStringLiteral("unit");
        roster->forces()[0]->selections.append(unit);
        auto save = m_library->saveArmyList(roster);
        co_return co_await std::move(save);
    }

    QCoro::Task<Result<>> note(QString marker)
    {
        ArmyListPtr roster = m_editing;
        if (!roster->notes) {
            roster->notes = NamedNotes{};
        }
        roster->notes->insert(marker, QStringLiteral("Written on the second installation"));
        auto save = m_library->saveArmyList(roster);
        co_return co_await std::move(save);
    }

    ArmyListPtr editing() const { return m_editing; }
    RosterLibrary& library() { return *m_library; }
    ListSyncService& engine() { return *m_source.engine; }
    QStringList takeTold() { return std::exchange(m_told.messages, {}); }

private:
    void reopen(const QString& id)
    {
        [](Installation* self, QString rosterId) -> QCoro::Task<> {
            try {
                auto load = self->m_library->loadFullArmyList(rosterId);
                ArmyListPtr fresh = co_await std::move(load);
                if (fresh) {
                    self->m_editing = fresh;
                }
            } catch (...) {
            }
        }(this, id);
    }

    Settings m_settings;
    Told m_told;
    EngineSource m_source;
    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<FirebaseRestService> m_identity;
    std::shared_ptr<ListSyncApiService> m_api;
    std::unique_ptr<RosterLibrary> m_library;
    std::unique_ptr<RepositorySyncHost> m_host;
    ArmyListPtr m_editing;
};

int runCommands(int argc, char** argv, const Settings& settings)
{
    QCoreApplication app(argc, argv);
    Installation device(settings);
    device.start();
    say("ready");
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        const QString command = QString::fromUtf8(line).trimmed();
        const QString word = command.section(QLatin1Char(' '), 0, 0);
        const QString rest = command.section(QLatin1Char(' '), 1);
        if (word == u"open") {
            say((device.open(rest) ? "opened " : "missing ") + rest.toUtf8());
        } else if (word == u"edit" || word == u"note") {
            if (!device.editing()) {
                say("failed nothing open");
                continue;
            }
            const Result<> saved = QCoro::waitFor(word == u"edit" ? device.edit(rest) : device.note(rest));
            say(saved ? "ack " + rest.toUtf8() : "failed " + saved.error().message.toUtf8());
        } else if (word == u"delete") {
            QCoro::waitFor(device.library().deleteArmyList(rest));
            say("deleted " + rest.toUtf8());
        } else if (word == u"sync") {
            const ListPhaseOutcome outcome = QCoro::waitFor(device.engine().runFullSync(SyncKind::Manual));
            say("synced " + QByteArray::number(int(outcome)));
        } else if (word == u"single") {
            const QString id = device.editing() ? device.editing()->id : settings.rosterId;
            say("single " + syncResultName(QCoro::waitFor(device.engine().syncSingleListOnly(id))).toUtf8());
        } else if (word == u"editing") {
            QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(50))); // a reload on its way lands
            say("editing " + (device.editing() ? device.editing()->id.toUtf8() : QByteArray("none")));
        } else if (word == u"told") {
            for (const QString& message : device.takeTold()) {
                say("told " + message.toUtf8());
            }
            say("told.");
        } else if (word == u"folder") {
            QCoro::waitFor(device.library().addFolder(rest));
            say("folder " + rest.toUtf8());
        } else if (word == u"file") {
            const QString id = rest.section(QLatin1Char(' '), 0, 0);
            const QString name = rest.section(QLatin1Char(' '), 1);
            FolderPtr target;
            for (const FolderPtr& f : device.library().visibleFolders()) {
                if (f->name == name) {
                    target = f;
                }
            }
            const auto& summaries = device.library().armyListMetadata();
            const auto summary = std::find_if(summaries.begin(), summaries.end(),
                                              [&](const ArmyListMetadata& m) { return m.id == id; });
            if (!target || summary == summaries.end()) {
                say("failed no such roster or folder");
                continue;
            }
            QCoro::waitFor(device.library().moveArmyListToFolder(*summary, target));
            say("filed " + id.toUtf8());
        } else if (word == u"folders") {
            QStringList shown;
            for (const FolderPtr& f : device.library().visibleFolders()) {
                if (f->id != Folder::kAllId) {
                    shown.append(f->name + u':' + f->armyListIds.value_or(QStringList()).join(u','));
                }
            }
            say("folders " + shown.join(u';').toUtf8());
        } else if (word == u"quit") {
            break;
        }
    }
    device.library().flushPendingSaves();
    return 0;
}

[[noreturn]] void dieAt(const char* point)
{
    say(QByteArray("dying ") + point);
    std::raise(SIGKILL);
    std::_Exit(9);
}

// Writes as the app does, killing the process at the point `how` names.
RosterLibrary::Writer killingWriter(const std::string& how, const QByteArray& killedSave)
{
    auto copied = std::make_shared<std::atomic<bool>>(false);
    return [how, killedSave, copied](const QString& path, const QByteArray& bytes) {
        if (how == "mark" && bytes.contains(killedSave)) {
            // The save is accepted and its mark on its way to the store; the file is never written.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            dieAt("mark");
        }
        if (how == "copy" && *copied) {
            dieAt("copy");
        }
        try {
            writeFileAtomically(path, bytes);
        } catch (const std::exception&) {
            LoggingService::info(QStringLiteral("device: write failed %1").arg(QFileInfo(path).fileName()));
            throw;
        }
        static const QRegularExpression marker(QStringLiteral(R"re(name="(k[0-9]+-[0-9]+)")re"));
        QString last;
        for (auto m = marker.globalMatch(QString::fromUtf8(bytes)); m.hasNext();) {
            last = m.next().captured(1);
        }
        LoggingService::info(QStringLiteral("device: wrote %1 up to %2").arg(QFileInfo(path).fileName(), last));
        if (bytes.contains("(your version")) { // numbered too: "(your version 2, …)"
            *copied = true;
        }
    };
}

[[noreturn]] void syncUntilKilled(int argc, char** argv, const Settings& settings, const std::string& how)
{
    QCoreApplication app(argc, argv);
    if (const QByteArray logPath = qgetenv("VARNHOLD_DEVICE_LOG"); !logPath.isEmpty()) {
        static int fd = ::open(logPath.constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        static const QByteArray pid = QByteArray::number(::getpid());
        LoggingService::subscribe([](const LogRecord& r) {
            const QByteArray line = pid + " " + r.message.toUtf8() + "\n";
            (void)!::write(fd, line.constData(), size_t(line.size()));
        });
        const QByteArray line = pid + " START " + QByteArray(how.c_str()) + "\n";
        (void)!::write(fd, line.constData(), size_t(line.size()));
    }
    Installation device(settings);
    device.start();
    if (!device.open(settings.rosterId)) {
        std::fputs("no roster\n", stderr);
        std::_Exit(2);
    }
    std::mt19937 random(unsigned(::getpid()));
    const QByteArray run = QByteArray::number(::getpid());
    const QByteArray killedSave = "\"k" + run + "-" + QByteArray::number(1 + random() % 4) + "\"";
    device.library().setWriter(killingWriter(how, killedSave));
    if (how.empty() && random() % 2 == 0) {
        // A sync before any save: it finds the roster as the last run left it.
        QCoro::waitFor(device.engine().runFullSync(SyncKind::Manual));
    }
    if (how == "copy") {
        // An edit, then a sync that finds the other device's version: a copy is kept.
        const QByteArray marker = "k" + run + "-0";
        if (!QCoro::waitFor(device.edit(QString::fromUtf8(marker)))) {
            say("failed " + marker);
            std::_Exit(3);
        }
        say("ack " + marker);
        device.engine().runFullSync(SyncKind::Manual);
    }
    for (int n = 1;; ++n) {
        // Syncs started and not waited for: they race the saves that follow.
        const unsigned pick = random() % 6;
        if (pick == 0) {
            device.engine().runFullSync(SyncKind::Manual);
        } else if (pick == 1) {
            device.engine().syncSingleListOnly(device.editing()->id);
        }
        const QByteArray marker = "k" + run + "-" + QByteArray::number(n);
        const Result<> saved = QCoro::waitFor(device.edit(QString::fromUtf8(marker)));
        if (!saved) {
            // Refused (a full disk): said, and the run ends; nothing was acknowledged.
            say("failed " + marker);
            std::_Exit(3);
        }
        say("ack " + marker);
        if (random() % 3 == 0) {
            QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(random() % 20)));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("usage: roster_sync_device EMAIL PASSWORD ROSTER commands|loop\n", stderr);
        return 2;
    }
    const Settings settings{QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])};
    if (std::strcmp(argv[4], "commands") == 0) {
        return runCommands(argc, argv, settings);
    }
    return tools::serveChildRuns([&](const std::string& how) { syncUntilKilled(argc, argv, settings, how); });
}

