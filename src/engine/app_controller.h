#pragma once

// The hub controller of the roster tab: the process-wide observable state
// (device preferences, game systems, catalogues, the current roster, the
// integration switches) and the roster engine's entry points. The work itself
// lives in collaborators beside this file; the controller wires them together.

#include "core/json.h"
#include "engine/constraint_violation.h"
#include "engine/engine_hooks.h"
#include "engine/entry_pools.h"
#include "engine/iapplifecycle.h"
#include "engine/ientrycatalogue.h"
#include "engine/integration.h"
#include "engine/ipreferences.h"
#include "engine/irosterrepository.h"
#include "engine/irostersession.h"
#include "engine/iunitdefaults.h"
#include "engine/resolved_entry.h"
#include "engine/roster_update_options.h"
#include "engine/rule_subject.h"
#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"
#include "gamedata/irosterengine.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace varnhold {

class ConstraintsService;
struct EngineParts;
class Folder;
class ProfileModifierService;
class RosterLibrary;
class RosterRecalculator;
class SecureStorageService;
class SelectionBuilder;
class UnitDefaultConfigs;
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
    // The part behind the preference and integration members, for screens that bind to it.
    IPreferences& preferences();
    // Appends "[<local time>] <message>" to app_log.txt; never fails.
    QCoro::Task<> logToFile(const QString& message);
    // One tick of the 300 s timer; every sixth refreshes the identity token.
    void periodicTick();
    int periodicTickCount() const;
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
    // Null when the roster name is fine.
    static std::optional<QString> getListNameValidationError(const QString& name);
    // The game data part (game systems, catalogues, pools, link resolution).
    IEntryCatalogue& catalogue();

    // ---- Entry pools and lookup --------------------------------------------------------------
    void populateSharedSelectionEntries();
    const QList<SelectionEntry>& sharedSelectionEntries() const { return pools().sharedSelectionEntries; }
    const QList<SelectionEntry>& selectionEntriesFromLinks() const { return pools().selectionEntriesFromLinks; }
    const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const { return pools().sharedSelectionEntryGroups; }
    const QList<Rule>& sharedRules() const { return pools().sharedRules; }
    const QList<Profile>& sharedProfiles() const { return pools().sharedProfiles; }
    const QList<InfoGroup>& sharedInfoGroups() const { return pools().sharedInfoGroups; }
    const QList<CategoryEntry>& sharedCategoryEntries() const { return pools().sharedCategoryEntries; }
    // Empties the entries-from-links cache before a catalogue change.
    void clearSelectionEntriesFromLinks();
    const EntryPools& pools() const;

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
    // The roster session does the work (app_controller_recalculation.cpp delegates).
    IRosterSession& session();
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
    // validation. The session's RosterRecalculator does the work.
    RosterRecalculator& rules();
    ConstraintsService& constraintsService();
    ProfileModifierService& profileModifierService();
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
    // The part behind the library members, for screens that bind to it.
    IRosterRepository& repository();
    IAppLifecycle& appLifecycle();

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
    IUnitDefaults& unitDefaultsPart();

    // ---- Violations --------------------------------------------------------------------------
    bool hasConstraintViolations() const { return !constraintViolations().isEmpty(); }
    QStringList getViolationMessages() const;
    const QList<ConstraintViolation>& constraintViolations() const;
    void setConstraintViolations(QList<ConstraintViolation> violations);

    // ---- State getters -----------------------------------------------------------------------
    bool isDataReady() const;
    bool showFactionFolders() const;
    bool unitCardsStartExpanded() const;
    bool selectionGroupsStartExpanded() const;
    double fontSizeMultiplier() const;
    QString playerName() const;
    QString teamName() const;
    bool swipeToCopyEnabled() const;
    QStringList gameSystems() const;
    QStringList catalogues() const;
    const std::shared_ptr<GameSystem>& currentGameSystem() const;
    const std::shared_ptr<Catalogue>& currentCatalogue() const;
    const std::optional<QList<std::shared_ptr<Catalogue>>>& loadedCatalogues() const;
    bool isLoading() const;
    void setIsLoading(bool loading);
    QString error() const;
    void setError(const QString& error);
    bool isSyncServiceInitialized() const;
    // The sort key, public lists, summaries and folders live in the roster library.
    QString allListsSortBy() const;
    void setAllListsSortByValue(const QString& sortBy);
    QStringList publicListIds() const;
    void setPublicListIdsValue(const QStringList& ids);
    QVariantMap publicListCaptions() const;
    void setPublicListCaptionsValue(const QVariantMap& captions);

    const QList<ArmyListMetadata>& armyListMetadata() const;
    void setArmyListMetadata(QList<ArmyListMetadata> metadata);
    QList<std::shared_ptr<Folder>> folders() const; // the visible ones
    void setFolders(QList<std::shared_ptr<Folder>> folders);
    const ArmyListPtr& currentArmyList() const;
    void setCurrentArmyList(const ArmyListPtr& roster);
    const SelectionPtr& selectedSelection() const;
    void setSelectedSelection(const SelectionPtr& selection);
    void notifySelectedSelection();

    // Current game data, set directly (the text importer and tests load data themselves).
    void setCurrentGameSystem(std::shared_ptr<GameSystem> gameSystem);
    void setCurrentCatalogue(std::shared_ptr<Catalogue> catalogue,
                             std::optional<QList<std::shared_ptr<Catalogue>>> libraries);

    bool armyAssistVisible() const { return isIntegrationVisible(Integration::ArmyAssist); }
    bool war40kVisible() const { return isIntegrationVisible(Integration::War40k); }
    bool auspexArrayVisible() const { return isIntegrationVisible(Integration::AuspexArray); }
    bool adeptusMinimusVisible() const { return isIntegrationVisible(Integration::AdeptusMinimus); }
    bool daimonUnitCrunchVisible() const { return isIntegrationVisible(Integration::DaimonUnitCrunch); }
    bool gameDatacardsVisible() const { return isIntegrationVisible(Integration::GameDatacards); }
    bool qrImportVisible() const { return isIntegrationVisible(Integration::QrImport); }
    bool pellwardVisible() const { return isIntegrationVisible(Integration::Pellward); }

    const AppControllerServices& services() const { return m_services; }
    // Limits, shortened by tests.
    void setSafetyTimeoutMs(int ms);
    void setIntegrationTimeoutMs(int ms);
    void setPeriodicIntervalMs(int ms);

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
    // Every part's signals become the controller's signals of the same names.
    void connectParts();

    AppControllerServices m_services;
    std::unique_ptr<EngineParts> m_parts; // the parts are children of the controller
};

} // namespace varnhold
