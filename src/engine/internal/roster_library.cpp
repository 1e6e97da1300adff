/*
 * Keeps the player's rosters as XML files together with an in-memory listing of summaries, and
 * carries edits from memory to disk, folders and sync. Roster files are changed through
 * m_rosterFiles, whose answer tells a stored write from an unchanged, stale or failed one. Reading
 * a roster records the sync count and the bytes seen, and saveRoster later judges its write
 * against them. Most methods are coroutines: the library can be destroyed while they wait, so they
 * hold a QPointer and test it before touching members again. Entry points such as
 * duplicateArmyList wrap an Impl coroutine and turn an escaped exception into a Result or a
 * reported error.
 */
#include "engine/internal/roster_library.h"
#include "core/error.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "core/atomic_file.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "engine/engine_hooks.h"
#include "engine/iapplifecycle.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/irostersession.h"
#include "engine/internal/app_status.h"
#include "engine/ipreferences.h"
#include "engine/iusernotifier.h"
#include "engine/internal/unit_default_configs.h"
#include "gamedata/army_list_parser.h"
#include "gamedata/xml_errors.h"
#include "engine/internal/engine_log.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentMap>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace varnhold {

namespace {

// Engine times and summary times may tick in different units, so the conversion is spelled out; a
// coarser target drops the remainder.
ArmyListMetadata::TimePoint toMetaTime(TimePoint t)
{
    return std::chrono::time_point_cast<ArmyListMetadata::TimePoint::duration>(t);
}

// Waits for a task without letting its exception out: the outcome carries either `error` or
// `value`, and callers test `error` before they dereference `value`. The task is taken by
// reference, so it has to be a named variable that outlives the co_await.
template <typename T>
auto settled(QCoro::Task<T>& task)
{
    return detail::settle(task);
}

// A failure that escaped as an exception, as a Result.
Error errorOf(const std::exception_ptr& error)
{
    return Error{errorKind(error), errorText(error)};
}

// These keys pick a branch in readSecureText and writeSecureText. A key without a branch there
// ends in their invalid_argument, so a new key needs code in both.
const QString kSortKey = QStringLiteral("all_lists_sort_by");
const QString kPublicIdsKey = QStringLiteral("public_profile_list_ids");
const QString kPublicCaptionsKey = QStringLiteral("public_profile_list_captions");

// The library's texts for the sort key and the public lists, kept through the
// secure store's own calls for each (the ids as a JSON array, the captions as
// a JSON object).
QCoro::Task<std::optional<QString>> readSecureText(std::shared_ptr<SecureStorageService> store, QString key)
{
    if (key == kSortKey) {
        auto read = store->getAllListsSortBy();
        co_return co_await std::move(read);
    }
    if (key == kPublicIdsKey) {
        auto read = store->getPublicProfileListIds();
        const QStringList ids = co_await std::move(read);
        // The ids go back as JSON text so that the three values share one return type. An empty
        // list becomes "[]", which ensurePublicListIdsLoaded parses back to an empty list.
        Json array = Json::array();
        for (const QString& id : ids) {
            array.push_back(id.toStdString());
        }
        co_return QString::fromStdString(array.dump());
    }
    if (key == kPublicCaptionsKey) {
        auto read = store->getPublicProfileListCaptions();
        const Json captions = co_await std::move(read);
        co_return QString::fromStdString(captions.dump());
    }
    // Thrown inside a coroutine, so the exception reaches the caller when the task is awaited, not
    // when the function is called.
    throw std::invalid_argument("no secure value named " + key.toStdString());
}

QCoro::Task<> writeSecureText(std::shared_ptr<SecureStorageService> store, QString key, QString value)
{
    // The sort key is plain text and has to leave before the JSON parsing below, which would
    // reject a word such as name.
    if (key == kSortKey) {
        auto write = store->saveAllListsSortBy(value);
        co_await std::move(write);
        co_return;
    }
    // Parsing with exceptions off yields a discarded value for malformed text. That value is
    // neither an array nor an object, so both branches below are passed over and the throw at the
    // end reports it.
    const Json parsed = Json::parse(value.toStdString(), nullptr, false);
    if (key == kPublicIdsKey && parsed.is_array()) {
        QStringList ids;
        for (const auto& id : parsed) {
            // An element that is not a string becomes an empty id instead of making get() throw,
            // so the stored list keeps its length and order.
            ids.append(id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString());
        }
        auto write = store->setPublicProfileListIds(ids);
        co_await std::move(write);
        co_return;
    }
    if (key == kPublicCaptionsKey && parsed.is_object()) {
        auto write = store->setPublicProfileListCaptions(parsed);
        co_await std::move(write);
        co_return;
    }
    // Reached for an unknown key and also for a known one whose value has the wrong JSON shape,
    // for example an object under the ids key.
    throw std::invalid_argument("cannot store " + key.toStdString());
}

} // namespace

// The two timers have separate jobs. m_metadataRefreshTimer gathers several changes into one
// armyListMetadataChanged signal, while m_deferredRefresh reads the folder again after
// refreshArmyListMetadata was asked too early.
RosterLibrary::RosterLibrary(RosterLibraryServices services, QObject* parent)
    : IRosterRepository(parent), m_services(std::move(services))
{
    m_metadataRefreshTimer.setSingleShot(true);
    m_metadataRefreshTimer.setInterval(100);
    connect(&m_metadataRefreshTimer, &QTimer::timeout, this, &RosterLibrary::armyListMetadataChanged);
    m_deferredRefresh.setSingleShot(true);
    connect(&m_deferredRefresh, &QTimer::timeout, this, [this] {
        // The count still being what it was at the deferral means that no other refresh has read
        // the folder since. A load in progress makes this one needless as well, because it
        // publishes a listing of its own.
        if (m_diskRefreshCount == m_refreshesWhenDeferred && !m_isLoadingArmyLists) {
            // Without the reset, a timer that fires slightly early would still find itself inside
            // the throttle window, and refreshArmyListMetadata would put the refresh off once
            // more.
            m_lastMetadataLoad.reset();
            refreshArmyListMetadata();
        }
    });
    if (auto* app = QCoreApplication::instance()) {
        // A quit leaves every roster as last saved, even when the library outlives the loop.
        connect(app, &QCoreApplication::aboutToQuit, this, &RosterLibrary::flushPendingSaves);
    }
}

RosterLibrary::~RosterLibrary()
{
    // Covers a library that is destroyed while the application goes on running, when aboutToQuit
    // has not been emitted.
    flushPendingSaves();
}

QCoro::Task<QString> RosterLibrary::dataDirectory()
{
    // A directory given in the services takes precedence; the application's own data directory is
    // asked for only when that is empty.
    if (!m_services.dataDir.isEmpty()) {
        // A copy: g++ 12 moves from a member named in a co_return.
        const QString dir = m_services.dataDir;
        co_return dir;
    }
    auto dir = getAppDataDirectory();
    co_return co_await std::move(dir);
}

void RosterLibrary::flushPendingSaves()
{
    m_rosterFiles->flush();
}

// Gives the roster's path once the writes pending for it have settled, so the caller sees the file
// in its final state. Nothing of the library is used after the co_await, which is why there is no
// QPointer here.
QCoro::Task<QString> RosterLibrary::settledPathOf(QString dataDir, QString id)
{
    const QString path = resolvePath(dataDir, id); // throws for an id that may not name a file
    // A local copy of the member, so that the waiting does not go through `this`.
    auto files = m_rosterFiles;
    auto settling = files->settled(path);
    co_await std::move(settling);
    co_return path;
}

// Returns quietly when the library is destroyed meanwhile. An id that resolvePath refuses comes
// out as an exception from the awaited task.
QCoro::Task<> RosterLibrary::waitForPendingSave(QString id)
{
    QPointer<RosterLibrary> self(this);
    const QString dataDir = co_await dataDirectory();
    if (!self) {
        co_return;
    }
    auto pathTask = settledPathOf(dataDir, id);
    co_await std::move(pathTask);
}

// The accepted sort keys. setAllListsSortBy refuses others, and loadAllListsSortPreference treats
// a stored key outside this list as no preference.
const QStringList& RosterLibrary::sortKeys()
{
    static const QStringList keys{QStringLiteral("name"),       QStringLiteral("detachment"),
                                  QStringLiteral("faction"),    QStringLiteral("force"),
                                  QStringLiteral("gameSystem"), QStringLiteral("lastModified")};
    return keys;
}

// A name without an underscore gets the suffix: "abc" becomes "abc_main", while "Brindlecoat_x"
// becomes "main_x". Applying it twice gives the same result as once; the listing relies on that,
// since it saves a roster again whenever the stored name differs from the normalized one.
QString RosterLibrary::normalizeGameSystemName(const QString& name)
{
    QString normalized = name;
    normalized.replace(QStringLiteral("Brindlecoat"), QStringLiteral("main"));
    if (!normalized.contains(u'_')) {
        normalized += QStringLiteral("_main");
    }
    return normalized;
}

// Returns nothing for a valid name. Blanks alone count as empty, and the characters refused are
// those Windows does not allow in file names.
std::optional<QString> RosterLibrary::getListNameValidationError(const QString& name)
{
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("List name cannot be empty");
    }
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar c : forbidden) {
        if (name.contains(c)) {
            return QStringLiteral("List name cannot contain: < > : \" / \\ | ? *");
        }
    }
    return std::nullopt;
}

QString RosterLibrary::unitDefaultKey(const ArmyList& roster, const QString& entryId)
{
    return UnitDefaultConfigs::buildStorageKey(&roster, entryId);
}

