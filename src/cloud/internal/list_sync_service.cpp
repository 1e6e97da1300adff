/*
 * Keeps the player's roster files in step with the copies a server holds for the signed-in
 * account, along with the record of what both sides last agreed on. init loads that record,
 * compares it with what other accounts left on this device, finishes copies that a stop cut short
 * and starts the timers; after that, timers, saves and the manual sync start coroutine runs. A
 * server version enters through takeServerCopy, which puts local changes the server lacks into a
 * copy before it replaces the file. Marks change in memory first and are then stored through the
 * save methods, whose writes a run can defer to one flush.
 */
#include "cloud/list_sync_service.h"

#include "cloud/cloud_ids.h"
#include "cloud/firebase_rest_service.h"
#include "cloud/internal/content_changes.h"
#include "cloud/internal/list_sync_shared.h"
#include "cloud/internal/sync_data_store.h"
#include "cloud/internal/sync_local_rosters.h"
#include "cloud/internal/upload_journal.h"
#include "cloud/list_sync_api_service.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/secure_storage_service.h"
#include "engine/iconnectivity.h"
#include "engine/iusernotifier.h"
#include "gamedata/army_list_parser.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <map>
#include <set>

namespace varnhold {

using namespace syncdetail;

namespace {
// The file as another account left it, where the record holds it.
QByteArray heldOf(const Json& entry)
{
    // Gives an empty array for anything but an object with a text member, so callers test
    // isEmpty() and need not tell a missing version from a damaged entry. For a non-object the
    // iterator is the entry's own end(), which the next line compares against.
    const auto held = entry.is_object() ? entry.find("held") : entry.end();
    return held != entry.end() && held->is_string() ? QByteArray::fromStdString(held->get<std::string>()) : QByteArray();
}

// Only a file that reads as the roster is held: the record keeps it as text.
bool holdable(const QString& armyListId, const QByteArray& bytes)
{
    // The decoder reports bytes that are not valid UTF-8, which could not be given back unchanged
    // from a JSON text. The id check then turns away a file whose content names another roster
    // than the one asked for.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        return false;
    }
    try {
        return ArmyListParser::parseMetadataOnly(text).id == armyListId;
    } catch (const std::exception&) {
        return false;
    }
}

// Stands in for m_config.wait where the config brings none. The timer is a local of the coroutine,
// so it lives as long as the wait does.
QCoro::Task<> timerWait(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

// Sorted because a QSet iterates in no fixed order: the same ids then give the same stored array,
// {b, a} as well as {a, b}. An empty set gives an empty array, which saveOverwritten and
// saveFoldersOccState take as the sign to erase the key.
Json idArray(const QSet<QString>& ids)
{
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    Json out = Json::array();
    for (const QString& id : sorted) {
        out.push_back(id.toStdString());
    }
    return out;
}

// Reads leniently: a value that is no array gives an empty set, and items that are not text are
// passed over, so a damaged item costs itself and not its neighbours. Duplicates fold into one.
QSet<QString> textItems(const Json& value)
{
    QSet<QString> out;
    if (value.is_array()) {
        for (const Json& item : value) {
            if (item.is_string()) {
                out.insert(QString::fromStdString(item.get<std::string>()));
            }
        }
    }
    return out;
}

// A number stored with a fraction is cut toward zero, so 7.0 and 7.9 both give 7. Text, null and
// other types give nullopt, which callers read as no version known, apart from version 0.
std::optional<qint64> integerOf(const Json& value)
{
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number()) {
        return static_cast<qint64>(value.get<double>());
    }
    return std::nullopt;
}

} // namespace

// The switch has no default, so a compiler that warns of unhandled enumerators points here when
// SyncResult grows. A value outside the listed ones ends in a null QString.
QString syncResultName(SyncResult r)
{
    switch (r) {
    case SyncResult::noChange: return QStringLiteral("SyncResult.noChange");
    case SyncResult::remoteDownloaded: return QStringLiteral("SyncResult.remoteDownloaded");
    case SyncResult::localUploaded: return QStringLiteral("SyncResult.localUploaded");
    case SyncResult::createdRemote: return QStringLiteral("SyncResult.createdRemote");
    case SyncResult::failed: return QStringLiteral("SyncResult.failed");
    }
    return {};
}

// The lock, the deleted folder ids and the confirmation for empty folders live in this object and
// not in the service, so services whose configs carry the same pointer see one another's changes.
// A config without one gets a state of its own in the constructor.
std::shared_ptr<SyncProcessState> ListSyncService::newProcessState()
{
    return std::make_shared<SyncProcessState>();
}

// The object has to be owned by a shared_ptr from the start: the timers and coroutines call
// shared_from_this(), which throws for an object that no shared_ptr owns.
std::shared_ptr<ListSyncService> ListSyncService::create(Config config)
{
    return std::shared_ptr<ListSyncService>(new ListSyncService(std::move(config)));
}

// Fills the gaps of the config with defaults and connects four timers without starting one; init
// does that. The store's account lookup holds the identity service weakly, so the store does not
// keep it alive, and with the service gone the account reads as an empty string.
// shared_from_this() must not be called in here, since the owning pointer is set up after the
// constructor has returned.
ListSyncService::ListSyncService(Config config)
    : m_config(std::move(config))
    , m_store(std::make_unique<SyncDataStore>(
          m_config.storage,
          [identity = std::weak_ptr<FirebaseRestService>(m_config.identity)]() -> QCoro::Task<QString> {
              auto client = identity.lock();
              if (!client) {
                  co_return QString();
              }
              auto asking = client->accountId();
              co_return co_await std::move(asking);
          }))
    , m_lastFolderUpdate(nowMicros())
{
    if (!m_config.clock) {
        m_config.clock = std::make_shared<SystemClock>();
    }
    if (!m_config.process) {
        m_config.process = newProcessState();
    }
    // The api is bound before the account is known: init writes the account through m_boundAccount
    // later, once the store has read its record.
    if (m_config.api && m_config.identity) {
        m_config.api = m_config.api->boundTo(m_config.identity, m_boundAccount);
    }
    if (!m_config.wait) {
        m_config.wait = timerWait;
    }
    m_dataDir = m_config.dataDir;
    m_files = m_config.files;
    // Order of precedence: roster files given in the config, then the host's, then a set made
    // here. Sharing the host's set matters because the counts of player saves that guard
    // replacements are kept there.
    if (!m_files && m_config.host) {
        m_files = m_config.host->rosterFiles();
    }
    if (!m_files) {
        m_files = makeRosterFiles();
    }
    m_syncTimer.setSingleShot(false);
    m_firstSyncTimer.setSingleShot(true);
    m_folderTimer.setSingleShot(true);
    m_deletionTimer.setSingleShot(true);

    // A tick that meets a run in progress is dropped, not queued; the repeating timer brings the
    // next one. The coroutine lambda takes the service as a parameter because parameters are
    // copied into the coroutine frame, whereas captures belong to the lambda object, which is gone
    // once the call returns at the first suspension.
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        if (isSyncing() || m_config.process->locked) {
            dbg(QStringLiteral("Skipping periodic sync - sync already in progress"));
            return;
        }
        dbg(QStringLiteral("Periodic sync timer triggered"));
        auto self = shared_from_this();
        [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
            auto run = s->runFullSync(SyncKind::Periodic);
            co_await detail::settle(run);
        }(self);
    });
    // Work queued offline goes first. The checks after it are needed because processing the queue
    // suspends: the service may have been stopped or another run begun in the meantime. settle
    // hands a failure back as a value, so no exception is left in a task that nobody awaits.
    connect(&m_firstSyncTimer, &QTimer::timeout, this, [this] {
        [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
            if (!s->m_offlineQueue.empty()) {
                info(QStringLiteral("Processing offline queue on startup"));
                auto queue = s->processOfflineQueue();
                co_await std::move(queue);
            }
            if (!s->alive()) {
                co_return;
            }
            if (s->isSyncing() || s->m_config.process->locked) {
                dbg(QStringLiteral("Skipping initial sync - sync already in progress"));
                co_return;
            }
            info(QStringLiteral("Triggering initial sync after startup (delayed to ensure AppController is ready)"));
            auto run = s->runFullSync(SyncKind::Automatic);
            co_await detail::settle(run);
        }(shared_from_this());
    });
    // The pending flag is the request and the timer merely its clock: whoever clears the flag does
    // the work. The deletion run below may have cleared it already, and this timeout then does
    // nothing.
    connect(&m_folderTimer, &QTimer::timeout, this, [this] {
        if (!m_folderSyncPending) {
            return;
        }
        m_folderSyncPending = false;
        [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
            auto run = s->syncFolderStructureOnly();
            co_await std::move(run);
        }(shared_from_this());
    });
    // A folder sync still waiting is done right after the deletions, and its flag is cleared so
    // that m_folderTimer does not run it a second time. alive() is asked again because the
    // deletion run suspends.
    connect(&m_deletionTimer, &QTimer::timeout, this, [this] {
        if (!m_deletionSyncPending) {
            return;
        }
        m_deletionSyncPending = false;
        [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
            auto run = s->syncDeletedListsOnly();
            co_await std::move(run);
            if (s->alive() && s->m_folderSyncPending) {
                s->m_folderSyncPending = false;
                auto folders = s->syncFolderStructureOnly();
                co_await std::move(folders);
            }
        }(shared_from_this());
    });
}

ListSyncService::~ListSyncService()
{
    // The per-list timers are created without a parent in debouncedSyncSingleList, so nothing else
    // frees them.
    qDeleteAll(m_listTimers);
}

// ---- Activity and observables ---------------------------------------------------------------

bool ListSyncService::isSyncing() const
{
    // A count and not a flag: overlapping runs add up, and the service counts as syncing until the
    // last of them has ended.
    return m_activity > 0;
}

// Pairs with endActivity. The signal goes out on the step from 0 to 1, so two overlapping runs (0,
// 1, 2, 1, 0) emit isSyncingChanged twice, at the first start and at the last end.
void ListSyncService::beginActivity()
{
    ++m_activity;
    if (m_activity == 1) {
        emit isSyncingChanged();
    }
}

void ListSyncService::endActivity()
{
    // init can set the count back to 0 while a run is still counted. The end of that run must then
    // not take the count below zero, or isSyncing() would miss the next run.
    if (m_activity == 0) {
        return;
    }
    --m_activity;
    if (m_activity == 0) {
        emit isSyncingChanged();
    }
}

// Both values are written before the signal, so a slot reads a matching pair. A call that changes
// neither stays silent.
void ListSyncService::setLastSyncFailed(bool failed, bool unreachable)
{
    if (m_lastSyncFailed != failed || m_lastSyncUnreachable != unreachable) {
        m_lastSyncFailed = failed;
        m_lastSyncUnreachable = unreachable;
        emit lastSyncFailedChanged();
    }
}

void ListSyncService::setSyncCompleted(bool value)
{
    if (m_syncCompleted != value) {
        m_syncCompleted = value;
        emit syncCompletedChanged(value);
    }
}

QSet<QString> ListSyncService::intentionallyDeletedFolderIds() const
{
    return m_config.process->deletedFolderIds;
}

bool ListSyncService::userConfirmedEmptyFolders() const
{
    return m_config.process->userConfirmedEmptyFolders;
}

bool ListSyncService::syncLocked() const
{
    return m_config.process->locked;
}

// nullopt says that no time is on record, which callers keep apart from an old time:
// buildListUploadData then leaves clientModifiedAt out instead of sending an invented one.
std::optional<TimePoint> ListSyncService::lastModifiedTime(const QString& armyListId) const
{
    const auto it = m_lastModified.constFind(armyListId);
    return it == m_lastModified.constEnd() ? std::nullopt : std::optional<TimePoint>(*it);
}

// More than a question: a yes with entries waiting also starts processOfflineQueue, which runs on
// its own and is not awaited. That run comes back here through uploadNewList, but it has emptied
// the queue by then, so it does not start itself again. Without a connectivity source the device
// counts as online.
QCoro::Task<bool> ListSyncService::isOnline()
{
    if (!alive()) {
        co_return false; // a killed engine goes no further
    }
    const bool online = !m_config.connectivity || m_config.connectivity->isOnline();
    if (online && !m_offlineQueue.empty() && alive()) {
        info(QStringLiteral("Device came online - processing offline queue"));
        [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
            auto run = s->processOfflineQueue();
            co_await std::move(run);
        }(shared_from_this());
    }
    co_return online;
}

// The directory from the config is used if there is one; otherwise it is looked up at first need
// and remembered in m_dataDir, which the message about restored lists in takeServerCopy also
// reads.
QCoro::Task<QString> ListSyncService::dataDir()
{
    if (m_dataDir.isEmpty()) {
        auto task = getAppDataDirectory();
        const QString dir = co_await std::move(task);
        m_dataDir = dir;
    }
    const QString dir = m_dataDir;
    co_return dir;
}

// Three outcomes: a token, nullopt where there is no identity service or it gave none, and an
// exception. What is thrown is a runtime_error whatever the original error was, so the text is
// what carries the cause to the caller.
QCoro::Task<std::optional<QString>> ListSyncService::refreshToken()
{
    auto identity = m_config.identity;
    if (!identity) {
        co_return std::nullopt;
    }
    auto task = identity->refreshIdToken();
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        throw std::runtime_error(errorText(outcome.error).toStdString());
    }
    std::optional<QString> token = *outcome.value;
    co_return token;
}

// Refreshes without asking whether it is needed; verifyTokenWithCache is the method that looks at
// m_lastTokenCheck first. Success stamps m_lastTokenCheck, so the next five minutes of
// verifyTokenWithCache calls are answered without a request.
QCoro::Task<bool> ListSyncService::refreshTokenIfNeeded()
{
    dbg(QStringLiteral("Attempting token refresh for long-running operation..."));
    auto task = refreshToken();
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        warn(QStringLiteral("Token refresh failed: %1").arg(errorText(outcome.error)));
        co_return false;
    }
    if (!*outcome.value) {
        warn(QStringLiteral("Token refresh returned null"));
        co_return false;
    }
    m_lastTokenCheck = m_config.clock->now();
    dbg(QStringLiteral("Token refresh successful"));
    co_return true;
}

// The signal is held back when the id is in the set already. The manual sync listens to it to show
// how many lists are waiting, so a repeated save of one roster does not touch the dialog.
void ListSyncService::insertPending(const QString& id)
{
    if (!m_pendingSyncs.contains(id)) {
        m_pendingSyncs.insert(id);
        emit pendingSyncsChanged();
    }
}

void ListSyncService::removePending(const QString& id)
{
    if (m_pendingSyncs.remove(id)) {
        emit pendingSyncsChanged();
    }
}

// A check less than 300 seconds old answers at once: one made 299 s ago still stands, at 300 s the
// token is refreshed again. A failed refresh leaves m_lastTokenCheck as it was, so the next call
// tries anew.
QCoro::Task<bool> ListSyncService::verifyTokenWithCache()
{
    const auto now = m_config.clock->now();
    if (m_lastTokenCheck && now - *m_lastTokenCheck < std::chrono::seconds(300)) {
        co_return true;
    }
    auto task = refreshToken();
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        err(QStringLiteral("Error verifying token: %1").arg(errorText(outcome.error)));
        co_return false;
    }
    if (!*outcome.value) {
        co_return false;
    }
    m_lastTokenCheck = m_config.clock->now();
    co_return true;
}

// ---- Stored state ---------------------------------------------------------------------------

QCoro::Task<> ListSyncService::saveKeys(QString what, std::function<void(Json&)> change, bool now)
{
    // The road to the store for the save methods below. The change edits the record as the store
    // holds it and may run after the caller has gone on, so it has to carry its own copies of the
    // values. A failed write is logged and not passed on; markListModified, which must know, talks
    // to m_store directly.
    if (!alive()) {
        co_return;
    }
    auto keep = shared_from_this();
    // While a run holds m_deferWrites above 0 the change stays in the record in memory until
    // flushState stores it. Passing now overrides that, for what has to be on disk before the next
    // step, such as the entry for a copy about to be made.
    auto task = m_store->update(std::move(change), now || m_deferWrites == 0);
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        err(QStringLiteral("Error saving %1: %2").arg(what, errorText(outcome.error)));
    }
}

// Ended copy steps are dropped first, so that their removal and the marks that take their place
// reach the disk in the same flush. False means the stored state lags behind the one in memory. A
// service that is no longer alive writes nothing and answers true.
QCoro::Task<bool> ListSyncService::flushState()
{
    if (!alive()) {
        co_return true;
    }
    auto keep = shared_from_this();
    auto ending = forgetEndedKeeping();
    co_await std::move(ending);
    auto task = m_store->flush();
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        err(QStringLiteral("Error saving sync state: %1").arg(errorText(outcome.error)));
        co_return false;
    }
    co_return true;
}

// The four stored keys are one table joined by roster id: which rosters to tell of, the copy's
// name, the roster's name and whether it was deleted elsewhere. They go into one change because
// restore joins them again and must not meet a half-written set.
QCoro::Task<> ListSyncService::saveOverwritten()
{
    const Json ids = idArray(m_overwrittenListIds);
    Json copies = Json::object();
    Json names = Json::object();
    Json deleted = Json::array();
    for (auto it = m_keptVersions.cbegin(); it != m_keptVersions.cend(); ++it) {
        const std::string id = it.key().toStdString();
        copies[id] = it->copyName.toStdString();
        names[id] = it->rosterName.toStdString();
        if (it->deletedElsewhere) {
            deleted.push_back(id);
        }
    }
    auto task = saveKeys(QStringLiteral("replaced lists"), [ids, copies, deleted, names](Json& r) {
        // An empty value erases its key instead of storing an empty member; restore reads a
        // missing key as empty, so both mean the same.
        const auto put = [&r](const char* key, const Json& value) {
            if (value.empty()) {
                r.erase(key);
            } else {
                r[key] = value;
            }
        };
        put("overwrittenListIds", ids);
        put("conflictCopies", copies);
        put("deletedElsewhereListIds", deleted);
        put("keptListNames", names);
    });
    co_await std::move(task);
}

// Maps a roster id to the place its unreadable file was moved to. It is stored so that after a
// restart takeServerCopy can still tell the player where that file went.
QCoro::Task<> ListSyncService::saveSetAside()
{
    Json aside = Json::object();
    for (auto it = m_setAside.cbegin(); it != m_setAside.cend(); ++it) {
        aside[it.key().toStdString()] = it.value().toStdString();
    }
    auto task = saveKeys(QStringLiteral("set-aside lists"), [aside](Json& r) {
        if (aside.empty()) {
            r.erase("setAsideLists");
        } else {
            r["setAsideLists"] = aside;
        }
    });
    co_await std::move(task);
}

// Writes the table of copies in the making, from which finishInterruptedCopies picks up after a
// stop. The members player and replacement are content hashes: compared with the hash of the
// roster file they tell how far the step had come.
QCoro::Task<> ListSyncService::saveKeeping(bool now)
{
    Json keeping = Json::object();
    for (auto it = m_keeping.cbegin(); it != m_keeping.cend(); ++it) {
        Json& k = keeping[it.key().toStdString()] = Json{{"copyId", it->copyId.toStdString()},
                                                         {"copyName", it->copyName.toStdString()},
                                                         {"rosterName", it->rosterName.toStdString()},
                                                         {"deletedElsewhere", it->deletedElsewhere},
                                                         {"player", it->player},
                                                         {"replacement", it->replacement},
                                                         {"dropping", it->dropping}};
        // Left out where no version is known, so that restore gives nullopt and does not mistake a
        // placeholder for a version.
        if (it->version) {
            k["version"] = *it->version;
        }
    }
    auto task = saveKeys(QStringLiteral("copies being kept"), [keeping](Json& r) {
        if (keeping.empty()) {
            r.erase("keepingCopies");
        } else {
            r["keepingCopies"] = keeping;
        }
    }, now);
    co_await std::move(task);
}

// Called once the roster file has been replaced or removed, or when no copy came to be in the list
// folder. Within a deferring run the entry is merely flagged and its stored form stays until the
// flush; erased on disk earlier, it would leave a stop before that flush with a copy that no
// stored mark knows of.
QCoro::Task<> ListSyncService::endKeeping(QString armyListId, QString copyId)
{
    // Only this copy's step: a later one of the same roster may have begun meanwhile.
    const auto it = m_keeping.find(armyListId);
    if (it == m_keeping.end() || it->copyId != copyId) {
        co_return;
    }
    if (m_deferWrites > 0) {
        // The run's state is in memory only: forgotten with it, in the same write.
        it->ended = true;
        co_return;
    }
    m_keeping.erase(it);
    auto stored = saveKeeping(true);
    co_await std::move(stored);
}

