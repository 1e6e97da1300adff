#pragma once

// The hub controller of the roster tab: the process-wide observable state
// (device preferences, game systems, catalogues, the current roster, the
// integration switches) and the roster engine's entry points. The work itself
// lives in collaborators beside this file; the controller wires them together.

#include "core/json.h"
#include "engine/constraint_violation.h"
#include "engine/cost_service.h"
#include "engine/entry_links.h"
#include "engine/engine_hooks.h"
#include "engine/entry_pools.h"
#include "engine/integration.h"
#include "engine/roster_update_options.h"
#include "engine/roster_recalculator.h"
#include "engine/unit_default_configs.h"
#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"
#include "gamedata/irosterengine.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace varnhold {

class LegacyAppLifecycle;
class AppStatus;
class Folder;
class RosterLibrary;
class SecureStorageService;
class ICatalogueLoader;
class IConnectivity;
class IDeviceSettingsStore;
class IGameSystemLibrary;
class IIdentityService;
class IListSyncNotifier;
class IRepositoryUpdater;
class IUserNotifier;

// What the controller works with; every member may be left empty, and the
// controller then behaves as the harmless default of each (nothing downloaded,
// nobody signed in, offline, nothing shown).
struct AppControllerServices {
    IGameSystemLibrary* gameSystemLibrary = nullptr;
    std::shared_ptr<ICatalogueLoader> catalogueLoader;
    std::shared_ptr<IRepositoryUpdater> repositoryUpdater;
    IIdentityService* identity = nullptr;
    IDeviceSettingsStore* deviceSettings = nullptr;
    IUserNotifier* notifier = nullptr;
    IConnectivity* connectivity = nullptr;
    // Keeps the All Lists sort key and the public list ids and captions; without
    // one they live in memory only.
    std::shared_ptr<SecureStorageService> secureStorage;
    // The layers above the engine (cloud, social, roster editor, shell).
    ISyncEngineFactory* syncEngines = nullptr;
    IListNotesEditor* listNotesEditor = nullptr;
    ISharedListSource* sharedLists = nullptr;
    IRosterDeletionListener* rosterDeletionListener = nullptr;
    INavigationGuard* navigationGuard = nullptr;
};

class AppController : public QObject, public IRosterEngine {
    Q_OBJECT
    Q_PROPERTY(bool isDataReady READ isDataReady NOTIFY isDataReadyChanged)
    Q_PROPERTY(bool showFactionFolders READ showFactionFolders NOTIFY showFactionFoldersChanged)
    Q_PROPERTY(bool unitCardsStartExpanded READ unitCardsStartExpanded NOTIFY unitCardsStartExpandedChanged)
    Q_PROPERTY(bool selectionGroupsStartExpanded READ selectionGroupsStartExpanded NOTIFY selectionGroupsStartExpandedChanged)
    Q_PROPERTY(double fontSizeMultiplier READ fontSizeMultiplier NOTIFY fontSizeMultiplierChanged)
    Q_PROPERTY(QString playerName READ playerName NOTIFY playerNameChanged)
    Q_PROPERTY(QString teamName READ teamName NOTIFY teamNameChanged)
    Q_PROPERTY(bool swipeToCopyEnabled READ swipeToCopyEnabled NOTIFY swipeToCopyEnabledChanged)
    Q_PROPERTY(QStringList gameSystems READ gameSystems NOTIFY gameSystemsChanged)
    Q_PROPERTY(QStringList catalogues READ catalogues NOTIFY cataloguesChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool isSyncServiceInitialized READ isSyncServiceInitialized NOTIFY isSyncServiceInitializedChanged)
    Q_PROPERTY(QString allListsSortBy READ allListsSortBy NOTIFY allListsSortByChanged)
    Q_PROPERTY(QStringList publicListIds READ publicListIds NOTIFY publicListIdsChanged)
    Q_PROPERTY(QVariantMap publicListCaptions READ publicListCaptions NOTIFY publicListCaptionsChanged)
    Q_PROPERTY(bool hasConstraintViolations READ hasConstraintViolations NOTIFY constraintViolationsChanged)
    Q_PROPERTY(bool armyAssistVisible READ armyAssistVisible NOTIFY armyAssistVisibleChanged)
    Q_PROPERTY(bool war40kVisible READ war40kVisible NOTIFY war40kVisibleChanged)
    Q_PROPERTY(bool auspexArrayVisible READ auspexArrayVisible NOTIFY auspexArrayVisibleChanged)
    Q_PROPERTY(bool adeptusMinimusVisible READ adeptusMinimusVisible NOTIFY adeptusMinimusVisibleChanged)
    Q_PROPERTY(bool daimonUnitCrunchVisible READ daimonUnitCrunchVisible NOTIFY daimonUnitCrunchVisibleChanged)
    Q_PROPERTY(bool gameDatacardsVisible READ gameDatacardsVisible NOTIFY gameDatacardsVisibleChanged)
    Q_PROPERTY(bool qrImportVisible READ qrImportVisible NOTIFY qrImportVisibleChanged)
    Q_PROPERTY(bool pellwardVisible READ pellwardVisible NOTIFY pellwardVisibleChanged)

public:
    explicit AppController(AppControllerServices services = {}, QObject* parent = nullptr);
    ~AppController() override;