// Turns an id into the path of its file. An id that the index refuses and the listing does not
// know ends in std::invalid_argument, which callers have to expect.
QString RosterLibrary::resolvePath(const QString& dataDir, const QString& id) const
{
    // A summary the controller already holds may name its file when the id is a
    // plain file name; anything else must come from the listing or have the safe shape.
    const bool plain = !id.isEmpty() && !id.contains(u'/') && !id.contains(u'\\') && !id.contains(QChar(0))
                       && id != QLatin1String(".") && id != QLatin1String("..");
    // The exception for listed rosters is narrow: the id must be plain, must fail the normal shape
    // check and must be in m_metadata. In other cases the file index decides alone.
    if (plain && !isValidRosterId(id)
        && std::any_of(m_metadata.begin(), m_metadata.end(), [&](const ArmyListMetadata& m) { return m.id == id; })) {
        try {
            return m_files.pathFor(dataDir, id);
        } catch (const std::invalid_argument&) {
            // The index did not accept this id, yet the roster is listed, so the path is built
            // directly as "<id>.xml" in the lists folder. `plain` has already ruled out separators
            // in the id.
            return QDir(RosterFileIndex::armyListsDir(dataDir)).filePath(id + QStringLiteral(".xml"));
        }
    }
    return m_files.pathFor(dataDir, id);
}

// Sets the session and the sync source after construction. Either may be null: createImpl then
// builds the first force itself, and sync() gives null.
void RosterLibrary::attach(IRosterSession* session, ISyncEngineSource* syncSource)
{
    m_services.session = session;
    m_services.syncSource = syncSource;
}

// Null when there is no source or the source has no engine at the moment. The engine can change
// while a coroutine waits, so code asks again after a co_await, as saveRoster does for the
// recorded time.
IListSyncNotifier* RosterLibrary::sync() const
{
    return m_services.syncSource ? m_services.syncSource->listSyncService() : nullptr;
}

// Replaces the whole listing and emits even when nothing differs. refreshArmyListMetadata assigns
// m_metadata directly instead, to let its signal be gathered with others.
void RosterLibrary::setArmyListMetadata(QList<ArmyListMetadata> metadata)
{
    m_metadata = std::move(metadata);
    emit armyListMetadataChanged();
}

void RosterLibrary::setFolders(QList<FolderPtr> folders)
{
    m_folders = std::move(folders);
    emit foldersChanged();
}

// Sets the value without checking it against sortKeys() and without storing it; setAllListsSortBy
// does both.
void RosterLibrary::setAllListsSortByValue(const QString& key)
{
    if (m_allListsSortBy != key) {
        m_allListsSortBy = key;
        emit allListsSortByChanged();
    }
}

// Changes memory and tells the listeners, but writes nothing to the secure store;
// writePublicListIds does that.
void RosterLibrary::setPublicListIdsValue(const QStringList& ids)
{
    m_publicListIds = ids;
    emit publicListIdsChanged();
}

void RosterLibrary::setPublicListCaptionsValue(const QVariantMap& captions)
{
    m_publicListCaptions = captions;
    emit publicListCaptionsChanged();
}

void RosterLibrary::setError(const QString& error)
{
    if (m_services.status) {
        m_services.status->setError(error);
    }
}

// Rebuilds the listed summary from the roster as it is in memory but keeps the time already shown,
// because nothing has been saved yet. An unlisted roster changes nothing and emits nothing.
void RosterLibrary::updateSummaryOf(const ArmyList& roster)
{
    for (auto& summary : m_metadata) {
        if (summary.id != roster.id) {
            continue;
        }
        ArmyListMetadata::Changes keep;
        keep.lastModified = summary.lastModified;
        summary = ArmyListMetadata::fromArmyList(roster).copyWith(keep);
        emit armyListMetadataChanged();
        return;
    }
}

// The log line and the player's text are separate, so the log can hold the bare cause. The status
// receives the text in either case; showUser decides only about the snackbar.
void RosterLibrary::reportError(const QString& logLine, const QString& text, bool showUser)
{
    kEngineLog.error(logLine);
    setError(text);
    if (showUser && m_services.notifier) {
        m_services.notifier->showSnackbar(QStringLiteral("Error"), text, 3000,
                                          IUserNotifier::Placement::Bottom);
    }
}

// Each call pushes the signal back by the full interval, so calls at 0, 50 and 90 ms lead to one
// signal at about 190 ms.
void RosterLibrary::debouncedMetadataRefresh()
{
    m_metadataRefreshTimer.start(); // restarts a pending one
}

QCoro::Task<QString> RosterLibrary::armyListsDir()
{
    const QString dataDir = co_await dataDirectory();
    co_return RosterFileIndex::armyListsDir(dataDir);
}

// Gives the time for a roster that has just been added to the listing: the sync engine's time,
// else the file's, but not earlier than now. With a file time of 12:00 at 12:05 the result is
// 12:05, while an engine time of 12:10 stays 12:10. An empty path skips the file.
TimePoint RosterLibrary::newSummaryTime(const QString& id, const QString& path) const
{
    std::optional<TimePoint> time;
    if (auto* engine = sync()) {
        time = engine->lastModifiedTime(id);
    }
    if (!time && !path.isEmpty()) {
        time = fileModifiedUtc(path);
    }
    const TimePoint now = nowMicros();
    if (!time || *time < now) {
        time = now;
    }
    return *time;
}

// ---- Saving ---------------------------------------------------------------------------------

namespace {

// The sync engine's "modified" mark of a save, stored: empty when it is, else
// why not (in the player's words, from the store's write).
QCoro::Task<QString> storeModifiedMark(IListSyncNotifier* engine, QString rosterId, bool isNew)
{
    // Runs as the `stored` step of a write. The exception is turned into text here because the
    // writer expects its answer as a string, where empty means that the mark is stored.
    auto marking = engine->markListModified(rosterId, nowMicros(), isNew);
    auto marked = co_await detail::settle(marking);
    co_return marked.error ? errorText(marked.error) : QString();
}

// Saved while no one is signed in: kept for the next sync engine. Saving
// locally never depends on it; a failure is only logged.
QCoro::Task<QString> recordWithoutSync(ISyncEngineSource* source, QString rosterId)
{
    auto recording = source->recordEditWithoutSync(rosterId);
    auto recorded = co_await detail::settle(recording);
    if (recorded.error) {
        kEngineLog.warning(QStringLiteral("Could not record the save of %1 for the next sync: %2")
                               .arg(rosterId, errorText(recorded.error)));
    }
    // Empty even after a failure, which tells the writer to go on with the file.
    co_return QString();
}

} // namespace

// Logs the bare cause and returns it wrapped in the player's words, so a caller can put the
// message of the Result straight into its own.
Result<> RosterLibrary::saveFailed(const QString& failure, bool show)
{
    const QString text = QStringLiteral("Failed to save army list: %1").arg(failure);
    reportError(QStringLiteral("Error saving army list: %1\n").arg(failure), text, show);
    return Result<>::failure({ErrorKind::Unknown, text});
}