// Runs as the first part of flushState. The ended entries leave m_keeping, and the notice, the
// list marks and the shortened table are put into the record while m_deferWrites is raised, so
// they cause no writes of their own. With nothing ended it leaves the record alone.
QCoro::Task<> ListSyncService::forgetEndedKeeping()
{
    bool ended = false;
    for (auto it = m_keeping.begin(); it != m_keeping.end();) {
        if (it->ended) {
            it = m_keeping.erase(it);
            ended = true;
        } else {
            ++it;
        }
    }
    if (!ended) {
        co_return;
    }
    // Changes of the record only: the caller's flush stores them together.
    ++m_deferWrites;
    auto told = saveOverwritten();
    co_await std::move(told);
    auto marks = saveListMarks();
    co_await std::move(marks);
    auto keeping = saveKeeping(false);
    co_await std::move(keeping);
    --m_deferWrites;
}

// Ends what a stop interrupted after keepConflictCopy had stored its entry. Without a copy file
// the entry is dropped; if the copy was being discarded, or the roster still holds the player's
// version, the copy is removed; otherwise the change went through and the copy is entered as a new
// roster. The table is stored last, after the marks, so a stop in here repeats the work at the
// next start instead of losing it.
QCoro::Task<> ListSyncService::finishInterruptedCopies()
{
    if (m_keeping.isEmpty()) {
        co_return;
    }
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    // Taken out as a whole, so the loop works on a table that no other coroutine changes while it
    // suspends. The saveKeeping at the end then stores what m_keeping holds by that time.
    const QHash<QString, KeepingCopy> keeping = std::exchange(m_keeping, {});
    bool dropped = false;
    for (auto it = keeping.cbegin(); it != keeping.cend() && alive(); ++it) {
        const QString& id = it.key();
        const KeepingCopy& k = *it;
        auto copyTask = local->exists(k.copyId);
        if (!co_await std::move(copyTask)) {
            // The copy never got written: the roster is as it was, decided again next sync.
            info(kTag + QStringLiteral("Copy of %1 was not kept before the app stopped; decided again").arg(id));
            continue;
        }
        bool undo = k.dropping;
        std::string holds;
        std::optional<QByteArray> held;
        if (!undo) {
            // The roster still holds the version the copy was made of: the change it
            // made room for never came. Undone, so the next sync makes the whole step
            // again (with any edit made since) and keeps one copy.
            auto snapshotTask = local->snapshot(id);
            const auto read = co_await std::move(snapshotTask);
            // A roster that is gone or unreadable gives an empty hash. That matches neither the
            // player's version nor a replacement, so the copy is kept: it may be the last place
            // that holds the edit. A deletion that went through looks the same and ends the same
            // way.
            holds = read && read->bytes ? UploadJournal::hashOf(*read->bytes) : std::string();
            if (read) {
                held = read->bytes;
            }
            undo = !holds.empty() && holds == k.player;
        }
        if (undo) {
            info(kTag + QStringLiteral("Undoing the copy %1 of %2 the app stopped in the middle of").arg(k.copyId, id));
            auto removal = local->remove(k.copyId, std::nullopt);
            co_await std::move(removal);
            forgetCopyMarks(k.copyId);
            // Compared by the copy's name because m_keptVersions has one entry per roster, and
            // that entry may belong to another copy of it.
            if (const auto kept = m_keptVersions.constFind(id); kept != m_keptVersions.constEnd()
                && kept->copyName == k.copyName) {
                m_keptVersions.erase(kept); // never told of a copy that is gone
            }
            dropped = true;
            continue;
        }
        info(kTag + QStringLiteral("Finished keeping %1 as %2 after the app stopped").arg(id, k.copyId));
        // Say the player's version hashes to A, the replacement to B, and the version is 7. A file
        // holding B shows that the server's copy was written, so agreement at 7 is entered here. A
        // file holding some C was saved again afterwards: then just the copy is entered, and the
        // roster's own marks stay as they were restored.
        if (k.version && !k.replacement.empty() && holds == k.replacement) {
            // The roster holds the server's copy the run wrote, and the player's
            // version is in the copy: agreed on that version, as the run would have stored.
            m_listVersions.insert(id, *k.version);
            m_syncedContent.insert(id, SyncedContent{*k.version, k.replacement, 0});
            noteReceived(id, k.replacement, held);
            m_listsDirty.remove(id);
            m_lostVersions.remove(id);
            m_rewrittenElsewhere.remove(id);
            m_receivedElsewhere.remove(id);
            m_writtenElsewhere.remove(id);
            keepOtherAccountEdits(id, true);
        }
        // A time restored from the record stays. A copy whose marks had not been stored before the
        // stop gets the present time.
        if (!m_lastModified.contains(k.copyId)) {
            m_lastModified.insert(k.copyId, nowMicros());
        }
        m_listsDirty.insert(k.copyId);
        insertPending(k.copyId);
        addListsToAllListsFolder({k.copyId});
        m_keptVersions.insert(id, KeptVersion{k.copyName, k.rosterName, k.deletedElsewhere});
        m_overwrittenListIds.insert(id);
    }
    if (dropped) {
        // forgetCopyMarks has taken the removed copies out of m_folders, and the host's folders
        // have to follow or they would still list them.
        pushFoldersToHost();
    }
    auto marks = saveListMarks();
    co_await std::move(marks);
    auto pending = savePendingSyncs();
    co_await std::move(pending);
    auto told = saveOverwritten();
    co_await std::move(told);
    auto ended = saveKeeping(true);
    co_await std::move(ended);
    if (dropped && m_config.host && alive()) {
        auto reload = m_config.host->rostersChanged();
        co_await detail::settle(reload);
    }
}

QCoro::Task<> ListSyncService::saveLastModifiedTimes()
{
    const Json times = objectOf(m_lastModified, [](TimePoint t) { return Json(iso(t).toStdString()); });
    auto task = saveKeys(QStringLiteral("modified times"), [times](Json& r) { r["lastModifiedTimes"] = times; });
    co_await std::move(task);
}

// Versions, dirty marks, agreed content and origins go into one change because they are read
// together: a version without the hash agreed at it tells unchangedSinceSync nothing, and a hash
// beside another version is ignored. Each table is written whole from memory.
QCoro::Task<> ListSyncService::saveListsOccState()
{
    const Json versions = objectOf(m_listVersions, [](qint64 v) { return Json(v); });
    const Json dirty = idArray(m_listsDirty);
    const Json content = syncedContentJson();
    const Json origins = originsJson();
    // Stays nullopt unless the other accounts' edits changed since they were last handed to a
    // save; the stored key is then left untouched.
    std::optional<Json> others;
    putOtherAccountEdits(others);
    auto task = saveKeys(QStringLiteral("lists OCC state"), [versions, dirty, content, origins, others](Json& r) {
        r["lastSyncedListVersions"] = versions;
        r["listsDirty"] = dirty;
        r["syncedListContent"] = content;
        r["contentOrigin"] = origins;
        applyOtherAccountEdits(r, others);
    });
    co_await std::move(task);
}

// Does what saveListsOccState does and puts the modified times into the same write, for steps that
// enter or drop a roster's marks as a whole.
QCoro::Task<> ListSyncService::saveListMarks()
{
    const Json times = objectOf(m_lastModified, [](TimePoint t) { return Json(iso(t).toStdString()); });
    const Json versions = objectOf(m_listVersions, [](qint64 v) { return Json(v); });
    const Json dirty = idArray(m_listsDirty);
    const Json content = syncedContentJson();
    const Json origins = originsJson();
    std::optional<Json> others;
    putOtherAccountEdits(others);
    auto task = saveKeys(QStringLiteral("list marks"), [times, versions, dirty, content, origins, others](Json& r) {
        r["lastModifiedTimes"] = times;
        r["lastSyncedListVersions"] = versions;
        r["listsDirty"] = dirty;
        r["syncedListContent"] = content;
        r["contentOrigin"] = origins;
        applyOtherAccountEdits(r, others);
    });
    co_await std::move(task);
}

// The narrow form of saveListMarks: it changes the members of the given rosters in the stored
// tables and leaves the others, where the full save builds each table anew. With 500 rosters on
// record and one id given, one member per table changes.
QCoro::Task<> ListSyncService::saveListEntries(QStringList ids)
{
    // Each list's new members (null: none), and its dirty mark.
    struct Entry {
        Json time;
        Json version;
        Json content;
        Json origin;
        bool dirty = false;
    };
    // Shared because the change is a std::function: copies of it then share one map instead of
    // duplicating the entries.
    auto entries = std::make_shared<std::map<std::string, Entry>>();
    for (const QString& id : ids) {
        Entry& e = (*entries)[id.toStdString()];
        e.time = m_lastModified.contains(id) ? Json(iso(m_lastModified.value(id)).toStdString()) : Json();
        e.version = m_listVersions.contains(id) ? Json(m_listVersions.value(id)) : Json();
        e.dirty = m_listsDirty.contains(id);
        e.content = syncedContentOf(id);
        e.origin = originOf(id);
    }
    std::optional<Json> others;
    putOtherAccountEdits(others);
    auto task = saveKeys(QStringLiteral("lists OCC state"), [entries, others](Json& r) {
        applyOtherAccountEdits(r, others);
        // One pass over each stored member list, touching only these lists:
        // the others are neither searched for one by one nor written out again.
        const auto update = [&](const char* key, Json Entry::*field) {
            if (!r.contains(key) || !r[key].is_object()) {
                r[key] = Json::object();
            }
            Json& object = r[key];
            // The object type is an ordered map built on a vector of pairs, and the cast reaches
            // that vector. Appending to it directly avoids the search by key that operator[]
            // makes, so the set of seen ids has to see to it that no key is added twice.
            auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
                object.get_ref<Json::object_t&>());
            std::set<std::string> seen;
            std::vector<std::string> gone;
            for (auto& m : members) {
                const auto it = entries->find(m.first);
                if (it == entries->end()) {
                    continue;
                }
                seen.insert(m.first);
                if ((it->second.*field).is_null()) {
                    // Collected here and erased after the loop, since erasing from the vector now
                    // would invalidate the iterators the loop runs on.
                    gone.push_back(m.first);
                } else {
                    m.second = it->second.*field;
                }
            }
            for (const std::string& id : gone) {
                object.erase(id);
            }
            for (const auto& [id, e] : *entries) {
                if (!seen.count(id) && !(e.*field).is_null()) {
                    members.emplace_back(id, e.*field);
                }
            }
        };
        update("lastModifiedTimes", &Entry::time);
        update("lastSyncedListVersions", &Entry::version);
        update("syncedListContent", &Entry::content);
        update("contentOrigin", &Entry::origin);
        if (!r.contains("listsDirty") || !r["listsDirty"].is_array()) {
            r["listsDirty"] = Json::array();
        }
        auto& items = r["listsDirty"].get_ref<Json::array_t&>();
        std::set<std::string> present;
        // Entries for rosters outside the given ids stay, and a given one stays if it is dirty.
        // The set of present ids notes those found, so the loop below adds just the dirty ones
        // that were missing: stored [a, b] with a now clean and c dirty ends as [b, c].
        items.erase(std::remove_if(items.begin(), items.end(), [&](const Json& id) {
                        const auto it = id.is_string() ? entries->find(id.get_ref<const std::string&>()) : entries->end();
                        if (it == entries->end()) {
                            return false;
                        }
                        present.insert(it->first);
                        return !it->second.dirty;
                    }), items.end());
        for (const auto& [id, e] : *entries) {
            if (e.dirty && !present.count(id)) {
                items.push_back(id);
            }
        }
    });
    co_await std::move(task);
}

// Stores the base state of the folders in one change: the version last agreed, the snapshot
// belonging to it, the dirty mark and the ids deleted on purpose. A snapshot is of use only beside
// its own version. Without a version the key is erased, which restore reads as none known.
QCoro::Task<> ListSyncService::saveFoldersOccState()
{
    const auto version = m_foldersVersion;
    Json snapshot = Json::array();
    for (const auto& f : m_foldersSnapshot) {
        snapshot.push_back(f->toJson());
    }
    const bool dirty = m_foldersDirty;
    const Json deleted = idArray(m_config.process->deletedFolderIds);
    auto task = saveKeys(QStringLiteral("folders OCC state"), [=](Json& r) {
        if (version) {
            r["lastSyncedFoldersVersion"] = *version;
        } else {
            r.erase("lastSyncedFoldersVersion");
        }
        r["lastSyncedFoldersSnapshot"] = snapshot;
        r["foldersDirty"] = dirty;
        if (deleted.empty()) {
            r.erase("intentionallyDeletedFolderIds");
        } else {
            r["intentionallyDeletedFolderIds"] = deleted;
        }
    });
    co_await std::move(task);
}

QCoro::Task<> ListSyncService::saveFolderTimestamp()
{
    const std::string when = iso(m_lastFolderUpdate).toStdString();
    auto task = saveKeys(QStringLiteral("folder timestamp"), [when](Json& r) { r["lastFolderUpdate"] = when; });
    co_await std::move(task);
}

// Written at once even while m_deferWrites is above 0, so that a roster queued offline is still
// known after a stop.
QCoro::Task<> ListSyncService::saveOfflineQueue()
{
    const Json queue = m_offlineQueue;
    auto task = saveKeys(QStringLiteral("offline queue"), [queue](Json& r) { r["offlineSyncQueue"] = queue; }, true);
    co_await std::move(task);
}

QCoro::Task<> ListSyncService::savePendingSyncs()
{
    const Json pending = idArray(m_pendingSyncs);
    auto task = saveKeys(QStringLiteral("pending syncs"), [pending](Json& r) { r["pendingSyncs"] = pending; });
    co_await std::move(task);
}

// Merges instead of replacing: members of the given object overwrite those of the same name, and
// the others stay. The key undownloadedLists is dropped last, so it leaves the record even if the
// given values contain it.
QCoro::Task<> ListSyncService::saveSyncStateToStorage(Json values)
{
    auto task = saveKeys(QStringLiteral("sync state"), [values](Json& r) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            r[it.key()] = it.value();
        }
        r.erase("undownloadedLists");
    });
    co_await std::move(task);
}

// Fills the members from a record whose shape is not taken for granted: wrong types are skipped,
// mostly entry by entry, so that one damaged entry does not cost the rest. A missing key clears
// most members, so two states are not mixed; the modified times, the pending ids and the deleted
// lists are the exception and stay as they are.
void ListSyncService::restore(const Json& data)
{
    const auto flag = data.find("automaticSyncEnabled");
    if (flag == data.end() || flag->is_null()) {
        info(QStringLiteral("automaticSyncEnabled not found in storage, defaulting to true"));
        m_automaticSyncEnabled = true;
    } else {
        // Absent or null turns automatic sync on, while a value that is not a boolean turns it
        // off.
        m_automaticSyncEnabled = flag->is_boolean() && flag->get<bool>();
        info(QStringLiteral("Loaded automaticSyncEnabled from storage: %1").arg(m_automaticSyncEnabled ? "true" : "false"));
    }
    if (data.contains("lastModifiedTimes") && data["lastModifiedTimes"].is_object()) {
        m_lastModified.clear();
        for (auto it = data["lastModifiedTimes"].begin(); it != data["lastModifiedTimes"].end(); ++it) {
            const QString id = QString::fromStdString(it.key());
            const auto parsed = it.value().is_string()
                ? parseIsoString(QString::fromStdString(it.value().get<std::string>())) : std::nullopt;
            if (!parsed) {
                // One bad entry must not stop sync for every other roster.
                warn(QStringLiteral("Skipping unreadable modified time for list %1").arg(id));
                continue;
            }
            m_lastModified.insert(id, *parsed);
        }
        // Added to the ids already waiting and not put in their place, since a save made while
        // init was reading may have entered some.
        m_pendingSyncs.unite(textItems(data.value("pendingSyncs", Json::array())));
    }
    if (data.contains("deletedLists")) {
        // Two stored forms are read: an array of ids, and an object whose keys are the ids. In an
        // array an id that is not text is taken in its JSON form, so the number 12 becomes the id
        // "12".
        const Json& deleted = data["deletedLists"];
        m_deletedLists.clear();
        if (deleted.is_array()) {
            for (const Json& id : deleted) {
                m_deletedLists.insert(id.is_string() ? QString::fromStdString(id.get<std::string>())
                                                     : QString::fromStdString(id.dump()));
            }
        } else if (deleted.is_object()) {
            for (auto it = deleted.begin(); it != deleted.end(); ++it) {
                m_deletedLists.insert(QString::fromStdString(it.key()));
            }
        }
    }
    // 31536000 seconds are 365 days. Without a readable stored time the local folders count as
    // changed a year ago, so they look old beside a more recent change.
    m_lastFolderUpdate = nowMicros() - std::chrono::seconds(31536000);
    if (data.contains("lastFolderUpdate") && data["lastFolderUpdate"].is_string()) {
        if (auto t = parseIsoString(QString::fromStdString(data["lastFolderUpdate"].get<std::string>()))) {
            m_lastFolderUpdate = *t;
        } else {
            err(QStringLiteral("Error parsing lastFolderUpdate timestamp: not a time"));
        }
    }
    m_foldersVersion = data.contains("lastSyncedFoldersVersion") ? integerOf(data["lastSyncedFoldersVersion"])
                                                                 : std::nullopt;
    m_foldersSnapshot.clear();
    if (data.contains("lastSyncedFoldersSnapshot") && data["lastSyncedFoldersSnapshot"].is_array()) {
        try {
            for (const Json& f : data["lastSyncedFoldersSnapshot"]) {
                m_foldersSnapshot.append(std::make_shared<Folder>(Folder::fromJson(f)));
            }
        } catch (const std::exception& e) {
            warn(QStringLiteral("Could not parse lastSyncedFoldersSnapshot: %1").arg(errorText(e)));
            // One unreadable folder drops the whole snapshot, because the part read so far would
            // pass for the full set of folders agreed.
            m_foldersSnapshot.clear();
        }
    }
    m_foldersDirty = data.value("foldersDirty", Json(false)).is_boolean() && data.value("foldersDirty", false);
    m_config.process->deletedFolderIds = textItems(data.value("intentionallyDeletedFolderIds", Json::array()));
    m_listVersions.clear();
    if (data.contains("lastSyncedListVersions") && data["lastSyncedListVersions"].is_object()) {
        for (auto it = data["lastSyncedListVersions"].begin(); it != data["lastSyncedListVersions"].end(); ++it) {
            if (auto v = integerOf(it.value())) {
                m_listVersions.insert(QString::fromStdString(it.key()), *v);
            }
        }
    }
    m_listsDirty = textItems(data.value("listsDirty", Json::array()));
    // Replaced local changes the player has not been told of yet.
    m_overwrittenListIds = textItems(data.value("overwrittenListIds", Json::array()));
    const QSet<QString> deleted = textItems(data.value("deletedElsewhereListIds", Json::array()));
    const auto textMap = [&data](const char* key) {
        QHash<QString, QString> out;
        if (data.contains(key) && data[key].is_object()) {
            for (auto it = data[key].begin(); it != data[key].end(); ++it) {
                if (it.value().is_string()) {
                    out.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
                }
            }
        }
        return out;
    };
    const QHash<QString, QString> names = textMap("keptListNames");
    m_keptVersions.clear();
    const QHash<QString, QString> copies = textMap("conflictCopies");
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        // The copy names lead the join: a roster name or a deletion mark without a copy name
        // creates no kept version. A missing roster name comes out empty, for which
        // takeOverwrittenMessage has a fallback.
        m_keptVersions.insert(it.key(), KeptVersion{it.value(), names.value(it.key()), deleted.contains(it.key())});
    }
    m_setAside = textMap("setAsideLists");
    m_keeping.clear();
    if (data.contains("keepingCopies") && data["keepingCopies"].is_object()) {
        for (auto it = data["keepingCopies"].begin(); it != data["keepingCopies"].end(); ++it) {
            const Json& k = it.value();
            if (!k.is_object()) {
                continue;
            }
            const auto text = [&k](const char* key) {
                return k.contains(key) && k[key].is_string() ? k[key].get<std::string>() : std::string();
            };
            const auto flag = [&k](const char* key) { return k.contains(key) && k[key].is_boolean() && k[key].get<bool>(); };
            KeepingCopy keeping{QString::fromStdString(text("copyId")), QString::fromStdString(text("copyName")),
                                QString::fromStdString(text("rosterName")), flag("deletedElsewhere"),
                                text("player"), text("replacement"), flag("dropping"),
                                k.contains("version") ? integerOf(k["version"]) : std::nullopt};
            // Without a copy id there is no file to look for, so such an entry could be neither
            // finished nor undone.
            if (!keeping.copyId.isEmpty()) {
                m_keeping.insert(QString::fromStdString(it.key()), std::move(keeping));
            }
        }
    }
    m_otherAccountEdits.clear();
    if (const auto others = data.find("otherAccountEdits"); others != data.end() && others->is_object()) {
        for (auto account = others->begin(); account != others->end(); ++account) {
            if (!account->is_object()) {
                continue;
            }
            auto& edits = m_otherAccountEdits[QString::fromStdString(account.key())];
            for (auto it = account->begin(); it != account->end(); ++it) {
                const Json& e = it.value();
                if (!e.is_object()) {
                    continue;
                }
                const auto modified = e.find("modified");
                const auto flag = [&e](const char* key) {
                    const auto it = e.find(key);
                    return it != e.end() && it->is_boolean() && it->get<bool>();
                };
                const auto sent = e.find("hash");
                // Two levels: the account, then the roster. Missing or mistyped members read as
                // false or empty, which leaves the edit waiting rather than settled; the worst
                // that follows is a copy more than needed.
                edits.insert(QString::fromStdString(it.key()),
                             OtherAccountEdit{modified != e.end() && modified->is_string()
                                                  ? QString::fromStdString(modified->get<std::string>()) : QString(),
                                              flag("kept"), flag("copy"),
                                              sent != e.end() && sent->is_string() ? sent->get<std::string>()
                                                                                   : std::string(),
                                              heldOf(e), flag("nil")});
            }
        }
    }
    m_origins.clear();
    if (const auto origins = data.find("contentOrigin"); origins != data.end() && origins->is_object()) {
        for (auto it = origins->begin(); it != origins->end(); ++it) {
            const Json& o = it.value();
            const auto hash = o.is_object() ? o.find("hash") : o.end();
            const auto made = o.is_object() ? o.find("made") : o.end();
            // The hash and the made flag are required; the other members refine them and may be
            // missing.
            if (hash != o.end() && hash->is_string() && made != o.end() && made->is_boolean()) {
                ContentOrigin origin{hash->get<std::string>(), made->get<bool>(), std::nullopt, {}};
                const auto first = o.find("sentFirst");
                origin.sentFirst = first != o.end() && first->is_boolean() && first->get<bool>();
                if (const auto last = o.find("last"); last != o.end()) {
                    origin.last = sync::factsFromJson(*last);
                }
                if (const auto earlier = o.find("earlier"); earlier != o.end()) {
                    if (auto values = sync::earlierFromJson(*earlier)) {
                        origin.earlier = std::move(*values);
                    } else {
                        // whatTheServerLacks uses the earlier changes together with the last
                        // facts. With the earlier ones unreadable, the last facts alone could call
                        // a server version complete that lacks one of them; without them the
                        // verdict is CannotTell and the records decide.
                        origin.last.reset(); // what was changed here is not known
                    }
                }
                m_origins.insert(QString::fromStdString(it.key()), std::move(origin));
            }
        }
    }
    m_syncedContent.clear();
    if (data.contains("syncedListContent") && data["syncedListContent"].is_object()) {
        for (auto it = data["syncedListContent"].begin(); it != data["syncedListContent"].end(); ++it) {
            const Json& entry = it.value();
            const auto version = entry.is_object() && entry.contains("version") ? integerOf(entry["version"]) : std::nullopt;
            // An entry needs both version and hash to say anything. The stamp falls back to 0,
            // which stands for no server time noted yet.
            if (version && entry.contains("hash") && entry["hash"].is_string()) {
                const auto stamp = entry.contains("stamp") ? integerOf(entry["stamp"]) : std::nullopt;
                const auto loss = entry.find("beforeLoss");
                m_syncedContent.insert(QString::fromStdString(it.key()),
                                       SyncedContent{*version, entry["hash"].get<std::string>(), stamp.value_or(0),
                                                     loss != entry.end() && loss->is_boolean() && loss->get<bool>()});
            }
        }
    }
}