    // ---- Start-up, preferences, timers, lifecycle log --------------------------------------
    void onInit();
    void onClose();
    QCoro::Task<> loadAllPreferences();
    QCoro::Task<> savePreference(const QString& key, Json value);
    // Appends "[<local time>] <message>" to app_log.txt; never fails.
    QCoro::Task<> logToFile(const QString& message);
    // One tick of the 300 s timer; every sixth refreshes the identity token.
    void periodicTick();
    int periodicTickCount() const { return m_periodicTicks; }
    bool isPeriodicTimerActive() const;

    // ---- Integration visibility flags -------------------------------------------------------
    using Integration = varnhold::Integration;
    QCoro::Task<> checkIntegrationConfig(Integration integration);
    QCoro::Task<> refreshExportVisibility();
    bool isIntegrationVisible(Integration integration) const;

    // ---- Game systems and catalogues ---------------------------------------------------------
    QCoro::Task<> loadGameSystems();
    void selectGameSystem(const QString& gameSystemId);
    QCoro::Task<> loadGameSystem(const QString& gameSystemId); // rethrows
    QCoro::Task<> loadCatalogues(const QString& gameSystemId);
    QCoro::Task<> loadCatalogue(const QString& gameSystemId, const QString& catalogueName);
    QCoro::Task<QMap<QString, QStringList>> checkAllGameSystemsForUpdates(
        std::function<void(const QString&)> progress); // rethrows
    QCoro::Task<> refreshGameSystemArmyLists(const QString& gameSystemId);
    static QString formatGameSystemName(const QString& gameSystemId);
    // "Brindlecoat" is read as "main"; a name without a branch is the main branch.
    static QString normalizeGameSystemName(const QString& name);

    // ---- Entry pools and lookup --------------------------------------------------------------
    void populateSharedSelectionEntries();
    const QList<SelectionEntry>& sharedSelectionEntries() const { return m_pools.sharedSelectionEntries; }
    const QList<SelectionEntry>& selectionEntriesFromLinks() const { return m_pools.selectionEntriesFromLinks; }
    const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const { return m_pools.sharedSelectionEntryGroups; }
    const QList<Rule>& sharedRules() const { return m_pools.sharedRules; }
    const QList<Profile>& sharedProfiles() const { return m_pools.sharedProfiles; }
    const QList<InfoGroup>& sharedInfoGroups() const { return m_pools.sharedInfoGroups; }
    const QList<CategoryEntry>& sharedCategoryEntries() const { return m_pools.sharedCategoryEntries; }
    // Empties the entries-from-links cache before a catalogue change.
    void clearSelectionEntriesFromLinks() { m_pools.selectionEntriesFromLinks.clear(); }
    const EntryPools& pools() const { return m_pools; }

    static const QList<CategoryEntry>& systemCategories();
    SelectionEntry getSharedEntryForSelection(const Selection& selection) const;
    SelectionEntry getSharedEntryByPathSegments(const QStringList& sections, qsizetype index) const;
    SelectionEntry getProcessedSelectionEntry(const SelectionEntry& entry) const;

