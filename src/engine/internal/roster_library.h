#pragma once

// The user's stored rosters and folders: the summaries of army_lists/<id>.xml,
// loading, saving (atomic, three attempts), create, duplicate, import, rename,
// delete, name checks, the All Lists sort key and public list ids, and the
// folder operations over folders.json. The sync engine is told of every change
// through IListSyncNotifier when one is attached.
//
// Roster operations live in roster_library.cpp, folder operations in
// roster_library_folders.cpp.

#include "core/clock.h"
#include "core/time_utils.h"
#include "engine/folder.h"
#include "engine/irosterrepository.h"
#include "engine/internal/roster_files.h"
#include "engine/internal/roster_store.h"
#include "gamedata/army_list.h"
#include "gamedata/game_system.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class AppStatus;
class IListSyncNotifier;
class IPreferences;
class IRosterDeletionListener;
class IRosterSession;
class ISyncEngineSource;
class ISharedListSource;
class IUserNotifier;
class SecureStorageService;

// What the library works with; every member may be left empty.
struct RosterLibraryServices {
    IUserNotifier* notifier = nullptr;
    // Keeps the sort key and the public list ids and captions. None: kept in memory only.
    std::shared_ptr<SecureStorageService> secureStorage;
    // The roster XML of shared rosters (the cloud layer's). None: no shared rosters.
    ISharedListSource* sharedLists = nullptr;
    // The app's busy flag and error. None: failures are only logged and shown.
    AppStatus* status = nullptr;
    // Told after a roster was deleted, for tournament submissions made from it
    // (the social layer's), while the Pellward switch is on.
    IRosterDeletionListener* deletionListener = nullptr;
    const IPreferences* preferences = nullptr;
    // Where the sync engine is found; it is started when the folder loader finds
    // none. None: rosters and folders are stored locally only.
    ISyncEngineSource* syncSource = nullptr;
    // Builds the first force of a new roster and counts a roster's points. None: a
    // bare force, and the stored points.
    IRosterSession* session = nullptr;
    // The application data folder; empty: the app's (getAppDataDirectory).
    QString dataDir;
};

class RosterLibrary : public IRosterRepository {
    Q_OBJECT

public:
    explicit RosterLibrary(RosterLibraryServices services = {}, QObject* parent = nullptr);
    // The session and the lifecycle are made after the library (they use it).
    void attach(IRosterSession* session, ISyncEngineSource* syncSource);
    ~RosterLibrary() override;

    static inline const QString kDefaultGameSystemId = QStringLiteral("sys-352e-adc2-7639-d6a9");
    static const QStringList& sortKeys();
    // "Brindlecoat" is read as "main"; a name without a branch is the main branch.
    static QString normalizeGameSystemName(const QString& name);
    // Null when the name is fine.
    static std::optional<QString> getListNameValidationError(const QString& name);
    // The key of a saved unit default, taken from the roster itself so that a
    // new roster finds the defaults of its own catalogue.
    static QString unitDefaultKey(const ArmyList& roster, const QString& entryId);

    // ---- Rosters ------------------------------------------------------------------
    QCoro::Task<> loadArmyLists(bool isReload = false) override;
    QCoro::Task<> refreshArmyListMetadata() override;
    QCoro::Task<ArmyListPtr> loadFullArmyList(QString id) override; // throws
    QCoro::Task<QString> getRosterXml(QString id) override;         // throws
    void loadArmyList(const ArmyListPtr& roster) override;

    // A failure is logged and shown to the user; the Result carries the text shown.
    QCoro::Task<Result<>> saveArmyList(ArmyListPtr roster, bool isReload = false,
                                       bool skipFolderSync = true) override
    {
        return saveRoster(std::move(roster), isReload, skipFolderSync, true);
    }

    // The new roster takes the id of the game system it was made from. These
    // never throw: a failure comes back as the Result.
    QCoro::Task<Result<ArmyListPtr>> createRoster(QString name, QString gameSystemName, QString catalogueName,
                                                  ForceEntry forceEntry, QString gameSystemId) override;
    QCoro::Task<Result<>> duplicateArmyList(QString sourceId, QString newName, QString folderId) override;
    QCoro::Task<Result<>> importArmyList(ArmyListPtr roster) override;
    QCoro::Task<Result<>> renameArmyList(QString id, QString newName) override;
    QCoro::Task<> deleteArmyList(QString id) override;
    // Null when the share is unknown or cannot be read.
    QCoro::Task<ArmyListPtr> loadSharedList(QString shareId) override;

    void setAllListsSortBy(const QString& key) override;
    QCoro::Task<> loadAllListsSortPreference() override;
    QCoro::Task<> ensurePublicListIdsLoaded() override;
    void togglePublicListId(const QString& id) override;
    QCoro::Task<> addPublicListWithCaption(QString id, QString caption) override;