// Null unless the content was agreed at the version now in m_listVersions: an entry for version 4
// beside a list at 5 describes an outdated state and is not stored. The stamp and the loss mark
// are written only when set, and restore reads their absence as 0 and false.
Json ListSyncService::syncedContentOf(const QString& armyListId) const
{
    const auto it = m_syncedContent.constFind(armyListId);
    if (it == m_syncedContent.constEnd() || m_listVersions.value(armyListId, -1) != it->version) {
        return Json();
    }
    Json out{{"version", it->version}, {"hash", it->hash}};
    if (it->stamp != 0) {
        out["stamp"] = it->stamp;
    }
    if (it->beforeLoss) {
        out["beforeLoss"] = true;
    }
    return out;
}

Json ListSyncService::syncedContentJson() const
{
    Json out = Json::object();
    for (auto it = m_syncedContent.cbegin(); it != m_syncedContent.cend(); ++it) {
        if (Json entry = syncedContentOf(it.key()); !entry.is_null()) {
            out[it.key().toStdString()] = std::move(entry);
        }
    }
    return out;
}

// Notes that file and server agreed on this content at this version. It does not set
// m_listVersions, and unchangedSinceSync ignores the entry until that table holds the same
// version, so the caller has to see to both. Without a version nothing is noted. Pass fileSent as
// false when the file no longer holds what the server has.
void ListSyncService::noteSynced(const QString& armyListId, std::optional<qint64> version, std::string contentHash,
                                 bool fileSent)
{
    if (version) {
        if (fileSent) {
            // The server holds what the file held, with any other account's edit in it.
            keepOtherAccountEdits(armyListId, false, contentHash);
        }
        const auto it = m_syncedContent.constFind(armyListId);
        // The stamp is the server's time for one particular version: it carries over if version 7
        // is noted again and starts at 0 for version 8. A loss mark on the old entry is not
        // carried over.
        const qint64 stamp = it != m_syncedContent.constEnd() && it->version == *version ? it->stamp : 0;
        m_syncedContent.insert(armyListId, SyncedContent{*version, std::move(contentHash), stamp});
    }
}

// Notes when the server stored the version known here. The first time noted for a version stays,
// because forgetLostVersion compares later answers with it to find out that the number now stands
// for something else. An entry created here has an empty hash, meaning content not known. True
// tells the caller that there is something new to store.
bool ListSyncService::noteServerStamp(const QString& armyListId, qint64 version, TimePoint updatedAt)
{
    if (m_listVersions.value(armyListId, -1) != version) {
        return false;
    }
    auto it = m_syncedContent.find(armyListId);
    if (it == m_syncedContent.end() || it->version != version) {
        it = m_syncedContent.insert(armyListId, SyncedContent{version, std::string(), 0});
    }
    if (it->stamp != 0) {
        return false;
    }
    it->stamp = toMicrosSinceEpoch(updatedAt);
    return true;
}

// Answers from the records. A marked roster has edits unless its bytes still hash to what was
// agreed; an unmarked one counts if this account knows no version of it or another account's edit
// waits in it. takeServerCopy falls back on this where content cannot decide, and
// applyDeletedListsLocally relies on it alone.
bool ListSyncService::hasEditsToKeep(const QString& armyListId, const QByteArray& bytes) const
{
    if (m_listsDirty.contains(armyListId)) {
        return !unchangedSinceSync(armyListId, bytes);
    }
    Q_UNUSED(bytes);
    return !m_listVersions.contains(armyListId) || otherAccountEditWaiting(armyListId);
}

namespace {
// What the other accounts' records here say of `account`'s own edits: each
// roster's entry, as the other account's engine kept it.
QList<std::pair<QString, Json>> editsKeptByOtherAccounts(const Json& stashed, const QString& account)
{
    // The stash maps an account to its whole record, and in there otherAccountEdits maps the
    // accounts whose edits it found to their rosters. From {A: {otherAccountEdits: {B: {r1: e}}}}
    // account B gets (r1, e) and A gets nothing. A roster can appear more than once, from several
    // accounts. An empty account gets an empty list.
    QList<std::pair<QString, Json>> out;
    for (auto other = stashed.begin(); other != stashed.end() && !account.isEmpty(); ++other) {
        if (!other->is_object() || QString::fromStdString(other.key()) == account) {
            continue;
        }
        const Json edits = other->value("otherAccountEdits", Json::object());
        const auto mine = edits.is_object() ? edits.find(account.toStdString()) : edits.end();
        if (mine == edits.end() || !mine->is_object()) {
            continue;
        }
        for (auto it = mine->begin(); it != mine->end(); ++it) {
            out.append({QString::fromStdString(it.key()), it.value()});
        }
    }
    return out;
}
} // namespace

// Finds out whose content the roster files hold by hashing them and looking the hashes up in the
// other accounts' records. It changes no file: it fills the sets that takeServerCopy,
// waitsForOwnAccount and restoreHeldVersions act on later. It has to run after
// takeInOtherAccountEdits, whose table otherAccountEditWaiting reads, and before
// takeSignedOutEdits, whose dirty marks would hide the rosters saved while signed out.
QCoro::Task<> ListSyncService::findRewrittenByOtherAccounts(Json stashed)
{
    m_rewrittenElsewhere.clear();
    m_receivedElsewhere.clear();
    m_writtenElsewhere.clear();
    m_othersLast.clear();
    m_heldToRestore.clear();
    // What the other accounts' records know each roster's file to hold, and
    // which of those versions they only received (their makers hold them).
    QHash<QString, QSet<std::string>> theirs;
    QHash<QString, QSet<std::string>> received;
    // Gathers the content hashes a record knows for its rosters, and apart from them those its
    // account neither made nor sent first. Entries of syncedListContent carry no made flag, so
    // they feed the first table alone; the call for contentOrigin is the one that fills the
    // second.
    const auto collect = [&theirs, &received](const Json& record, const char* key) {
        const auto entries = record.find(key);
        if (entries == record.end() || !entries->is_object()) {
            return;
        }
        for (auto it = entries->begin(); it != entries->end(); ++it) {
            const auto hash = it->is_object() ? it->find("hash") : it->end();
            if (hash != it->end() && hash->is_string() && !hash->get_ref<const std::string&>().empty()) {
                theirs[QString::fromStdString(it.key())].insert(hash->get<std::string>());
                const auto made = it->find("made");
                const auto first = it->find("sentFirst");
                const bool sentFirst = first != it->end() && first->is_boolean() && first->get<bool>();
                if (made != it->end() && made->is_boolean() && !made->get<bool>() && !sentFirst) {
                    received[QString::fromStdString(it.key())].insert(hash->get<std::string>());
                }
            }
        }
    };
    // Rosters whose file may hold an edit another account made here and had not
    // sent when it signed out: that edit is kept for it when this account's
    // version comes back, never sent as this account's.
    QSet<QString> waiting;
    for (auto account = stashed.begin(); account != stashed.end(); ++account) {
        if (account->is_object() && QString::fromStdString(account.key()) != *m_boundAccount) {
            collect(*account, "syncedListContent");
            collect(*account, "contentOrigin");
            if (const auto origins = account->find("contentOrigin"); origins != account->end() && origins->is_object()) {
                for (auto o = origins->begin(); o != origins->end(); ++o) {
                    const auto last = o->is_object() ? o->find("last") : o->end();
                    if (last != o->end()) {
                        if (auto facts = sync::factsFromJson(*last)) {
                            // Several accounts can have a last version of the same roster, so they
                            // are collected; onlyAddsToLastHere demands its rule of each of them.
                            m_othersLast[QString::fromStdString(o.key())].append(std::move(*facts));
                        }
                    }
                }
            }
            waiting.unite(textItems(account->value("listsDirty", Json::array())));
        }
    }
    for (const QString& id : std::as_const(waiting)) {
        theirs[id]; // looked at even when that account holds no version of it
    }
    // No other account left a trace of a roster here: the sets stay empty and no file is read.
    if (theirs.isEmpty()) {
        co_return;
    }
    // This account's waiting edits that another account's engine here sent up
    // in its own upload of the roster (its account held none): they were sent
    // as the device's unsynced rosters are, so they wait no more, and a file
    // that account's syncs rewrote since holds nothing of this account's.
    QHash<QString, std::string> sentElsewhere; // with what the upload held, where known
    QHash<QString, QByteArray> heldElsewhere;  // this account's version alone, as that account took it in
    for (const auto& [id, entry] : editsKeptByOtherAccounts(stashed, *m_boundAccount)) {
        const Json& e = entry; // a binding of its own: clang 14 captures no structured binding
        const auto flag = [&e](const char* key) {
            const auto f = e.is_object() ? e.find(key) : e.end();
            return f != e.end() && f->is_boolean() && f->get<bool>();
        };
        // Kept without a copy means the edit went up inside that account's own upload, which is
        // the case handled here. Kept in a copy is dealt with in takeInOtherAccountEdits.
        if (!flag("kept") || flag("copy")) {
            continue;
        }
        const auto modified = e.find("modified");
        const auto when = modified != e.end() && modified->is_string()
            ? parseIsoString(QString::fromStdString(modified->get<std::string>())) : std::nullopt;
        // The modified time identifies the edit. The entry counts if the roster is still marked
        // here with exactly the time the other account saw; a later edit has another time and is
        // not settled by it.
        if (when && m_listsDirty.contains(id) && m_lastModified.value(id) == *when) {
            const auto sent = e.find("hash");
            sentElsewhere.insert(id, sent != e.end() && sent->is_string() ? sent->get<std::string>() : std::string());
            if (QByteArray held = heldOf(e); !held.isEmpty()) {
                heldElsewhere.insert(id, std::move(held));
            }
        }
    }
    // Saved while no one was signed in: on a file another account's sync may
    // have written, so it may hold that account's version under the edit.
    QSet<QString> savedSignedOut;
    {
        // Read but not cleared: takeSignedOutEdits, which init runs after this, marks the same
        // rosters and then clears the list.
        auto reading = m_config.storage->getSignedOutEdits();
        const auto edits = co_await detail::settle(reading);
        if (!alive()) {
            co_return;
        }
        if (!edits.error && edits.value) {
            savedSignedOut = QSet<QString>(edits.value->begin(), edits.value->end());
        }
    }
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    for (auto it = theirs.cbegin(); it != theirs.cend() && alive(); ++it) {
        const QString id = it.key();
        const QSet<std::string> written = it.value();
        const bool sentByAnother = sentElsewhere.contains(id) && !otherAccountEditWaiting(id);
        if (m_listsDirty.contains(id) && !otherAccountEditWaiting(id) && !sentByAnother) {
            continue; // an edit of this account's alone
        }
        // Else the file holds both accounts' edits, whichever was made first:
        // it goes into a copy, and this account's version comes back.
        auto reading = local->snapshot(id);
        const auto read = co_await std::move(reading);
        if (!read || !read->bytes || !alive()) {
            continue;
        }
        const std::string hash = UploadJournal::hashOf(*read->bytes);
        // A hash that this account has on record itself shows the file as its own, even if another
        // account's record lists the same content.
        const bool known = m_syncedContent.value(id).hash == hash || m_origins.value(id).hash == hash;
        if (!known && received.value(id).contains(hash)) {
            m_receivedElsewhere.insert(id);
        }
        // With neither a version nor a mark this account has no record of the roster, and the file
        // is content another account knows. takeServerCopy may then replace it without a copy if
        // the server's version shows all of it.
        if (!m_listVersions.contains(id) && !m_listsDirty.contains(id) && written.contains(hash)) {
            m_writtenElsewhere.insert(id);
        }
        if (sentByAnother && heldElsewhere.contains(id)) {
            // That account's syncs built on the edit (its own edit on top, or a
            // version of its account's written here since): all the file holds
            // is on that account's server, and this account's version alone
            // comes back at the next sync to wait here, so that its edit
            // reaches its own account. Not before: a backend loss that sync
            // may show can have taken that account's version, which only the
            // file then holds.
            const QByteArray held = heldElsewhere.value(id);
            const std::string sent = sentElsewhere.value(id);
            // The held version is planned for return if the file differs from it and holds
            // something that account is known to have: the very upload, or a version in its
            // records. The file's present hash is kept beside the bytes so that
            // restoreHeldVersions can tell whether the file changed in the meantime.
            if (hash != UploadJournal::hashOf(held) && (sent == hash || written.contains(hash))) {
                m_heldToRestore.insert(id, HeldToRestore{held, hash});
                continue;
            }
            if (hash == UploadJournal::hashOf(held)) {
                continue; // as it was left: it goes up here too
            }
        }
        if (sentByAnother) {
            // Only once that account's syncs wrote a version made on it: a file
            // that still holds what went up waits to go up here too. Where the
            // record does not say what went up, the edit waits (kept, at worst,
            // in a needless copy).
            const std::string sent = sentElsewhere.value(id);
            if (sent.empty() || sent == hash || !written.contains(hash) || !m_listVersions.contains(id)) {
                continue;
            }
            // Its version as this account left it is not held: the file, which
            // holds the edit under that account's changes, is kept in a copy
            // when this account's version comes back, so the edit is not left
            // in the other account alone.
            m_rewrittenElsewhere.insert(id);
            info(kTag + QStringLiteral("%1: the edit waiting here went up with another account's sync while it was "
                                       "signed in; it is kept in a copy when this account's version comes back").arg(id));
            continue;
        }
        // The last condition spares a harmless case: where another account's record lists the same
        // hash this account agreed on, both knew the same content, and the edit is taken as made
        // on that.
        if (!known && savedSignedOut.contains(id) && !m_listsDirty.contains(id) && m_listVersions.contains(id)
            && !written.isEmpty() && !written.contains(m_syncedContent.value(id).hash)) {
            // Another account's version may lie under the edit: the edit is kept
            // in a copy, and this account's version comes back, not overwritten.
            m_rewrittenElsewhere.insert(id);
            info(kTag + QStringLiteral("%1 was saved while signed out on what another account's sync may have "
                                       "written here; it is kept in a copy and this account's version comes back")
                            .arg(id));
            continue;
        }
        // Needs a version known to this account, since otherwise there is nothing that could come
        // back in place of the file.
        if (!known && (written.contains(hash) || waiting.contains(id)) && m_listVersions.contains(id)) {
            m_rewrittenElsewhere.insert(id);
            info(kTag + QStringLiteral("%1 holds what another account's sync wrote here; this account's version "
                                       "comes back at the next sync").arg(id));
        }
    }
}

// Carries out what findRewrittenByOtherAccounts planned, for the given rosters. Taking the plan
// out of the table means that it is tried once. The file must still have the hash seen then, and a
// loss recorded since cancels the step. The replacement carries the save count of the same
// snapshot, so a save accepted in between makes it Stale and stays.
QCoro::Task<> ListSyncService::restoreHeldVersions(QStringList armyListIds)
{
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    bool replaced = false;
    for (const QString& id : std::as_const(armyListIds)) {
        if (!alive() || !m_heldToRestore.contains(id)) {
            continue;
        }
        const HeldToRestore restore = m_heldToRestore.take(id);
        auto reading = local->snapshot(id);
        const auto read = co_await std::move(reading);
        if (!alive()) {
            co_return;
        }
        if (!read || !read->bytes || UploadJournal::hashOf(*read->bytes) != restore.fileHash) {
            continue; // changed since: the player's edit goes up as it is
        }
        if (lossRecorded(id)) {
            info(kTag + QStringLiteral("%1: the edit waiting here went up with another account's sync while it was "
                                       "signed in; the backend lost data since, so the version here, which holds it "
                                       "under that account's changes, goes up as this account's").arg(id));
            continue;
        }
        auto replacing = local->replace(id, restore.held, read->playerChanges);
        const IRosterFiles::Answer answer = co_await std::move(replacing);
        if (!alive()) {
            co_return;
        }
        if (answer.outcome != IRosterFiles::Outcome::Stale && answer.outcome != IRosterFiles::Outcome::Failed) {
            info(kTag + QStringLiteral("%1: the edit waiting here went up with another account's sync while it was "
                                       "signed in, under that account's changes; it waits here as this account's own")
                            .arg(id));
            emit listFileReplaced(id);
            replaced = true;
        }
    }
    if (replaced && alive() && m_config.host) {
        auto reload = m_config.host->rostersChanged();
        co_await detail::settle(reload);
    }
}

// An edit counts as waiting until it is marked kept, that is, until it is in a copy or went up in
// an upload. Until then the roster file may be the only place that holds it.
bool ListSyncService::otherAccountEditWaiting(const QString& armyListId) const
{
    for (const auto& edits : m_otherAccountEdits) {
        if (const auto it = edits.constFind(armyListId); it != edits.constEnd() && !it->kept) {
            return true;
        }
    }
    return false;
}

// False also where the starting point is not known, so true is a firm answer and false leaves the
// question open.
bool ListSyncService::showsNoChange(const QString& armyListId, const sync::ContentFacts& facts) const
{
    const auto origin = m_origins.constFind(armyListId);
    return origin != m_origins.constEnd() && origin->last && facts == *origin->last;
}