// Saves in four stages: build path and bytes, fix the baseline, hand the change to the writer,
// then act on its answer. A stale save can still succeed, as a copy under another id, so success
// does not prove that this roster's own file was written.
QCoro::Task<Result<>> RosterLibrary::saveRoster(ArmyListPtr roster, bool isReload, bool skipFolderSync,
                                                bool showFailure)
{
    QPointer<RosterLibrary> self(this);
    kEngineLog.debug(QStringLiteral("saveArmyList: %1 (%2 forces)")
                         .arg(roster->name)
                         .arg(roster->forceCount()));

    auto dirTask = armyListsDir();
    auto dir = co_await settled(dirTask);
    // The library was destroyed while waiting. The failure has no message, and nothing is logged
    // or shown for it.
    if (!self) {
        co_return Result<>::failure({});
    }
    QString path;
    QByteArray bytes;
    QString failure;
    if (dir.error) {
        failure = errorText(dir.error);
    } else {
        try {
            // The folder may not exist yet on the first save; mkpath also succeeds when it is
            // already there.
            QDir().mkpath(*dir.value);
            QStringList notes;
            if (roster->notes) {
                for (const auto& [title, text] : *roster->notes) {
                    notes << title + QStringLiteral(": ") + text;
                }
            }
            kEngineLog.debug(QStringLiteral("Saving army list with notes: {%1}")
                                 .arg(notes.join(QStringLiteral(", "))));
            // resolvePath expects the data directory, while dir.value is the lists folder inside
            // it. QFileInfo::path() steps up one level, so "/data/army_lists" gives "/data".
            path = resolvePath(QFileInfo(*dir.value).path(), roster->id);
            // The XML is made before the write is awaited, so edits to the shared roster during
            // the write do not reach this save. A roster that cannot be written as XML fails here,
            // before its file is touched.
            bytes = ArmyListParser::generateXmlUtf8(*roster);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        co_return saveFailed(failure, showFailure);
    }

    // A save is based on the version of the roster last read here: when another
    // device's version replaced it since, this one is kept beside it instead. A
    // roster never read here (made, imported or duplicated in this run) is based
    // on what the sync engine had done to it when it was first saved.
    auto seen = m_syncChangesSeen.constFind(roster->id);
    // The first save of an unread roster fixes its baseline at the present sync count. From then
    // on, a sync change to that roster raises the count and can make a later save stale.
    if (seen == m_syncChangesSeen.constEnd()) {
        seen = m_syncChangesSeen.insert(roster->id, m_rosterFiles->counts(roster->id).sync);
    }
    // Copied out at once, because the iterator may no longer be valid after m_syncChangesSeen
    // changes during the co_await below.
    const std::optional<quint64> basedOn = *seen;
    // A reload (the recalculation on opening, after a game-data update) carries
    // no edit of the player's: it tells sync nothing, so that it never uploads
    // over, or keeps a copy beside, another device's edit.
    IListSyncNotifier* engine = sync();
    // A roster counts as new when there is an engine and it has no time for the id. This is asked
    // before the write, since the mark itself may give the roster a time.
    const bool isNew = engine && !engine->lastModifiedTime(roster->id).has_value();
    // Off the UI thread; quick successive saves of the roster share one write.
    // The sync engine's mark is set as the write is accepted, before the file
    // changes, so that no sync sees the new file unmarked; the file is written
    // only once the mark is stored, so an acknowledged save is always one that
    // will go up.
    auto files = m_rosterFiles;
    const QString rosterId = roster->id;
    // Kept aside because `bytes` is moved into the change, while the comparisons with m_bytesSeen
    // after the write still need the content. QByteArray shares its data, so this is cheap.
    const QByteArray saving = bytes;
    auto change = IRosterFiles::Change::write(rosterId, path, std::move(bytes), IRosterFiles::Writer::Player, basedOn);
    // An edit with an engine is marked as modified, and an edit without one is recorded with the
    // source for later. A reload, or an edit without a source, gets no `stored` step and touches
    // the file alone.
    if (engine && !isReload) {
        // The lambda captures copies and not `this`, since the writer may call it after the
        // library has gone. The coroutine it starts takes its arguments by value and so owns them
        // once the lambda has returned.
        change.stored = [engine, rosterId, isNew] { return storeModifiedMark(engine, rosterId, isNew); };
    } else if (!engine && !isReload && m_services.syncSource) {
        change.stored = [source = m_services.syncSource, rosterId] { return recordWithoutSync(source, rosterId); };
    }
    // Named, not a temporary of the co_await: g++ 12 destroys those twice.
    auto applying = files->apply(std::move(change));
    const IRosterFiles::Answer answer = co_await std::move(applying);
    if (!self) {
        co_return Result<>::failure({});
    }
    if (answer.outcome == IRosterFiles::Outcome::Unchanged) {
        // Nothing to store, mark or upload: the file already says this.
        m_bytesSeen.insert(rosterId, saving);
        co_return {};
    }
    if (answer.outcome == IRosterFiles::Outcome::Stale) {
        if (isReload) {
            // Reported as success, so that opening a roster shows no error when another device's
            // version arrived during the recalculation.
            co_return {}; // a reload carries no edit; the file already holds a newer version
        }
        // Compares this save with the content last read or stored here. Equal bytes mean the
        // player edited nothing, so a copy would only repeat an older version.
        if (const auto seen = m_bytesSeen.constFind(rosterId); seen != m_bytesSeen.constEnd() && *seen == saving) {
            // Nothing was changed here since: what another device made of the roster
            // (a newer version, or its deletion) stands.
            kEngineLog.info(QStringLiteral("Roster %1 was changed elsewhere and left unchanged here: nothing to keep")
                                .arg(rosterId));
            co_return {};
        }
        // The player did edit an outdated version, so the edit is stored under another id and the
        // newer file stays as it is.
        auto kept = keepStaleSave(roster);
        co_return co_await std::move(kept);
    }
    if (answer.outcome == IRosterFiles::Outcome::Failed) {
        co_return saveFailed(answer.failure, showFailure);
    }
    // From now on this content is what the file is known to hold. A later save with the same bytes
    // that turns out stale is then recognised as carrying no edit.
    m_bytesSeen.insert(rosterId, saving);

    if (isReload) {
        co_return {}; // the summary and the folders stay as the reload found them
    }
    std::optional<TimePoint> recorded;
    // Asked again after the write, because the `stored` step may have given the roster a new time
    // and the engine may have changed meanwhile.
    if (auto* engine = sync()) {
        recorded = engine->lastModifiedTime(roster->id);
    }
    // The file is asked only when the engine has no time for the roster.
    const std::optional<TimePoint> fileTime = recorded ? std::nullopt : fileModifiedUtc(path);
    TimePoint when = recorded ? *recorded : (fileTime ? *fileTime : nowMicros());
    const TimePoint now = nowMicros();
    // The listing does not show a time before the save ended: a recorded 10:00:01 becomes 10:00:02
    // if that is now, while a recorded time in the future stays.
    if (when < now) {
        when = now;
    }
    // Only the time changes here. A roster not listed yet, as during createImpl, finds no match,
    // and its caller appends the summary afterwards.
    for (auto& summary : m_metadata) {
        if (summary.id == roster->id) {
            summary = summary.copyWith({.lastModified = toMetaTime(when)});
            emit armyListMetadataChanged();
            break;
        }
    }
    if (!skipFolderSync) {
        ensureFolderSync();
    }
    co_return {};
}

// ---- Summaries ------------------------------------------------------------------------------

QCoro::Task<> RosterLibrary::loadArmyLists(bool isReload)
{
    // A call during a running load returns at once and does not wait for that load, so its return
    // does not mean that the listing is fresh.
    if (m_isLoadingArmyLists) {
        co_return;
    }
    m_isLoadingArmyLists = true;
    QPointer<RosterLibrary> self(this);
    auto task = loadArmyListsImpl(isReload);
    // Settled rather than awaited directly, so that an exception does not skip the lines below and
    // leave m_isLoadingArmyLists set, which would block later loads.
    auto outcome = co_await settled(task);
    if (!self) {
        co_return;
    }
    m_isLoadingArmyLists = false;
    // Set after a failed load too, so a refresh soon afterwards is put off in the same way as
    // after a successful one.
    m_lastMetadataLoad = m_clock->now();
    if (outcome.error) {
        const QString text = errorText(outcome.error);
        kEngineLog.error(QStringLiteral("Error loading army list metadata: %1").arg(text));
        kEngineLog.error(QStringLiteral("Stack trace: "));
        setError(QStringLiteral("Failed to load army lists: %1").arg(text));
    }
}

// A roster that is also stored under another file name is listed once, from its
// own "<id>.xml" when there is one, else from the first file found.
RosterLibrary::Listing RosterLibrary::placeInListing(QHash<QString, bool>& ownFiles, const QString& rosterId,
                                                     bool ownFile)
{
    // The stored flag tells whether the listed summary came from the roster's own file. Say
    // "x.xml" and "a.xml" both hold roster a. If "x.xml" comes first it is added with false, and
    // "a.xml" then replaces it; if "a.xml" comes first, "x.xml" is skipped.
    const auto it = ownFiles.constFind(rosterId);
    if (it == ownFiles.constEnd()) {
        ownFiles.insert(rosterId, ownFile);
        return Listing::Add;
    }
    if (*it || !ownFile) {
        kEngineLog.warning(QStringLiteral("Roster %1 is stored in more than one file; listed once").arg(rosterId));
        return Listing::Skip;
    }
    ownFiles.insert(rosterId, true);
    return Listing::Replace;
}

void RosterLibrary::noteUnreadable(const QString& path, const QString& reason, QList<Unreadable>& unreadable)
{
    // The content gave no id, so it is taken from the file name, and stays empty when the name
    // does not have the form of a roster file.
    unreadable.append({rosterIdOfFileName(QFileInfo(path).fileName()).value_or(QString()), path, reason});
}

// Moved out of the listing by the one writer of roster files, in order with any
// write of the roster on its way; the sync engine forgets what it knew of each,
// so that a copy the server holds comes back (one not started yet, once it has).
QCoro::Task<> RosterLibrary::setAsideUnreadableFiles(QList<Unreadable> unreadable)
{
    QPointer<RosterLibrary> self(this);
    auto files = m_rosterFiles;
    QStringList moved;
    // One file at a time, each answer awaited before the next change. A file that cannot be moved
    // is logged and left where it is, and the rest still get their turn.
    for (const Unreadable& file : std::as_const(unreadable)) {
        auto change = IRosterFiles::Change::setAsideOf(file.id, file.path, IRosterFiles::Writer::Player);
        auto applying = files->apply(std::move(change));
        const IRosterFiles::Answer answer = co_await std::move(applying);
        if (!self) {
            co_return;
        }
        if (answer.outcome == IRosterFiles::Outcome::Failed) {
            kEngineLog.warning(QStringLiteral("Roster file %1 cannot be read (%2) and could not be moved: %3")
                                   .arg(file.path, file.reason, answer.failure));
            continue;
        }
        if (answer.outcome != IRosterFiles::Outcome::Done) {
            continue; // it reads after all, or is gone
        }
        kEngineLog.warning(QStringLiteral("Roster file %1 cannot be read (%2); moved to %3")
                               .arg(file.path, file.reason, answer.movedTo));
        moved << QFileInfo(file.path).fileName();
        // A started engine is told directly and waited for. Its failure is not acted on, because
        // the file has already been moved. Without one, the move is recorded under the roster's
        // id, which needs an id that is not empty.
        if (auto* engine = startedSync()) {
            auto telling = engine->listSetAside(file.id, answer.movedTo);
            co_await settled(telling);
            if (!self) {
                co_return;
            }
        } else if (!file.id.isEmpty()) {
            recordSetAside(file.id, answer.movedTo);
        }
    }
    // Reported once after the loop, so several unreadable files give one message instead of one
    // each.
    reportSetAside(moved);
}

void RosterLibrary::reportSetAside(const QStringList& setAside)
{
    if (setAside.isEmpty() || !m_services.notifier) {
        return;
    }
    m_services.notifier->showSnackbar(
        QStringLiteral("Error"),
        QStringLiteral("Could not read %1; moved to army_lists/unreadable").arg(setAside.join(QStringLiteral(", "))),
        3000, IUserNotifier::Placement::Bottom);
}

// What one load of the listing gathers across the roster files.
struct RosterLibrary::SummaryLoad {
    // Ids the sync engine lists as deleted, taken once when the load starts; without an engine the
    // set is empty.
    QSet<QString> deleted;
    // These feed the log line in publishListing. parseErrors is a total that includes emptyName,
    // emptyId and invalidRoster, so adding them up would count the same files twice.
    int processed = 0, valid = 0, parseErrors = 0, deletedSkipped = 0, deletedRemoved = 0,
        emptyName = 0, emptyId = 0, invalidRoster = 0;
    QList<ArmyListMetadata> summaries;
    // For each roster id already listed, whether its summary came from its own file;
    // placeInListing reads and updates it.
    QHash<QString, bool> ownFiles;
    // The path each id is listed from. It lets saveUnderCurrentGameSystemName go back to the
    // earlier file when a replacing one proves unreadable.
    QHash<QString, QString> listedFrom;
    // Gathered during the loop and moved away only after the listing is published.
    QList<Unreadable> unreadable;
    // Files of rosters deleted here: id and path.
    QList<QPair<QString, QString>> removals;
};

// A roster file whose summary reads, with its place in the listing.
struct RosterLibrary::ListedFile {
    QString path;
    // The id the file name gives, which differs from summary.id when the roster is stored under
    // another name.
    QString fileId;
    ArmyListMetadata summary;
    Listing place = Listing::Add;
    QString gameSystemName; // the summary's, normalized
    // The file's modification time as the reading found it; asked again only
    // when the listing saved the file meanwhile.
    std::optional<TimePoint> modified;
    // Tells "asked, but no time was found" from "not asked yet", which an empty `modified` alone
    // cannot.
    bool modifiedRead = false;
};

// Reads the summaries on the pool, then places them one by one, removes files of deleted rosters,
// publishes the listing and finally moves unreadable files away. Exceptions that are not about a
// single unreadable file end the load and reach loadArmyLists.
QCoro::Task<> RosterLibrary::loadArmyListsImpl(bool isReload)
{
    QPointer<RosterLibrary> self(this);
    const QString dirPath = co_await armyListsDir();
    if (!self) {
        co_return;
    }
    const QDir dir(dirPath);
    // A missing folder leaves the present listing as it is and counts as a load without error.
    if (!dir.exists()) {
        kEngineLog.warning(QStringLiteral("Army lists directory does not exist: %1").arg(dirPath));
        co_return;
    }
    clearInterruptedSavesOnce(dirPath);
    SummaryLoad load;
    load.deleted = sync() ? sync()->deletedLists() : QSet<QString>();
    const QFileInfoList entries = rosterFolderEntries(dirPath);
    // The files are read on the pool's threads: the window draws meanwhile, and
    // the listing fills in when they are read.
    QFuture<QHash<QString, ReadSummary>> reading = readSummaries(entries);
    const QHash<QString, ReadSummary> read = co_await reading;
    if (!self) {
        co_return;
    }
    // Goes through the folder entries and not through the hash, since the pool finishes files in
    // no fixed order. The listing therefore follows the folder's order.
    for (const QFileInfo& entry : entries) {
        const auto it = read.constFind(entry.filePath());
        // A file without an entry in the hash is passed as null, and listedFileOf then reads it on
        // this thread.
        std::optional<ListedFile> file = listedFileOf(entry, it == read.cend() ? nullptr : &*it, load);
        if (!file) {
            continue;
        }
        // A different normalized name means the file still holds the outdated one, so it is saved
        // before it is listed. This can suspend, hence the check of `self` before `load` is used
        // further.
        if (file->gameSystemName != file->summary.gameSystemName) {
            const bool readable = co_await saveUnderCurrentGameSystemName(*file, load, isReload);
            if (!self) {
                co_return;
            }
            if (!readable) {
                continue;
            }
            // The save has probably changed the file, so the time found by the pool is dropped and
            // addToListing asks for it again.
            file->modifiedRead = false;
        }
        addToListing(*file, load);
    }
    // Through the one writer of roster files: ordered with any save still on its way.
    for (const auto& [id, file] : std::as_const(load.removals)) {
        auto removal = IRosterFiles::Change::removal(id, file, IRosterFiles::Writer::Player);
        auto removing = m_rosterFiles->apply(std::move(removal));
        const IRosterFiles::Answer removed = co_await std::move(removing);
        if (!self) {
            co_return;
        }
        if (removed.outcome == IRosterFiles::Outcome::Failed) {
            kEngineLog.warning(QStringLiteral("Failed to remove deleted list file: %1 - could not remove").arg(id));
        } else {
            ++load.deletedRemoved;
        }
    }
    // Comes after the removals because its log line includes deletedRemoved, and before the moving
    // of unreadable files so that the listing does not wait for them.
    publishListing(load);
    auto settingAside = setAsideUnreadableFiles(std::move(load.unreadable));
    co_await std::move(settingAside);
}

void RosterLibrary::clearInterruptedSavesOnce(const QString& dirPath)
{
    // Runs with the first load that finds the lists folder. When the folder is missing,
    // loadArmyListsImpl returns earlier and the flag stays unset for a later load.
    if (!m_interruptedSavesCleared) {
        // Saves are atomic: what a killed save left beside a roster is never its state.
        m_interruptedSavesCleared = true;
        // Folders and kept copies are written the same way.
        removeUnfinishedWrites(QDir::cleanPath(dirPath + QStringLiteral("/../folders.json")));
        if (const int removed = removeInterruptedSaves(dirPath) + removeInterruptedCopies(dirPath); removed > 0) {
            kEngineLog.info(QStringLiteral("Removed %1 leftover file(s) of interrupted saves").arg(removed));
        }
    }
}

// Files of other names are left out. The files are read side by side on the
// pool's threads; the reading touches nothing of the library.
QFuture<QHash<QString, RosterLibrary::ReadSummary>> RosterLibrary::readSummaries(const QFileInfoList& entries)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const QFileInfo& entry : entries) {
        if (rosterIdOfFileName(entry.fileName())) {
            paths.append(entry.filePath());
        }
    }
    using Read = std::pair<QString, ReadSummary>;
    // Qt runs the reducing function on one thread at a time, so the shared hash needs no lock of
    // its own. Each file is an independent entry, which is why the order of reduction does not
    // matter.
    return QtConcurrent::mappedReduced(
        std::move(paths),
        [](const QString& path) {
            Read read{path, {}};
            try {
                StoredRosterSummary stored = readStoredRosterSummary(path);
                read.second.summary = std::move(stored.summary);
                read.second.modified = stored.modified;
            } catch (...) {
                // Kept with its file instead of leaving the worker, where one bad file would end
                // the reading of all the others. listedFileOf throws it again on the library's
                // side.
                read.second.failure = std::current_exception();
            }
            return read;
        },
        [](QHash<QString, ReadSummary>& all, const Read& read) { all.insert(read.first, read.second); },
        QtConcurrent::UnorderedReduce);
}