    // ---- Folders --------------------------------------------------------------------
    QCoro::Task<> saveFolders(bool updateTimestamp = true) override; // throws
    QCoro::Task<> loadFolders() override;                            // never throws
    QCoro::Task<> addFolder(QString name) override;                  // save failures reach the caller
    QCoro::Task<> renameFolder(QString folderId, QString newName) override; // rethrows
    QCoro::Task<> deleteFolder(QString folderId) override;                  // save failures reach the caller
    QCoro::Task<> moveArmyListToFolder(ArmyListMetadata list, FolderPtr folder) override; // rethrows
    QCoro::Task<> removeArmyListFromFolder(QString armyListId, QString folderId) override;
    void ensureFolderSync() override;
    QCoro::Task<> tellSyncOfSetAsideLists() override;

    // ---- State ----------------------------------------------------------------------
    const QList<ArmyListMetadata>& armyListMetadata() const override { return m_metadata; }
    void setArmyListMetadata(QList<ArmyListMetadata> metadata) override;
    void updateSummaryOf(const ArmyList& roster) override;
    // Every stored folder, tombstones included (what folders.json and sync hold).
    const QList<FolderPtr>& folders() const { return m_folders; }
    // The folders the user sees: tombstones never show.
    QList<FolderPtr> visibleFolders() const override { return liveFolders(m_folders); }
    void setFolders(QList<FolderPtr> folders) override;
    const ArmyListPtr& currentArmyList() const override { return m_currentArmyList; }
    bool isLoadingArmyLists() const override { return m_isLoadingArmyLists; }
    std::shared_ptr<IRosterFiles> rosterFiles() const override { return m_rosterFiles; }
    QString allListsSortBy() const override { return m_allListsSortBy; }
    QStringList publicListIds() const override { return m_publicListIds; }
    QVariantMap publicListCaptions() const override { return m_publicListCaptions; }
    // Set and announce only; nothing is checked or stored.
    void setAllListsSortByValue(const QString& key);
    void setPublicListIdsValue(const QStringList& ids);
    void setPublicListCaptionsValue(const QVariantMap& captions);

    // Saves are written in the background; these wait for them. A reader of the
    // file waits for the pending write of its roster first, so it sees the
    // latest save.
    QCoro::Task<> waitForPendingSave(QString id);
    // Blocks until every queued save is in its file (the app's quit).
    void flushPendingSaves();