    // ---- Entry-link resolution ---------------------------------------------------------------
    ResolvedEntry getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups = false,
                                                 bool groupOnly = false) const;
    SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                       const QList<SelectionEntry>& candidates) const;
    static SelectionEntry formatInvulnerableSaves(const SelectionEntry& entry);
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry, const QString& linkId) const;
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                 const QString& entryId) const;
    std::optional<SelectionEntry> findChildEntryRecursively(const SelectionEntry& entry,
                                                            const QString& entryId) const;

    // ---- Recalculation ----------------------------------------------------------------------
    // Bodies live in app_controller_recalculation.cpp, which hands the work to the
    // recalculation collaborators (modifiers, hidden pruning, profile changes, validation).
    using UpdateOptions = ArmyListUpdateOptions;
    void updateArmyList(const ArmyListPtr& roster, UpdateOptions options = {});
    using SelectedSelectionOptions = SelectedSelectionUpdateOptions;
    void updateSelectedSelection(const SelectionPtr& selection, SelectedSelectionOptions options = {});

    // What model code asks of the engine (hidden tests live with the recalculation).
    bool isEntryHidden(const InfoLink& link) override;
    bool isEntryHidden(const InfoGroup& group) override;
    bool isEntryHidden(const Profile& profile) override;
    QList<Modifier> processModifiers(const OptList<Modifier>& modifiers,
                                     const OptList<ModifierGroup>& modifierGroups) override;

    // ---- Rules engine: conditions, repeats, modifier effects, profile changes, pruning,
    // validation. Bodies in app_controller_recalculation.cpp; the work is RosterRecalculator's.
    RosterRecalculator& rules();
    ConstraintsService& constraintsService() { return rules().constraints(); }
    ProfileModifierService& profileModifierService() { return rules().profileModifiers(); }
    bool evaluateModifier(const Modifier& modifier, const Subject& subject, const Selection& top,
                          EvalOptions options = {});
    qint64 evaluateRepeat(const Modifier& modifier, const Subject& selection, const Subject& source,
                          const Selection* topLevelSelection = nullptr, bool isGroupConstraint = false);
    bool isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection);
    bool isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection);
    // The selection that holds the item; one with an empty id means none.
    Selection& getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                  const Selection& top);
    void handleModifiers(Selection& selection, Selection& topLevelSelection, bool rebuild = false);
    void resetSelectionToCatalogState(Selection& selection);
    qint64 calculateSelectionCost(const Selection& selection) const;

    // ---- Roster library, folders, sync glue ---------------------------------------------------
    // Bodies live in app_controller_library.cpp.
    QCoro::Task<ArmyListPtr> loadFullArmyList(const QString& id);
    QCoro::Task<> loadArmyLists(bool isReload = false);
    QCoro::Task<> saveArmyList(ArmyListPtr roster, bool isReload = false, bool skipFolderSync = true);
    QCoro::Task<> loadAllListsSortPreference();
    QCoro::Task<> loadFolders();
    QCoro::Task<> initializeSyncServiceIfNeeded();
    // The collaborators behind these: every library, folder and lifecycle operation.
    RosterLibrary& rosterLibrary();
    LegacyAppLifecycle& appLifecycle();

    // ---- Adding forces and units (app_controller_unit_defaults.cpp) --------------------------
    // The new unit becomes the selected selection; a saved default of its entry
    // replaces the catalogue defaults. The list-notes entry opens the notes editor
    // instead, and the callback is then not called. Game data whose entries lead back
    // to themselves fails the add with LinkCycleError: the force and the selected
    // selection stay as they were and the callback is not called.
    QCoro::Task<> addSelectionFromEntry(ForcePtr force, SelectionEntry entry,
                                        std::function<void()> callback = {},
                                        bool skipNormalDefaults = false);
    // Appends a force made from the entry with its configuration selections
    // (detachment, battle size, ...) added one after another.
    QCoro::Task<ForcePtr> addForceFromEntry(ArmyListPtr roster, ForceEntry entry, QString catalogueName);
    SelectionBuilder& selectionBuilder();

    // ---- Unit default configurations (app_controller_unit_defaults.cpp) ----------------------
    QCoro::Task<> loadAllUnitDefaults();
    QCoro::Task<> saveUnitDefaultConfig(SelectionPtr unit); // rethrows
    QCoro::Task<> clearUnitDefaultConfig(QString entryId);  // rethrows
    QCoro::Task<std::optional<Json>> getUnitDefaultConfig(QString entryId);
    QCoro::Task<bool> hasUnitDefaultConfig(QString entryId);
    QCoro::Task<bool> applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit);
    UnitDefaultConfigs& unitDefaults();

    // ---- Violations --------------------------------------------------------------------------
    bool hasConstraintViolations() const { return !m_constraintViolations.isEmpty(); }
    QStringList getViolationMessages() const;
    const QList<ConstraintViolation>& constraintViolations() const { return m_constraintViolations; }
    void setConstraintViolations(QList<ConstraintViolation> violations);

    // ---- State getters -----------------------------------------------------------------------
    bool isDataReady() const { return m_isDataReady; }
    bool showFactionFolders() const { return m_showFactionFolders; }
    bool unitCardsStartExpanded() const { return m_unitCardsStartExpanded; }
    bool selectionGroupsStartExpanded() const { return m_selectionGroupsStartExpanded; }
    double fontSizeMultiplier() const { return m_fontSizeMultiplier; }
    QString playerName() const { return m_playerName; }
    QString teamName() const { return m_teamName; }
    bool swipeToCopyEnabled() const { return m_swipeToCopyEnabled; }
    QStringList gameSystems() const { return m_gameSystems; }
    QStringList catalogues() const { return m_catalogues; }
    const std::shared_ptr<GameSystem>& currentGameSystem() const { return m_currentGameSystem; }
    const std::shared_ptr<Catalogue>& currentCatalogue() const { return m_currentCatalogue; }
    const std::optional<QList<std::shared_ptr<Catalogue>>>& loadedCatalogues() const { return m_loadedCatalogues; }
    bool isLoading() const;
    void setIsLoading(bool loading);
    QString error() const;
    void setError(const QString& error);
    bool isSyncServiceInitialized() const { return m_isSyncServiceInitialized; }
    void setSyncServiceInitialized(bool initialized);
    // The sort key, public lists, summaries and folders live in the roster library.
    QString allListsSortBy() const;
    void setAllListsSortByValue(const QString& sortBy);
    QStringList publicListIds() const;
    void setPublicListIdsValue(const QStringList& ids);
    QVariantMap publicListCaptions() const;
    void setPublicListCaptionsValue(const QVariantMap& captions);

    const QList<ArmyListMetadata>& armyListMetadata() const;
    QList<ArmyListMetadata>& armyListMetadataMutable();
    void setArmyListMetadata(QList<ArmyListMetadata> metadata);
    void notifyArmyListMetadata();
    QList<std::shared_ptr<Folder>> folders() const; // the visible ones
    void setFolders(QList<std::shared_ptr<Folder>> folders);
    const ArmyListPtr& currentArmyList() const { return m_currentArmyList; }
    void setCurrentArmyList(const ArmyListPtr& roster);
    const SelectionPtr& selectedSelection() const { return m_selectedSelection; }
    void setSelectedSelection(const SelectionPtr& selection);
    void notifySelectedSelection() { emit selectedSelectionChanged(); }

    // Current game data, set directly (the text importer and tests load data themselves).
    void setCurrentGameSystem(std::shared_ptr<GameSystem> gameSystem);
    void setCurrentCatalogue(std::shared_ptr<Catalogue> catalogue,
                             std::optional<QList<std::shared_ptr<Catalogue>>> libraries);

    bool armyAssistVisible() const { return m_flags[0]; }
    bool war40kVisible() const { return m_flags[1]; }
    bool auspexArrayVisible() const { return m_flags[2]; }
    bool adeptusMinimusVisible() const { return m_flags[3]; }
    bool daimonUnitCrunchVisible() const { return m_flags[4]; }
    bool gameDatacardsVisible() const { return m_flags[5]; }
    bool qrImportVisible() const { return m_flags[6]; }
    bool pellwardVisible() const { return m_flags[7]; }

    const AppControllerServices& services() const { return m_services; }
    // Limits, shortened by tests.
    void setSafetyTimeoutMs(int ms) { m_safetyTimeoutMs = ms; }
    void setIntegrationTimeoutMs(int ms) { m_integrationTimeoutMs = ms; }
    void setPeriodicIntervalMs(int ms) { m_periodicIntervalMs = ms; }

