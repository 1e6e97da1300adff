#pragma once

// The home screen's state: the sections (All Lists, user folders, faction
// folders) with their tiles, the sort key, the roster actions and the folder
// actions. The view lays them out; everything it does comes back here.

#include "engine/folder.h"
#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>

namespace varnhold {

class AppController;
class IConnectivity;
class IGameSystemLibrary;
class Notifier;
class IRosterRepository;

struct HomeScreenServices {
    // Opens a route in the roster tab.
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    // Shows the result of an update of all game systems.
    std::function<void(const QMap<QString, QStringList>& result)> showUpdateStatus;
    IGameSystemLibrary* gameSystemLibrary = nullptr;
    IConnectivity* connectivity = nullptr;
    Notifier* notifier = nullptr;
    // Scheme and host of the code-hosting site, for the download offer's link.
    QString webBaseUrl = QStringLiteral("https://github.com");
};

class HomeScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList userFolders READ userFolderList NOTIFY sectionsChanged)
    Q_PROPERTY(int rosterCount READ rosterCount NOTIFY sectionsChanged)
    Q_PROPERTY(QString allListsSortBy READ allListsSortBy NOTIFY allListsSortByChanged)
    Q_PROPERTY(QVariantList sortOptions READ sortOptionList CONSTANT)
    Q_PROPERTY(bool justSynced READ justSynced NOTIFY justSyncedChanged)
    Q_PROPERTY(bool duplicating READ duplicating NOTIFY duplicatingChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY updatingChanged)
    Q_PROPERTY(QString updateProgressText READ updateProgressText NOTIFY updatingChanged)
    // The "Import List" dialog's state; null while no share service is wired.
    Q_PROPERTY(QObject* importDialog READ importDialog CONSTANT)
    // The "Tournaments" section's state; null while no tournament client is wired.
    Q_PROPERTY(QObject* tournaments READ tournaments CONSTANT)

public:
    HomeScreenState(AppController& controller, HomeScreenServices services, QObject* parent = nullptr);
    ~HomeScreenState() override;

    QVariantList sections() const;
    // The home list's rows, top to bottom, each with a lasting "key": each section's header ("section",
    // its map without tiles), then, while it is open, its tiles ("tile", with
    // the tile, its index and whether it is the last) or "empty"; after All
    // Lists the tournament section ("tournaments"). The list builds only the
    // rows in view, and a closed section hands the view none of its tiles.
    QVariantList rows() const;
    QVariantList userFolderList() const;
    int rosterCount() const;
    QString allListsSortBy() const;
    QVariantList sortOptionList() const;
    bool justSynced() const { return m_justSynced; }
    bool duplicating() const { return m_duplicating; }
    bool updating() const { return m_updating; }
    QString updateProgressText() const { return m_updateProgressText; }
    QObject* importDialog() const { return m_importDialog; }
    // Set once by the composition root, before the screen loads.
    void setImportDialog(QObject* state) { m_importDialog = state; }
    QObject* tournaments() const { return m_tournaments; }
    void setTournaments(QObject* state) { m_tournaments = state; }

    // ---- For the view ----------------------------------------------------------------------
    // Once, after the screen first shows.
    Q_INVOKABLE void setup();
    Q_INVOKABLE void setSortBy(const QString& key);
    Q_INVOKABLE void setExpanded(const QString& sectionKey, bool expanded);
    Q_INVOKABLE QVariantList menuEntries(const QString& folderId) const;
    Q_INVOKABLE void handleMenuSelection(const QString& value, const QString& rosterId, const QString& folderId);
    Q_INVOKABLE void open(const QString& rosterId);
    Q_INVOKABLE QString duplicateProposal(const QString& rosterId) const;
    Q_INVOKABLE void duplicate(const QString& rosterId, const QString& name, const QString& folderId);
    Q_INVOKABLE void rename(const QString& rosterId, const QString& name);
    Q_INVOKABLE void fileInFolder(const QString& rosterId, const QString& folderId);
    Q_INVOKABLE void deleteRoster(const QString& rosterId);
    Q_INVOKABLE void addFolder(const QString& name);
    Q_INVOKABLE void renameFolder(const QString& folderId, const QString& name);
    Q_INVOKABLE void deleteFolder(const QString& folderId);
    Q_INVOKABLE void moveFolder(const QString& folderId, bool up);
    Q_INVOKABLE void reorderInFolder(const QString& folderId, int oldIndex, int newIndex);
    // Where a tile of a user folder held `offset` from its place would land, as its index.
    Q_INVOKABLE int dropPlace(const QString& folderId, int index, double offset, double rowHeight) const;
    // A tile of a user folder let go `offset` from its place.
    Q_INVOKABLE void dropInFolder(const QString& folderId, int index, double offset, double rowHeight);
    Q_INVOKABLE void requestAddGameSystem(const QString& link = {});
    Q_INVOKABLE void gameSystemAdded();
    Q_INVOKABLE void requestUpdate();
    Q_INVOKABLE void startUpdate();
    Q_INVOKABLE void createRoster();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE QString rosterName(const QString& rosterId) const;
    Q_INVOKABLE QString folderName(const QString& folderId) const;

    // What the sync engine calls when a sync completed: the icon flashes and the
    // summaries are read again shortly after the last of several completions.
    void syncCompleted();
    // Follows the sync engine of the signed-in player, if there is one.
    void watchSyncEngine();

    // ---- The actions, each ending in whether it went through ---------------------------------
    QCoro::Task<> runSetup();
    // True when the roster's game system is installed; otherwise offers its download.
    QCoro::Task<bool> checkGameSystemForList(QString rosterId);
    QCoro::Task<bool> openForEditing(QString rosterId, bool viaMenu = false);
    QCoro::Task<bool> openForViewing(QString rosterId);
    QCoro::Task<bool> duplicateList(QString rosterId, QString name, QString folderId);
    QCoro::Task<bool> renameList(QString rosterId, QString name);
    QCoro::Task<bool> moveToFolder(QString rosterId, QString folderId);
    QCoro::Task<bool> createFolder(QString name);
    QCoro::Task<bool> renameFolderTo(QString folderId, QString name);
    QCoro::Task<bool> moveFolderBy(QString folderId, bool up);
    QCoro::Task<> runUpdate();

    // Timers, shortened by tests.
    void setTimings(int setupDelayMs, int addDialogDelayMs, int flashMs, int refreshDelayMs);

    // The model as built now (the benchmark measures this).
    QVariantList buildSections() const;