// The roster file with its summary and place in the listing; nothing for other
// files, files of deleted rosters (removed), unreadable ones (set aside),
// summaries without name or id and files of rosters already listed from their own file.
// `read` is the summary read beforehand; without one the file is read here.
std::optional<RosterLibrary::ListedFile> RosterLibrary::listedFileOf(const QFileInfo& entry, const ReadSummary* read,
                                                                     SummaryLoad& load)
{
    const std::optional<QString> fileId = rosterIdOfFileName(entry.fileName());
    if (!fileId) {
        return std::nullopt;
    }
    // Counts files whose name has the form of a roster file; others have already been left out.
    ++load.processed;
    const QString path = entry.filePath();
    // Checked before the reading result is looked at, so a damaged file of a deleted roster is
    // removed and not reported as unreadable.
    if (load.deleted.contains(*fileId)) {
        ++load.deletedSkipped;
        load.removals.append({*fileId, path}); // removed once the listing is read
        return std::nullopt;
    }
    ArmyListMetadata parsed;
    std::optional<TimePoint> modified;
    try {
        // Other failures end the load.
        if (!read) {
            parsed = readRosterSummary(path, ArmyListParser::SummaryForm::Stored);
        } else if (read->failure) {
            // Throwing the worker's exception again sends both ways of reading through the same
            // catch below.
            std::rethrow_exception(read->failure);
        } else {
            parsed = read->summary;
            modified = read->modified;
        }
    } catch (const UnreadableRosterFile& e) {
        const QString reason = QString::fromUtf8(e.what());
        // A file that ends too early is counted apart and not logged as an error here. Its reason
        // still appears in the log when the file is set aside.
        if (e.cutShort()) {
            ++load.invalidRoster;
        } else {
            kEngineLog.error(
                QStringLiteral("Failed to parse metadata for file: %1. Error: %2").arg(path, reason));
        }
        ++load.parseErrors;
        noteUnreadable(path, reason, load.unreadable);
        return std::nullopt;
    }
    if (parsed.name.trimmed().isEmpty()) {
        ++load.emptyName;
        ++load.parseErrors;
        return std::nullopt;
    }
    if (parsed.id.trimmed().isEmpty()) {
        ++load.emptyId;
        ++load.parseErrors;
        return std::nullopt;
    }
    // Comes after the checks for name and id, so that a file which is not going to be listed
    // cannot take the place of another file with the same roster.
    const Listing place = placeInListing(load.ownFiles, parsed.id, parsed.id == *fileId);
    if (place == Listing::Skip) {
        return std::nullopt;
    }
    // The listing names the file: the roster is found through it by either id.
    m_files.remember(parsed.id, path);
    m_files.remember(*fileId, path);
    const QString normalized = normalizeGameSystemName(parsed.gameSystemName);
    return ListedFile{path, *fileId, std::move(parsed), place, normalized, modified, read != nullptr};
}

