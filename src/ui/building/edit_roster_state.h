#pragma once

// The roster editor's state: the roster it was opened with, the opening chain
// (game system, catalogue and libraries, the roster read again from its file
// and recalculated, then a single-list sync), the forces with their category
// rows and unit rows, the app bar, and every unit action. The view lays them
// out; everything it does comes back here.

#include "gamedata/army_list.h"
#include "ui/building/editor_sync.h"
#include "ui/building/unit_rows_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace varnhold {

class AppController;
class Catalogue;
class GameSystem;
class Notifier;

struct EditRosterServices {
    // Opens a route in the roster tab.
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    std::function<void()> back;
    // The roster tab, popped to its first screen.
    std::function<void()> goToAppHome;
    // The editor, and what stands over it, taken off the roster tab whichever
    // tab is shown.
    std::function<void()> leave;
    // The argument of the navigation that opened the editor.
    std::function<QVariant()> routeArgument;
    // The sync engine registered now; none when signed out.
    std::function<IEditorSync*()> syncEngine;
    Notifier* notifier = nullptr;
};

// The editor's dialogs built on their own states: the entry picker, the
// roster's notes and counters, a unit's counters, the list notes and the
// export options. The composition root makes them with the editor.
struct EditorParts {
    QObject* picker = nullptr;
    QObject* notesCounters = nullptr;
    QObject* unitCounters = nullptr;
    QObject* listNotes = nullptr;
    QObject* exportOptions = nullptr;
};

class EditRosterState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* picker READ picker NOTIFY partsAttached)
    Q_PROPERTY(QObject* notesCounters READ notesCounters NOTIFY partsAttached)
    Q_PROPERTY(QObject* unitCounters READ unitCounters NOTIFY partsAttached)
    Q_PROPERTY(QObject* listNotes READ listNotes NOTIFY partsAttached)
    Q_PROPERTY(QObject* exportOptions READ exportOptions NOTIFY partsAttached)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool gameDataReady READ gameDataReady NOTIFY rosterChanged)
    Q_PROPERTY(QString title READ title NOTIFY rosterChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY rosterChanged)
    Q_PROPERTY(bool hasViolations READ hasViolations NOTIFY violationsChanged)
    Q_PROPERTY(bool justSynced READ justSynced NOTIFY justSyncedChanged)
    Q_PROPERTY(bool syncIconVisible READ syncIconVisible NOTIFY loadingChanged)
    Q_PROPERTY(bool singleForce READ singleForce NOTIFY forcesChanged)
    Q_PROPERTY(QVariantList forces READ forces NOTIFY forcesChanged)
    Q_PROPERTY(bool swipeToCopyEnabled READ swipeToCopyEnabled NOTIFY swipeToCopyEnabledChanged)

public:
    EditRosterState(AppController& controller, EditRosterServices services, QObject* parent = nullptr);
    ~EditRosterState() override;

    // Takes the parts; each becomes a child of this state.
    void attachParts(EditorParts parts);
    QObject* picker() const { return m_parts.picker; }
    QObject* notesCounters() const { return m_parts.notesCounters; }
    QObject* unitCounters() const { return m_parts.unitCounters; }
    QObject* listNotes() const { return m_parts.listNotes; }
    QObject* exportOptions() const { return m_parts.exportOptions; }

    bool loading() const { return m_loading; }
    bool gameDataReady() const;
    QString title() const { return m_title; }
    QString totalText() const { return m_totalText; }
    bool hasViolations() const;
    bool justSynced() const { return m_justSynced; }
    bool syncIconVisible() const { return m_syncAtStart; }
    bool singleForce() const { return m_forces.size() == 1; }
    QVariantList forces() const;
    bool swipeToCopyEnabled() const;
    const ArmyListPtr& routeRoster() const { return m_routeRoster; }
    bool isOpen() const { return m_open; }

    // ---- For the view ----------------------------------------------------------------------
    // Once, when the screen is shown: opens the roster of the route's argument.
    Q_INVOKABLE void start();
    void startWith(const QVariant& argument);
    // When the screen goes away.
    Q_INVOKABLE void close();
    // Saves and leaves; a save that fails keeps the editor, and the edit, on
    // screen. A closed editor still shown leaves without a save.
    Q_INVOKABLE void back();
    QCoro::Task<bool> saveAndLeave();
    Q_INVOKABLE void acknowledgeGameSystemMissing();
    Q_INVOKABLE void openPlayView();
    Q_INVOKABLE void showViolations();
    Q_INVOKABLE void share();
    Q_INVOKABLE void openEntryPicker(const QString& forceId, const QString& categoryId);
    Q_INVOKABLE void editUnit(const QString& unitId);
    // Each time the screen is shown again; after the selection editor a sync may reload the roster.
    Q_INVOKABLE void returnedFromSelectionEditor();
    Q_INVOKABLE QVariantList menuEntries(const QString& unitId) const;
    Q_INVOKABLE void menuAction(const QString& unitId, const QString& key);
    Q_INVOKABLE QString unitName(const QString& unitId) const;
    Q_INVOKABLE void removeUnit(const QString& unitId);
    Q_INVOKABLE void duplicateUnit(const QString& unitId);
    // False when the name is empty: the dialog stays open.
    Q_INVOKABLE bool renameUnit(const QString& unitId, const QString& name);
    Q_INVOKABLE QString unitNotes(const QString& unitId) const;
    Q_INVOKABLE void saveUnitNotes(const QString& unitId, const QString& text);
    Q_INVOKABLE void toggleDeployed(const QString& unitId);
    Q_INVOKABLE QVariantList attachCandidates(const QString& leaderId) const;
    Q_INVOKABLE void attachTo(const QString& leaderId, const QString& unitId);
    Q_INVOKABLE void detachUnit(const QString& unitId);
    Q_INVOKABLE void saveUnitAsDefault(const QString& unitId);
    Q_INVOKABLE void resetUnitDefault(const QString& unitId);
    Q_INVOKABLE void confirmResetUnitDefault(const QString& unitId);

    // ---- The actions that wait, each ending when its work has -----------------------------------
    QCoro::Task<> opening();
    QCoro::Task<> followUpAfterSelectionEditor();
    QCoro::Task<> saveDefault(QString unitId);
    QCoro::Task<> resetDefault(QString unitId);
    QCoro::Task<> clearDefault(QString unitId);

    // The rows as they are now, rebuilt from the current roster (the benchmark measures this).
    void refresh();
    CategoryBlocksModel* blocksOf(const QString& forceId) const;
    // Timers, shortened by tests.
    void setTimings(int loadLimitMs, int syncFlashMs);

