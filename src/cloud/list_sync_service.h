#pragma once

// The list sync engine of a signed-in user: keeps the roster files in
// army_lists/, the folders and the user's deletions in step with the
// backend. Every change of a roster is recorded, debounced and uploaded
// (queued while offline); full syncs reconcile every roster by version with
// the server's copy winning conflicts, and the folders by version with a
// three-way merge. The state that must survive a restart lives in the stored
// "sync_data" record, written through one owner.
//
// Nothing here loses an edit silently: a server copy that cannot be fetched
// leaves the local roster and its marks alone, a deletion the server did not
// take is sent again, and a roster file that cannot be read is set aside, not
// deleted.

#include "cloud/sync_library_host.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/platform_name.h"
#include "core/time_utils.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/iroster_files.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varnhold {

class FirebaseRestService;
class IConnectivity;
class IUserNotifier;
class ListSyncApiService;
class SecureStorageService;
class SyncDataStore;
class SyncLocalRosters;
class UploadJournal;
struct SentUpload;
class AsyncMutex;
struct ListUpsertConflict;
struct SyncManifest;
struct SyncedListDetail;

enum class SyncResult { noChange, remoteDownloaded, localUploaded, createdRemote, failed };
QString syncResultName(SyncResult r); // "SyncResult.<name>"

// How a list phase of a full sync ended.
enum class ListPhaseOutcome {
    Completed,   // reconciled and saved
    Skipped,     // offline, busy or automatic sync off; nothing changed
    Failed,      // no token or manifest, or a server copy could not be taken
    Unreachable, // no manifest: the sync server gave no answer
};

enum class SyncKind { Automatic, Periodic, Manual };

struct SyncTimings {
    std::chrono::milliseconds listDebounce{5000};
    std::chrono::milliseconds folderDebounce{5000};
    std::chrono::milliseconds deletionDebounce{5000};
    std::chrono::milliseconds firstSyncDelay{3000};
    std::chrono::milliseconds periodic{300000};
    std::chrono::milliseconds onlineLimit{5000};
    std::chrono::milliseconds tokenLimit{15000};
    std::chrono::milliseconds manifestLimit{45000};
    std::chrono::milliseconds lockWatchdog{300000};
    std::chrono::milliseconds raceRecheck{1000};
    std::chrono::milliseconds manualPreparation{20000};
    // Least time between writes of the sync state after accepted upload batches.
    std::chrono::milliseconds stateWriteInterval{1000};
};

// What one process shares between its engines: the full-sync lock, the
// spacing of full syncs, and the folders the user deleted. A new engine
// after a new sign-in continues with them.
struct SyncProcessState;

class ListSyncService : public QObject,
                        public IListSyncNotifier,
                        public std::enable_shared_from_this<ListSyncService> {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QString lastSyncTime READ lastSyncTime NOTIFY lastSyncTimeChanged)
    Q_PROPERTY(bool syncCompleted READ syncCompleted WRITE setSyncCompleted NOTIFY syncCompletedChanged)
    Q_PROPERTY(bool automaticSyncEnabled READ automaticSyncEnabled NOTIFY automaticSyncEnabledChanged)
    Q_PROPERTY(bool lastSyncFailed READ lastSyncFailed NOTIFY lastSyncFailedChanged)
    Q_PROPERTY(bool manualSyncOpen READ manualSyncOpen NOTIFY manualSyncChanged)
    Q_PROPERTY(QString manualSyncStatus READ manualSyncStatus NOTIFY manualSyncChanged)