signals:
    void isDataReadyChanged();
    void showFactionFoldersChanged();
    void unitCardsStartExpandedChanged();
    void selectionGroupsStartExpandedChanged();
    void fontSizeMultiplierChanged();
    void playerNameChanged();
    void teamNameChanged();
    void swipeToCopyEnabledChanged();
    void gameSystemsChanged();
    void cataloguesChanged();
    void currentGameSystemChanged();
    void currentCatalogueChanged();
    void loadedCataloguesChanged();
    void isLoadingChanged();
    void errorChanged();
    void armyListMetadataChanged();
    void foldersChanged();
    void currentArmyListChanged();
    void selectedSelectionChanged();
    void constraintViolationsChanged();
    void isSyncServiceInitializedChanged();
    void allListsSortByChanged();
    void publicListIdsChanged();
    void publicListCaptionsChanged();
    void sharedRulesChanged();
    void sharedProfilesChanged();
    void sharedInfoGroupsChanged();
    void sharedCategoryEntriesChanged();
    void armyAssistVisibleChanged();
    void war40kVisibleChanged();
    void auspexArrayVisibleChanged();
    void adeptusMinimusVisibleChanged();
    void daimonUnitCrunchVisibleChanged();
    void gameDatacardsVisibleChanged();
    void qrImportVisibleChanged();
    void pellwardVisibleChanged();