// A roster stored under an outdated game-system name is saved under the current one.
// False when its tree does not read: the file is set aside and not listed.
QCoro::Task<bool> RosterLibrary::saveUnderCurrentGameSystemName(const ListedFile& file, SummaryLoad& load,
                                                                bool isReload)
{
    QPointer<RosterLibrary> self(this);
    ArmyListPtr full;
    QString failure;
    QString unreadable;
    // Reads the whole roster, because a summary is not enough to write the file again. XmlError
    // and FormatError say that the content is bad; other exceptions, such as a failed read, leave
    // the file in place and the roster listed.
    try {
        full = ArmyListParser::parseArmyList(readWholeFile(file.path));
    } catch (const XmlError& e) {
        unreadable = QString::fromUtf8(e.what());
    } catch (const FormatError& e) {
        unreadable = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!unreadable.isEmpty()) {
        // Its head reads, its tree does not: opening it would fail as well.
        const QString& id = file.summary.id;
        // Undoes what listedFileOf had noted for this file. After Add, the roster loses its path
        // and its place, so another file may still supply it. After Replace, the earlier file
        // becomes the source again, with the flag false, since only a summary from a file of
        // another name can be replaced.
        m_files.forget(file.fileId);
        if (file.place == Listing::Add) {
            m_files.forget(id);
            load.ownFiles.remove(id);
        } else {
            m_files.remember(id, load.listedFrom.value(id));
            load.ownFiles.insert(id, false);
        }
        ++load.parseErrors;
        noteUnreadable(file.path, unreadable, load.unreadable);
        co_return false;
    }
    if (!failure.isEmpty()) {
        kEngineLog.error(QStringLiteral("Failed to update army list file: Failed to load army list: %1")
                             .arg(failure));
    } else {
        // The tree gets the same normalized name that the listing will show, so the next load
        // finds nothing left to change.
        full->gameSystemName = file.gameSystemName;
        const Result<> saved = co_await saveArmyList(full, isReload);
        if (!self) {
            // The value does not matter here, because the caller tests its own pointer before it
            // looks at the answer.
            co_return true;
        }
        if (!saved) {
            kEngineLog.error(
                QStringLiteral("Failed to update army list file: %1").arg(saved.error().message));
        }
    }
    // Also true when the save failed: the roster can be read, so it is listed, and a later load
    // tries again.
    co_return true;
}

void RosterLibrary::addToListing(const ListedFile& file, SummaryLoad& load)
{
    const ArmyListMetadata& parsed = file.summary;
    std::optional<TimePoint> time = file.modifiedRead ? file.modified : fileModifiedUtc(file.path);
    if (!time) {
        kEngineLog.debug(
            QStringLiteral("Could not get file modification time for %1: not readable").arg(parsed.id));
    }
    if (auto* engine = sync()) {
        // The later of the two times is shown, and the engine's on a tie: a file time of 10:00 and
        // a recorded 10:05 give 10:05. Without a file time the recorded one is used as it is.
        if (auto recorded = engine->lastModifiedTime(parsed.id)) {
            if (!time || *recorded >= *time) {
                time = recorded;
            }
        }
    }
    load.listedFrom.insert(parsed.id, file.path);
    ArmyListMetadata::Changes changes;
    changes.gameSystemName = file.gameSystemName;
    if (time) {
        changes.lastModified = toMetaTime(*time);
    }
    if (file.place == Listing::Replace) {
        // The summary from the file of another name goes before the new one is appended. Lowering
        // `valid` here and raising it below keeps it equal to the number of summaries.
        load.summaries.removeIf([&](const ArmyListMetadata& m) { return m.id == parsed.id; });
        --load.valid;
    }
    load.summaries.append(parsed.copyWith(changes));
    ++load.valid;
}

void RosterLibrary::publishListing(SummaryLoad& load)
{
    kEngineLog.info(
        QStringLiteral("Army lists loaded: processed=%1, valid=%2, parseErrors=%3, deletedSkipped=%4, "
                       "deletedRemoved=%5, emptyName=%6, emptyId=%7, invalidRoster=%8")
            .arg(load.processed)
            .arg(load.valid)
            .arg(load.parseErrors)
            .arg(load.deletedSkipped)
            .arg(load.deletedRemoved)
            .arg(load.emptyName)
            .arg(load.emptyId)
            .arg(load.invalidRoster));
    // Moves the summaries out of `load`, so they cannot be used after this call.
    setArmyListMetadata(std::move(load.summaries));
}

// The lighter way to bring the listing up to date: it reads the folder on the calling thread,
// saves no rosters and removes no files of deleted ones. Calls too soon after the last load or
// refresh are put off and not run at once.
QCoro::Task<> RosterLibrary::refreshArmyListMetadata()
{
    const auto throttle = std::chrono::milliseconds(m_refreshThrottleMs);
    if (m_lastMetadataLoad && m_clock->now() - *m_lastMetadataLoad < throttle) {
        // Put off, not dropped: a roster the sync engine has just written shows
        // once the wait is over, unless a refresh has read the folder by then.
        if (!m_deferredRefresh.isActive()) {
            m_refreshesWhenDeferred = m_diskRefreshCount;
            // With a throttle of 1000 ms and a load 400 ms ago, 600 ms are left. The cast cuts
            // fractions, so 0.4 ms would become 0, and the lower bound below makes that 1.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                throttle - (m_clock->now() - *m_lastMetadataLoad));
            m_deferredRefresh.start(std::max<qint64>(1, left.count()));
        }
        co_return;
    }
    QPointer<RosterLibrary> self(this);
    kEngineLog.debug(QStringLiteral("Refreshing army list metadata"));
    auto dirTask = armyListsDir();
    auto dir = co_await settled(dirTask);
    if (!self) {
        co_return;
    }
    if (dir.error) {
        kEngineLog.error(
            QStringLiteral("Error refreshing army list metadata: %1").arg(errorText(dir.error)));
        if (m_services.notifier) {
            m_services.notifier->showSnackbar(QStringLiteral("Error"),
                                              QStringLiteral("Failed to refresh army lists"), 3000,
                                              IUserNotifier::Placement::Bottom);
        }
        co_return;
    }
    // Counted as soon as this refresh is certain to read the folder, so that a deferred one
    // waiting on the timer sees that it is no longer needed.
    ++m_diskRefreshCount;
    QList<ArmyListMetadata> summaries;
    QHash<QString, bool> ownFiles;
    QList<Unreadable> unreadable;
    int onDisk = 0;
    int skipped = 0;
    const QDir folder(*dir.value);
    // A missing folder counts as an empty one and clears the listing, unlike in loadArmyListsImpl.
    // There is no co_await from here until m_metadata is assigned, so the listing cannot change
    // while its times are looked up.
    if (folder.exists()) {
        for (const QFileInfo& entry : rosterFolderEntries(folder.path())) {
            const std::optional<QString> fileId = rosterIdOfFileName(entry.fileName());
            if (!fileId) {
                continue;
            }
            ++onDisk;
            try {
                ArmyListMetadata summary = readRosterSummary(entry.filePath(), ArmyListParser::SummaryForm::FromTree);
                const Listing place = placeInListing(ownFiles, summary.id, summary.id == *fileId);
                if (place == Listing::Skip) {
                    ++skipped;
                    continue;
                }
                std::optional<ArmyListMetadata::TimePoint> time;
                // A time already shown is kept, so a refresh does not move a listed roster to
                // another place. Rosters new to the listing, or listed without a time, get the
                // engine's time, else the file's.
                for (const auto& known : m_metadata) {
                    if (known.id == summary.id) {
                        time = known.lastModified;
                        break;
                    }
                }
                if (!time && sync()) {
                    if (auto recorded = sync()->lastModifiedTime(summary.id)) {
                        time = toMetaTime(*recorded);
                    }
                }
                if (!time) {
                    if (auto fileTime = fileModifiedUtc(entry.filePath())) {
                        time = toMetaTime(*fileTime);
                    }
                }
                if (time) {
                    summary.lastModified = time;
                }
                m_files.remember(summary.id, entry.filePath());
                m_files.remember(*fileId, entry.filePath());
                if (place == Listing::Replace) {
                    summaries.removeIf([&](const ArmyListMetadata& m) { return m.id == summary.id; });
                    // The file listed earlier no longer has a summary, so it joins the skipped
                    // ones. Without this the error count below would include it.
                    ++skipped;
                }
                summaries.append(std::move(summary));
            } catch (const std::exception& e) {
                kEngineLog.error(QStringLiteral("Error parsing list metadata for file %1: %2")
                                     .arg(entry.filePath(), QString::fromUtf8(e.what())));
                // Only a file whose content cannot be read is moved away. Other failures are
                // logged, and the file stays for the next refresh.
                if (dynamic_cast<const UnreadableRosterFile*>(&e)) {
                    noteUnreadable(entry.filePath(), QString::fromUtf8(e.what()), unreadable);
                }
            }
        }
    }
    const int n = int(summaries.size());
    m_metadata = std::move(summaries);
    // The signal follows after the timer's interval, so a refresh close to other changes leads to
    // one update of the listeners.
    debouncedMetadataRefresh();
    m_lastMetadataLoad = m_clock->now();
    // What is neither skipped nor listed has failed: 5 files on disk with 1 skipped and 3 listed
    // leave 1 error.
    const int errors = onDisk - skipped - n;
    kEngineLog.info(QStringLiteral("Refreshed %1 army lists (on disk: %2%3)")
                        .arg(n)
                        .arg(onDisk)
                        .arg(errors > 0 ? QStringLiteral(", parse errors: %1").arg(errors)
                                        : QString()));
    auto settingAside = setAsideUnreadableFiles(std::move(unreadable));
    co_await std::move(settingAside);
}

// ---- Loading one roster ---------------------------------------------------------------------