public:
    struct Config {
        std::shared_ptr<FirebaseRestService> identity;
        std::shared_ptr<SecureStorageService> storage;
        std::shared_ptr<ListSyncApiService> api;
        ISyncLibraryHost* host = nullptr;
        // The one writer of roster files; none: the host's, else one of the engine's own.
        std::shared_ptr<IRosterFiles> files;
        IConnectivity* connectivity = nullptr; // none: always online
        IUserNotifier* notifier = nullptr;
        QString dataDir;                       // empty: the application data folder
        SyncTimings timings;
        std::shared_ptr<const Clock> clock;    // backoff and caches
        std::shared_ptr<SyncProcessState> process;
        // Waits of the backoff; tests replace it to see them.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
        QString platform = platformName();
        // Server copies one full sync fetches at most; the rest wait for the next.
        int fetchLimit = 500;
        // The time a kept copy is named after; none: the system's. Tests fix it.
        std::function<QDateTime()> now;
    };

    static std::shared_ptr<ListSyncService> create(Config config);
    static std::shared_ptr<SyncProcessState> newProcessState();
    ~ListSyncService() override;

    // ---- IListSyncNotifier ----
    QCoro::Task<> init() override;
    void startSyncTimer() override;
    void stopSyncTimer() override;
    QCoro::Task<> syncAll() override; // automatic; never throws
    bool isSyncing() const override;
    void retire() override { abandon(); }
    std::optional<TimePoint> lastModifiedTime(const QString& armyListId) const override;
    QCoro::Task<> markListModified(QString armyListId, std::optional<TimePoint> modified,
                                   bool isNewList) override;
    QCoro::Task<> markListDeleted(QString armyListId) override;
    QSet<QString> deletedLists() const override { return m_deletedLists; }
    QList<FolderPtr> folders() const override;
    void setFolders(const QList<FolderPtr>& folders) override;
    void setLastLocalFolderChange(TimePoint when) override;
    void triggerFolderSync() override;
    QCoro::Task<> handleFolderDeletion(QString folderId) override;
    QCoro::Task<> listSetAside(QString armyListId, QString movedTo) override;
    QStringList serverRosterNames() const override { return m_serverRosterNames; }

    // ---- Full syncs ----
    // Throws "Authentication failed: …" when no token can be had.
    QCoro::Task<ListPhaseOutcome> runFullSync(SyncKind kind);
    // The manual sync with its progress state and one snackbar; true when
    // the full sync ran to its end.
    QCoro::Task<bool> syncListsWithFeedback();
    // The user's sync metadata record, read at most every 10 minutes; none
    // when it cannot be had.
    QCoro::Task<std::optional<Json>> getMetadataWithCache();
    // Runs the operation; when it fails for want of a valid token, the
    // pending syncs are dropped, the token is refreshed and the operation
    // runs once more. Fails with "Authentication failed: Token refresh
    // unsuccessful" when the refresh does.
    QCoro::Task<std::optional<Json>> retryWithTokenRefresh(std::function<QCoro::Task<std::optional<Json>>()> operation,
                                                           QString name);
    QCoro::Task<> setAutomaticSyncEnabled(bool enabled);

    // ---- One roster ----
    QCoro::Task<SyncResult> syncSingleListOnly(QString armyListId);
    void debouncedSyncSingleList(const QString& armyListId);
    void triggerListSyncOnModification(const QString& armyListId) { debouncedSyncSingleList(armyListId); }
    QCoro::Task<> processOfflineQueue();
    void markListBeingEdited(const QString& id) { m_listsBeingEdited.insert(id); }
    void unmarkListBeingEdited(const QString& id);

    // ---- Folders and deletions ----
    QCoro::Task<> syncFolderStructureOnly();
    QCoro::Task<> syncDeletedListsOnly();
    QCoro::Task<> markUserConfirmedEmptyFolders();

    // ---- Observable state ----
    QString lastSyncTime() const { return m_lastSyncTime; }
    bool syncCompleted() const { return m_syncCompleted; }
    void setSyncCompleted(bool value);
    bool automaticSyncEnabled() const { return m_automaticSyncEnabled; }
    // The last full sync ended without syncing (until one completes).
    bool lastSyncFailed() const { return m_lastSyncFailed; }
    // ... because the sync server gave no answer, or the device went offline.
    bool lastSyncUnreachable() const { return m_lastSyncUnreachable; }
    bool manualSyncOpen() const { return m_manualOpen; }
    QString manualSyncStatus() const { return m_manualStatus; }
    QSet<QString> getModifiedListIds() const { return m_modifiedListIds; }
    QSet<QString> pendingSyncs() const { return m_pendingSyncs; }
    QSet<QString> listsDirty() const { return m_listsDirty; }
    QSet<QString> overwrittenListIds() const { return m_overwrittenListIds; }
    QMap<QString, qint64> lastSyncedListVersions() const { return m_listVersions; }
    std::optional<qint64> lastSyncedFoldersVersion() const { return m_foldersVersion; }
    bool foldersDirty() const { return m_foldersDirty; }
    TimePoint lastFolderUpdate() const { return m_lastFolderUpdate; }
    Json offlineSyncQueue() const { return m_offlineQueue; }
    QSet<QString> intentionallyDeletedFolderIds() const;
    bool userConfirmedEmptyFolders() const;
    bool syncLocked() const;

    // The close hook: every timer stops; a run in flight ends on its own.
    void onClose();
    // Ends the engine as a killed process would: nothing more is written
    // and no run goes on past its current wait.
    void abandon();

    static bool isLastFolderDeletion(const QList<FolderPtr>& folders, const QString& folderId);

