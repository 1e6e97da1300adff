#pragma once

// The user's stored rosters and folders: the roster summaries the home screen
// shows, loading and saving rosters, create, duplicate, import, rename and
// delete, the All Lists sort key, the public list ids and captions, and the
// folder operations. Failures a user can cause come back as a Result whose
// message is the text already shown to the user.

#include "core/error.h"
#include "engine/folder.h"
#include "engine/iroster_files.h"
#include "gamedata/army_list.h"
#include "gamedata/game_system.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace varnhold {

class IRosterRepository : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // ---- Summaries and state -----------------------------------------------------------
    virtual const QList<ArmyListMetadata>& armyListMetadata() const = 0;
    virtual void setArmyListMetadata(QList<ArmyListMetadata> metadata) = 0;
    // Replaces the summary of the roster with its current name, points and
    // catalogue (keeping when it was last changed) and announces it.
    virtual void updateSummaryOf(const ArmyList& roster) = 0;
    // The folders the user sees: tombstones never show.
    virtual QList<FolderPtr> visibleFolders() const = 0;
    // Every stored folder, tombstones included: what the sync engine is handed.
    virtual const QList<FolderPtr>& folders() const = 0;
    // Replaces every stored folder (tombstones included) and announces them;
    // saveFolders stores them.
    virtual void setFolders(QList<FolderPtr> folders) = 0;
    virtual QString allListsSortBy() const = 0;
    virtual QStringList publicListIds() const = 0;
    virtual QVariantMap publicListCaptions() const = 0;
    virtual const ArmyListPtr& currentArmyList() const = 0;
    // True while the summaries are being read from disk.
    virtual bool isLoadingArmyLists() const = 0;
    // The one writer of the roster files, shared with the sync engine.
    virtual std::shared_ptr<IRosterFiles> rosterFiles() const = 0;

    // ---- Rosters -------------------------------------------------------------------------
    virtual QCoro::Task<> loadArmyLists(bool isReload = false) = 0;
    virtual QCoro::Task<> refreshArmyListMetadata() = 0;
    virtual QCoro::Task<ArmyListPtr> loadFullArmyList(QString id) = 0; // throws
    virtual QCoro::Task<QString> getRosterXml(QString id) = 0;         // throws
    virtual void loadArmyList(const ArmyListPtr& roster) = 0;
    virtual QCoro::Task<Result<>> saveArmyList(ArmyListPtr roster, bool isReload = false,
                                               bool skipFolderSync = true) = 0;
    // The new roster takes the id of the game system it was made from.
    virtual QCoro::Task<Result<ArmyListPtr>> createRoster(QString name, QString gameSystemName,
                                                          QString catalogueName, ForceEntry forceEntry,
                                                          QString gameSystemId) = 0;
    virtual QCoro::Task<Result<>> duplicateArmyList(QString sourceId, QString newName, QString folderId) = 0;
    virtual QCoro::Task<Result<>> importArmyList(ArmyListPtr roster) = 0;
    virtual QCoro::Task<Result<>> renameArmyList(QString id, QString newName) = 0;
    virtual QCoro::Task<> deleteArmyList(QString id) = 0;
    // Null when the share is unknown or cannot be read.
    virtual QCoro::Task<ArmyListPtr> loadSharedList(QString shareId) = 0;

    virtual void setAllListsSortBy(const QString& key) = 0;
    virtual QCoro::Task<> loadAllListsSortPreference() = 0;
    virtual QCoro::Task<> ensurePublicListIdsLoaded() = 0;
    virtual void togglePublicListId(const QString& id) = 0;
    virtual QCoro::Task<> addPublicListWithCaption(QString id, QString caption) = 0;

    // ---- Folders ---------------------------------------------------------------------------
    virtual QCoro::Task<> saveFolders(bool updateTimestamp = true) = 0;  // throws
    virtual QCoro::Task<> loadFolders() = 0;                             // never throws
    virtual QCoro::Task<> addFolder(QString name) = 0;                   // save failures reach the caller
    virtual QCoro::Task<> renameFolder(QString folderId, QString newName) = 0; // rethrows
    virtual QCoro::Task<> deleteFolder(QString folderId) = 0;            // save failures reach the caller
    virtual QCoro::Task<> moveArmyListToFolder(ArmyListMetadata list, FolderPtr folder) = 0; // rethrows
    virtual QCoro::Task<> removeArmyListFromFolder(QString armyListId, QString folderId) = 0;
    virtual void ensureFolderSync() = 0;

    // Tells the started sync engine of the roster files set aside while there
    // was none (this run or an earlier one), so that it restores them from the
    // server. Never throws.
    virtual QCoro::Task<> tellSyncOfSetAsideLists() = 0;

signals:
    // The player's edit of a roster was kept as a copy because another device
    // changed or (`rosterGone`) deleted the roster first: an editor of a roster
    // that is gone goes on with the copy.
    void editKeptAsCopy(const QString& armyListId, const QString& copyId, bool rosterGone);
    void armyListMetadataChanged();
    void foldersChanged();
    void currentArmyListChanged();
    void allListsSortByChanged();
    void publicListIdsChanged();
    void publicListCaptionsChanged();
};

} // namespace varnhold