// Where this account has an origin for the roster, that alone decides, and one without facts gives
// false. Otherwise the last versions of the other accounts stand in, and the rule must hold
// against each. The empty list is turned away first because all_of is true for an empty range.
bool ListSyncService::onlyAddsToLastHere(const QString& armyListId, const QMap<QString, QString>& mine,
                                         const QMap<QString, QString>& server) const
{
    const auto origin = m_origins.constFind(armyListId);
    if (origin != m_origins.constEnd()) {
        return origin->last && sync::onlyAddsTo(*origin->last, mine, server);
    }
    const auto others = m_othersLast.constFind(armyListId);
    return others != m_othersLast.constEnd() && !others->isEmpty()
        && std::all_of(others->cbegin(), others->cend(),
                       [&](const sync::ContentFacts& last) { return sync::onlyAddsTo(last, mine, server); });
}

// True needs at least one waiting edit. With none the answer is false, so it cannot be read as
// permission to skip the copy for a roster that no other account edited.
bool ListSyncService::otherAccountEditsShowNothing(const QString& armyListId) const
{
    bool any = false;
    for (const auto& edits : m_otherAccountEdits) {
        if (const auto it = edits.constFind(armyListId); it != edits.constEnd() && !it->kept) {
            if (!it->nothingShown) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

// Settles the other accounts' waiting edits in one roster once their content is held elsewhere: in
// a copy, or in an upload with the given hash. Those accounts read the entry from this record when
// they return, in takeInOtherAccountEdits for a copy and in findRewrittenByOtherAccounts for an
// upload. The change is in memory until a save that calls putOtherAccountEdits.
QStringList ListSyncService::keepOtherAccountEdits(const QString& armyListId, bool inCopy, const std::string& sentHash)
{
    QStringList accounts;
    for (auto edits = m_otherAccountEdits.begin(); edits != m_otherAccountEdits.end(); ++edits) {
        if (const auto it = edits->find(armyListId); it != edits->end() && !it->kept) {
            it->kept = true;
            it->inCopy = inCopy;
            it->sentHash = inCopy ? std::string() : sentHash;
            accounts.append(edits.key());
        }
    }
    if (!accounts.isEmpty()) {
        info(kTag + QStringLiteral("%1: the edits of other accounts signed in here before are kept").arg(armyListId));
        m_otherAccountEditsChanged = true;
    }
    return accounts;
}

// Hands the change to one save: the flag is cleared on reading, so the caller has to store what it
// gets. nullopt left in place means unchanged; an empty object means that no edits are left and
// makes applyOtherAccountEdits erase the key.
void ListSyncService::putOtherAccountEdits(std::optional<Json>& into)
{
    if (!std::exchange(m_otherAccountEditsChanged, false)) {
        return;
    }
    Json out = Json::object();
    for (auto edits = m_otherAccountEdits.cbegin(); edits != m_otherAccountEdits.cend(); ++edits) {
        Json lists = Json::object();
        for (auto it = edits->cbegin(); it != edits->cend(); ++it) {
            Json entry{{"modified", it->modified.toStdString()}, {"kept", it->kept}, {"copy", it->inCopy}};
            if (!it->sentHash.empty()) {
                entry["hash"] = it->sentHash;
            }
            if (!it->held.isEmpty()) {
                // These bytes can stand in a JSON text because takeInOtherAccountEdits takes them
                // in only after holdable has found them to be valid UTF-8.
                entry["held"] = it->held.toStdString();
            }
            if (it->nothingShown) {
                entry["nil"] = true;
            }
            lists[it.key().toStdString()] = std::move(entry);
        }
        if (!lists.empty()) {
            out[edits.key().toStdString()] = std::move(lists);
        }
    }
    into = std::move(out);
}

void ListSyncService::applyOtherAccountEdits(Json& record, const std::optional<Json>& value)
{
    if (!value) {
        return;
    }
    if (value->empty()) {
        record.erase("otherAccountEdits");
    } else {
        record["otherAccountEdits"] = *value;
    }
}

// Rebuilds the table of edits other accounts left unsent here from the dirty marks in their
// records. Accounts and rosters no longer marked drop out by not being entered again. Then it
// looks the other way, at edits of this account that others kept in copies, and clears their
// marks. The new table replaces m_otherAccountEdits at the end, so a stop on the way leaves the
// old one.
QCoro::Task<> ListSyncService::takeInOtherAccountEdits(Json stashed)
{
    QHash<QString, QHash<QString, OtherAccountEdit>> now;
    QHash<QString, QStringList> toHold; // by roster, the accounts whose edit is new here
    QHash<QString, QHash<QString, sync::ContentFacts>> startOf; // that account's last version of each, for new edits
    for (auto account = stashed.begin(); account != stashed.end(); ++account) {
        const QString who = QString::fromStdString(account.key());
        if (!account->is_object() || who == *m_boundAccount) {
            continue;
        }
        const Json times = account->value("lastModifiedTimes", Json::object());
        const auto known = m_otherAccountEdits.constFind(who);
        for (const QString& id : textItems(account->value("listsDirty", Json::array()))) {
            const auto time = times.is_object() ? times.find(id.toStdString()) : times.end();
            const QString modified = time != times.end() && time->is_string()
                ? QString::fromStdString(time->get<std::string>()) : QString();
            OtherAccountEdit edit{modified, false, false, {}, {}};
            bool seen = false;
            if (known != m_otherAccountEdits.constEnd()) {
                if (const auto before = known->constFind(id); before != known->constEnd() && before->modified == modified) {
                    edit = *before; // the same edit as before: kept once only
                    seen = true;
                }
            }
            if (!edit.kept) {
                info(kTag + QStringLiteral("%1 holds an edit of another account signed in here before; kept should "
                                           "another device's version replace it").arg(id));
            }
            if (!seen && !m_listsDirty.contains(id)) {
                toHold[id].append(who);
            }
            if (!seen) {
                const Json origins = account->value("contentOrigin", Json::object());
                const auto origin = origins.is_object() ? origins.find(id.toStdString()) : origins.end();
                if (origin != origins.end() && origin->is_object() && origin->contains("last")) {
                    if (auto facts = sync::factsFromJson((*origin)["last"])) {
                        startOf[who].insert(id, std::move(*facts));
                    }
                }
            }
            now[who].insert(id, edit);
        }
    }
    // A waiting edit that shows nothing that account's last version lacked.
    if (!startOf.isEmpty()) {
        auto localTask = localRosters();
        SyncLocalRosters* local = co_await std::move(localTask);
        for (auto who = startOf.cbegin(); who != startOf.cend() && alive(); ++who) {
            for (auto it = who->cbegin(); it != who->cend() && alive(); ++it) {
                auto reading = local->snapshot(it.key());
                const auto read = co_await std::move(reading);
                // Compared by what the content shows and not by bytes: an edit that was taken back
                // can leave a file with other bytes and the same facts.
                if (read && read->bytes && sync::contentFacts(*read->bytes) == it.value()) {
                    now[who.key()][it.key()].nothingShown = true;
                }
            }
        }
        if (!alive()) {
            co_return;
        }
    }
    // The file holds that account's version alone (nothing of this account's
    // waits there yet): should this account's syncs send it up and build on
    // it, that account sends this version, and none of this account's units.
    if (!toHold.isEmpty()) {
        auto localTask = localRosters();
        SyncLocalRosters* local = co_await std::move(localTask);
        for (auto it = toHold.cbegin(); it != toHold.cend() && alive(); ++it) {
            if (it->size() != 1) {
                continue; // edits of two accounts: neither's alone
            }
            auto reading = local->snapshot(it.key());
            const auto read = co_await std::move(reading);
            if (read && read->bytes && holdable(it.key(), *read->bytes)) {
                now[it->first()][it.key()].held = *read->bytes;
            }
        }
        if (!alive()) {
            co_return;
        }
    }
    // This account's own edits another account's engine here kept in a copy
    // when it replaced the roster: the file no longer holds them, and the copy
    // goes up as a roster of its own.
    QStringList keptElsewhere;
    for (const auto& [id, entry] : editsKeptByOtherAccounts(stashed, *m_boundAccount)) {
        if (!m_listsDirty.contains(id)) {
            continue;
        }
        const Json& e = entry;
        // A missing member passes and reads as its default further down; a member of the wrong
        // type makes the entry unreadable. The test for an object comes first in the condition
        // below, before this looks for members.
        const auto of = [&e](const char* key, Json::value_t type) {
            const auto f = e.find(key);
            return f == e.end() || f->type() == type;
        };
        if (!e.is_object() || !of("kept", Json::value_t::boolean) || !of("copy", Json::value_t::boolean)
            || !of("modified", Json::value_t::string)) {
            // Written by another version, or damaged: it says nothing of this edit.
            warn(kTag + QStringLiteral("Skipping unreadable entry for %1 in the sync record of another account").arg(id));
            continue;
        }
        if (!e.value("kept", false) || !e.value("copy", false)) {
            continue;
        }
        const auto when = e.value("modified", Json()).is_string()
            ? parseIsoString(QString::fromStdString(e["modified"].get<std::string>())) : std::nullopt;
        // The modified time names the edit again: the mark goes only if nothing was saved here
        // later. The copy is a roster of its own, so this roster can take the server's version
        // without a second copy.
        if (when && m_lastModified.value(id) == *when) {
            m_listsDirty.remove(id);
            keptElsewhere.append(id);
            info(kTag + QStringLiteral("%1: the edit waiting here was kept as a copy while another account was "
                                       "signed in").arg(id));
        }
    }
    if (!keptElsewhere.isEmpty()) {
        auto marks = saveListEntries(keptElsewhere);
        co_await std::move(marks);
    }
    // An unchanged table ends here, which spares a write at every start of the service.
    if (now == m_otherAccountEdits) {
        co_return;
    }
    m_otherAccountEdits = std::move(now);
    m_otherAccountEditsChanged = true;
    std::optional<Json> value;
    putOtherAccountEdits(value);
    auto task = saveKeys(QStringLiteral("other accounts' edits"),
                         [value](Json& r) { applyOtherAccountEdits(r, value); }, true);
    co_await std::move(task);
}

namespace {
std::optional<sync::ContentFacts> factsOf(const std::optional<QByteArray>& bytes)
{
    return bytes ? sync::contentFacts(*bytes) : std::nullopt;
}
} // namespace

// Keeps the trail that whatTheServerLacks judges by. The first upload starts it; if that was an
// update and not a creation, no facts are kept, as what it was based on is not known. Later
// uploads with another hash move it on: after contents A, B and C the last facts are those of C,
// and the steps A to B and B to C have been worked into the earlier changes.
void ListSyncService::noteUploaded(const QString& armyListId, const std::string& hash, bool created,
                                   const std::optional<QByteArray>& bytes)
{
    const auto it = m_origins.constFind(armyListId);
    if (it == m_origins.constEnd()) {
        // Sent first from here: every other installation's version descends from it.
        m_origins.insert(armyListId, ContentOrigin{hash, !created, created ? factsOf(bytes) : std::nullopt, {}, created});
        return;
    }
    if (it->hash != hash) {
        ContentOrigin next{hash, true, factsOf(bytes), it->earlier, it->sentFirst};
        if (it->last && next.last) {
            sync::noteChanges(next.earlier, *it->last, *next.last);
        } else {
            next.last.reset(); // a step not known: nothing more can be told by content
        }
        m_origins.insert(armyListId, std::move(next));
    }
    // The same content sent again (after a backend lost it) stays what it was.
}

// Starts the trail anew: the server's version is now the base, so the made flag is false and the
// earlier changes go, as the file holds the server's content and nothing else.
void ListSyncService::noteReceived(const QString& armyListId, const std::string& hash,
                                   const std::optional<QByteArray>& bytes)
{
    m_origins.insert(armyListId, ContentOrigin{hash, false, factsOf(bytes), {}});
}

// Compares three states: the last version exchanged here, the file, and the server's version.
// Missing says that the server's version lacks a change once accepted from here, Unaccepted that
// it lacks an edit made since, Held that it lacks nothing the facts show, CannotTell that the
// caller must ask its records. Missing is tested first, and takeServerCopy chooses the wording of
// its notice by it.
ListSyncService::ContentVerdict ListSyncService::whatTheServerLacks(const QString& armyListId,
                                                                    const QByteArray& mine,
                                                                    const std::optional<sync::ContentFacts>& mineFacts,
                                                                    const std::optional<sync::ContentFacts>& serverFacts) const
{
    const auto origin = m_origins.constFind(armyListId);
    if (origin == m_origins.constEnd() || !origin->last) {
        return ContentVerdict::CannotTell; // where this installation's edits started is not known
    }
    if (!mineFacts || !serverFacts) {
        return ContentVerdict::CannotTell;
    }
    // Where the server's version holds none of the accepted changes as made
    // here, only other values or no unit at all, it may have been made on them
    // or without them: the records tell.
    bool acceptedUnknown = false;
    if (origin->made && !origin->earlier.isEmpty()) {
        const sync::EditsCheck check = sync::editsOnServer(origin->earlier, *mineFacts, *serverFacts);
        if (check.verdict == sync::EditsOnServer::Missing) {
            warn(kTag + QStringLiteral("%1: the server's version was made without a change made here (%2)")
                            .arg(armyListId, QString(check.missing.first()).replace(QChar(0x1f), QLatin1Char('/'))));
            return ContentVerdict::Missing;
        }
        // After a loss, a change held as made may be one the server's version
        // was made on long before: the others, changed again or inside what it
        // lacks, may never have reached it.
        acceptedUnknown = (check.exact == 0 || lossRecorded(armyListId)) && (check.insideRemoved || check.changedAgain > 0);
    }
    // Same facts but other bytes: there is an edit the facts do not show. Were this to go on, the
    // comparison below would find no change and the edit would pass as Held and be replaced
    // without a copy.
    if (*mineFacts == *origin->last && UploadJournal::hashOf(mine) != origin->hash) {
        return ContentVerdict::CannotTell; // changed in what the facts do not show
    }
    if (!sync::changesNotOn(*origin->last, *mineFacts, *serverFacts).isEmpty()) {
        return ContentVerdict::Unaccepted;
    }
    // After a loss, the server's version of a roster first sent from here may
    // have been made without it (another installation's, under the same id).
    const bool firstSentUnknown = origin->sentFirst && lossRecorded(armyListId) && !sync::holdsAll(*serverFacts, *mineFacts);
    // Held is given if neither doubt arose. A doubt does not count as a missing change; it hands
    // the decision to the records.
    return acceptedUnknown || firstSentUnknown ? ContentVerdict::CannotTell : ContentVerdict::Held;
}

// Members at their default are left out, and restore reads their absence as false, no facts and no
// earlier changes. Null for a roster without an origin makes saveListEntries remove the stored
// member.
Json ListSyncService::originOf(const QString& armyListId) const
{
    const auto it = m_origins.constFind(armyListId);
    if (it == m_origins.constEnd()) {
        return Json();
    }
    Json out{{"hash", it->hash}, {"made", it->made}};
    if (it->sentFirst) {
        out["sentFirst"] = true;
    }
    if (it->last) {
        out["last"] = sync::factsToJson(*it->last);
    }
    if (!it->earlier.isEmpty()) {
        out["earlier"] = sync::earlierToJson(it->earlier);
    }
    return out;
}

Json ListSyncService::originsJson() const
{
    Json out = Json::object();
    for (auto it = m_origins.cbegin(); it != m_origins.cend(); ++it) {
        out[it.key().toStdString()] = originOf(it.key());
    }
    return out;
}

// True where the file is byte for byte a version that was received, neither made nor first sent
// from here, and that the server has since lost. Its maker's installation holds it, so
// takeServerCopy replaces it without a copy.
bool ListSyncService::onlyReceivedAfterLoss(const QString& armyListId, const QByteArray& bytes) const
{
    if (!m_lostVersions.contains(armyListId) || otherAccountEditWaiting(armyListId)) {
        return false;
    }
    const auto it = m_origins.constFind(armyListId);
    return it != m_origins.constEnd() && !it->made && !it->sentFirst && it->hash == UploadJournal::hashOf(bytes);
}

// Recognises a server that went back. Known 9 against a server at 7 is a loss at once. At equal
// numbers the stamp decides, since a backend set back to 7 may have counted up to 9 again with
// other content. Without a stamp equal numbers pass as the same version, and a higher number shows
// nothing here.
bool ListSyncService::forgetLostVersion(const QString& armyListId, qint64 serverVersion, TimePoint updatedAt)
{
    if (!m_listVersions.contains(armyListId)) {
        return false;
    }
    const qint64 known = m_listVersions.value(armyListId);
    bool lost = serverVersion < known;
    if (!lost && serverVersion == known) {
        const auto it = m_syncedContent.constFind(armyListId);
        lost = it != m_syncedContent.constEnd() && it->version == known && it->stamp != 0
            && it->stamp != toMicrosSinceEpoch(updatedAt);
    }
    if (!lost) {
        return false;
    }
    warn(kTag + QStringLiteral("listSync decision=server-lost-version listId=%1 known=%2 server=%3 "
                               "(the server no longer holds the version known here)")
                    .arg(armyListId).arg(known).arg(serverVersion));
    // One lost version is taken as a sign for the whole backend, so the versions of the other
    // rosters are marked as well. This one is then dropped and entered in m_lostVersions.
    noteBackendLoss();
    forgetServerVersion(armyListId);
    return true;
}

// A marked version is still the last one agreed, but a higher number on the server no longer shows
// that it was built on it: with 5 agreed and the server set back to 3, a later 6 descends from 3.
// The mark stays until confirmKnownVersion finds the same version on the server or a new agreement
// replaces the entry. Running it again marks nothing twice.
void ListSyncService::noteBackendLoss()
{
    int marked = 0;
    for (auto v = m_listVersions.cbegin(); v != m_listVersions.cend(); ++v) {
        auto it = m_syncedContent.find(v.key());
        if (it == m_syncedContent.end() || it->version != v.value()) {
            it = m_syncedContent.insert(v.key(), SyncedContent{v.value(), std::string(), 0});
        }
        if (!it->beforeLoss) {
            it->beforeLoss = true;
            ++marked;
        }
    }
    if (marked > 0) {
        warn(kTag + QStringLiteral("The backend lost data: %1 versions agreed before it no longer prove what the "
                                   "server's later versions were made on").arg(marked));
    }
}

// Takes the loss mark back for a version the server still has. Number and stamp must both match; a
// stamp of 0 was not noted in time, so it shows nothing and the mark stays.
void ListSyncService::confirmKnownVersion(const QString& armyListId, qint64 serverVersion, TimePoint updatedAt)
{
    const auto it = m_syncedContent.find(armyListId);
    if (it != m_syncedContent.end() && it->beforeLoss && it->version == serverVersion
        && m_listVersions.value(armyListId, -1) == serverVersion && it->stamp != 0
        && it->stamp == toMicrosSinceEpoch(updatedAt)) {
        it->beforeLoss = false;
    }
}

bool ListSyncService::agreedBeforeLoss(const QString& armyListId) const
{
    const auto it = m_syncedContent.constFind(armyListId);
    return it != m_syncedContent.constEnd() && it->beforeLoss && m_listVersions.value(armyListId, -1) == it->version;
}

// A loss leaves one of two traces: the version was dropped as lost, or it is still known and
// carries the mark.
bool ListSyncService::lossRecorded(const QString& armyListId) const
{
    return m_lostVersions.contains(armyListId) || agreedBeforeLoss(armyListId);
}

// Asks whether this installation may be the one that holds the content: a marked version that was
// made or first sent here, or whose origin is not on record. Counting the unknown as made here
// costs at most a needless copy.
bool ListSyncService::madeHereBeforeLoss(const QString& armyListId) const
{
    const auto it = m_syncedContent.constFind(armyListId);
    if (it == m_syncedContent.constEnd() || !it->beforeLoss || m_listVersions.value(armyListId, -1) != it->version) {
        return false;
    }
    const auto origin = m_origins.constFind(armyListId);
    return origin == m_origins.constEnd() || origin->made || origin->sentFirst;
}

// The content entry goes with the version, so that the same number appearing again on the server
// cannot match the old hash. m_lostVersions remembers the loss, as the two tables now look like
// those of a roster that was not synced yet.
void ListSyncService::forgetServerVersion(const QString& armyListId)
{
    m_listVersions.remove(armyListId);
    m_syncedContent.remove(armyListId);
    m_lostVersions.insert(armyListId);
}

// Needs an entry, at the version now known, with the hash of these bytes. A doubt in one of them
// gives false, so the file counts as changed.
bool ListSyncService::unchangedSinceSync(const QString& armyListId, const QByteArray& bytes) const
{
    const auto it = m_syncedContent.constFind(armyListId);
    return it != m_syncedContent.constEnd() && m_listVersions.value(armyListId, -1) == it->version
        && it->hash == UploadJournal::hashOf(bytes);
}

// ---- Lifecycle ------------------------------------------------------------------------------

QCoro::Task<> ListSyncService::init()
{
    // The order counts: the stored record first, as the later steps compare with it; then the
    // other accounts' records; then the edits saved while signed out, which set dirty marks; then
    // the folders, to which finishInterruptedCopies adds; the timers last. alive() is asked after
    // each suspension, since the service may be abandoned in the meantime.
    auto keep = shared_from_this();
    info(QStringLiteral("Initializing ListSyncService"));
    if (m_activity > 0) {
        warn(QStringLiteral("Sync flag was true during initialization, resetting to false"));
        m_activity = 0;
        emit isSyncingChanged();
    }
    auto readTask = m_store->read();
    auto read = co_await detail::settle(readTask);
    if (!alive()) {
        co_return;
    }
    std::optional<Json> data;
    if (read.error) {
        err(QStringLiteral("Error reading sync data: %1").arg(errorText(read.error)));
    } else {
        data = *read.value;
    }
    *m_boundAccount = m_store->account();
    // A failed read comes here too, after its error was logged. The service then goes on with an
    // empty base: no versions known, no rosters or folders marked. Modified times and pending ids
    // already in memory stay.
    if (!data || !data->is_object()) {
        m_lastFolderUpdate = nowMicros() - std::chrono::seconds(31536000);
        m_foldersVersion.reset();
        m_foldersSnapshot.clear();
        m_foldersDirty = false;
        m_config.process->deletedFolderIds.clear();
        m_listVersions.clear();
        m_listsDirty.clear();
        info(QStringLiteral("No sync data found, using default initialization"));
    } else {
        info(QStringLiteral("Found sync data in storage"));
        auto confirmation = loadUserConfirmationFlag(data);
        co_await std::move(confirmation);
        if (!alive()) {
            co_return;
        }
        if (data->contains("offlineSyncQueue") && (*data)["offlineSyncQueue"].is_array()) {
            m_offlineQueue = Json::array();
            // Elements that are no objects are dropped, because processOfflineQueue reads members
            // from the entries it gets.
            for (const Json& e : (*data)["offlineSyncQueue"]) {
                if (e.is_object()) {
                    m_offlineQueue.push_back(e);
                }
            }
            info(QStringLiteral("Loaded %1 items from offline queue").arg(m_offlineQueue.size()));
        }
        restore(*data);
        emit automaticSyncEnabledChanged();
    }
    auto others = m_config.storage->getStashedSyncData();
    const auto stashed = co_await detail::settle(others);
    if (!alive()) {
        co_return;
    }
    if (stashed.value && stashed.value->is_object()) {
        auto taking = takeInOtherAccountEdits(*stashed.value);
        co_await std::move(taking);
        if (!alive()) {
            co_return;
        }
        auto finding = findRewrittenByOtherAccounts(*stashed.value);
        co_await std::move(finding);
        if (!alive()) {
            co_return;
        }
    }
    auto signedOut = takeSignedOutEdits();
    co_await std::move(signedOut);
    if (!alive()) {
        co_return;
    }
    pullFoldersFromHost();
    // finishInterruptedCopies adds copies to the All Lists folder, so one has to exist by then.
    // The first fallback asks keepingAllListsFolder for it, the second builds it by hand should
    // that return nothing.
    if (m_folders.isEmpty()) {
        warn(QStringLiteral("AppController has no folders to load, using default All Lists folder"));
        m_folders = keepingAllListsFolder({});
        if (m_folders.isEmpty()) {
            m_folders = {std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"), QStringList())};
        }
    }
    auto finishing = finishInterruptedCopies();
    co_await std::move(finishing);
    if (!alive()) {
        co_return;
    }
    startSyncTimer();
    // startSyncTimer checks the setting itself; the single-shot timer for the first sync has to be
    // checked here.
    if (m_automaticSyncEnabled) {
        m_firstSyncTimer.start(m_config.timings.firstSyncDelay);
    } else {
        info(QStringLiteral("Automatic sync is disabled - skipping initial sync"));
    }
}

// The stored list is cleared after the marks have been saved. A stop in between reads it again at
// the next start, which does no harm: a time already known stays, and entering an id twice changes
// nothing.
QCoro::Task<> ListSyncService::takeSignedOutEdits()
{
    auto reading = m_config.storage->getSignedOutEdits();
    const auto edits = co_await detail::settle(reading);
    if (!alive() || edits.error || edits.value->isEmpty()) {
        co_return;
    }
    // Saved while no one was signed in: changes of the player like any other.
    const TimePoint now = nowMicros();
    for (const QString& id : *edits.value) {
        if (!m_lastModified.contains(id)) {
            m_lastModified.insert(id, now);
        }
        insertPending(id);
        m_listsDirty.insert(id);
    }
    info(QStringLiteral("%1 lists were saved while signed out; they go up with the next sync").arg(edits.value->size()));
    auto marks = saveListMarks();
    co_await std::move(marks);
    auto pending = savePendingSyncs();
    co_await std::move(pending);
    if (!alive()) {
        co_return;
    }
    auto clearing = m_config.storage->clearSignedOutEdits();
    co_await detail::settle(clearing);
}

void ListSyncService::startSyncTimer()
{
    m_syncTimer.stop();
    if (!m_automaticSyncEnabled) {
        info(QStringLiteral("Automatic sync is disabled - not starting periodic sync timer"));
        return;
    }
    m_syncTimer.start(m_config.timings.periodic);
}

void ListSyncService::stopSyncTimer()
{
    m_syncTimer.stop();
}

// The setting goes straight to the store and is awaited, so a failed write reaches the caller as
// an exception. The member and its signal have changed by then, while the timer is touched only
// after the write.
QCoro::Task<> ListSyncService::setAutomaticSyncEnabled(bool enabled)
{
    auto keep = shared_from_this();
    info(QStringLiteral("Setting automatic sync to: %1").arg(enabled ? "true" : "false"));
    if (m_automaticSyncEnabled != enabled) {
        m_automaticSyncEnabled = enabled;
        emit automaticSyncEnabledChanged();
    }
    auto task = m_store->update([enabled](Json& r) { r["automaticSyncEnabled"] = enabled; });
    co_await std::move(task);
    if (enabled) {
        startSyncTimer();
    } else {
        stopSyncTimer();
    }
}

// An id still pending has a change that was not sent yet, so the end of the edit is the moment to
// send it.
void ListSyncService::unmarkListBeingEdited(const QString& id)
{
    m_listsBeingEdited.remove(id);
    if (m_pendingSyncs.contains(id)) {
        info(QStringLiteral("List %1 finished editing - triggering sync").arg(id));
        triggerListSyncOnModification(id);
    }
}

// Stops the timers so that they start no further runs; coroutines already under way are not ended
// by it. The watchdog belongs to the shared process state and is stopped there.
void ListSyncService::onClose()
{
    m_syncTimer.stop();
    m_firstSyncTimer.stop();
    m_folderTimer.stop();
    m_deletionTimer.stop();
    if (m_config.process->watchdog) {
        m_config.process->watchdog->stop();
    }
    for (QTimer* t : std::as_const(m_listTimers)) {
        t->stop();
    }
}

void ListSyncService::abandon()
{
    onClose();
    m_abandoned = true;
}

QList<FolderPtr> ListSyncService::folders() const
{
    return m_folders;
}

// Folders are held by shared pointers and changed in place, for instance by forgetCopyMarks.
// Taking over the list without copying the folders would let those changes reach the caller's
// objects.
void ListSyncService::setFolders(const QList<FolderPtr>& folders)
{
    m_folders = keepingAllListsFolder(copyFolders(folders));
}

void ListSyncService::setLastLocalFolderChange(TimePoint when)
{
    m_lastFolderUpdate = when;
}

void ListSyncService::pullFoldersFromHost()
{
    if (m_config.host && alive()) {
        // An empty answer leaves m_folders as it was, so a host that has not loaded its folders
        // yet does not wipe the ones held here.
        const QList<FolderPtr> hostFolders = m_config.host->folders();
        if (!hostFolders.isEmpty()) {
            m_folders = keepingAllListsFolder(copyFolders(hostFolders));
        }
    }
}

// Started and not awaited. The folders are copied at the call and passed as a parameter, so later
// changes to m_folders do not reach the host half-way, and the coroutine's own pointer keeps the
// service alive until the host has answered.
void ListSyncService::pushFoldersToHost()
{
    if (!m_config.host || !alive()) {
        return;
    }
    [](std::shared_ptr<ListSyncService> s, QList<FolderPtr> folders) -> QCoro::Task<> {
        auto task = s->m_config.host->replaceFolders(std::move(folders));
        co_await detail::settle(task); // the host logs its own failures
    }(shared_from_this(), copyFolders(m_folders));
}

// ---- Change tracking ------------------------------------------------------------------------

QCoro::Task<> ListSyncService::markListModified(QString armyListId, std::optional<TimePoint> modified,
                                                bool isNewList)
{
    // To be awaited before the roster's file is written, since the stored mark is what sends the
    // edit after a stop. Without a given time it takes the file's, and the present time where
    // there is no file. The sync starts after the mark is stored and is not awaited: directly for
    // a new list, through triggerListSyncOnModification otherwise.
    auto keep = shared_from_this();
    dbg(QStringLiteral("List modified - updating timestamp for: %1 (isNew: %2)").arg(armyListId, isNewList ? "true" : "false"));
    std::optional<TimePoint> time = modified;
    if (!time) {
        auto pathTask = localListPath(armyListId);
        const auto path = co_await std::move(pathTask);
        if (path) {
            const QDateTime mtime = QFileInfo(*path).lastModified().toUTC();
            if (mtime.isValid()) {
                // Milliseconds times 1000 are the microseconds this conversion expects: 1500 ms
                // become 1500000.
                time = fromMicrosSinceEpoch(mtime.toMSecsSinceEpoch() * 1000);
            }
        }
    }
    if (!alive()) {
        co_return;
    }
    m_lastModified.insert(armyListId, time ? *time : nowMicros());
    insertPending(armyListId);
    m_listsDirty.insert(armyListId);
    addListsToAllListsFolder({armyListId});
    if (isNewList) {
        info(QStringLiteral("New list detected: %1 - will sync immediately").arg(armyListId));
    }
    // Stored, dirty mark and all, in one write before the file changes, so a
    // crash right after the save still finds the roster dirty at the next
    // start. A mark that cannot be stored fails the save: its caller leaves
    // the file as it was rather than hold an edit that would never go up.
    const auto stamp = lastModifiedTime(armyListId);
    const Json pending = idArray(m_pendingSyncs);
    const Json versions = objectOf(m_listVersions, [](qint64 v) { return Json(v); });
    const Json dirty = idArray(m_listsDirty);
    // Uses the store directly because saveKeys logs a failed write and returns as if it had
    // worked. The time of this one roster is merged into the stored table, while pending ids,
    // versions and dirty marks are written whole.
    auto writing = m_store->update(
        [armyListId, stamp, pending, versions, dirty](Json& r) {
            if (!r.contains("lastModifiedTimes") || !r["lastModifiedTimes"].is_object()) {
                r["lastModifiedTimes"] = Json::object();
            }
            if (stamp) {
                r["lastModifiedTimes"][armyListId.toStdString()] = iso(*stamp).toStdString();
            }
            r["pendingSyncs"] = pending;
            r["lastSyncedListVersions"] = versions;
            r["listsDirty"] = dirty;
        },
        true);
    auto written = co_await detail::settle(writing);
    if (written.error) {
        const QString text = errorText(written.error);
        err(QStringLiteral("Error saving the modified mark of list %1: %2").arg(armyListId, text));
        // Passes the error's kind on beside its text, so the caller can tell causes apart without
        // reading the words.
        throw KindedError(text, errorKind(written.error));
    }
    if (!alive()) {
        co_return;
    }
    if (isNewList) {
        info(QStringLiteral("Triggering immediate sync for new list: %1").arg(armyListId));
        [](std::shared_ptr<ListSyncService> s, QString id) -> QCoro::Task<> {
            auto run = s->uploadNewList(id);
            co_await std::move(run);
        }(keep, armyListId);
    } else {
        triggerListSyncOnModification(armyListId);
    }
}

void ListSyncService::debouncedSyncSingleList(const QString& armyListId)
{
    dbg(QStringLiteral("Scheduling debounced sync for list %1 in %2s")
            .arg(armyListId).arg(m_config.timings.listDebounce.count() / 1000));
    // One timer per roster, created at its first use and kept. Starting a running timer begins the
    // delay anew: with a delay of 5 s, saves at 0, 3 and 6 s lead to one sync at 11 s. The
    // reference into the table is what stores the new timer there.
    QTimer*& timer = m_listTimers[armyListId];
    if (!timer) {
        timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, this, [this, armyListId] {
            dbg(QStringLiteral("⏰ Debounced sync timer triggered for list %1").arg(armyListId));
            [](std::shared_ptr<ListSyncService> s, QString id) -> QCoro::Task<> {
                auto run = s->syncSingleListOnly(id);
                co_await std::move(run);
            }(shared_from_this(), armyListId);
        });
    }
    timer->start(m_config.timings.listDebounce);
}

// The connection is checked before the setting. A roster made offline is therefore queued even
// with automatic sync off, while online with the setting off nothing is queued and the marks set
// when the roster was saved remain.
QCoro::Task<> ListSyncService::uploadNewList(QString armyListId)
{
    auto keep = shared_from_this();
    auto onlineTask = isOnline();
    const bool online = co_await std::move(onlineTask);
    if (!online) {
        info(QStringLiteral("Device offline - queueing new list %1 for sync when online").arg(armyListId));
        queueOffline(armyListId, true);
        co_return;
    }
    if (!m_automaticSyncEnabled) {
        dbg(QStringLiteral("Skipping immediate sync for new list (sync disabled)"));
        co_return;
    }
    info(QStringLiteral("Attempting immediate sync for new list: %1").arg(armyListId));
    auto run = syncSingleListOnly(armyListId);
    const SyncResult result = co_await std::move(run);
    if (result == SyncResult::createdRemote || result == SyncResult::localUploaded) {
        info(QStringLiteral("New list synced successfully: %1").arg(armyListId));
    } else if (result == SyncResult::failed) {
        warn(QStringLiteral("Immediate sync failed for new list %1 - will retry via periodic sync").arg(armyListId));
    }
}

// One entry per roster: a second request is dropped, and the first entry with its isNewList flag
// and time stands. The save is started and not awaited, so this can be called from code that is no
// coroutine.
void ListSyncService::queueOffline(const QString& armyListId, bool isNewList)
{
    for (const Json& e : m_offlineQueue) {
        if (jsonString(e, "listId") == armyListId) {
            dbg(QStringLiteral("Sync already queued for list: %1").arg(armyListId));
            return;
        }
    }
    m_offlineQueue.push_back(Json{{"listId", armyListId.toStdString()},
                                  {"isNewList", isNewList},
                                  {"timestamp", iso(nowMicros()).toStdString()}});
    info(QStringLiteral("Queued offline sync for list: %1 (queue size: %2)").arg(armyListId).arg(m_offlineQueue.size()));
    [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
        auto save = s->saveOfflineQueue();
        co_await std::move(save);
    }(shared_from_this());
}

// The queue is swapped out before the first suspension, so a second call finds it empty, and a new
// roster that meets a missing connection again is put into the fresh queue by uploadNewList. The
// stored queue is rewritten at the end; a stop on the way finds the old entries again unless
// queueOffline stored the fresh queue in between.
QCoro::Task<> ListSyncService::processOfflineQueue()
{
    auto keep = shared_from_this();
    if (m_offlineQueue.empty()) {
        co_return;
    }
    info(QStringLiteral("Processing offline queue: %1 items").arg(m_offlineQueue.size()));
    const Json entries = std::exchange(m_offlineQueue, Json::array());
    for (const Json& entry : entries) {
        if (!alive()) {
            co_return;
        }
        const QString id = jsonString(entry, "listId");
        const bool isNew = entry.contains("isNewList") && entry["isNewList"].is_boolean() && entry["isNewList"].get<bool>();
        if (isNew) {
            auto run = uploadNewList(id);
            co_await std::move(run);
        } else {
            auto run = syncSingleListOnly(id);
            co_await std::move(run);
        }
        info(QStringLiteral("Processed queued sync for list: %1").arg(id));
    }
    auto save = saveOfflineQueue();
    co_await std::move(save);
}

// ---- Roster files ---------------------------------------------------------------------------

QCoro::Task<SyncLocalRosters*> ListSyncService::localRosters()
{
    // Looked at again after the wait: another caller may have created the object while the
    // directory was fetched, and replacing it would leave that caller with a pointer to a
    // destroyed one. The raw pointer handed out remains owned by m_local.
    if (!m_local) {
        auto dirTask = dataDir();
        const QString dir = co_await std::move(dirTask);
        if (!m_local) {
            m_local = std::make_unique<SyncLocalRosters>(m_files, dir);
        }
    }
    co_return m_local.get();
}

QCoro::Task<std::optional<QString>> ListSyncService::localListPath(QString armyListId)
{
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    // A save still being written counts: its file is about to be there.
    auto existsTask = local->exists(armyListId);
    if (co_await std::move(existsTask)) {
        co_return local->pathOf(armyListId);
    }
    co_return std::nullopt;
}

namespace {

// The name in the opening roster tag comes first, the first non-empty name attribute anywhere
// second, a fixed text last. The part [^>]*? keeps the first search inside the tag. The roster's
// own name may come back empty, which buildListUploadData handles, and XML entities are returned
// as they are written.
QString extractListName(const QString& xml)
{
    static const QRegularExpression roster(QStringLiteral(R"re(<roster\s[^>]*?\bname="([^"]*)")re"));
    static const QRegularExpression any(QStringLiteral(R"re(\bname="([^"]+)")re"));
    if (auto m = roster.match(xml); m.hasMatch()) {
        return m.captured(1);
    }
    if (auto m = any.match(xml); m.hasMatch()) {
        return m.captured(1);
    }
    return QStringLiteral("Unknown List");
}

QString extractGameSystem(const QString& xml)
{
    static const QRegularExpression pattern(QStringLiteral(R"re(gameSystemId="([^"]+)")re"));
    const auto m = pattern.match(xml);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// Gives the record to upload, or nullopt if there is nothing to send: no readable file, content
// the server has already, or a file that is no roster. It does more than read: it may clear the
// dirty mark, it moves an unreadable file aside, and it notes in m_readForUpload which count of
// player saves the content belongs to.
QCoro::Task<std::optional<Json>> ListSyncService::buildListUploadData(QString armyListId)
{
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    // What is sent is the file as the player's saves so far leave it.
    auto snapshotTask = local->snapshot(armyListId);
    const auto read = co_await std::move(snapshotTask);
    if (!read || !read->bytes || !alive()) {
        co_return std::nullopt;
    }
    const quint64 changes = read->playerChanges;
    const QByteArray bytes = *read->bytes;
    if (m_listsDirty.contains(armyListId) && unchangedSinceSync(armyListId, bytes)
        && local->playerChanges(armyListId) == changes) {
        // Marked, but its save never changed the file: nothing to send. (A save
        // accepted while the file was read keeps its mark: it goes up next.)
        info(kTag + QStringLiteral("%1 is marked but holds what the server has at version %2 - not uploaded")
                        .arg(armyListId).arg(m_listVersions.value(armyListId)));
        m_listsDirty.remove(armyListId);
        removePending(armyListId);
        auto occ = saveListsOccState();
        co_await std::move(occ);
        co_return std::nullopt;
    }
    const QString text = QString::fromUtf8(bytes);
    // A rough test that catches an empty or cut-off file: both the opening and the closing roster
    // tag must be present. The XML is not parsed here.
    if (text.trimmed().isEmpty() || !text.contains(QStringLiteral("<roster"))
        || !text.contains(QStringLiteral("</roster>"))) {
        warn(kTag + QStringLiteral("_buildListUploadData(%1): corrupt file (empty or not valid roster XML), setting it aside").arg(armyListId));
        auto aside = setAsideUnreadableFile(armyListId);
        co_await std::move(aside);
        co_return std::nullopt;
    }
    // editedSinceUpload compares this count with the current one, so a save made while the upload
    // was under way shows up even if its time does not.
    m_readForUpload.insert(armyListId, changes);
    Json record = Json::object();
    record["id"] = armyListId.toStdString();
    const QString gameSystemId = extractGameSystem(text);
    std::optional<ISyncLibraryHost::Summary> summary;
    if (m_config.host && alive()) {
        summary = m_config.host->summaryOf(armyListId);
    }
    bool fromFile = false;
    if (!summary) {
        // Not listed yet (a roster uploaded as soon as it is made): the listing
        // says what the file says, as the library's own summary of it would.
        try {
            const ArmyListMetadata read = ArmyListParser::parseMetadataOnly(bytes);
            summary = ISyncLibraryHost::Summary{read.name, read.gameSystemName.isEmpty() ? gameSystemId : read.gameSystemName,
                                                read.points, read.detachment};
            fromFile = true;
        } catch (const std::exception&) {
        }
    }
    // A name from the library's listing is sent as it is, even an empty one. An empty name read
    // from the file is passed over, and the text is searched instead.
    if (summary && !(fromFile && summary->name.isEmpty())) {
        record["name"] = summary->name.toStdString();
    } else {
        QString name = extractListName(text);
        if (name.isEmpty() || name == u"Unknown List") {
            info(kTag + QStringLiteral("_buildListUploadData(%1): no name in metadata or XML, using fallback").arg(armyListId));
            name = QStringLiteral("Unnamed List");
        }
        record["name"] = name.toStdString();
    }
    record["gameSystemId"] = gameSystemId.toStdString();
    record["gameSystemName"] = (summary ? summary->gameSystemName : gameSystemId).toStdString();
    record["points"] = summary ? summary->points : 0;
    record["detachment"] = summary && summary->detachment ? Json(summary->detachment->toStdString()) : Json(nullptr);
    // Valid UTF-8 goes as it is; anything else as the text it reads as.
    record["rosterData"] = QByteArrayView(bytes).isValidUtf8() ? bytes.toStdString() : text.toStdString();
    if (auto t = lastModifiedTime(armyListId)) {
        record["clientModifiedAt"] = iso(*t).toStdString();
    }
    co_return record;
}

// The file is moved first and the marks are forgotten second. With the marks gone and the file
// still in place, the broken file would look like a roster not known yet. A failed move leaves
// both as they were.
QCoro::Task<> ListSyncService::setAsideUnreadableFile(QString armyListId)
{
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    auto asideTask = local->setAside(armyListId);
    const std::optional<QString> movedTo = co_await std::move(asideTask);
    if (!alive()) {
        co_return;
    }
    if (!movedTo) {
        warn(kTag + QStringLiteral("Could not set aside unreadable file for %1").arg(armyListId));
        co_return;
    }
    auto forget = listSetAside(armyListId, *movedTo);
    co_await std::move(forget);
    if (m_config.host && alive()) {
        auto reload = m_config.host->rostersChanged();
        co_await detail::settle(reload);
    }
}

QCoro::Task<> ListSyncService::listSetAside(QString armyListId, QString movedTo)
{
    auto keep = shared_from_this();
    warn(kTag + QStringLiteral("Set aside unreadable list file: %1").arg(armyListId));
    // Without a known version the server copy is taken again at the next sync;
    // folder memberships stay so the roster returns to its folders.
    const bool known = m_listVersions.contains(armyListId) || m_lastModified.contains(armyListId);
    m_lastModified.remove(armyListId);
    removePending(armyListId);
    m_listVersions.remove(armyListId);
    m_listsDirty.remove(armyListId);
    // Read before the marks were removed above. A roster that had a record here is noted, so that
    // takeServerCopy can say where the file went once the server's copy has taken its place. The
    // entry in m_syncedContent may stay, as it is ignored without a matching version.
    if (known) {
        m_setAside.insert(armyListId, movedTo);
    }
    auto marks = saveListMarks();
    co_await std::move(marks);
    auto aside = saveSetAside();
    co_await std::move(aside);
}

// ---- Server copies ----------------------------------------------------------------------------

bool ListSyncService::acceptServerRoster(const QString& armyListId, const QString& xml) const
{
    // Ids become file names, and a body under another id would hide that roster.
    if (!isRosterIdShape(armyListId)) {
        // The id is cut to 80 characters for the log, since its length is up to the server.
        warn(kTag + QStringLiteral("Refused server copy: %1 is not a list id").arg(armyListId.left(80)));
        return false;
    }
    // The body is parsed before a file is touched, so that text that cannot be read does not take
    // the place of a readable roster.
    QString bodyId;
    try {
        bodyId = ArmyListParser::parseMetadataOnly(xml).id;
    } catch (const std::exception& e) {
        warn(kTag + QStringLiteral("Refused server copy of %1: not a roster (%2)").arg(armyListId, errorText(e)));
        return false;
    }
    if (bodyId != armyListId) {
        warn(kTag + QStringLiteral("Refused server copy of %1: it holds roster %2").arg(armyListId, bodyId.left(80)));
        return false;
    }
    return true;
}

// Brings the server's version of one roster into its file: check the body, wait for the roster's
// turn, read the file, decide whether it holds something the server lacks, keep that as a copy,
// replace the file, adjust the marks. Refused and Stale leave the roster as it was; OwnUpload
// means that the version was sent from here. m_listVersions is left to the caller.
QCoro::Task<ListSyncService::Taken> ListSyncService::takeServerCopy(QString armyListId, QString xml,
                                                                    std::optional<qint64> serverVersion)
{
    if (!acceptServerRoster(armyListId, xml)) {
        co_return Taken::Refused;
    }
    // Work on one roster is done in turns, which applyDeletedListsLocally and settleServerCopies
    // take as well. Without them two runs could read the same file and each keep a copy of the
    // same edit. The turn is held until this coroutine ends.
    const auto turn = rosterTurn(armyListId);
    const auto mine = co_await turn->lock();
    if (!alive()) {
        co_return Taken::Failed;
    }
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    // What the server's copy replaces: the file as the player's saves so far
    // leave it. A save asked for after this point is never written over.
    auto snapshotTask = local->snapshot(armyListId);
    const auto read = co_await std::move(snapshotTask);
    // An empty answer means that the file could not be read, and nothing may be decided on that.
    // An answer without bytes means that there is no file, and the server's copy is then simply
    // written.
    if (!read || !alive()) {
        co_return Taken::Failed;
    }
    const quint64 seen = read->playerChanges;
    const std::optional<QByteArray> current = read->bytes;
    const QByteArray serverBytes = xml.toUtf8();
    // A version this device sent itself, for instance one whose confirmation did not arrive, is no
    // change from elsewhere. The file stays with whatever was edited since, and just the agreement
    // is noted. The check is skipped if another account's sync rewrote the file, as the file is
    // then not what was sent.
    if (serverVersion && current && !m_rewrittenElsewhere.contains(armyListId)) {
        auto own = isOwnUpload(armyListId, *serverVersion, xml);
        if (co_await std::move(own)) {
            info(kTag + QStringLiteral("Server version %1 of %2 is this device's own upload").arg(*serverVersion).arg(armyListId));
            // The mark goes only if the file equals what was sent and no save was accepted since
            // the snapshot; otherwise the later edit still has to go up.
            if (*current == serverBytes && local->playerChanges(armyListId) == seen) {
                m_listsDirty.remove(armyListId); // nothing edited since it was sent
            }
            // A file changed since under another account's edit still holds it.
            noteSynced(armyListId, serverVersion, UploadJournal::hashOf(serverBytes), *current == serverBytes);
            noteUploaded(armyListId, UploadJournal::hashOf(serverBytes), false, serverBytes);
            co_return Taken::OwnUpload;
        }
    }
    // What the write replaces, put back should the state that knows of it not be stored.
    UnstoredCopy before;
    // Filled before the first mark changes, because settleServerCopies puts exactly these values
    // back if the state cannot be stored. A value that was absent stays empty in here, so that
    // undoing removes the mark again and does not set a default.
    before.id = armyListId;
    before.replaced = current;
    before.basedOnPlayer = seen;
    before.version = serverVersion;
    before.hash = UploadJournal::hashOf(serverBytes);
    if (const auto v = m_listVersions.constFind(armyListId); v != m_listVersions.constEnd()) {
        before.knownVersion = *v;
    }
    if (const auto c = m_syncedContent.constFind(armyListId); c != m_syncedContent.constEnd()) {
        before.content = *c;
    }
    if (const auto o = m_origins.constFind(armyListId); o != m_origins.constEnd()) {
        before.origin = *o;
    }
    if (const auto t = m_lastModified.constFind(armyListId); t != m_lastModified.constEnd()) {
        before.modified = *t;
    }
    before.dirty = m_listsDirty.contains(armyListId);
    before.lost = m_lostVersions.contains(armyListId);
    before.rewrittenElsewhere = m_rewrittenElsewhere.contains(armyListId);
    // Notes the accounts whose edits wait in the file now. keepOtherAccountEdits settles them
    // below, and undoing the write has to make them wait again.
    for (auto edits = m_otherAccountEdits.cbegin(); edits != m_otherAccountEdits.cend(); ++edits) {
        if (const auto e = edits->constFind(armyListId); e != edits->constEnd() && !e->kept) {
            before.otherAccountsWaiting.append(edits.key());
        }
    }
    if (const auto a = m_setAside.constFind(armyListId); a != m_setAside.constEnd()) {
        before.setAside = *a;
    }
    before.overwritten = m_overwrittenListIds.contains(armyListId);
    if (const auto k = m_keptVersions.constFind(armyListId); k != m_keptVersions.constEnd()) {
        before.kept = *k;
    }
    std::optional<QString> copy;
    // What the player sees of each, read once where they differ.
    const bool fileDiffers = current && *current != serverBytes;
    // The facts are read where file and server differ. With equal bytes, or without a file, both
    // stay empty and no copy is considered.
    const std::optional<sync::ContentFacts> fileFacts = fileDiffers ? sync::contentFacts(*current) : std::nullopt;
    const std::optional<sync::ContentFacts> serverFacts = fileDiffers ? sync::contentFacts(serverBytes) : std::nullopt;
    const bool serverShowsAll = fileFacts && serverFacts && sync::holdsAll(*serverFacts, *fileFacts);
    // A file that holds just what another account's sync wrote here is that
    // account's, and this account's version takes its place: unless a backend
    // lost its data (this account's records show it, and the backend is the
    // same for both) and that account made the version here, as this may then
    // be the only place that holds it. What another account only received, its
    // maker holds.
    const bool lossKnown = lossRecorded(armyListId);
    // Needs first that no edit of this account or of another one waits in the file. Then one of
    // three routes: the content was merely received there; it was written there over this
    // account's version and no loss is known; or this account has no record of it and the server's
    // version shows all of it.
    const bool anotherAccounts = !m_listsDirty.contains(armyListId) && !otherAccountEditWaiting(armyListId)
        && (m_rewrittenElsewhere.contains(armyListId) || !m_listVersions.contains(armyListId))
        && (m_receivedElsewhere.contains(armyListId) || (m_rewrittenElsewhere.contains(armyListId) && !lossKnown)
            || (m_writtenElsewhere.contains(armyListId) && serverShowsAll));
    // Content decides whether the file holds a change of this installation's
    // that the server's version lacks: an edit not yet accepted, or one
    // accepted that the server's version was made without, whatever its
    // number says. Where it cannot tell (the start is not known, the file
    // holds another account's edits), the records do.
    bool keep = false;
    bool differs = false; // the server's version was made without an accepted change of this installation's
    bool othersShowNothing = false;
    if (fileDiffers && !anotherAccounts && !onlyReceivedAfterLoss(armyListId, *current)) {
        // The content check measures against this account's own trail, so it is used where the
        // file holds this account's work alone. A file mixed with another account's edits would be
        // misread, and goes to the CannotTell branch.
        const bool ownFile = !otherAccountEditWaiting(armyListId) && !m_rewrittenElsewhere.contains(armyListId);
        // What the records say, used where content cannot decide. It also steers the wording: a
        // Missing change that the records did not lead one to expect is told as a version that
        // differs, not as an ordinary update.
        const bool recorded = hasEditsToKeep(armyListId, *current) || madeHereBeforeLoss(armyListId)
            || (m_rewrittenElsewhere.contains(armyListId) && !m_receivedElsewhere.contains(armyListId) && lossKnown
                && !serverShowsAll);
        switch (ownFile ? whatTheServerLacks(armyListId, *current, fileFacts, serverFacts) : ContentVerdict::CannotTell) {
        case ContentVerdict::Missing:
            keep = true;
            differs = !recorded;
            break;
        case ContentVerdict::Unaccepted:
            keep = true;
            break;
        case ContentVerdict::Held:
            break; // everything changed here is in the server's version
        case ContentVerdict::CannotTell:
            // Another account's edits that left nothing the server's version
            // lacks (a unit added and taken out again) need no copy. Nor does a
            // file that holds another account's version, or one this account
            // holds no record of here, where the server's version holds all of
            // it and beyond it only what the last version here lacked: nothing
            // removed here is undone.
            othersShowNothing = fileFacts
                && ((!ownFile
                     && (fileFacts == serverFacts
                         || (otherAccountEditsShowNothing(armyListId)
                             && (!m_listsDirty.contains(armyListId) || showsNoChange(armyListId, *fileFacts)))))
                    || (serverShowsAll && (!ownFile || !m_origins.contains(armyListId))
                        && onlyAddsToLastHere(armyListId, *fileFacts, *serverFacts)));
            // The comparison by content made just above overrules the records: where it finds
            // nothing that would be lost, no copy is made even if the records ask for one.
            keep = recorded && !othersShowNothing;
            break;
        }
    }
    if (keep && fileFacts) {
        // Two devices that had the same version replaced would each keep a copy, and syncing would
        // bring both copies to both. Looking for an equal copy first avoids the second.
        auto heldTask = keptElsewhereHere(armyListId, *fileFacts);
        if (const std::optional<QString> already = co_await std::move(heldTask)) {
            // Another installation's copy, synced here, holds all of it.
            info(kTag + QStringLiteral("%1: the version replaced here is kept already, as %2").arg(armyListId, *already));
            keep = false;
            othersShowNothing = true; // what other accounts left in it is in that copy
        }
        if (!alive()) {
            co_return Taken::Failed;
        }
    }
    if (keep) {
        // The copy comes before the replacement, because until it is written the roster file is
        // the place that holds the player's version.
        auto copyTask = keepConflictCopy(armyListId, *current,
                                         differs ? OtherDeviceChange::Differs : OtherDeviceChange::Updated,
                                         serverBytes, serverVersion);
        copy = co_await std::move(copyTask);
        if (!copy) {
            co_return Taken::Failed; // nothing is replaced that could not be kept
        }
        before.keptCopy = true;
        before.copyId = *copy;
        // The copy's own count of player saves. settleServerCopies passes it on when it removes
        // the copy again, so a copy the player has edited since stays. An empty id means a file
        // outside the list folder, for which there is no count.
        before.copyPlayer = copy->isEmpty() ? 0 : local->playerChanges(*copy);
    }
    // The count from the snapshot goes along: a save accepted after it makes the answer Stale, and
    // the newer text stays in the file.
    auto replaceTask = local->replace(armyListId, serverBytes, seen);
    const IRosterFiles::Answer answer = co_await std::move(replaceTask);
    if (!alive()) {
        co_return Taken::Failed;
    }
    if (answer.outcome == IRosterFiles::Outcome::Stale || answer.outcome == IRosterFiles::Outcome::Failed) {
        if (copy) {
            // The roster keeps the player's version, newer than the copy: the copy goes.
            forgetConflictCopy(armyListId, *copy);
        }
        if (answer.outcome == IRosterFiles::Outcome::Stale) {
            info(kTag + QStringLiteral("%1 was saved while its server copy came in; decided again at the next sync").arg(armyListId));
            co_return Taken::Stale;
        }
        warn(kTag + QStringLiteral("_writeLocalListFile(%1) failed: %2").arg(armyListId, answer.failure));
        co_return Taken::Failed;
    }
    if (copy) {
        // Marked after the replacement has succeeded, so the player is not told of a change that
        // did not take place.
        m_overwrittenListIds.insert(armyListId);
        auto ended = endKeeping(armyListId, *copy);
        co_await std::move(ended);
    }
    keepOtherAccountEdits(armyListId, copy.has_value() || othersShowNothing); // in the copy, or nothing differed
    noteSynced(armyListId, serverVersion, UploadJournal::hashOf(serverBytes));
    noteReceived(armyListId, UploadJournal::hashOf(serverBytes), serverBytes);
    // The file now holds this account's version from the server, so the doubts about whose content
    // it held, and about a lost version, are over.
    m_lostVersions.remove(armyListId);
    m_rewrittenElsewhere.remove(armyListId);
    m_receivedElsewhere.remove(armyListId);
    m_writtenElsewhere.remove(armyListId);
    if (const auto aside = m_setAside.constFind(armyListId); aside != m_setAside.constEnd()) {
        QString name;
        try {
            name = ArmyListParser::parseMetadataOnly(xml).name;
        } catch (const std::exception&) {
        }
        before.restoredMessage =
            QStringLiteral("‘%1’ could not be read here and was restored from the server; the unreadable file was moved to %2.")
                .arg(name.isEmpty() ? QStringLiteral("A list") : name, QDir(m_dataDir).relativeFilePath(*aside));
        m_restoredMessages.append(before.restoredMessage);
        m_setAside.erase(aside);
        auto stored = saveSetAside();
        co_await std::move(stored);
    }
    // Kept until settleServerCopies learns whether the new state was stored. Where the file held
    // the server's bytes already there is nothing to put back.
    if (current != serverBytes && alive()) {
        m_unstoredCopies.append(std::move(before));
    }
    dbg(kTag + QStringLiteral("Wrote local file for list: %1").arg(armyListId));
    emit listFileReplaced(armyListId);
    co_return Taken::Written;
}

// Tells whether a roster that another account's sync rewrote has to wait for this account's
// version. Without a recorded loss, or without accepted changes to compare, it does. After a loss
// the file is searched for changes once accepted from here: one found as it was made gives false,
// since the file then still carries this account's work and may be the place that has it.
QCoro::Task<bool> ListSyncService::waitsForOwnAccount(QString armyListId)
{
    if (!m_rewrittenElsewhere.contains(armyListId) || otherAccountEditWaiting(armyListId)) {
        co_return false;
    }
    const auto origin = m_origins.constFind(armyListId);
    if (!lossRecorded(armyListId) || origin == m_origins.constEnd() || !origin->made || !origin->last
        || origin->earlier.isEmpty()) {
        co_return true;
    }
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    auto reading = local->read(armyListId);
    const std::optional<QByteArray> text = co_await std::move(reading);
    const auto facts = text ? sync::contentFacts(*text) : std::nullopt;
    if (!facts || !alive()) {
        co_return true;
    }
    // Looked up again because the iterator from before the suspensions may no longer be valid:
    // another coroutine can have changed m_origins.
    const auto stillThere = m_origins.constFind(armyListId);
    co_return stillThere == m_origins.constEnd() || !stillThere->last
        || sync::editsOnServer(stillThere->earlier, *stillThere->last, *facts).exact == 0;
}

// Looks for a roster that is named like a kept copy of this one and shows the same content apart
// from the name, which a copy has of its own. The names come from the host's summaries and are
// tested first, which spares reading unrelated files. Without a summary the question stays open,
// and nullopt lets the caller make its own copy.
QCoro::Task<std::optional<QString>> ListSyncService::keptElsewhereHere(QString armyListId, sync::ContentFacts facts)
{
    const auto summary = m_config.host ? m_config.host->summaryOf(armyListId) : std::nullopt;
    if (!summary) {
        co_return std::nullopt;
    }
    const sync::ContentFacts mine = sync::withoutRosterName(std::move(facts));
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    for (const QString& id : local->ids()) {
        const auto other = id == armyListId ? std::nullopt : m_config.host->summaryOf(id);
        if (!other || !isKeptCopyName(other->name, summary->name) || !alive()) {
            continue;
        }
        auto reading = local->read(id);
        const std::optional<QByteArray> text = co_await std::move(reading);
        const auto theirs = text ? sync::contentFacts(*text) : std::nullopt;
        if (theirs && sync::withoutRosterName(*theirs) == mine) {
            co_return other->name;
        }
    }
    co_return std::nullopt;
}

// Saves the player's version as a roster with a new id. The plan is stored first, the file written
// second, the marks entered third; finishInterruptedCopies relies on this order to tell how far a
// stopped run had come. nullopt means that no copy exists and the caller must leave the roster
// alone; an empty id means that the version went to a file outside the list folder, which gets no
// marks.
QCoro::Task<std::optional<QString>> ListSyncService::keepConflictCopy(QString armyListId, QByteArray localXml,
                                                                      OtherDeviceChange change,
                                                                      std::optional<QByteArray> replacement,
                                                                      std::optional<qint64> version)
{
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    if (!alive()) {
        co_return std::nullopt;
    }
    QString rosterName;
    if (m_config.host) {
        if (auto summary = m_config.host->summaryOf(armyListId)) {
            rosterName = summary->name;
        }
    }
    if (rosterName.isEmpty()) {
        try {
            rosterName = ArmyListParser::parseMetadataOnly(QString::fromUtf8(localXml)).name;
        } catch (const std::exception&) {
            rosterName = QStringLiteral("Unnamed List");
        }
    }
    // Names already in use come from three sources: the library, the copies the player has not
    // been told of yet, and the server's lists. The last keeps two devices from giving different
    // copies the same name.
    QStringList taken = m_config.host ? m_config.host->rosterNames() : QStringList();
    for (const KeptVersion& kept : std::as_const(m_keptVersions)) {
        taken.append(kept.copyName);
    }
    // Another installation may have kept its own copy of this roster within the minute.
    if (m_config.process->singleRuns > 0) {
        // A single-roster run has no manifest of its own: the server's names of now.
        auto manifestTask = withTimeout(m_config.api->getManifest(), m_config.timings.manifestLimit);
        auto manifest = co_await detail::settle(manifestTask);
        if (!alive()) {
            co_return std::nullopt;
        }
        // Names of deleted rosters are left out, as they are free again. If the manifest cannot be
        // had, the names from the last sync stay in m_serverRosterNames and are used instead.
        if (!manifest.error && manifest.value->has_value() && manifest.value->value().ok()) {
            m_serverRosterNames.clear();
            for (const auto& [id, meta] : manifest.value->value().value().lists) {
                if (!manifest.value->value().value().deletedListIds.contains(id)) {
                    m_serverRosterNames.append(meta.name);
                }
            }
        } else {
            warn(kTag + QStringLiteral("No server names for the copy of %1; named after the last sync's").arg(armyListId));
        }
    }
    taken += m_serverRosterNames;
    const QString copyId = generateUniqueId();
    const QString copyName =
        keptCopyName(rosterName, m_config.now ? m_config.now() : QDateTime::currentDateTime(), taken, copyId);
    // Holds the hashes of both sides, the player's version and what is to replace it, so that the
    // roster file can be matched with one of them after a stop. For a deletion there is no
    // replacement: its hash stays empty and no version is noted.
    m_keeping.insert(armyListId, KeepingCopy{copyId, copyName, rosterName, change == OtherDeviceChange::Deleted,
                                             UploadJournal::hashOf(localXml),
                                             replacement ? UploadJournal::hashOf(*replacement) : std::string(),
                                             false, replacement ? version : std::nullopt});
    auto recorded = saveKeeping(true);
    co_await std::move(recorded);
    if (!alive()) {
        co_return std::nullopt;
    }
    auto keepTask = local->keepPlayerVersion(armyListId, localXml, copyName, copyId);
    const std::optional<SyncLocalRosters::KeptCopy> kept = co_await std::move(keepTask);
    if (!kept || kept->id.isEmpty()) {
        // Nothing in the list folder to finish or undo.
        auto ended = endKeeping(armyListId, copyId);
        co_await std::move(ended);
    }
    if (!kept || !alive()) {
        if (!kept) {
            warn(kTag + QStringLiteral("Could not keep the local version of %1 as a copy").arg(armyListId));
        }
        co_return std::nullopt;
    }
    if (!kept->id.isEmpty()) {
        // A new roster of this device: listed, and uploaded once this run ends.
        m_lastModified.insert(kept->id, nowMicros());
        m_listsDirty.insert(kept->id);
        insertPending(kept->id);
        addListsToAllListsFolder({kept->id});
        m_modifiedListIds.insert(kept->id);
        m_copiesToSend.append(kept->id);
    }
    // The last value chooses the wording in takeOverwrittenMessage. It is true where the server's
    // version cannot be shown to follow the one known here: it lacks an accepted change, the known
    // version was lost or there is none, or it was made here before a loss.
    m_keptVersions.insert(armyListId, KeptVersion{kept->name, rosterName, change == OtherDeviceChange::Deleted,
                                                  change == OtherDeviceChange::Differs
                                                      || m_lostVersions.contains(armyListId) || !m_listVersions.contains(armyListId)
                                                      || madeHereBeforeLoss(armyListId)});
    warn(kTag + QStringLiteral("Kept the local version of %1 as %2").arg(armyListId, kept->id.isEmpty() ? kept->name : kept->id));
    // Within a deferring run these marks reach the disk with the flush; until then the stored
    // entry in m_keeping accounts for the copy.
    auto marks = saveListMarks();
    co_await std::move(marks);
    co_return kept->id;
}

// One mutex per roster, created at first need. It is handed out as a shared pointer, so it stays
// valid for a waiting coroutine even if the table is rearranged meanwhile.
std::shared_ptr<AsyncMutex> ListSyncService::rosterTurn(const QString& armyListId)
{
    auto& turn = m_rosterTurns[armyListId];
    if (!turn) {
        turn = std::make_shared<AsyncMutex>();
    }
    return turn;
}

// Takes back what keepConflictCopy entered for a copy: time, dirty mark, upload request, pending
// id and folder entries. It works in memory only, so storing the result and telling the host about
// the folders are separate steps.
void ListSyncService::forgetCopyMarks(const QString& copyId)
{
    m_lastModified.remove(copyId);
    m_listsDirty.remove(copyId);
    m_copiesToSend.removeAll(copyId);
    removePending(copyId);
    m_modifiedListIds.remove(copyId);
    for (const auto& folder : std::as_const(m_folders)) {
        folder->removeArmyListId(copyId);
    }
}

// For a copy whose roster was not replaced or removed after all. The marks go at once, the file in
// a coroutine that is not awaited. The dropping flag is stored before the file is removed, so that
// after a stop finishInterruptedCopies removes the copy even though the roster may by then hold a
// newer version than the one copied.
void ListSyncService::forgetConflictCopy(const QString& armyListId, const QString& copyId)
{
    m_keptVersions.remove(armyListId);
    if (copyId.isEmpty()) {
        return; // a file kept outside the list folder stays there
    }
    forgetCopyMarks(copyId);
    const auto keeping = m_keeping.find(armyListId);
    const bool recorded = keeping != m_keeping.end() && keeping->copyId == copyId;
    if (recorded) {
        keeping->dropping = true;
    }
    [](std::shared_ptr<ListSyncService> s, QString rosterId, QString id, bool recorded) -> QCoro::Task<> {
        if (recorded) {
            auto dropping = s->saveKeeping(true);
            co_await std::move(dropping);
        }
        auto localTask = s->localRosters();
        SyncLocalRosters* local = co_await std::move(localTask);
        auto removal = local->remove(id, std::nullopt);
        co_await std::move(removal);
        if (recorded) {
            auto ended = s->endKeeping(rosterId, id);
            co_await std::move(ended);
        }
    }(shared_from_this(), armyListId, copyId, recorded);
}

// The list is taken over first, so that copies made while these uploads run wait for the next call
// and do not change the list under the loop.
QCoro::Task<> ListSyncService::sendKeptCopies()
{
    const QStringList copies = std::exchange(m_copiesToSend, {});
    for (const QString& id : copies) {
        if (!alive()) {
            co_return;
        }
        auto upload = uploadNewList(id);
        co_await std::move(upload);
    }
}

namespace {

// Gives nullptr for a missing group, a group that is no object and a missing id alike. The pointer
// leads into the record and is valid as long as that is unchanged.
const Json* memberOf(const Json& record, const char* group, const std::string& id)
{
    const auto members = record.find(group);
    if (members == record.end() || !members->is_object()) {
        return nullptr;
    }
    const auto it = members->find(id);
    return it == members->end() ? nullptr : &*it;
}

} // namespace

// Asks whether the record on disk accounts for a server copy, in which case the file may stay.
// Number and content hash must both match: for a copy of version 8, a stored 7 as well as a stored
// 8 with another hash gives false, and the copy is undone.
bool ListSyncService::storedStateKnows(const Json& stored, const UnstoredCopy& copy) const
{
    const std::string id = copy.id.toStdString();
    if (copy.version) {
        const Json* version = memberOf(stored, "lastSyncedListVersions", id);
        const Json* content = memberOf(stored, "syncedListContent", id);
        if (!version || integerOf(*version) != copy.version || !content || !content->is_object()) {
            return false;
        }
        const auto v = content->find("version");
        const auto hash = content->find("hash");
        return v != content->end() && integerOf(*v) == copy.version && hash != content->end() && hash->is_string()
            && hash->get<std::string>() == copy.hash;
    }
    // Known by time alone (a server without versions): as the run left it.
    const Json* time = memberOf(stored, "lastModifiedTimes", id);
    const auto now = m_lastModified.constFind(copy.id);
    return time && time->is_string() && now != m_lastModified.constEnd() && time->get<std::string>() == iso(*now).toStdString();
}

// The second half of takeServerCopy. If the state was stored, the undo data is dropped. If not,
// the record is read back from disk, and rosters whose new version it does not know return to
// their old content and marks, so that file and record agree at the next start. A roster saved
// since keeps its content. True means that something was undone.
QCoro::Task<bool> ListSyncService::settleServerCopies(bool stored)
{
    if (m_unstoredCopies.isEmpty() || !alive()) {
        co_return false;
    }
    if (stored) {
        m_unstoredCopies.clear();
        co_return false;
    }
    auto keep = shared_from_this();
    const QList<UnstoredCopy> copies = std::exchange(m_unstoredCopies, {});
    auto readTask = m_store->stored();
    const std::optional<Json> record = co_await std::move(readTask);
    if (!alive()) {
        co_return false;
    }
    // Without the record there is no telling which copies it knows, so the files are left as they
    // are.
    if (!record) {
        warn(kTag + QStringLiteral("Sync state could not be stored or read back; the %1 server copies written stay").arg(copies.size()));
        co_return false;
    }
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    bool undone = false;
    bool copiesGone = false;
    // Latest first: a roster taken twice goes back to what it held before both.
    for (auto it = copies.crbegin(); it != copies.crend() && alive(); ++it) {
        const UnstoredCopy& u = *it;
        if (storedStateKnows(*record, u)) {
            continue;
        }
        const auto turn = rosterTurn(u.id);
        const auto mine = co_await turn->lock();
        if (!alive()) {
            break;
        }
        // No earlier bytes means that the server copy created the file, so undoing it is a
        // removal. Both calls carry the save count from before the copy: a save made since turns
        // the answer to Stale, and the player's text stays.
        auto restoring = u.replaced ? local->replace(u.id, *u.replaced, u.basedOnPlayer) : local->remove(u.id, u.basedOnPlayer);
        const IRosterFiles::Answer answer = co_await std::move(restoring);
        if (!alive()) {
            break;
        }
        if (answer.outcome == IRosterFiles::Outcome::Stale || answer.outcome == IRosterFiles::Outcome::Failed) {
            // Saved since on the server's copy (or the disk refuses): that is what the roster holds now.
            warn(kTag + QStringLiteral("Server copy of %1 stays though its sync state was not stored: %2")
                            .arg(u.id, answer.outcome == IRosterFiles::Outcome::Stale ? QStringLiteral("saved since") : answer.failure));
            continue;
        }
        warn(kTag + QStringLiteral("Sync state was not stored: %1 is back as it was before the server copy").arg(u.id));
        undone = true;
        // An empty old value removes the key instead of setting a default, so that a roster
        // without a version before has none afterwards. The lambda below does the same for the
        // sets.
        const auto put = [&u](auto& map, const auto& value) {
            if (value) {
                map.insert(u.id, *value);
            } else {
                map.remove(u.id);
            }
        };
        const auto mark = [&u](QSet<QString>& set, bool on) {
            if (on) {
                set.insert(u.id);
            } else {
                set.remove(u.id);
            }
        };
        put(m_listVersions, u.knownVersion);
        put(m_syncedContent, u.content);
        put(m_origins, u.origin);
        put(m_lastModified, u.modified);
        put(m_setAside, u.setAside);
        mark(m_listsDirty, u.dirty);
        mark(m_lostVersions, u.lost);
        mark(m_rewrittenElsewhere, u.rewrittenElsewhere);
        // The file holds these accounts' edits again, so they go back to waiting and the changed
        // table has to be stored once more.
        for (const QString& account : u.otherAccountsWaiting) {
            if (const auto edits = m_otherAccountEdits.find(account); edits != m_otherAccountEdits.end()) {
                if (const auto e = edits->find(u.id); e != edits->end()) {
                    e->kept = false;
                    e->inCopy = false;
                    m_otherAccountEditsChanged = true;
                }
            }
        }
        m_modifiedListIds.insert(u.id);
        if (!u.restoredMessage.isEmpty()) {
            m_restoredMessages.removeOne(u.restoredMessage);
        }
        bool copyGone = u.keptCopy && u.copyId.isEmpty(); // kept outside the list folder: it stays there
        if (!u.copyId.isEmpty()) {
            // The roster holds the version the copy was kept of again; the copy
            // goes unless the player changed it since.
            auto removal = local->remove(u.copyId, u.copyPlayer);
            const IRosterFiles::Answer gone = co_await std::move(removal);
            if (!alive()) {
                break;
            }
            if (gone.outcome == IRosterFiles::Outcome::Done) {
                forgetCopyMarks(u.copyId);
                copyGone = copiesGone = true;
                emit listFileRemoved(u.copyId);
            }
        }
        // The notice returns to its earlier state only if the copy is out of the way. A copy the
        // player has edited stays, and so does the notice that names it.
        if (copyGone) {
            put(m_keptVersions, u.kept);
            mark(m_overwrittenListIds, u.overwritten);
        }
        if (u.replaced) {
            emit listFileReplaced(u.id);
        } else {
            emit listFileRemoved(u.id);
        }
    }
    if (!undone || !alive()) {
        co_return undone;
    }
    // The copies that were removed had been entered in the folders, and the host's folders have to
    // lose them too.
    if (copiesGone) {
        pushFoldersToHost();
    }
    auto marks = saveListMarks();
    co_await std::move(marks);
    auto aside = saveSetAside();
    co_await std::move(aside);
    auto told = saveOverwritten();
    co_await std::move(told);
    if (m_config.host && alive()) {
        auto reload = m_config.host->rostersChanged();
        co_await detail::settle(reload);
    }
    co_return true;
}

// Two signs of a save made while an upload was under way: a modified time later than the one sent,
// or a count of player saves that differs from the one noted by buildListUploadData. The count
// also catches a save that did not move the time. Without a noted count the time decides alone.
bool ListSyncService::editedSinceUpload(const QString& armyListId, std::optional<TimePoint> sentAt) const
{
    const auto now = lastModifiedTime(armyListId);
    if (now && sentAt && *now > *sentAt) {
        return true;
    }
    const auto read = m_readForUpload.constFind(armyListId);
    return read != m_readForUpload.constEnd() && m_files->counts(armyListId).player != *read;
}

// Built like localRosters: the second look after the wait keeps a journal that another caller
// created meanwhile, whose address may already be in use.
QCoro::Task<UploadJournal*> ListSyncService::journal()
{
    if (!m_journal) {
        auto dirTask = dataDir();
        const QString dir = co_await std::move(dirTask);
        if (!m_journal) {
            m_journal = std::make_unique<UploadJournal>(QDir(dir).filePath(QStringLiteral("sync_sent.jsonl")));
        }
    }
    co_return m_journal.get();
}

// Belongs before the uploads go out: takeServerCopy recognises this device's versions by the
// journal, and an upload missing from it could come back looking like a change from elsewhere.
// False means that these uploads have to wait; the reason is kept for tellJournalRefusal.
QCoro::Task<bool> ListSyncService::recordSending(std::vector<SentUpload> uploads)
{
    auto journalTask = journal();
    UploadJournal* j = co_await std::move(journalTask);
    if (!alive()) {
        co_return false;
    }
    const bool ok = j->record(uploads);
    if (!ok) {
        m_journalRefusal = j->refusal();
        warn(kTag + QStringLiteral("Could not record %1 uploads; they wait for the next sync: %2")
                        .arg(uploads.size()).arg(m_journalRefusal));
    }
    co_return ok;
}

// Taking the reason out while showing it means that one refusal is told once. The counter lets
// syncListsWithFeedback see that the player has been told, so it leaves out its own message.
void ListSyncService::tellJournalRefusal()
{
    if (m_journalRefusal.isEmpty() || !alive()) {
        return;
    }
    showSnackbar(QStringLiteral("Sync Failed"),
                 QStringLiteral("Your changes were not sent. %1").arg(std::exchange(m_journalRefusal, {})), 6000);
    ++m_journalRefusalsTold;
}

QCoro::Task<bool> ListSyncService::isOwnUpload(QString armyListId, qint64 serverVersion, QString serverXml)
{
    auto journalTask = journal();
    UploadJournal* j = co_await std::move(journalTask);
    co_return j->isOwn(armyListId, serverVersion, serverXml.toUtf8());
}

QCoro::Task<> ListSyncService::forgetSending(QStringList ids)
{
    auto journalTask = journal();
    UploadJournal* j = co_await std::move(journalTask);
    j->forget(ids);
}

QCoro::Task<QStringList> ListSyncService::localListIds()
{
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    co_return local->ids();
}

// Three answers: true and false come from a manifest that was read, nullopt says that none could
// be had. The caller must not take the last for a roster that still exists.
QCoro::Task<std::optional<bool>> ListSyncService::deletionRecorded(QString armyListId)
{
    auto manifestTask = withTimeout(m_config.api->getManifest(), m_config.timings.manifestLimit);
    auto outcome = co_await detail::settle(manifestTask);
    if (outcome.error || !outcome.value->has_value() || !outcome.value->value().ok()) {
        co_return std::nullopt;
    }
    co_return outcome.value->value().value().deletedListIds.contains(armyListId);
}

// Removes rosters deleted elsewhere and returns those actually removed. It can be fewer than
// asked: a file that cannot be read, a copy that cannot be kept and a save made meanwhile each
// leave their roster in place. Edits not sent yet are kept as a copy first, as in takeServerCopy.
// Folder entries and the host follow after the loop, for the removed ids alone.
QCoro::Task<QStringList> ListSyncService::applyDeletedListsLocally(QStringList ids)
{
    if (ids.isEmpty()) {
        co_return {};
    }
    info(QStringLiteral("Applying deleted lists locally: count=%1").arg(ids.size()));
    auto localTask = localRosters();
    SyncLocalRosters* local = co_await std::move(localTask);
    if (!alive()) {
        co_return {};
    }
    QStringList removed;
    QHash<QString, QString> keptAs;
    for (const QString& id : ids) {
        const auto turn = rosterTurn(id);
        const auto mine = co_await turn->lock();
        if (!alive()) {
            co_return removed;
        }
        auto snapshotTask = local->snapshot(id);
        const auto read = co_await std::move(snapshotTask);
        if (!alive()) {
            co_return removed;
        }
        if (!read) {
            continue; // left as it is; the next sync tries again
        }
        const quint64 seen = read->playerChanges;
        const std::optional<QByteArray> current = read->bytes;
        std::optional<QString> copy;
        if (current && hasEditsToKeep(id, *current)) {
            // Edits saved here since the last sync outlive the deletion, as a roster of their own.
            auto copyTask = keepConflictCopy(id, *current, OtherDeviceChange::Deleted, std::nullopt);
            copy = co_await std::move(copyTask);
            if (!copy) {
                continue; // nothing is deleted that could not be kept
            }
        }
        // Carries the save count of the snapshot: a save accepted after it makes the answer Stale,
        // and the roster stays with the newer text.
        auto removal = local->remove(id, seen);
        const IRosterFiles::Answer answer = co_await std::move(removal);
        if (!alive()) {
            co_return removed;
        }
        if (answer.outcome == IRosterFiles::Outcome::Stale || answer.outcome == IRosterFiles::Outcome::Failed) {
            if (copy) {
                forgetConflictCopy(id, *copy);
            }
            info(kTag + QStringLiteral("Deleted list %1 was saved meanwhile; decided again at the next sync").arg(id));
            continue;
        }
        if (current) {
            dbg(QStringLiteral("Deleted local file for list: %1").arg(id));
        }
        // A roster that had no file here can get this far too; its folder entries and what the
        // host knows of it then still have to go.
        removed.append(id);
        if (copy) {
            m_overwrittenListIds.insert(id);
            keptAs.insert(id, *copy);
            auto ended = endKeeping(id, *copy);
            co_await std::move(ended);
        }
    }
    int references = 0;
    for (const auto& folder : std::as_const(m_folders)) {
        for (const QString& id : std::as_const(removed)) {
            if (folder->contains(id)) {
                folder->removeArmyListId(id);
                ++references;
            }
        }
    }
    // The files and the entries in m_folders are gone by now, so the ids are returned even though
    // there is no host to tell.
    if (!m_config.host) {
        warn(QStringLiteral("AppController not registered, skipping local deletion application"));
        co_return removed;
    }
    auto forget = m_config.host->forgetRosters(removed);
    auto outcome = co_await detail::settle(forget);
    if (outcome.error) {
        err(QStringLiteral("Error applying deleted lists locally: %1").arg(errorText(outcome.error)));
    }
    // The host learns of the copies after it has forgotten the rosters. A roster kept as a copy is
    // announced through rosterKeptAsCopy and left out of the listFileRemoved signals below.
    if (alive() && m_config.host) {
        for (auto it = keptAs.cbegin(); it != keptAs.cend(); ++it) {
            m_config.host->rosterKeptAsCopy(it.key(), it.value(), true);
        }
    }
    if (alive()) {
        for (const QString& id : std::as_const(removed)) {
            if (!keptAs.contains(id)) {
                emit listFileRemoved(id);
            }
        }
    }
    info(QStringLiteral("Applied deleted lists locally: %1 files deleted, %2 folder references removed").arg(removed.size()).arg(references));
    co_return removed;
}

// ---- Snackbars and the manual sync ------------------------------------------------------------

void ListSyncService::showSnackbar(const QString& title, const QString& message, int ms)
{
    if (m_config.notifier && alive()) {
        m_config.notifier->showSnackbar(title, message, ms, IUserNotifier::Placement::Bottom);
    }
}

// Window state and text are set before the single signal, so a listener does not see an open
// dialog with the text of an earlier run.
void ListSyncService::setManual(bool open, const QString& status)
{
    if (m_manualOpen != open || m_manualStatus != status) {
        m_manualOpen = open;
        m_manualStatus = status;
        emit manualSyncChanged();
    }
}

QCoro::Task<> ListSyncService::tellOverwritten()
{
    // Read before takeOverwrittenMessage empties the set. A message made of restored files alone
    // needs no save here, as saveOverwritten does not store those.
    const bool replaced = !m_overwrittenListIds.isEmpty();
    const QString message = takeOverwrittenMessage();
    if (message.isEmpty()) {
        co_return;
    }
    if (replaced) {
        // Stored as told before it shows: a kill between the two leaves the
        // copy, by its name, in the library untold rather than shows it twice.
        auto recorded = saveOverwritten();
        co_await std::move(recorded);
    }
    showSnackbar(QStringLiteral("Lists Synced"), message, 6000);
}

// Builds the notice and uses up what it is made of, so a second call returns an empty text and the
// caller has to show what it got. The sets are emptied in memory; storing that is the caller's
// part, as tellOverwritten does.
QString ListSyncService::takeOverwrittenMessage()
{
    if (m_overwrittenListIds.isEmpty() && m_restoredMessages.isEmpty()) {
        return {};
    }
    if (!m_config.notifier || !alive()) {
        return {}; // kept until it can be shown
    }
    if (m_overwrittenListIds.isEmpty()) {
        return std::exchange(m_restoredMessages, {}).join(QLatin1Char(' '));
    }
    QStringList ids(m_overwrittenListIds.begin(), m_overwrittenListIds.end());
    ids.sort();
    m_overwrittenListIds.clear();
    m_overwrittenShown = true;
    // Each roster by its current name, with the copy that holds the player's version.
    QStringList told;
    QStringList copies;
    for (const QString& id : std::as_const(ids)) {
        // Taking a roster that was replaced without a copy gives a default entry, and its empty
        // copy name leads to the short sentence below. The host's current name is preferred over
        // the recorded one, since the server's version may have renamed the roster.
        const KeptVersion kept = m_keptVersions.take(id);
        QString name = kept.rosterName;
        if (m_config.host && alive()) {
            if (auto summary = m_config.host->summaryOf(id)) {
                name = summary->name;
            }
        }
        if (name.isEmpty()) {
            name = QStringLiteral("A list");
        }
        const bool deleted = kept.deletedElsewhere;
        const QString copy = kept.copyName;
        if (copy.isEmpty()) {
            told.append(deleted ? QStringLiteral("‘%1’ was deleted on another device.").arg(name)
                                : QStringLiteral("‘%1’ was updated from another device.").arg(name));
            continue;
        }
        copies.append(copy);
        told.append(keptEditMessage(name, copy,
                                    deleted              ? OtherDeviceChange::Deleted
                                    : kept.lostOnServer ? OtherDeviceChange::Differs
                                                        : OtherDeviceChange::Updated));
    }
    QString message;
    // Up to three rosters get a sentence each. From four on a single sentence gives the number of
    // rosters and the names of the copies.
    if (told.size() <= 3) {
        message = told.join(QLatin1Char(' '));
    } else {
        QStringList quoted;
        for (const QString& copy : std::as_const(copies)) {
            quoted.append(QStringLiteral("‘%1’").arg(copy));
        }
        message = QStringLiteral("%1 lists were changed on another device — your changes were kept as %2.")
                      .arg(ids.size())
                      .arg(quoted.join(QStringLiteral(", ")));
    }
    // The list is reused for the final text: the notice about replaced rosters goes first, the
    // messages about restored files after it.
    told = std::exchange(m_restoredMessages, {});
    told.prepend(message);
    return told.join(QLatin1Char(' '));
}

// Runs the operation once, and a second time if its error text points to a refused sign-in and a
// token refresh then succeeds. The function must therefore start a fresh task at each call. Other
// errors are passed on unchanged, and an error of the second attempt reaches the caller without a
// third.
QCoro::Task<std::optional<Json>> ListSyncService::retryWithTokenRefresh(
    std::function<QCoro::Task<std::optional<Json>>()> operation, QString name)
{
    auto keep = shared_from_this();
    auto first = operation();
    auto outcome = co_await detail::settle(first);
    if (!outcome.error) {
        std::optional<Json> value = std::move(*outcome.value);
        co_return value;
    }
    const QString text = errorText(outcome.error);
    const bool refused = text.contains(QStringLiteral("401")) || text.contains(QStringLiteral("UNAUTHENTICATED"))
        || text.contains(QStringLiteral("Missing or invalid authentication"));
    if (!refused || !alive()) {
        std::rethrow_exception(outcome.error);
    }
    warn(QStringLiteral("Authentication error detected during %1, attempting token refresh...").arg(name));
    // Clears the pending ids alone. m_listsDirty is not touched here, so the rosters stay marked
    // as changed.
    if (!m_pendingSyncs.isEmpty()) {
        // Changes queued under a refused token are not sent with the new one.
        QStringList cleared(m_pendingSyncs.begin(), m_pendingSyncs.end());
        cleared.sort();
        warn(QStringLiteral("Clearing %1 pending syncs due to authentication failure").arg(cleared.size()));
        m_pendingSyncs.clear();
        emit pendingSyncsChanged();
        auto save = savePendingSyncs();
        co_await std::move(save);
        warn(QStringLiteral("Cleared pending syncs: {%1}").arg(cleared.join(QStringLiteral(", "))));
    }
    if (m_config.identity) {
        m_config.identity->tokenRefused();
    }
    auto refresh = refreshTokenIfNeeded();
    const bool refreshed = co_await std::move(refresh);
    if (!refreshed) {
        err(QStringLiteral("Token refresh failed, cannot retry %1").arg(name));
        throw std::runtime_error("Authentication failed: Token refresh unsuccessful");
    }
    info(QStringLiteral("Token refreshed, retrying %1...").arg(name));
    auto second = operation();
    std::optional<Json> value = co_await std::move(second);
    co_return value;
}

// A record read less than 10 minutes ago is returned without a request: one from 9 minutes ago
// serves, at 10 minutes it is read again. A read that brings no record is not cached, so the next
// call asks once more.
QCoro::Task<std::optional<Json>> ListSyncService::getMetadataWithCache()
{
    auto keep = shared_from_this();
    const auto now = m_config.clock->now();
    if (m_metadataCache && m_metadataCacheTime && now - *m_metadataCacheTime < std::chrono::minutes(10)) {
        std::optional<Json> cached = m_metadataCache;
        co_return cached;
    }
    auto identity = m_config.identity;
    if (!identity) {
        co_return std::nullopt;
    }
    auto task = retryWithTokenRefresh([identity]() { return identity->getListSyncMetadata(); },
                                      QStringLiteral("get sync metadata"));
    std::optional<Json> record = co_await std::move(task);
    if (record) {
        m_metadataCache = record;
        m_metadataCacheTime = m_config.clock->now();
    }
    co_return record;
}

// The manual sync from the first check to the closing message. The first problem is put into the
// failure text, and the later steps are skipped by testing it. The dialog closes with whichever
// comes first: the end of the runs, the preparation limit or the end of this method. The shared
// finished flag keeps the message of the limit from appearing after one of the others.
QCoro::Task<bool> ListSyncService::syncListsWithFeedback()
{
    auto keep = shared_from_this();
    info(QStringLiteral("Manual sync requested - isSyncing flag status: %1").arg(isSyncing() ? "true" : "false"));
    if (isSyncing()) {
        // The flag counts the runs in progress, so it is never stale: it stays
        // with them, and this run's list phase waits for the lock.
        info(QStringLiteral("Sync flag was true before manual sync - waiting for the runs in progress"));
    }
    // The dialog may be gone already (closed when the list phase ended, or by
    // the preparation limit); then there is nothing to close.
    const auto closeDialog = [this] {
        if (m_manualOpen) {
            setManual(false, {});
        }
    };
    const auto setStatus = [this](const QString& status) {
        if (m_manualStatus != status) {
            m_manualStatus = status;
            emit manualSyncChanged();
        }
    };
    setManual(true, QStringLiteral("Preparing sync..."));
    setStatus(QStringLiteral("Checking internet connection..."));
    auto onlineTask = isOnline();
    const bool online = co_await std::move(onlineTask);
    if (!online) {
        closeDialog();
        showSnackbar(QStringLiteral("Sync Failed"),
                     QStringLiteral("No internet connection. Please connect to the internet and try again."), 4000);
        co_return false;
    }
    // A run that shows nothing for too long lets the player go; it goes on behind.
    auto finished = std::make_shared<bool>(false);
    QTimer preparation;
    preparation.setSingleShot(true);
    // The limit covers the preparation alone: the watchers below stop the timer as soon as a run
    // begins or lists are pending. A timeout closes the dialog but does not end this coroutine,
    // which may still sync.
    QObject::connect(&preparation, &QTimer::timeout, this, [this, finished, closeDialog] {
        if (*finished) {
            return;
        }
        warn(QStringLiteral("Sync preparation timed out after %1 seconds").arg(m_config.timings.manualPreparation.count() / 1000));
        closeDialog();
        *finished = true;
        showSnackbar(QStringLiteral("Sync Timeout"), QStringLiteral("Sync preparation took too long. Please try again."), 4000);
    });
    // The watchers live with the timer, so they end with this run whatever way it ends.
    const auto syncingWatch = connect(this, &ListSyncService::isSyncingChanged, &preparation, [&preparation, this, finished, closeDialog] {
        // The signal comes at both ends of activity. When the first run begins the limit is
        // lifted; when the last one ends the dialog closes, even if this method still has work
        // left.
        if (isSyncing()) {
            preparation.stop();
        } else {
            *finished = true;
            closeDialog();
        }
    });
    const auto pendingWatch = connect(this, &ListSyncService::pendingSyncsChanged, &preparation, [&preparation, this, setStatus] {
        if (!m_pendingSyncs.isEmpty()) {
            setStatus(QStringLiteral("Syncing %1 lists...").arg(m_pendingSyncs.size()));
            preparation.stop();
        }
    });
    preparation.start(m_config.timings.manualPreparation);

    QString failure;
    ErrorKind failureKind = ErrorKind::Unknown;
    setStatus(QStringLiteral("Checking authentication..."));
    auto tokenTask = refreshToken();
    auto token = co_await detail::settle(tokenTask);
    if (token.error) {
        failure = errorText(token.error);
        failureKind = errorKind(token.error);
    } else if (!*token.value) {
        failure = QStringLiteral("Authentication failed");
    }
    if (failure.isEmpty() && alive()) {
        setStatus(QStringLiteral("Initializing sync data..."));
        auto metadataTask = getMetadataWithCache();
        auto metadata = co_await detail::settle(metadataTask);
        if (metadata.error) {
            failure = errorText(metadata.error);
            failureKind = errorKind(metadata.error);
        } else if (!*metadata.value) {
            // With the sign-in refused there is nobody to read it for: the player is asked to sign in.
            failure = m_config.identity && m_config.identity->sessionRefused()
                ? QStringLiteral("Authentication failed: the sign-in is no longer accepted")
                : QStringLiteral("Failed to initialize sync data");
        }
    }
    if (failure.isEmpty() && alive()) {
        setStatus(QStringLiteral("Setting up folder structure..."));
        setStatus(QStringLiteral("Preparing to sync lists..."));
        setStatus(QStringLiteral("Downloading remote lists..."));
        // Asked again because the token and metadata requests take time, and the connection may
        // have gone since the first check.
        auto againTask = isOnline();
        const bool stillOnline = co_await std::move(againTask);
        if (!stillOnline) {
            failure = QStringLiteral("Lost internet connection during sync preparation");
        }
    }
    // Read before the run: if the count differs afterwards, tellJournalRefusal has shown its
    // message in the meantime, and the general one is left out.
    const int refusalsTold = m_journalRefusalsTold;
    if (failure.isEmpty() && alive()) {
        auto run = runFullSync(SyncKind::Manual);
        auto outcome = co_await detail::settle(run);
        if (outcome.error) {
            failure = errorText(outcome.error);
            failureKind = errorKind(outcome.error);
        } else if (*outcome.value == ListPhaseOutcome::Unreachable) {
            failure = unreachableText(QStringLiteral("The sync server"));
            // Set by hand because an outcome, unlike an exception, carries no kind, and the choice
            // of the message below depends on it.
            failureKind = ErrorKind::Network;
        } else if (*outcome.value != ListPhaseOutcome::Completed) {
            // Nothing was synced (no manifest, no token, a copy not taken):
            // the player must not read that it was.
            failure = *outcome.value == ListPhaseOutcome::Skipped
                ? QStringLiteral("Lost internet connection during sync")
                : QStringLiteral("Sync did not complete");
        }
    }
    if (failure.isEmpty() && m_config.identity && m_config.identity->sessionRefused()) {
        // Refused while it ran: what the player was just told ("Signed Out") stands.
        failure = QStringLiteral("Authentication failed: the sign-in is no longer accepted");
    }
    // Both watchers end before the dialog is closed here, so a late signal cannot change its text
    // or close it a second time.
    disconnect(syncingWatch);
    disconnect(pendingWatch);
    preparation.stop();
    if (!alive()) {
        co_return false;
    }
    closeDialog();
    *finished = true;
    if (failure.isEmpty()) {
        if (!m_overwrittenShown) { // that message says more, and stays
            showSnackbar(QStringLiteral("Sync Complete"), QStringLiteral("Your lists have been synchronized"), 3000);
        }
        co_return true;
    }
    err(QStringLiteral("Sync operation failed: %1").arg(failure));
    // Sorted by the error's text, with authentication before permission before network: a text
    // with both "permission" and "connection" counts as the former. The failure texts set above
    // depend on this, as "Authentication failed" and "internet connection" in them select the
    // message, so rewording one can change what the player reads.
    const bool authentication = failure.contains(QStringLiteral("Authentication failed"));
    const bool permission = failure.contains(QStringLiteral("permission")) || failure.contains(QStringLiteral("403"));
    const bool network = !authentication && !permission
        && (failureKind == ErrorKind::Network || failure.contains(QStringLiteral("network"))
            || failure.contains(QStringLiteral("connection")));
    setLastSyncFailed(true, network);
    if (m_journalRefusalsTold != refusalsTold) {
        co_return false; // told in the disk's words
    }
    if (authentication) {
        showSnackbar(QStringLiteral("Authentication Error"), QStringLiteral("Please sign in again to continue syncing."), 4000);
    } else if (permission) {
        showSnackbar(QStringLiteral("Permission Error"), QStringLiteral("You don't have permission to access synced lists."), 4000);
    } else if (network) {
        showSnackbar(QStringLiteral("Network Error"),
                     QStringLiteral("Unable to connect to sync server. Please check your internet connection."), 4000);
    } else {
        showSnackbar(QStringLiteral("Sync Error"), QStringLiteral("An unexpected error occurred during sync. Please try again."), 4000);
    }
    co_return false;
}

// ---- Folder deletion tracking ---------------------------------------------------------------

bool ListSyncService::isLastFolderDeletion(const QList<FolderPtr>& folders, const QString& folderId)
{
    // The folder being deleted is left out, so it makes no difference whether the host has removed
    // it already. The All Lists folder and tombstones do not count as folders of the player. An
    // empty list gives true.
    return std::none_of(folders.begin(), folders.end(), [&](const FolderPtr& f) {
        return f->id != Folder::kAllId && f->id != folderId && !f->isTombstone();
    });
}

// The id goes into the shared process state first, and saveFoldersOccState stores it with the
// folders later. The host's folders are preferred for the check because m_folders is a copy that
// may be behind.
QCoro::Task<> ListSyncService::handleFolderDeletion(QString folderId)
{
    auto keep = shared_from_this();
    m_config.process->deletedFolderIds.insert(folderId);
    const QList<FolderPtr> current = m_config.host ? m_config.host->folders() : m_folders;
    if (isLastFolderDeletion(current, folderId)) {
        info(QStringLiteral("User is deleting their last folder - setting confirmation flag"));
        auto mark = markUserConfirmedEmptyFolders();
        co_await std::move(mark);
    }
}

// The confirmation is set in three places: the process state, the local record and the remote
// metadata. Failures of the last two are logged and leave the first in force. The time stored with
// it lets loadUserConfirmationFlag tell how old the confirmation is.
QCoro::Task<> ListSyncService::markUserConfirmedEmptyFolders()
{
    auto keep = shared_from_this();
    m_config.process->userConfirmedEmptyFolders = true;
    info(QStringLiteral("User confirmed intentional folder deletion - empty folder sync will be allowed"));
    const std::string now = iso(nowMicros()).toStdString();
    auto save = saveKeys(QStringLiteral("user confirmation flag"), [now](Json& r) {
        r["user_confirmed_empty_folders"] = true;
        r["user_confirmed_empty_folders_time"] = now;
    });
    co_await std::move(save);
    auto remote = storeRemoteConfirmationFlag();
    co_await std::move(remote);
}

QCoro::Task<> ListSyncService::storeRemoteConfirmationFlag()
{
    auto identity = m_config.identity;
    if (!identity) {
        co_return;
    }
    // Only the two confirmation fields are sent: writing back a record read
    // earlier (or the defaults a failed read gives) would replace the
    // stored folders, times and deletions with stale or empty ones.
    const std::string now = iso(nowMicros()).toStdString();
    Json flag{{"userConfirmedEmptyFolders", true}, {"emptyFoldersConfirmationTime", now}};
    auto task = identity->updateListSyncMetadata(flag);
    auto outcome = co_await detail::settle(task);
    if (outcome.error) {
        err(QStringLiteral("Failed to store confirmation flag in remote metadata: %1").arg(errorText(outcome.error)));
        co_return;
    }
    info(QStringLiteral("User confirmation flag stored in remote metadata with timestamp: %1").arg(QString::fromStdString(now)));
}

// The confirmation has a limited life: set 71 hours ago it is still taken, after 73 hours it is
// ignored and erased from the record, so that an old one does not allow an empty folder sync much
// later. A flag without a readable time is taken whatever its age.
QCoro::Task<> ListSyncService::loadUserConfirmationFlag(std::optional<Json> data)
{
    bool local = false;
    if (data && data->contains("user_confirmed_empty_folders")) {
        local = (*data)["user_confirmed_empty_folders"].is_boolean() && (*data)["user_confirmed_empty_folders"].get<bool>();
        if (local && data->contains("user_confirmed_empty_folders_time") && (*data)["user_confirmed_empty_folders_time"].is_string()) {
            const auto when = parseIsoString(QString::fromStdString((*data)["user_confirmed_empty_folders_time"].get<std::string>()));
            if (when && nowMicros() - *when > std::chrono::hours(72)) {
                warn(QStringLiteral("Local confirmation flag is too old (%1 days), ignoring")
                         .arg(std::chrono::duration_cast<std::chrono::hours>(nowMicros() - *when).count() / 24));
                local = false;
                auto save = saveKeys(QStringLiteral("user confirmation flag"), [](Json& r) {
                    r.erase("user_confirmed_empty_folders");
                    r.erase("user_confirmed_empty_folders_time");
                });
                co_await std::move(save);
            }
        }
    }
    // Set in either case, so a record without the flag also clears a confirmation left in the
    // shared process state.
    m_config.process->userConfirmedEmptyFolders = local;
    dbg(QStringLiteral("User confirmation flag loaded - Local: %1").arg(local ? "true" : "false"));
}

} // namespace varnhold