    // Tests: the roster file writer (default: writeFileAtomically) and the retry waits.
    using Writer = std::function<void(const QString& path, const QByteArray& bytes)>;
    void setWriter(Writer writer) { m_rosterFiles->setWriteFunction(std::move(writer)); }
    void setRetryBaseDelayMs(int ms) { m_rosterFiles->setRetryBaseDelayMs(ms); }
    void setRefreshThrottleMs(int ms) { m_refreshThrottleMs = ms; }
    void setClock(std::shared_ptr<const Clock> clock) { m_clock = std::move(clock); }
    int diskRefreshCount() const { return m_diskRefreshCount; }
    // Roster file writes made so far, failed tries included.
    int rosterWritesMade() const { return m_rosterFiles->writesMade(); }

private:
    IListSyncNotifier* sync() const;
    QCoro::Task<QString> dataDirectory();
    QString resolvePath(const QString& dataDir, const QString& id) const;
    void debouncedMetadataRefresh();
    void reportError(const QString& logLine, const QString& errorText, bool showUser);
    // A sort key the store refused: said; the key set stays.
    void sortNotStored(const QString& why);
    // A folders.json that does not decode: moved aside before any save
    // replaces it, and the player told where it went.
    void setAsideDamagedFolders(const QString& path);
    // A save that could not be made: logged, shown (unless its caller says it
    // itself), and the Result carrying the text.
    Result<> saveFailed(const QString& failure, bool show);
    // `saveArmyList`, where `showFailure` false leaves a failure to the caller to say.
    QCoro::Task<Result<>> saveRoster(ArmyListPtr roster, bool isReload, bool skipFolderSync, bool showFailure);
    // Into the app's error, when there is one.
    void setError(const QString& error);
    TimePoint newSummaryTime(const QString& id, const QString& path) const;
    QCoro::Task<QString> armyListsDir();
    // Where the roster's file is, once its pending save (if any) is written.
    QCoro::Task<QString> settledPathOf(QString dataDir, QString id);
    // The roster's file once its pending changes are made (throws when there is
    // none); what the next save of it is based on.
    QCoro::Task<QByteArray> readRosterFile(QString dataDir, QString id);
    QCoro::Task<> loadArmyListsImpl(bool isReload);
    enum class Listing { Add, Replace, Skip };
    struct SummaryLoad;
    struct ListedFile;
    void clearInterruptedSavesOnce(const QString& dirPath);
    // A file's summary as read away from the UI thread: the summary, or the
    // failure its reading threw, and the file's modification time.
    struct ReadSummary {
        ArmyListMetadata summary;
        std::exception_ptr failure;
        std::optional<TimePoint> modified;
    };
    static QFuture<QHash<QString, ReadSummary>> readSummaries(const QFileInfoList& entries);
    std::optional<ListedFile> listedFileOf(const QFileInfo& entry, const ReadSummary* read, SummaryLoad& load);
    QCoro::Task<bool> saveUnderCurrentGameSystemName(const ListedFile& file, SummaryLoad& load, bool isReload);
    void addToListing(const ListedFile& file, SummaryLoad& load);
    void publishListing(SummaryLoad& load);
    static Listing placeInListing(QHash<QString, bool>& ownFiles, const QString& rosterId, bool ownFile);
    struct Unreadable {
        QString id;
        QString path;
        QString reason;
    };
    static void noteUnreadable(const QString& path, const QString& reason, QList<Unreadable>& unreadable);
    QCoro::Task<> setAsideUnreadableFiles(QList<Unreadable> unreadable);
    // The engine that can be told of a set-aside now; null before it has started.
    IListSyncNotifier* startedSync() const;
    // Kept for the engine that starts later (roster_library_set_aside.cpp).
    void recordSetAside(const QString& id, const QString& movedTo);
    void reportSetAside(const QStringList& setAside);
    QCoro::Task<Result<ArmyListPtr>> createImpl(QString name, QString gameSystemName, QString catalogueName,
                                                ForceEntry forceEntry, QString gameSystemId);
    QCoro::Task<Result<>> duplicateImpl(QString sourceId, QString newName, QString folderId);
    QCoro::Task<Result<>> importImpl(ArmyListPtr roster);
    QCoro::Task<Result<>> renameImpl(QString id, QString newName);
    // The new roster's summary, listed.
    void appendSummaryOf(const ArmyList& roster, const QString& dataDir);
    // The roster filed in All Lists and the folders stored; false when the library went meanwhile.
    QCoro::Task<bool> fileInAllLists(QString id);
    // The folders stored after a roster was saved: a failure is said on its own
    // and does not undo the save. False when the library went meanwhile.
    QCoro::Task<bool> saveFoldersAfterSaving();
    // A save based on a version another device has since replaced or deleted:
    // kept as a copy of the roster, which the player is told of.
    QCoro::Task<Result<>> keepStaleSave(ArmyListPtr roster);
    QCoro::Task<> deleteImpl(QString id);
    QCoro::Task<> saveFoldersImpl(bool updateTimestamp);
    QCoro::Task<> writePublicListIds();
    QCoro::Task<> writePublicListCaptions();
    // Writes one secure-store value; a failure is logged with `failure`, never thrown.
    QCoro::Task<> writeSecureLogged(QString key, QString value, QString failure);

    RosterLibraryServices m_services;
    RosterFileIndex m_files;
    // How many of the sync engine's changes of each roster had been made when
    // it was last read: what a save of it is based on.
    QHash<QString, quint64> m_syncChangesSeen;
    // What each roster's file held when last read or saved here: a stale save
    // of these very bytes carries no edit, so there is nothing to keep.
    QHash<QString, QByteArray> m_bytesSeen;
    QList<ArmyListMetadata> m_metadata;
    QList<FolderPtr> m_folders;
    ArmyListPtr m_currentArmyList;
    bool m_isLoadingArmyLists = false;
    bool m_interruptedSavesCleared = false;
    std::shared_ptr<const Clock> m_clock = std::make_shared<SystemClock>();
    std::optional<std::chrono::steady_clock::time_point> m_lastMetadataLoad;
    QTimer m_metadataRefreshTimer;
    QTimer m_deferredRefresh; // a refresh asked for within the throttle
    int m_refreshesWhenDeferred = 0;
    QString m_allListsSortBy = QStringLiteral("lastModified");
    QStringList m_publicListIds;
    QVariantMap m_publicListCaptions;
    bool m_publicListIdsLoaded = false;
    // Set-asides the engine is being told of.
    QSet<QString> m_tellingSync;
    int m_refreshThrottleMs = 500;
    int m_diskRefreshCount = 0;
    // Last: destroyed first, writing what is still queued while the rest stands.
    std::shared_ptr<RosterFiles> m_rosterFiles = std::make_shared<RosterFiles>();
};

} // namespace varnhold