signals:
    void partsAttached();
    void loadingChanged();
    void rosterChanged();
    void violationsChanged();
    void justSyncedChanged();
    void forcesChanged();
    void swipeToCopyEnabledChanged();
    void gameSystemNotFound(const QString& title, const QString& message);
    void violationsDialogRequested(const QStringList& lines);
    void renameRequested(const QString& unitId, const QString& name);
    void attachRequested(const QString& leaderId);
    void resetDefaultConfirmationRequested(const QString& unitId, const QString& message);
    // For the screens built elsewhere: the picker, the unit's notes and counters, the exports.
    void entryPickerRequested(const QString& forceId, const QString& categoryId);
    void unitNotesRequested(const QString& unitId, const QString& notes);
    void unitCountersRequested(const QString& unitId);
    void exportDialogRequested();

private:
    EditorParts m_parts;
    QCoro::Task<> openingSteps();
    QCoro::Task<> loadGameSystemStep();
    QCoro::Task<> loadCatalogueStep();
    QCoro::Task<> loadRosterStep();
    QCoro::Task<> syncAfterOpening();
    QCoro::Task<> reloadFromFile(bool recalculate);
    // The roster shown was deleted on another device and the player's version
    // kept as a copy: the editor goes on with the copy.
    QCoro::Task<> followKeptCopy(QString copyId);
    // Back from the play view: the roster handed to it, and its game data, are the editor's again.
    void takeBackFromPlayView();
    QCoro::Task<> reloadGameData();
    // The roster's game system and catalogue loaded; false when the editor closed meanwhile.
    QCoro::Task<bool> loadGameDataSteps();
    bool showsOwnRoster() const;
    // A roster read again from its file made the current one, its hidden entries reassessed.
    void showReloaded(const ArmyListPtr& roster, bool recalculate = false);
    void setupSyncListener();
    // Another device deleted the roster shown, and nothing of it was edited here.
    void leaveDeletedRoster();
    void leaveClosed();
    void onSyncCompleted(bool completed);
    void setLoading(bool on);
    void scheduleRefresh();
    void recalculateAndSync();
    void syncSoon();
    IEditorSync* sync() const;
    SelectionPtr unit(const QString& unitId) const;
    QString displayName(const Selection& unit) const;
    void notify(const QString& title, const QString& message, int durationMs);

    AppController& m_controller;
    EditRosterServices m_services;
    ArmyListPtr m_routeRoster;
    // What the play view was given, and the game data then loaded.
    struct Lent {
        ArmyListPtr roster;
        std::shared_ptr<GameSystem> gameSystem;
        std::shared_ptr<Catalogue> catalogue;
    };
    std::optional<Lent> m_lent;
    bool m_leaving = false;
    bool m_started = false;
    bool m_open = false;
    bool m_loading = true;
    bool m_justSynced = false;
    bool m_inSelectionEditor = false;
    bool m_syncAtStart = false;
    QString m_title;
    QString m_totalText;
    QPointer<IEditorSync> m_watchedSync;
    QMetaObject::Connection m_syncWatch;
    QMetaObject::Connection m_replacedWatch;
    QMetaObject::Connection m_keptWatch;
    QMetaObject::Connection m_removedWatch;
    QTimer m_flashTimer;
    QTimer m_refreshTimer;
    int m_loadLimitMs = 15000;
    struct ForceEntry {
        QString id;
        QString name;
        CategoryBlocksModel* blocks = nullptr;
    };
    QList<ForceEntry> m_forces;
};

} // namespace varnhold