private:
    QCoro::Task<> initializeApp();
    QCoro::Task<> restoreAuthenticationEarly();
    QCoro::Task<> refreshTokenPeriodically();
    void startPeriodicTimer();
    void onSafetyTimeout();
    void setDataReady();
    void resetPreferencesToDefaults();
    void refreshAllPreferences();
    void setFlag(Integration integration, bool visible);
    QCoro::Task<> migrateRemovedBranch(const QString& id);
    // Adds a unit to a force of `roster`, whose catalogue names its saved defaults.
    QCoro::Task<> addSelectionToRoster(ArmyListPtr roster, ForcePtr force, SelectionEntry entry,
                                       std::function<void()> callback, bool skipNormalDefaults);
    QCoro::Task<> addFirstForce(ArmyListPtr roster, ForceEntry entry);

    AppControllerServices m_services;
    AppStatus* m_status; // child of the controller
    RosterLibrary* m_library = nullptr;     // made on first use, child of the controller
    LegacyAppLifecycle* m_lifecycle = nullptr; // likewise

    EntryPools m_pools;
    CostService m_costs;
    // The rules engine, made on first use.
    std::unique_ptr<RosterEngineContext> m_rulesContext;
    std::unique_ptr<RosterRecalculator> m_rules;
    // The building rules over the rules engine, and the saved unit defaults; made on first use.
    std::unique_ptr<SelectionBuilder> m_builder;
    std::unique_ptr<UnitDefaultConfigs> m_unitDefaults;

    bool m_isDataReady = false;
    bool m_showFactionFolders = false;
    bool m_unitCardsStartExpanded = true;
    bool m_selectionGroupsStartExpanded = true;
    double m_fontSizeMultiplier = 1.0;
    QString m_playerName;
    QString m_teamName;
    bool m_swipeToCopyEnabled = true;
    QStringList m_gameSystems;
    QStringList m_catalogues;
    std::shared_ptr<GameSystem> m_currentGameSystem;
    std::shared_ptr<Catalogue> m_currentCatalogue;
    std::optional<QList<std::shared_ptr<Catalogue>>> m_loadedCatalogues;
    ArmyListPtr m_currentArmyList;
    SelectionPtr m_selectedSelection;
    QList<ConstraintViolation> m_constraintViolations;
    bool m_isSyncServiceInitialized = false;
    bool m_flags[8] = {};

    QTimer* m_periodicTimer = nullptr;
    QTimer* m_safetyTimer = nullptr;
    int m_periodicTicks = 0;
    int m_safetyTimeoutMs = 3000;
    int m_integrationTimeoutMs = 4000;
    int m_periodicIntervalMs = 300 * 1000;
};

} // namespace varnhold