signals:
    void sectionsChanged();
    void allListsSortByChanged();
    void justSyncedChanged();
    void duplicatingChanged();
    void updatingChanged();
    // The view opens the add-game-system dialog, with a link to fill in or none.
    void addGameSystemRequested(const QString& link);
    void gameSystemRequired(const QString& gameSystemName, const QString& link);
    void updateConfirmationRequested();
    // A dialog's action went through: the view closes it ("duplicate", "rename", ...).
    void dialogFinished(const QString& dialog);

private:
    const ArmyListMetadata* summaryOf(const QString& rosterId) const;
    FolderPtr liveUserFolder(const QString& folderId) const;
    bool refuseName(const QString& name);
    void showError(const QString& title, const QString& message, int durationMs = 2000);
    void markDirty();
    void finishDialog(QCoro::Task<bool> task, QString dialog);
    void setDuplicating(bool on);

    // The engine calls, one place each, named as the repository, catalogue and
    // preference interfaces name them.
    QCoro::Task<QStringList> getDownloadedGameSystems();
    QCoro::Task<bool> repositoryDuplicate(QString id, QString name, QString folderId);
    QCoro::Task<bool> repositoryRename(QString id, QString name);
    QCoro::Task<bool> repositoryMoveToFolder(const ArmyListMetadata& summary, FolderPtr folder);
    QCoro::Task<bool> repositoryStoreFolderOrder(QList<FolderPtr> folders);
    bool showFactionFolders() const;

    AppController& m_controller;
    IRosterRepository& m_repository;
    HomeScreenServices m_services;
    mutable QVariantList m_sections;
    mutable bool m_dirty = true;
    QSet<QString> m_expanded;
    bool m_setupDone = false;
    bool m_justSynced = false;
    QMetaObject::Connection m_syncWatch;
    bool m_duplicating = false;
    bool m_updating = false;
    QString m_updateProgressText;
    QObject* m_importDialog = nullptr;
    QObject* m_tournaments = nullptr;
    QTimer m_setupTimer;
    QTimer m_addDialogTimer;
    QTimer m_flashTimer;
    QTimer m_refreshTimer;
    int m_setupDelayMs = 100;
    int m_addDialogDelayMs = 500;
};

} // namespace varnhold