QCoro::Task<ArmyListPtr> RosterLibrary::loadFullArmyList(QString id)
{
    // Reads and parses a roster without making it the current one. Failures come out as one
    // runtime_error with the player's text; a null roster is returned when the library was
    // destroyed meanwhile.
    QPointer<RosterLibrary> self(this);
    auto dirTask = dataDirectory();
    auto dir = co_await settled(dirTask);
    if (!self) {
        co_return ArmyListPtr(); // the file name comes from the library's own listing
    }
    QString failure;
    ArmyListPtr roster;
    if (dir.error) {
        failure = errorText(dir.error);
    } else {
        // Besides reading, this sets the baseline against which saveRoster checks the next save of
        // the roster.
        auto readTask = readRosterFile(*dir.value, id);
        auto read = co_await settled(readTask);
        if (!self) {
            co_return ArmyListPtr();
        }
        try {
            // Thrown again inside the try, so that a failed read and a failed parse give the same
            // kind of message.
            if (read.error) {
                std::rethrow_exception(read.error);
            }
            roster = ArmyListParser::parseArmyList(*read.value);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        kEngineLog.error(QStringLiteral("Error loading full army list: %1").arg(failure));
        throw std::runtime_error(QStringLiteral("Failed to load army list: %1").arg(failure).toStdString());
    }
    co_return roster;
}

// Gives the stored text as it is, without parsing it. Failures reach the caller as exceptions, and
// this read also moves the save baseline, because it goes through readRosterFile.
QCoro::Task<QString> RosterLibrary::getRosterXml(QString id)
{
    QPointer<RosterLibrary> self(this);
    const QString dataDir = co_await dataDirectory();
    if (!self) {
        co_return QString();
    }
    auto readTask = readRosterFile(dataDir, id);
    const QByteArray bytes = co_await std::move(readTask);
    co_return QString::fromUtf8(bytes);
}

QCoro::Task<QByteArray> RosterLibrary::readRosterFile(QString dataDir, QString id)
{
    const QString path = resolvePath(dataDir, id); // throws for an id that may not name a file
    auto files = m_rosterFiles;
    // What a save of what is read here is based on: the sync engine's changes so far.
    const quint64 syncChanges = files->counts(id).sync;
    QPointer<RosterLibrary> self(this);
    auto readTask = files->read(id, path);
    const std::optional<QByteArray> bytes = co_await std::move(readTask);
    // No bytes means that there is no such file. An existing but empty file gives an empty array
    // and passes.
    if (!bytes) {
        throw std::runtime_error(("Cannot open " + path + ": no such file").toStdString());
    }
    // The two notes belong to the library and are left out when it has gone; the bytes are still
    // good for the caller.
    if (self) {
        m_syncChangesSeen.insert(id, syncChanges);
        m_bytesSeen.insert(id, *bytes);
    }
    co_return *bytes;
}

// Makes a roster that is already in memory the current one; nothing is read from disk. Null is
// accepted and leaves no current roster, and the signal goes out in both cases.
void RosterLibrary::loadArmyList(const ArmyListPtr& roster)
{
    m_currentArmyList = roster;
    kEngineLog.info(QStringLiteral("Loaded ArmyList: %1").arg(roster ? roster->name : QString()));
    emit currentArmyListChanged();
}

// ---- Create, duplicate, import, rename, delete ------------------------------------------------

QCoro::Task<Result<ArmyListPtr>> RosterLibrary::createRoster(QString name, QString gameSystemName,
                                                             QString catalogueName, ForceEntry forceEntry,
                                                             QString gameSystemId)
{
    // Exceptions from createImpl, such as one from the session, become a failed Result, so callers
    // have one kind of failure to handle.
    auto task = createImpl(name, gameSystemName, catalogueName, forceEntry, gameSystemId);
    auto outcome = co_await settled(task);
    if (outcome.error) {
        co_return Result<ArmyListPtr>::failure(errorOf(outcome.error));
    }
    co_return std::move(*outcome.value);
}

QCoro::Task<Result<ArmyListPtr>> RosterLibrary::createImpl(QString name, QString gameSystemName,
                                                           QString catalogueName, ForceEntry forceEntry,
                                                           QString gameSystemId)
{
    QPointer<RosterLibrary> self(this);
    kEngineLog.info(QStringLiteral("Creating roster with name: %1, gameSystem: %2, catalogue: %3")
                        .arg(name, gameSystemName, catalogueName));
    // An empty game system id falls back to the default one, and the roster gets a fresh id of its
    // own.
    auto roster = ArmyList::create(gameSystemId.isEmpty() ? kDefaultGameSystemId : gameSystemId,
                                   generateUniqueId(), name);
    roster->gameSystemName = gameSystemName;
    roster->catalogue = catalogueName;
    // The session adds the force in its own way and may take time. Without a session the force
    // gets just its id, its name and the catalogue.
    if (m_services.session) {
        co_await m_services.session->addFirstForce(roster, forceEntry);
    } else {
        auto force = Force::create();
        force->id = forceEntry.id;
        force->name = forceEntry.name;
        force->catalogueName = catalogueName;
        roster->addForce(force);
    }
    if (!self) {
        co_return roster;
    }
    Result<> saved = co_await saveArmyList(roster, false, false);
    if (!self) {
        co_return roster;
    }
    if (!saved) {
        co_return Result<ArmyListPtr>::failure(saved.error());
    }
    const QString dataDir = co_await dataDirectory();
    if (!self) {
        co_return roster;
    }
    // The summary is appended only after a successful save, so a failed creation leaves nothing in
    // the listing. The signal is sent separately because appendSummaryOf does not emit.
    appendSummaryOf(*roster, dataDir);
    emit armyListMetadataChanged();
    co_return roster;
}

QCoro::Task<Result<>> RosterLibrary::duplicateArmyList(QString sourceId, QString newName, QString folderId)
{
    QPointer<RosterLibrary> self(this);
    auto task = duplicateImpl(sourceId, newName, folderId);
    auto outcome = co_await settled(task);
    // Brings both kinds of failure, an escaped exception and a returned Result, into one, so the
    // report below is written once.
    Result<> result = outcome.error ? Result<>::failure(errorOf(outcome.error)) : std::move(*outcome.value);
    if (self && !result) {
        const QString& text = result.error().message;
        kEngineLog.error(QStringLiteral("Error duplicating army list: %1").arg(text));
        setError(QStringLiteral("Failed to duplicate army list: %1").arg(text));
    }
    co_return result;
}

QCoro::Task<Result<>> RosterLibrary::duplicateImpl(QString sourceId, QString newName, QString folderId)
{
    QPointer<RosterLibrary> self(this);
    kEngineLog.info(QStringLiteral("Starting duplication of list: %1").arg(sourceId));
    // Read from the file, so edits of the source that are not saved yet are not in the duplicate.
    // The parsed roster belongs to this call alone, and passing its forces on does not touch a
    // roster the player has open.
    const ArmyListPtr source = co_await loadFullArmyList(sourceId);
    if (!self) {
        co_return {};
    }
    auto copy = ArmyList::create(source->gameSystemId, generateUniqueId(), newName);
    copy->gameSystemName = source->gameSystemName;
    copy->catalogue = source->catalogue;
    copy->setForces(source->forces());
    // The session recalculates the total for the copy; without one the source's stored points are
    // taken over.
    copy->points = m_services.session ? m_services.session->calculateTotalPoints(*copy) : source->points;

    // A refusal is said once, by the duplicate's caller, with the save's words in it.
    Result<> saved = co_await saveRoster(copy, false, false, false);
    if (!self || !saved) {
        co_return saved;
    }
    const QString dataDir = co_await dataDirectory();
    if (!self) {
        co_return {};
    }
    appendSummaryOf(*copy, dataDir);

    // An unknown or empty folderId matches no folder: the duplicate is then saved and listed
    // without being put into one here.
    for (const auto& folder : m_folders) {
        if (folder->id == folderId) {
            folder->addArmyListId(copy->id);
            break;
        }
    }
    auto filing = saveFoldersAfterSaving();
    // False means that the library has gone, not that saving the folders failed; a failure there
    // is reported and still gives true.
    if (!co_await std::move(filing)) {
        co_return {};
    }
    emit armyListMetadataChanged();
    emit foldersChanged();
    kEngineLog.info(
        QStringLiteral("Duplicate completed - armyListMetadata length: %1").arg(m_metadata.size()));
    kEngineLog.info(QStringLiteral("Army list duplicated successfully: %1 with %2 points")
                        .arg(copy->name)
                        .arg(copy->points));
    co_return {};
}

QCoro::Task<Result<>> RosterLibrary::importArmyList(ArmyListPtr roster)
{
    QPointer<RosterLibrary> self(this);
    auto task = importImpl(roster);
    auto outcome = co_await settled(task);
    Result<> result = outcome.error ? Result<>::failure(errorOf(outcome.error)) : std::move(*outcome.value);
    if (self && !result) {
        kEngineLog.error(QStringLiteral("Error importing army list: %1").arg(result.error().message));
    }
    co_return result;
}

QCoro::Task<Result<>> RosterLibrary::importImpl(ArmyListPtr roster)
{
    QPointer<RosterLibrary> self(this);
    // The import gets a new id, so bringing in a roster that already exists adds a second one and
    // leaves the first untouched.
    auto copy = roster->copyWith({.id = generateUniqueId()});
    kEngineLog.info(QStringLiteral("Importing army list: %1, gameSystem: %2, catalogue: %3")
                        .arg(copy->name, copy->gameSystemName, copy->catalogue));
    Result<> saved = co_await saveArmyList(copy, false, false);
    if (!self || !saved) {
        co_return saved;
    }
    auto filing = fileInAllLists(copy->id);
    if (!co_await std::move(filing)) {
        co_return {};
    }
    // The summary of the imported roster comes from reading the folder again, which is why
    // appendSummaryOf is not called here.
    co_await loadArmyLists();
    if (!self) {
        co_return {};
    }
    kEngineLog.info(
        QStringLiteral("Import completed - armyListMetadata length: %1").arg(m_metadata.size()));
    co_return {};
}

// Call this once for a roster that is saved and not listed yet: it does not look for an existing
// summary and emits no signal, which is left to the caller.
void RosterLibrary::appendSummaryOf(const ArmyList& roster, const QString& dataDir)
{
    ArmyListMetadata summary = ArmyListMetadata::fromArmyList(roster);
    summary.lastModified = toMetaTime(newSummaryTime(roster.id, resolvePath(dataDir, roster.id)));
    m_metadata.append(summary);
}

// Puts the id into the folder of all lists in memory and then saves the folders. If that folder is
// not there, the folders are saved as they are. The answer has the meaning described by
// saveFoldersAfterSaving's result: false when the library has gone.
QCoro::Task<bool> RosterLibrary::fileInAllLists(QString id)
{
    for (const auto& folder : m_folders) {
        if (folder->id == Folder::kAllId) {
            folder->addArmyListId(id);
            break;
        }
    }
    auto saving = saveFoldersAfterSaving();
    co_return co_await std::move(saving);
}

// Returns false only when the library was destroyed during the save, which tells the caller to
// stop touching it. A failed save is shown to the player and still returns true.
QCoro::Task<bool> RosterLibrary::saveFoldersAfterSaving()
{
    QPointer<RosterLibrary> self(this);
    auto saving = saveFolders();
    auto saved = co_await detail::settle(saving);
    if (!self) {
        co_return false;
    }
    if (saved.error) {
        // The roster is saved and stays: only its filing failed. The folders
        // held here keep it, and their next save writes it.
        const QString text = QStringLiteral("Failed to save folders: %1").arg(errorText(saved.error));
        reportError(text, text, true);
    }
    ensureFolderSync();
    co_return true;
}

// Stores an edit based on an outdated version as a roster of its own, so that both versions
// survive. Further stale edits with the same baseline go to the same copy as long as it is still
// listed.
QCoro::Task<Result<>> RosterLibrary::keepStaleSave(ArmyListPtr roster)
{
    QPointer<RosterLibrary> self(this);
    const QString original = roster->id;
    QString originalName = roster->name;
    // The sync count on which the edit was based. Together with the original's id it identifies
    // the copy, so an edit with a newer baseline gets a different one.
    const quint64 basedOn = m_syncChangesSeen.value(original);
    std::optional<QString> copyId = m_rosterFiles->keptCopyOf(original, basedOn);
    QString copyName;
    QStringList taken;
    bool originalListed = false;
    // One pass collects the names in use, the original's name as now listed, whether the original
    // is still listed, and the name of an earlier copy if that is listed.
    for (const auto& summary : std::as_const(m_metadata)) {
        taken << summary.name;
        if (summary.id == original) {
            originalName = summary.name;
            originalListed = true;
        }
        if (copyId && summary.id == *copyId) {
            copyName = summary.name;
        }
    }
    // A copy that was remembered but is no longer in the listing, for example because the player
    // deleted it, is not written again; a new one is made.
    const bool isNewCopy = !copyId || copyName.isEmpty();
    if (isNewCopy) {
        // One copy for the player's version of the roster: later stale edits join it.
        if (IListSyncNotifier* engine = sync()) {
            // Names on the server count as taken too, since rosters there may not be in this
            // listing.
            taken += engine->serverRosterNames();
        }
        copyId = generateUniqueId();
        copyName = keptCopyName(originalName, QDateTime::currentDateTime(), taken, *copyId);
    }
    kEngineLog.warning(QStringLiteral("Roster %1 was changed by the sync engine since this edit was based on it; "
                                      "the edit is kept as %2")
                           .arg(original, *copyId));
    m_rosterFiles->setKeptCopy(original, *copyId, basedOn);
    // The edit keeps its content and changes only id and name. When it joins an earlier copy it
    // has that copy's id, so this save replaces the content stored there.
    const ArmyListPtr copy = roster->copyWith({.id = *copyId, .name = copyName});
    Result<> saved = co_await saveArmyList(copy, false, false);
    if (!self || !saved) {
        co_return saved;
    }
    // Listing, filing and the message are for a new copy. One that is joined is already listed,
    // and repeating the message with each later save would disturb the player.
    if (isNewCopy) {
        const QString dataDir = co_await dataDirectory();
        if (!self) {
            co_return {};
        }
        appendSummaryOf(*copy, dataDir);
        auto filing = fileInAllLists(copy->id);
        if (!co_await std::move(filing)) {
            co_return {};
        }
        emit armyListMetadataChanged();
        emit foldersChanged();
        if (m_services.notifier) {
            m_services.notifier->showSnackbar(QStringLiteral("Lists Synced"),
                                              keptEditMessage(originalName, copyName,
                                                              originalListed ? OtherDeviceChange::Updated
                                                                             : OtherDeviceChange::Deleted),
                                              6000,
                                              IUserNotifier::Placement::Bottom);
        }
    }
    // Sent for joined copies as well as new ones. The last argument is true when the original is
    // no longer listed.
    emit editKeptAsCopy(original, *copyId, !originalListed);
    co_return {};
}

QCoro::Task<Result<>> RosterLibrary::renameArmyList(QString id, QString newName)
{
    QPointer<RosterLibrary> self(this);
    auto task = renameImpl(id, newName);
    auto outcome = co_await settled(task);
    Result<> result = outcome.error ? Result<>::failure(errorOf(outcome.error)) : std::move(*outcome.value);
    if (self && !result) {
        kEngineLog.error(QStringLiteral("Error renaming army list: %1").arg(result.error().message));
    }
    co_return result;
}

QCoro::Task<Result<>> RosterLibrary::renameImpl(QString id, QString newName)
{
    QPointer<RosterLibrary> self(this);
    const auto it = std::find_if(m_metadata.begin(), m_metadata.end(),
                                 [&](const ArmyListMetadata& m) { return m.id == id; });
    // An id that is not listed counts as success and changes nothing on disk.
    if (it == m_metadata.end()) {
        co_return {};
    }
    *it = it->copyWith({.name = newName});
    // `it` must not be used from here on, since a load or refresh may replace m_metadata during
    // the wait. The roster is read from its file, so the rename is applied to the saved state.
    const ArmyListPtr full = co_await loadFullArmyList(id);
    if (!self) {
        co_return {};
    }
    // Made before the co_await: g++ 12 destroys temporaries of a co_await
    // expression twice, which released the new name's text while the summary
    // still held it.
    const ArmyListPtr renamed = full->copyWith({.name = newName});
    Result<> saved = co_await saveArmyList(renamed);
    if (!self || !saved) {
        co_return saved;
    }
    const QString dataDir = co_await dataDirectory();
    if (!self) {
        co_return {};
    }
    // Read after the save, so it is the time of the file with the new name. It may be empty, and
    // is handed on to the engine that way.
    const auto time = fileModifiedUtc(resolvePath(dataDir, id));
    if (auto* engine = sync()) {
        // The renamed file is already stored with its own mark; this one only
        // moves the time, so a failure to store it loses nothing.
        auto marking = engine->markListModified(id, time, false);
        auto marked = co_await detail::settle(marking);
        if (!self) {
            co_return {};
        }
        if (marked.error) {
            kEngineLog.warning(QStringLiteral("Could not store the renamed list's time: %1").arg(errorText(marked.error)));
        }
    }
    // The summary got its name earlier, without a signal; the listeners are told here, together
    // with other changes close by.
    debouncedMetadataRefresh();
    co_return {};
}

// Gives no Result: a failure goes to the log and the status, and the caller cannot tell it from
// success by waiting.
QCoro::Task<> RosterLibrary::deleteArmyList(QString id)
{
    QPointer<RosterLibrary> self(this);
    auto task = deleteImpl(id);
    auto outcome = co_await settled(task);
    if (self && outcome.error) {
        const QString text = errorText(outcome.error);
        kEngineLog.error(QStringLiteral("Error deleting army list: %1\n").arg(text));
        setError(QStringLiteral("Failed to delete army list: %1").arg(text));
    }
}

QCoro::Task<> RosterLibrary::deleteImpl(QString id)
{
    QPointer<RosterLibrary> self(this);
    kEngineLog.info(QStringLiteral("Deleting army list: %1").arg(id));
    // The deletion is marked before the file goes. A load that runs meanwhile then finds the id
    // among the deleted lists and does not list the roster again. If the marking throws, the file
    // and the listing stay untouched.
    if (auto* engine = sync()) {
        co_await engine->markListDeleted(id);
        if (!self) {
            co_return;
        }
    }
    const QString dataDir = co_await dataDirectory();
    if (!self) {
        co_return;
    }
    // A save still on its way would bring the file back.
    auto pathTask = settledPathOf(dataDir, id);
    // Settled here and thrown again inside the try, so an id that gives no path is logged like
    // other file failures and the roster still leaves the listing and the folders.
    auto settledPath = co_await settled(pathTask);
    if (!self) {
        co_return;
    }
    try {
        if (settledPath.error) {
            std::rethrow_exception(settledPath.error);
        }
        const QString path = *settledPath.value;
        // Asked before the removal, and used just to choose between the two log lines.
        const bool existed = entryExists(path); // a link leading nowhere goes with its roster too
        auto files = m_rosterFiles;
        auto removal = IRosterFiles::Change::removal(id, path, IRosterFiles::Writer::Player);
        auto removing = files->apply(std::move(removal));
        const IRosterFiles::Answer removed = co_await std::move(removing);
        if (!self) {
            co_return;
        }
        if (removed.outcome == IRosterFiles::Outcome::Failed) {
            // Leads to the catch below, past the lines that forget the path and the baselines,
            // since the file may still be there.
            throw std::runtime_error(removed.failure.toStdString());
        }
        if (existed) {
            kEngineLog.debug(QStringLiteral("Army list file deleted successfully: %1").arg(path));
        } else {
            kEngineLog.info(QStringLiteral("Army list file not found: %1").arg(path));
        }
        m_files.forget(id);
        // Without this, a roster that comes back under the same id would be compared with the sync
        // count and the bytes of the deleted one.
        m_syncChangesSeen.remove(id);
        m_bytesSeen.remove(id);
    } catch (const std::exception& e) {
        kEngineLog.error(QStringLiteral("Error deleting army list file: %1").arg(QString::fromUtf8(e.what())));
    }
    // Unlisted once the file is gone: a listing meanwhile would bring the roster back.
    m_metadata.removeIf([&](const ArmyListMetadata& m) { return m.id == id; });
    for (const auto& folder : m_folders) {
        // Tombstones are passed over, so a deleted folder is not changed by this.
        if (!folder->isTombstone() && folder->contains(id)) {
            folder->removeArmyListId(id);
        }
    }
    co_await saveFolders();
    if (!self) {
        co_return;
    }
    // Told only when there is a listener and the preferences show the integration. An exception
    // from it is logged and goes no further, because the roster is already gone.
    if (m_services.deletionListener && m_services.preferences
        && m_services.preferences->isIntegrationVisible(Integration::Pellward)) {
        try {
            m_services.deletionListener->rosterDeleted(id);
        } catch (const std::exception& e) {
            kEngineLog.error(QStringLiteral("Failed to notify Pellward of list deletion: %1")
                                 .arg(QString::fromUtf8(e.what())));
        }
    }
    emit armyListMetadataChanged();
    emit foldersChanged();
}

// Fetches and parses a shared roster without saving or listing it. Null stands for a missing
// service, a share without content and a failure alike; the last is logged.
QCoro::Task<ArmyListPtr> RosterLibrary::loadSharedList(QString shareId)
{
    kEngineLog.debug(QStringLiteral("Loading shared list: %1").arg(logExcerpt(shareId)));
    if (!m_services.sharedLists) {
        co_return ArmyListPtr();
    }
    // The busy flag belongs to the app: it is cleared even when the library is gone.
    const QPointer<AppStatus> status = m_services.status;
    if (status) {
        status->setIsLoading(true);
    }
    ArmyListPtr roster;
    try {
        // After this wait the function uses its local variables alone, so it needs no QPointer to
        // the library.
        auto fetch = m_services.sharedLists->fetchSharedList(shareId);
        const std::optional<QString> xml = co_await std::move(fetch);
        if (xml) {
            roster = ArmyListParser::parseArmyList(*xml);
        }
    } catch (const std::exception& e) {
        // Caught here so that the busy flag below is cleared after a failure as well.
        kEngineLog.error(QStringLiteral("Error loading shared list: %1").arg(QString::fromUtf8(e.what())));
        roster = nullptr;
    }
    if (status) {
        status->setIsLoading(false);
    }
    co_return roster;
}

// ---- Sort key and public lists ---------------------------------------------------------------

void RosterLibrary::setAllListsSortBy(const QString& key)
{
    // An unknown key leaves the present order and the stored value as they are.
    if (!sortKeys().contains(key)) {
        kEngineLog.warning(QStringLiteral("Invalid All Lists sort preference: %1").arg(key));
        return;
    }
    kEngineLog.debug(QStringLiteral("Setting All Lists sort preference to: %1").arg(key));
    // The signal needs a real change, but the write below happens either way, so choosing the same
    // order again can store it after an earlier failure.
    if (m_allListsSortBy != key) {
        m_allListsSortBy = key;
        emit allListsSortByChanged();
    }
    if (m_services.secureStorage) {
        // Runs on its own while the setter returns at once; a QCoro task starts immediately and
        // goes on when its handle is dropped. Everything it needs is passed as a parameter, which
        // lives in the coroutine's frame; captures would be lost with the temporary lambda at the
        // end of the statement.
        [](QPointer<RosterLibrary> self, std::shared_ptr<SecureStorageService> store, QString value) -> QCoro::Task<> {
            auto write = writeSecureText(store, kSortKey, value);
            auto outcome = co_await detail::settle(write);
            if (outcome.error) {
                const QString why = errorText(outcome.error);
                kEngineLog.debug(QStringLiteral("Could not save All Lists sort preference: %1").arg(why));
                // The store is held by the shared pointer and the write finishes without the
                // library; only the message to the player needs it.
                if (self) {
                    self->sortNotStored(why);
                }
            } else {
                kEngineLog.debug(QStringLiteral("Saved All Lists sort preference: %1").arg(value));
            }
        }(this, m_services.secureStorage, key);
    }
}

void RosterLibrary::sortNotStored(const QString& why)
{
    // The chosen order stays for this session; only the next start loses it.
    if (m_services.notifier) {
        m_services.notifier->showSnackbar(QStringLiteral("Not saved"),
                                          QStringLiteral("The sort order could not be saved.\n") + why, 6000,
                                          IUserNotifier::Placement::Bottom);
    }
}

QCoro::Task<> RosterLibrary::loadAllListsSortPreference()
{
    if (!m_services.secureStorage) {
        co_return;
    }
    QPointer<RosterLibrary> self(this);
    auto read = readSecureText(m_services.secureStorage, kSortKey);
    auto outcome = co_await settled(read);
    if (!self) {
        co_return;
    }
    if (outcome.error) {
        kEngineLog.debug(QStringLiteral("Could not load All Lists sort preference: %1")
                             .arg(errorText(outcome.error)));
        co_return;
    }
    const std::optional<QString> stored = *outcome.value;
    // A stored key that is not in sortKeys() is treated like none at all, and the order already
    // set stays.
    if (stored && sortKeys().contains(*stored)) {
        m_allListsSortBy = *stored;
        emit allListsSortByChanged();
        kEngineLog.debug(QStringLiteral("Loaded All Lists sort preference: %1").arg(*stored));
    } else {
        kEngineLog.debug(
            QStringLiteral("No All Lists sort preference found, using default: lastModified"));
    }
}

// Reads the ids and captions from the secure store on first need. Once that has worked, further
// calls return at once and do not overwrite changes made since.
QCoro::Task<> RosterLibrary::ensurePublicListIdsLoaded()
{
    if (m_publicListIdsLoaded || !m_services.secureStorage) {
        co_return;
    }
    QPointer<RosterLibrary> self(this);
    auto idsTask = readSecureText(m_services.secureStorage, kPublicIdsKey);
    auto ids = co_await settled(idsTask);
    if (!self) {
        co_return;
    }
    auto capsTask = readSecureText(m_services.secureStorage, kPublicCaptionsKey);
    auto caps = co_await settled(capsTask);
    if (!self) {
        co_return;
    }
    // Both values are taken over together or not at all. The loaded flag stays false after a
    // failure, so the next call tries again.
    if (ids.error || caps.error) {
        kEngineLog.error(QStringLiteral("Failed to load public list ids"),
                         errorText(ids.error ? ids.error : caps.error));
        co_return;
    }
    QStringList list;
    if (*ids.value) {
        // Text that is not a JSON array gives an empty array here, and an element that is not a
        // string gives an empty id.
        for (const auto& v : QJsonDocument::fromJson((**ids.value).toUtf8()).array()) {
            list << v.toString();
        }
    }
    QVariantMap captions;
    if (*caps.value) {
        captions = QJsonDocument::fromJson((**caps.value).toUtf8()).object().toVariantMap();
    }
    m_publicListIds = list;
    m_publicListCaptions = captions;
    // Set before the signals, so that a slot calling this method again returns at once instead of
    // reading the store a second time.
    m_publicListIdsLoaded = true;
    emit publicListIdsChanged();
    emit publicListCaptionsChanged();
}

// Not a coroutine itself: the JSON is made from the member during the call, so the write holds the
// ids as they are now, whatever changes while it waits.
QCoro::Task<> RosterLibrary::writePublicListIds()
{
    return writeSecureLogged(
        kPublicIdsKey,
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(m_publicListIds)).toJson(QJsonDocument::Compact)),
        QStringLiteral("Failed to save public list ids"));
}