signals:
    void isSyncingChanged();
    void lastSyncTimeChanged();
    // Carries the new value: a watcher that reacts to the change to true still
    // sees it when an earlier watcher has already set the flag back.
    void syncCompletedChanged(bool completed);
    void automaticSyncEnabledChanged();
    void lastSyncFailedChanged();
    void manualSyncChanged();
    void pendingSyncsChanged();
    // The server's copy of the roster was written over its file.
    void listFileReplaced(const QString& armyListId);
    // The roster was deleted on another device and its file removed here, with
    // no edit of this device to keep (else it was kept as a copy).
    void listFileRemoved(const QString& armyListId);

private:
    explicit ListSyncService(Config config);

    // State
    bool alive() const { return !m_abandoned; }
    void beginActivity();
    void endActivity();
    QCoro::Task<bool> isOnline();
    QCoro::Task<QString> dataDir();
    QCoro::Task<std::optional<QString>> refreshToken();
    QCoro::Task<bool> verifyTokenWithCache();
    QCoro::Task<bool> refreshTokenIfNeeded();
    void insertPending(const QString& id);
    void removePending(const QString& id);

    // sync_data writers, one group of keys each; failures are logged.
    // Held in memory while a run defers writes (see m_deferWrites), else stored at once;
    // `now` stores at once in any case.
    QCoro::Task<> saveKeys(QString what, std::function<void(Json&)> change, bool now = false);
    // False when what changed could not be stored.
    QCoro::Task<bool> flushState();
    QCoro::Task<> saveOverwritten();
    QCoro::Task<> saveSetAside();
    QCoro::Task<> saveLastModifiedTimes();
    QCoro::Task<> saveListsOccState();
    // The modified times and the OCC state in one write.
    QCoro::Task<> saveListMarks();
    // The modified times and known versions of these lists, and the dirty set.
    QCoro::Task<> saveListEntries(QStringList ids);
    QCoro::Task<> saveFoldersOccState();
    QCoro::Task<> saveFolderTimestamp();
    QCoro::Task<> saveOfflineQueue();
    QCoro::Task<> savePendingSyncs();
    QCoro::Task<> saveSyncStateToStorage(Json values);
    void restore(const Json& data);
    // Rosters saved while no one was signed in become marked here.
    QCoro::Task<> takeSignedOutEdits();
    // The edits the other accounts' records (put aside) still mark, taken in
    // once each; those no longer marked there are forgotten. This account's
    // own edits one of them kept in a copy are no longer waiting here.
    QCoro::Task<> takeInOtherAccountEdits(Json stashed);
    bool otherAccountEditWaiting(const QString& armyListId) const;
    // Every other account's edit waiting on it shows nothing its last version lacked.
    bool otherAccountEditsShowNothing(const QString& armyListId) const;
    // The file shows nothing this account's last version here lacked.
    bool showsNoChange(const QString& armyListId, const QMap<QString, QString>& facts) const;
    // The server's version holds all of `mine` and, beyond it, only what this
    // account's last version here lacked (where this account holds none, what
    // every other account's last version here lacked).
    bool onlyAddsToLastHere(const QString& armyListId, const QMap<QString, QString>& mine,
                            const QMap<QString, QString>& server) const;
    // Rosters whose file holds just what another account's sync wrote there
    // (a server copy of that account's, or its upload) since this account last
    // synced them: brought back to this account's version at the next sync.
    QCoro::Task<> findRewrittenByOtherAccounts(Json stashed);
    // Puts this account's held versions back in place of the files found at
    // sign-in, once a sync has looked for a backend loss: with a loss recorded
    // the file, which holds the edit under another account's changes, stays
    // and goes up as this account's, as that account's server may no longer
    // hold those changes.
    QCoro::Task<> restoreHeldVersions(QStringList armyListIds);
    // The roster's waiting edits of other accounts are kept: gives their accounts.
    QStringList keepOtherAccountEdits(const QString& armyListId, bool inCopy = false, const std::string& sentHash = {});
    // Into a stored record, when changed since it last went there.
    void putOtherAccountEdits(std::optional<Json>& into);
    static void applyOtherAccountEdits(Json& record, const std::optional<Json>& value);

    // What became of a server copy: written, found to be this device's own
    // upload (nothing written), refused as not a roster of that id, not written
    // because the player saved the roster meanwhile (decided again next time),
    // or not written.
    enum class Taken { Written, OwnUpload, Refused, Stale, Failed };

    // Roster files
    QCoro::Task<SyncLocalRosters*> localRosters();
    QCoro::Task<std::optional<QString>> localListPath(QString armyListId);
    QCoro::Task<std::optional<Json>> buildListUploadData(QString armyListId);
    QCoro::Task<> setAsideUnreadableFile(QString armyListId);
    // Deletions recorded by the server, applied here; a roster with edits not
    // yet uploaded is kept as a copy first. Gives the ids whose files went.
    QCoro::Task<QStringList> applyDeletedListsLocally(QStringList ids);
    QCoro::Task<QStringList> localListIds();
    // Whether the server records the roster's deletion; none when it cannot be asked.
    QCoro::Task<std::optional<bool>> deletionRecorded(QString armyListId);

    // Server copies: checked before they are written; a dirty local version
    // they would replace is kept as a copy.
    QCoro::Task<Taken> takeServerCopy(QString armyListId, QString xml, std::optional<qint64> serverVersion);
    bool acceptServerRoster(const QString& armyListId, const QString& xml) const;
    // The player's version kept as a copy of its own; the copy's id (empty when
    // kept outside the list folder), none when it could not be kept.
    // `replacement`: the server's copy about to replace the roster; none when
    // it is about to be deleted.
    // `version`: the server's version of the replacement.
    // The name of a copy of the roster already here that shows all `bytes` shows.
    QCoro::Task<std::optional<QString>> keptElsewhereHere(QString armyListId, QMap<QString, QString> facts);
    // Gone from this account's server, with a file that holds only a version
    // another account's syncs wrote here: it waits for this account's own
    // version, unless a backend loss may have taken that everywhere and the
    // file holds a change this account made here, which then goes up in it.
    QCoro::Task<bool> waitsForOwnAccount(QString armyListId);
    QCoro::Task<std::optional<QString>> keepConflictCopy(QString armyListId, QByteArray localXml,
                                                         OtherDeviceChange change,
                                                         std::optional<QByteArray> replacement,
                                                         std::optional<qint64> version = std::nullopt);
    // A kept copy and the change it makes room for are one step: recorded before
    // the copy is written, ended once the change is made or the copy dropped,
    // and forgotten in the write that stores the run's state (what the player
    // is told of it, and the roster's marks). A run killed before that is
    // finished or undone at the next start.
    struct KeepingCopy {
        QString copyId;
        QString copyName;
        QString rosterName;
        bool deletedElsewhere = false;
        std::string player;     // hash of the player's version kept
        std::string replacement; // hash of the server's copy; empty for a deletion
        bool dropping = false;  // the change was not made: the copy goes
        std::optional<qint64> version; // the server's version of the replacement
        bool ended = false;     // in memory: ended, its run's state not yet stored
    };
    QCoro::Task<> saveKeeping(bool now);
    QCoro::Task<> endKeeping(QString armyListId, QString copyId);
    // The steps ended since the state was last stored, forgotten in the record
    // with what the player is told and the rosters' marks.
    QCoro::Task<> forgetEndedKeeping();
    QCoro::Task<> finishInterruptedCopies();
    // A copy kept for a replacement that was not made after all: the roster
    // itself still holds the player's (newer) version.
    void forgetConflictCopy(const QString& armyListId, const QString& copyId);
    // The copies kept by a run go up once it has ended, as any new roster does.
    QCoro::Task<> sendKeptCopies();
    // A run's state is stored once it ends. Each server copy it wrote waits
    // for that with what it replaced; when the state cannot be stored, every
    // one the stored state does not know of is put back as it was (its file,
    // a copy kept by it, the roster's marks), so that state and files agree
    // after a restart. True when any was put back.
    struct UnstoredCopy;
    QCoro::Task<bool> settleServerCopies(bool stored);
    bool storedStateKnows(const Json& stored, const UnstoredCopy& copy) const;
    // A copy that goes: nothing of it is uploaded or listed in a folder.
    void forgetCopyMarks(const QString& copyId);
    // What the server holds of each list at its known version, as a hash: a
    // roster marked but holding just that has nothing to send or keep.
    struct SyncedContent {
        qint64 version = 0;
        std::string hash;   // empty: not known
        qint64 stamp = 0;   // the server's time of that version (microseconds); 0: not seen
        // Agreed before a backend was seen to lose data: the server's number
        // passing it no longer proves that its version was made on this one.
        bool beforeLoss = false;
    };
    void noteSynced(const QString& armyListId, std::optional<qint64> version, std::string contentHash,
                    bool fileSent = true);
    // The server's time of the known version, as the server gave it.
    bool noteServerStamp(const QString& armyListId, qint64 version, TimePoint updatedAt); // true when new
    bool unchangedSinceSync(const QString& armyListId, const QByteArray& bytes) const;
    // What the file holds that a server copy must not replace without a copy:
    // edits marked here or under another account signed in on this device
    // (not yet uploaded there), or anything at all when nothing of the
    // server's version is known.
    bool hasEditsToKeep(const QString& armyListId, const QByteArray& bytes) const;
    // What this installation last made or received of each roster, as a hash
    // of its content. `made`: it holds a change of this installation's that
    // another's version may have been made without. A roster created here is
    // the ancestor of every other version of it, so it counts as received;
    // `sentFirst` tells it apart, as after a backend loss another installation
    // may send up a version of its own under the same id.
    // `last`: the facts of the content last received, created or accepted
    // (none: not known); `earlier`: for each thing this installation changed
    // since it last received the roster, the values it held before. They tell
    // by content whether a server version holds this installation's changes.
    struct ContentOrigin {
        std::string hash;
        bool made = false;
        std::optional<QMap<QString, QString>> last;
        QMap<QString, QStringList> earlier;
        bool sentFirst = false; // created here, and nothing received since
        bool operator==(const ContentOrigin&) const = default;
    };
    // `bytes`: what went up (none: not known).
    void noteUploaded(const QString& armyListId, const std::string& hash, bool created,
                      const std::optional<QByteArray>& bytes);
    void noteReceived(const QString& armyListId, const std::string& hash, const std::optional<QByteArray>& bytes);
    // Whether replacing the file's `mine` by `server` would undo a change this
    // installation made, told by content: one it had accepted (the log names
    // the proof), one not yet accepted, or none.
    enum class ContentVerdict { Held, Missing, Unaccepted, CannotTell };
    ContentVerdict whatTheServerLacks(const QString& armyListId, const QByteArray& mine,
                                      const std::optional<QMap<QString, QString>>& mineFacts,
                                      const std::optional<QMap<QString, QString>>& serverFacts) const;
    Json originOf(const QString& armyListId) const; // null: none
    Json originsJson() const;
    // After the server lost the agreed version: the file holds what this
    // installation only received, unchanged, so whatever replaces it was made
    // from it or from a version before it, and nothing of this device's is lost.
    bool onlyReceivedAfterLoss(const QString& armyListId, const QByteArray& bytes) const;
    // A server that went back on a version this device knew (a lower one, or
    // the same number over other content: a backend that lost its data): the
    // known version is forgotten, so that the server's copy is taken only
    // with the local one kept beside it when they differ, unless the local one
    // may be what the server's was made from. True when forgotten.
    bool forgetLostVersion(const QString& armyListId, qint64 serverVersion, TimePoint updatedAt);
    // Gone from the server with no deletion recorded: what was known of it no
    // longer holds, and another device may send its own version first.
    void forgetServerVersion(const QString& armyListId);
    // The backend lost data: every version agreed so far is marked as agreed
    // before it (kept in the stored record, so a restart still knows).
    void noteBackendLoss();
    // The server still holds the very version agreed (same number, same time):
    // whatever follows it was made on it.
    void confirmKnownVersion(const QString& armyListId, qint64 serverVersion, TimePoint updatedAt);
    // The roster's last content agreed before a backend loss was made here (or
    // its maker is not known): a server copy unlike it is taken only beside it.
    bool madeHereBeforeLoss(const QString& armyListId) const;
    // The version last agreed is from before a backend loss.
    bool agreedBeforeLoss(const QString& armyListId) const;
    // This account's records show that the backend lost the roster's versions.
    bool lossRecorded(const QString& armyListId) const;
    Json syncedContentOf(const QString& armyListId) const; // null: none for the known version
    Json syncedContentJson() const;
    // The player edited the roster after its upload was read (sent at `sentAt`):
    // it stays dirty and goes up next.
    bool editedSinceUpload(const QString& armyListId, std::optional<TimePoint> sentAt) const;
    // What an upload sent, stored before it is sent: a later sync that finds
    // the server one version on with exactly this content knows it as its own.
    QCoro::Task<UploadJournal*> journal();
    QCoro::Task<bool> recordSending(std::vector<SentUpload> uploads);
    // A journal the disk refused sends nothing: the player is told why once the run ends.
    void tellJournalRefusal();
    QCoro::Task<bool> isOwnUpload(QString armyListId, qint64 serverVersion, QString serverXml);
    QCoro::Task<> forgetSending(QStringList ids);

    // One roster
    struct OccOutcome {
        bool handled = true;
        bool changed = false;
        SyncResult result = SyncResult::noChange;
    };
    QCoro::Task<SyncResult> singleListSync(QString armyListId);
    QCoro::Task<OccOutcome> singleListOccDecision(QString armyListId, std::optional<SyncedListDetail> detail);
    QCoro::Task<Taken> downloadFromDetail(QString armyListId, SyncedListDetail detail);
    QCoro::Task<Taken> overwriteLocalFromConflict(QString armyListId, ListUpsertConflict conflict);
    QCoro::Task<SyncResult> singleListTimestampPath(QString armyListId, SyncedListDetail detail);
    QCoro::Task<> uploadNewList(QString armyListId);
    void queueOffline(const QString& armyListId, bool isNewList);

    // Full sync
    QCoro::Task<ListPhaseOutcome> listPhase(bool isManual);
    QCoro::Task<bool> reconcileListsOcc(SyncManifest manifest);
    QCoro::Task<> reconcileListsLegacy(SyncManifest manifest);
    QCoro::Task<Taken> adoptServerList(QString armyListId, std::optional<qint64> serverVersion);
    // `tell`: the player is told of the edits the run kept as copies.
    QCoro::Task<ListPhaseOutcome> endListPhase(ListPhaseOutcome outcome, bool tell = false);
    void releaseLock();
    QCoro::Task<> waitForLock();
    void clearPendingForAuthFailure(const QString& why);

    // Folders
    QCoro::Task<> reconcileFolders(SyncManifest manifest);
    QCoro::Task<> uploadFolders(std::optional<qint64> baseVersion, int retryCount);
    QCoro::Task<> refillFolders(SyncManifest manifest, QList<FolderPtr> remote, QString logValues);
    QList<FolderPtr> keepingAllListsFolder(QList<FolderPtr> incoming) const;
    QCoro::Task<bool> adoptRemoteFolders(std::vector<Json> raw);
    void agreeOnRemoteFolders(const QList<FolderPtr>& remote, std::optional<TimePoint> updatedAt);
    void markFoldersDirty();
    void pruneIntentionallyDeletedFolderIds();
    void addListsToAllListsFolder(const QStringList& ids);
    void pullFoldersFromHost();
    void pushFoldersToHost();
    QCoro::Task<> storeRemoteConfirmationFlag();
    QCoro::Task<> loadUserConfirmationFlag(std::optional<Json> data);

    // Manual sync
    void setManual(bool open, const QString& status);
    void showSnackbar(const QString& title, const QString& message, int ms);
    // Tells the player of the replaced edits and copies kept (once: recorded, then shown).
    QCoro::Task<> tellOverwritten();
    QString takeOverwrittenMessage(); // empties what it tells of

    Config m_config;
    std::unique_ptr<SyncDataStore> m_store;
    std::unique_ptr<UploadJournal> m_journal; // made with the data folder
    std::shared_ptr<IRosterFiles> m_files;
    std::unique_ptr<SyncLocalRosters> m_local; // made with the data folder
    QString m_dataDir;
    bool m_abandoned = false;
    int m_deferWrites = 0; // runs holding stored-state changes in memory until they end
    bool m_overwrittenShown = false; // the last list phase told the player of replaced changes
    QString m_journalRefusal;        // the disk's words, not yet told
    int m_journalRefusalsTold = 0;
    bool m_lastSyncFailed = false;
    bool m_lastSyncUnreachable = false;
    void setLastSyncFailed(bool failed, bool unreachable = false);

    int m_activity = 0; // runs in progress, full and single
    QString m_lastSyncTime;
    bool m_syncCompleted = false;
    bool m_automaticSyncEnabled = true;
    QMap<QString, TimePoint> m_lastModified;
    QSet<QString> m_pendingSyncs;
    QSet<QString> m_modifiedListIds;
    QSet<QString> m_overwrittenListIds;
    // The player's version of a replaced or deleted list, kept as a copy: what they are told of.
    struct KeptVersion {
        QString copyName;
        QString rosterName; // the list's name when its copy was kept
        bool deletedElsewhere = false;
        bool lostOnServer = false; // the server no longer held the version known here
    };
    QHash<QString, KeptVersion> m_keptVersions;
    // The rosters' names in the last manifest: a kept copy's name differs from them too.
    QStringList m_serverRosterNames;
    struct UnstoredCopy {
        QString id;
        std::optional<QByteArray> replaced; // none: there was no file
        quint64 basedOnPlayer = 0;          // the player's changes the write was based on
        std::optional<qint64> version;      // the server's version written
        std::string hash;                   // of the bytes written
        bool keptCopy = false;              // the player's version was kept by it
        QString copyId;                     // as this roster (empty: outside the list folder)
        quint64 copyPlayer = 0;
        QString restoredMessage;            // what the player is told of a set-aside file restored
        // The roster's marks before it.
        std::optional<qint64> knownVersion;
        std::optional<SyncedContent> content;
        std::optional<ContentOrigin> origin;
        std::optional<TimePoint> modified;
        bool dirty = false;
        bool lost = false;
        bool rewrittenElsewhere = false;
        QStringList otherAccountsWaiting; // whose edits of it the write kept
        std::optional<QString> setAside;
        bool overwritten = false;
        std::optional<KeptVersion> kept;
    };
    QList<UnstoredCopy> m_unstoredCopies;
    QStringList m_copiesToSend; // kept as copies during a run, uploaded when it ends
    // Synced lists whose unreadable file was set aside, with where it went: the
    // player is told once the server's copy is back.
    QHash<QString, QString> m_setAside;
    QStringList m_restoredMessages; // not yet shown
    QHash<QString, SyncedContent> m_syncedContent;
    QHash<QString, ContentOrigin> m_origins;
    QSet<QString> m_rewrittenElsewhere;
    QSet<QString> m_receivedElsewhere; // ... with a version that account only received
    // Files of rosters this account holds no version of, holding just what
    // another account's sync wrote here.
    QSet<QString> m_writtenElsewhere;
    // What the other accounts' records here say each roster last held, as
    // they left it: where this account holds no record, what the file held
    // before an edit saved on it.
    QHash<QString, QList<QMap<QString, QString>>> m_othersLast;
    // This account's version alone of a roster whose waiting edit another
    // account's sync sent up here, to come back at the next sync, and the
    // file's hash as it was found.
    struct HeldToRestore {
        QByteArray held;
        std::string fileHash;
    };
    QHash<QString, HeldToRestore> m_heldToRestore;
    // Lists whose known version the server lost, until their copy is taken.
    QSet<QString> m_lostVersions;
    // Rosters marked under the other accounts signed in here before, as they
    // left them, by account and roster, with the account's modified time of it.
    // Each such edit is kept once here (in a copy, or in an upload of the
    // roster); it waits again only when its account marks the roster anew.
    struct OtherAccountEdit {
        QString modified;
        bool kept = false;
        bool inCopy = false; // kept in a copy made when the roster was replaced
        std::string sentHash; // kept in an upload: what that upload held
        // The file as that account left it, taken when this account signed in
        // with no edit of its own waiting there: that account's version alone,
        // for it to send should this account's syncs build on its edit.
        QByteArray held;
        // The file showed nothing that account's last version here lacked (a
        // unit added and taken out again): nothing of it needs keeping.
        bool nothingShown = false;
        bool operator==(const OtherAccountEdit&) const = default;
    };
    QHash<QString, QHash<QString, OtherAccountEdit>> m_otherAccountEdits;
    bool m_otherAccountEditsChanged = false; // not yet in the record
    // The account this engine syncs for; its requests carry no other's token.
    std::shared_ptr<QString> m_boundAccount = std::make_shared<QString>();
    QHash<QString, KeepingCopy> m_keeping;
    // One decision at a time on a roster's file: syncs running at once that
    // each found the player's edit and another device's version would each
    // keep a copy of the edit.
    std::shared_ptr<AsyncMutex> rosterTurn(const QString& armyListId);
    QHash<QString, std::shared_ptr<AsyncMutex>> m_rosterTurns;
    // One single-roster sync of a roster at a time: two at once would send it
    // from one base, and the loser would take the winner's upload for another
    // device's version.
    QHash<QString, std::shared_ptr<AsyncMutex>> m_singleTurns;
    // The player's changes of a roster when its upload was read: one made
    // since keeps it dirty.
    QHash<QString, quint64> m_readForUpload;
    QSet<QString> m_deletedLists;
    QSet<QString> m_listsDirty;
    QMap<QString, qint64> m_listVersions;
    QSet<QString> m_listsBeingEdited;
    Json m_offlineQueue = Json::array();

    QList<FolderPtr> m_folders;
    TimePoint m_lastFolderUpdate;
    std::optional<qint64> m_foldersVersion;
    QList<FolderPtr> m_foldersSnapshot;
    bool m_foldersDirty = false;

    std::optional<std::chrono::steady_clock::time_point> m_lastTokenCheck;
    std::optional<Json> m_metadataCache;
    std::optional<std::chrono::steady_clock::time_point> m_metadataCacheTime;

    QTimer m_syncTimer;
    QTimer m_firstSyncTimer;
    QTimer m_folderTimer;
    QTimer m_deletionTimer;
    bool m_folderSyncPending = false;
    bool m_deletionSyncPending = false;
    QHash<QString, QTimer*> m_listTimers;

    bool m_manualOpen = false;
    QString m_manualStatus;
};

} // namespace varnhold
