/*
 * Builds the engine's parts, relays their change signals and forwards the controller's start-up,
 * timer, status, preference and integration calls to them. A call goes down to the lifecycle or
 * preferences part, which holds the state; a change comes back up as that part's signal and leaves
 * as the controller's own, so bindings on the controller read the value again through its getter.
 * No copy of that state is kept here, so a getter and the part behind it cannot disagree. The
 * parts have to be wired before the signals are connected, and both happen in the constructor.
 */
#include "engine/app_controller.h"

#include "engine/internal/app_lifecycle.h"
#include "engine/internal/app_status.h"
#include "engine/internal/engine_wiring.h"
#include "engine/internal/entry_catalogue.h"
#include "engine/internal/preferences.h"
#include "engine/internal/roster_session.h"
#include "engine/internal/roster_library.h"

namespace varnhold {

// Wiring reads the member m_services, because the parameter has already been moved from. This
// relies on the header declaring m_services before m_parts. The controller is handed over while
// m_parts is still unset, so nothing run during wiring may call a forwarding method on it.
AppController::AppController(AppControllerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_parts(std::make_unique<EngineParts>(wireEngine(m_services, *this)))
{
    // Connected only after wiring, so a signal a part emits while it is being built is not
    // relayed.
    connectParts();
}

// Defined here because the header only forward-declares EngineParts, and unique_ptr needs the
// complete type to delete it. The parts themselves, as children, are deleted later by the QObject
// base, when m_parts and m_services are gone; their destructors must not reach back into the
// controller.
AppController::~AppController() = default;

// Runs once, from the constructor. A second run would double each connection, and listeners would
// then hear every change twice.
void AppController::connectParts()
{
    AppLifecycle* lifecycle = m_parts->lifecycle;
    connect(lifecycle, &IAppLifecycle::isDataReadyChanged, this, &AppController::isDataReadyChanged);
    connect(lifecycle, &IAppLifecycle::isLoadingChanged, this, &AppController::isLoadingChanged);
    connect(lifecycle, &IAppLifecycle::errorChanged, this, &AppController::errorChanged);
    connect(lifecycle, &IAppLifecycle::isSyncServiceInitializedChanged, this,
            &AppController::isSyncServiceInitializedChanged);

    Preferences* p = m_parts->preferences;
    connect(p, &IPreferences::showFactionFoldersChanged, this, &AppController::showFactionFoldersChanged);
    connect(p, &IPreferences::unitCardsStartExpandedChanged, this, &AppController::unitCardsStartExpandedChanged);
    connect(p, &IPreferences::selectionGroupsStartExpandedChanged, this,
            &AppController::selectionGroupsStartExpandedChanged);
    connect(p, &IPreferences::fontSizeMultiplierChanged, this, &AppController::fontSizeMultiplierChanged);
    connect(p, &IPreferences::playerNameChanged, this, &AppController::playerNameChanged);
    connect(p, &IPreferences::teamNameChanged, this, &AppController::teamNameChanged);
    connect(p, &IPreferences::swipeToCopyEnabledChanged, this, &AppController::swipeToCopyEnabledChanged);
    // The part has one signal carrying the integration, while each visibility property needs its
    // own notify signal, so this splits it up. For example, Integration::QrImport emits
    // qrImportVisibleChanged(), and a binding on qrImportVisible then asks isIntegrationVisible()
    // again. An integration without a case here would change silently.
    connect(p, &IPreferences::integrationVisibilityChanged, this, [this](Integration integration) {
        switch (integration) {
        case Integration::ArmyAssist: emit armyAssistVisibleChanged(); break;
        case Integration::War40k: emit war40kVisibleChanged(); break;
        case Integration::AuspexArray: emit auspexArrayVisibleChanged(); break;
        case Integration::AdeptusMinimus: emit adeptusMinimusVisibleChanged(); break;
        case Integration::DaimonUnitCrunch: emit daimonUnitCrunchVisibleChanged(); break;
        case Integration::GameDatacards: emit gameDatacardsVisibleChanged(); break;
        case Integration::QrImport: emit qrImportVisibleChanged(); break;
        case Integration::Pellward: emit pellwardVisibleChanged(); break;
        }
    });

    RosterLibrary* library = m_parts->library;
    connect(library, &IRosterRepository::armyListMetadataChanged, this, &AppController::armyListMetadataChanged);
    connect(library, &IRosterRepository::foldersChanged, this, &AppController::foldersChanged);
    connect(library, &IRosterRepository::allListsSortByChanged, this, &AppController::allListsSortByChanged);
    connect(library, &IRosterRepository::publicListIdsChanged, this, &AppController::publicListIdsChanged);
    connect(library, &IRosterRepository::publicListCaptionsChanged, this, &AppController::publicListCaptionsChanged);

    EntryCatalogue* catalogue = m_parts->catalogue;
    connect(catalogue, &IEntryCatalogue::gameSystemsChanged, this, &AppController::gameSystemsChanged);
    connect(catalogue, &IEntryCatalogue::cataloguesChanged, this, &AppController::cataloguesChanged);
    // This signal and those below it in this group belong to no Q_PROPERTY, so they serve explicit
    // listeners rather than property bindings.
    connect(catalogue, &IEntryCatalogue::currentGameSystemChanged, this, &AppController::currentGameSystemChanged);
    connect(catalogue, &IEntryCatalogue::currentCatalogueChanged, this, &AppController::currentCatalogueChanged);
    connect(catalogue, &IEntryCatalogue::loadedCataloguesChanged, this, &AppController::loadedCataloguesChanged);
    connect(catalogue, &IEntryCatalogue::sharedRulesChanged, this, &AppController::sharedRulesChanged);
    connect(catalogue, &IEntryCatalogue::sharedProfilesChanged, this, &AppController::sharedProfilesChanged);
    connect(catalogue, &IEntryCatalogue::sharedInfoGroupsChanged, this, &AppController::sharedInfoGroupsChanged);
    connect(catalogue, &IEntryCatalogue::sharedCategoryEntriesChanged, this,
            &AppController::sharedCategoryEntriesChanged);

    RosterSession* session = m_parts->session;
    connect(session, &IRosterSession::currentArmyListChanged, this, &AppController::currentArmyListChanged);
    connect(session, &IRosterSession::selectedSelectionChanged, this, &AppController::selectedSelectionChanged);
    // Also the notify signal of hasConstraintViolations, which is worked out from the list; it can
    // fire while that flag keeps its value, as when two violations become one.
    connect(session, &IRosterSession::constraintViolationsChanged, this,
            &AppController::constraintViolationsChanged);
}

// ---- Start-up, timers, lifecycle log --------------------------------------------------------------

IAppLifecycle& AppController::appLifecycle()
{
    return *m_parts->lifecycle;
}

// The constructor body does not call this, so the owner can attach its listeners before start-up
// begins.
void AppController::onInit()
{
    m_parts->lifecycle->onInit();
}

// The destructor does not call this; destroying the controller is no substitute for closing it.
void AppController::onClose()
{
    m_parts->lifecycle->onClose();
}

QCoro::Task<> AppController::logToFile(const QString& message)
{
    // Not a coroutine itself: the part's own task is passed on, so awaiting it waits for the
    // part's work. The other task-returning methods here do the same.
    return m_parts->lifecycle->logToFile(message);
}

void AppController::periodicTick()
{
    m_parts->lifecycle->periodicTick();
}

int AppController::periodicTickCount() const
{
    return m_parts->lifecycle->periodicTickCount();
}

bool AppController::isPeriodicTimerActive() const
{
    return m_parts->lifecycle->isPeriodicTimerActive();
}

bool AppController::isDataReady() const
{
    return m_parts->lifecycle->isDataReady();
}

bool AppController::isSyncServiceInitialized() const
{
    return m_parts->lifecycle->isSyncServiceInitialized();
}

QCoro::Task<> AppController::initializeSyncServiceIfNeeded()
{
    return m_parts->lifecycle->initializeSyncServiceIfNeeded();
}

void AppController::setSafetyTimeoutMs(int ms)
{
    m_parts->lifecycle->setSafetyTimeoutMs(ms);
}

void AppController::setPeriodicIntervalMs(int ms)
{
    m_parts->lifecycle->setPeriodicIntervalMs(ms);
}

bool AppController::isLoading() const
{
    return m_parts->lifecycle->isLoading();
}

QString AppController::error() const
{
    return m_parts->lifecycle->error();
}

// Emits nothing itself; the notification arrives through the relay set up in connectParts().
void AppController::setIsLoading(bool loading)
{
    m_parts->lifecycle->setIsLoading(loading);
}

// Unlike isLoading, the error property has no write accessor, so it is set by calling this from
// C++.
void AppController::setError(const QString& error)
{
    m_parts->lifecycle->setError(error);
}

// ---- Device preferences and integration switches ---------------------------------------------

IPreferences& AppController::preferences()
{
    // Screens bound to this interface get the single integrationVisibilityChanged signal, not the
    // controller's separate ones.
    return *m_parts->preferences;
}

QCoro::Task<> AppController::loadAllPreferences()
{
    return m_parts->preferences->loadAllPreferences();
}

QCoro::Task<> AppController::savePreference(const QString& key, Json value)
{
    // The value is this method's own copy, so it can be moved on without touching the caller's.
    return m_parts->preferences->savePreference(key, std::move(value));
}

bool AppController::showFactionFolders() const
{
    return m_parts->preferences->showFactionFolders();
}

bool AppController::unitCardsStartExpanded() const
{
    return m_parts->preferences->unitCardsStartExpanded();
}

bool AppController::selectionGroupsStartExpanded() const
{
    return m_parts->preferences->selectionGroupsStartExpanded();
}

double AppController::fontSizeMultiplier() const
{
    return m_parts->preferences->fontSizeMultiplier();
}

QString AppController::playerName() const
{
    return m_parts->preferences->playerName();
}

QString AppController::teamName() const
{
    return m_parts->preferences->teamName();
}

bool AppController::swipeToCopyEnabled() const
{
    return m_parts->preferences->swipeToCopyEnabled();
}

QCoro::Task<> AppController::checkIntegrationConfig(Integration integration)
{
    return m_parts->preferences->checkIntegrationConfig(integration);
}

QCoro::Task<> AppController::refreshExportVisibility()
{
    return m_parts->preferences->refreshExportVisibility();
}

// The eight visibility getters in the header all come through here.
bool AppController::isIntegrationVisible(Integration integration) const
{
    return m_parts->preferences->isIntegrationVisible(integration);
}

// Goes to the preferences part, whereas the safety timeout and the periodic interval belong to the
// lifecycle part.
void AppController::setIntegrationTimeoutMs(int ms)
{
    m_parts->preferences->setIntegrationTimeoutMs(ms);
}

} // namespace varnhold