QCoro::Task<> RosterLibrary::writePublicListCaptions()
{
    return writeSecureLogged(
        kPublicCaptionsKey,
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(m_publicListCaptions)).toJson(QJsonDocument::Compact)),
        QStringLiteral("Failed to save public list captions"));
}

// A failed write ends here, with a log entry and a message, and does not come out as an exception.
// That is what lets togglePublicListId start these writes without waiting for them.
QCoro::Task<> RosterLibrary::writeSecureLogged(QString key, QString value, QString failure)
{
    if (!m_services.secureStorage) {
        co_return;
    }
    QPointer<RosterLibrary> self(this);
    auto write = writeSecureText(m_services.secureStorage, key, value);
    auto outcome = co_await settled(write);
    if (outcome.error) {
        const QString why = errorText(outcome.error);
        kEngineLog.error(failure, why);
        // Waiting for the store may outlast the library, so the notifier is reached through the
        // pointer and not directly.
        if (self && self->m_services.notifier) {
            self->m_services.notifier->showSnackbar(QStringLiteral("Not saved"),
                                                    QStringLiteral("Your public lists could not be saved.\n") + why,
                                                    6000, IUserNotifier::Placement::Bottom);
        }
    }
}

// The change shows at once and stays in memory even if the write fails; the writes are started and
// not waited for.
void RosterLibrary::togglePublicListId(const QString& id)
{
    if (m_publicListIds.contains(id)) {
        // The caption goes with the id, so both values change and both are written. Adding an id
        // writes the ids alone, since it has no caption yet.
        m_publicListIds.removeAll(id);
        m_publicListCaptions.remove(id);
        emit publicListIdsChanged();
        emit publicListCaptionsChanged();
        writePublicListIds();
        writePublicListCaptions();
    } else {
        m_publicListIds.append(id);
        emit publicListIdsChanged();
        writePublicListIds();
    }
}

// Can be repeated for the same id: the id is not added twice, and the new caption replaces the old
// one. The caller waits for the captions to be written, while the write of the ids runs on its
// own.
QCoro::Task<> RosterLibrary::addPublicListWithCaption(QString id, QString caption)
{
    if (!m_publicListIds.contains(id)) {
        m_publicListIds.append(id);
        emit publicListIdsChanged();
        writePublicListIds();
    }
    m_publicListCaptions.insert(id, caption.trimmed());
    emit publicListCaptionsChanged();
    co_await writePublicListCaptions();
}

} // namespace varnhold
