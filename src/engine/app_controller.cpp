#include "engine/app_controller.h"
#include "core/error.h"

#include "engine/app_lifecycle.h"
#include "engine/internal/app_status.h"
#include "engine/internal/preferences.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "core/logging_service.h"
#include "core/time_utils.h"
#include "engine/constants.h"
#include "engine/cost_service.h"
#include "engine/entry_links.h"
#include "engine/iconnectivity.h"
#include "engine/idevicesettingsstore.h"
#include "engine/igamedatalibrary.h"
#include "engine/iidentityservice.h"
#include "engine/iusernotifier.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>

namespace varnhold {

namespace {

constexpr int kTokenRefreshEveryTicks = 6;

// The switches read at start-up, in the order their checks start.
constexpr Integration kIntegrations[] = {
    Integration::ArmyAssist,     Integration::War40k,           Integration::AuspexArray,
    Integration::AdeptusMinimus, Integration::DaimonUnitCrunch, Integration::GameDatacards,
    Integration::QrImport,       Integration::Pellward,
};

} // namespace

AppController::AppController(AppControllerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_status(new AppStatus(this))
{
    connect(m_status, &AppStatus::isLoadingChanged, this, &AppController::isLoadingChanged);
    connect(m_status, &AppStatus::errorChanged, this, &AppController::errorChanged);
    m_preferences = new Preferences(m_services.deviceSettings, m_services.identity, m_services.connectivity, this);
    connectPreferences();
    rosterLibrary(); // the controller's roster summaries are the library's
    makeRosterParts();
}

AppController::~AppController() = default;

// ---- Start-up ------------------------------------------------------------------------------------

void AppController::onInit()
{
    loadAllUnitDefaults();
    LoggingService::info(QStringLiteral("AppController onInit called"));
    [](QPointer<AppController> self) -> QCoro::Task<> {
        try {
            co_await self->loadAllListsSortPreference();
        } catch (...) {
            LoggingService::debug(QStringLiteral("Error loading All Lists sort preference in onInit: %1")
                                      .arg(errorText(std::current_exception())));
        }
    }(this);
    // Lifecycle events are followed by the sync glue.
    initializeApp();

    m_safetyTimer = new QTimer(this);
    m_safetyTimer->setSingleShot(true);
    connect(m_safetyTimer, &QTimer::timeout, this, &AppController::onSafetyTimeout);
    m_safetyTimer->start(m_safetyTimeoutMs);
}

void AppController::onSafetyTimeout()
{
    LoggingService::debug(QStringLiteral("Safety timeout check - isDataReady: %1")
                              .arg(m_isDataReady ? QStringLiteral("true") : QStringLiteral("false")));
    if (!m_isDataReady) {
        LoggingService::warning(QStringLiteral("Safety timeout triggered - forcing UI to show"));
        setDataReady();
    }
}

void AppController::setDataReady()
{
    if (!m_isDataReady) {
        m_isDataReady = true;
        emit isDataReadyChanged();
    }
}

QCoro::Task<> AppController::initializeApp()
{
    QPointer<AppController> self(this);
    try {
        LoggingService::info(QStringLiteral("=== STARTING APP INITIALIZATION ==="));
        LoggingService::info(QStringLiteral("Step 1: Loading settings..."));
        co_await loadAllPreferences();
        if (!self) {
            co_return;
        }
        LoggingService::info(QStringLiteral("Step 2: Starting timers..."));
        startPeriodicTimer();
        setDataReady();
        LoggingService::info(QStringLiteral("=== CORE APP INITIALIZATION COMPLETED - UI READY ==="));

        LoggingService::info(QStringLiteral("Step 4: Loading local data in background..."));
        [](QPointer<AppController> owner) -> QCoro::Task<> {
            try {
                std::vector<QCoro::Task<>> work;
                work.push_back(owner->loadGameSystems());
                work.push_back(owner->loadArmyLists());
                co_await whenAll(std::move(work));
                LoggingService::info(QStringLiteral("Local data loading completed"));
            } catch (...) {
                LoggingService::error(QStringLiteral("Error loading local data: %1")
                                          .arg(errorText(std::current_exception())));
            }
        }(self);

        LoggingService::info(QStringLiteral("Step 5: Restoring authentication in background..."));
        restoreAuthenticationEarly();

        LoggingService::info(QStringLiteral("Step 6: Loading folders in background..."));
        [](QPointer<AppController> owner) -> QCoro::Task<> {
            try {
                co_await owner->loadFolders();
                if (owner) {
                    LoggingService::info(
                        QStringLiteral("App initialized with %1 folders").arg(owner->folders().size()));
                }
            } catch (...) {
                LoggingService::error(QStringLiteral("Error loading folders: %1")
                                          .arg(errorText(std::current_exception())));
            }
        }(self);

        LoggingService::info(QStringLiteral("Step 7: Initializing sync service in background..."));
        [](QPointer<AppController> owner) -> QCoro::Task<> {
            try {
                co_await owner->initializeSyncServiceIfNeeded();
            } catch (...) {
                LoggingService::error(QStringLiteral("Error initializing sync service: %1")
                                          .arg(errorText(std::current_exception())));
            }
        }(self);

        LoggingService::info(QStringLiteral("Step 8: Checking export config in background..."));
        for (Integration integration : kIntegrations) {
            if (integration == Integration::GameDatacards) {
                continue; // read only when the export options open
            }
            checkIntegrationConfig(integration);
        }
        LoggingService::info(QStringLiteral("=== BACKGROUND INITIALIZATION STARTED ==="));
    } catch (...) {
        LoggingService::error(QStringLiteral("Error during app initialization: %1")
                                  .arg(errorText(std::current_exception())));
        if (self) {
            setDataReady();
        }
    }
}

QCoro::Task<> AppController::restoreAuthenticationEarly()
{
    try {
        LoggingService::info(QStringLiteral("Attempting early authentication restoration..."));
        LoggingService::info(QStringLiteral("Ensuring Firebase service is ready..."));
        if (!m_services.identity) {
            LoggingService::warning(QStringLiteral("Firebase service not registered, waiting..."));
            co_return;
        }
        QPointer<AppController> self(this);
        LoggingService::info(QStringLiteral("Calling firebaseService.getCurrentUser()..."));
        const std::optional<QVariantMap> user = co_await m_services.identity->getCurrentUser();
        if (!self) {
            co_return;
        }
        LoggingService::info(QStringLiteral("getCurrentUser result: %1")
                                 .arg(user ? QStringLiteral("User found") : QStringLiteral("No user")));
        if (!user) {
            LoggingService::warning(QStringLiteral("No authentication found - user will need to log in"));
            co_return;
        }
        const bool anonymous = user->value(QStringLiteral("isAnonymous")).toBool();
        LoggingService::info(QStringLiteral("User authentication state: %1")
                                 .arg(anonymous ? QStringLiteral("Anonymous") : QStringLiteral("Authenticated")));
        LoggingService::info(anonymous ? QStringLiteral("Anonymous user session restored")
                                       : QStringLiteral("Authentication restored successfully for authenticated user"));
    } catch (...) {
        LoggingService::error(QStringLiteral("Error during early authentication restoration: %1")
                                  .arg(errorText(std::current_exception())));
    }
}

void AppController::onClose()
{
    // The sync engine's last sync is started by the sync glue before it detaches.
    if (m_lifecycle) {
        m_lifecycle->onClose();
    }
    if (m_periodicTimer) {
        m_periodicTimer->stop();
    }
    if (m_safetyTimer) {
        m_safetyTimer->stop();
    }
}

// ---- Periodic timer and token refresh -----------------------------------------------------------

void AppController::startPeriodicTimer()
{
    if (!m_periodicTimer) {
        m_periodicTimer = new QTimer(this);
        connect(m_periodicTimer, &QTimer::timeout, this, &AppController::periodicTick);
    }
    m_periodicTimer->stop();
    m_periodicTicks = 0;
    m_periodicTimer->start(m_periodicIntervalMs);
}

bool AppController::isPeriodicTimerActive() const
{
    return m_periodicTimer && m_periodicTimer->isActive();
}

void AppController::periodicTick()
{
    ++m_periodicTicks;
    if (m_periodicTicks % kTokenRefreshEveryTicks == 0) {
        refreshTokenPeriodically();
    }
}

QCoro::Task<> AppController::refreshTokenPeriodically()
{
    try {
        LoggingService::info(QStringLiteral("Performing periodic token refresh"));
        QPointer<AppController> self(this);
        IIdentityService* identity = m_services.identity;
        if (!identity) {
            LoggingService::info(QStringLiteral("No user logged in, skipping periodic token refresh"));
            co_return;
        }
        identity->resetOfflineFlag();
        const std::optional<QVariantMap> user = co_await identity->getCurrentUser();
        // The identity service is the controller's collaborator: once the controller
        // is gone it may be too, so it is looked up again after every wait.
        if (!self) {
            co_return;
        }
        identity = m_services.identity;
        if (!identity) {
            co_return;
        }
        if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
            LoggingService::info(QStringLiteral("No user logged in, skipping periodic token refresh"));
            co_return;
        }
        const std::optional<QString> token = co_await identity->refreshIdToken();
        if (!self) {
            co_return;
        }
        if (token) {
            LoggingService::info(QStringLiteral("Periodic token refresh successful"));
        } else {
            LoggingService::warning(QStringLiteral("Periodic token refresh failed"));
        }
    } catch (...) {
        LoggingService::error(QStringLiteral("Error during periodic token refresh: %1")
                                  .arg(errorText(std::current_exception())));
    }
}

// ---- Lifecycle log ------------------------------------------------------------------------------

QCoro::Task<> AppController::logToFile(const QString& text)
{
    const QString message = text; // the caller's text may not outlive the first suspension
    try {
        const QString folder = co_await getAppDataDirectory();
        QFile file(QDir(folder).filePath(QStringLiteral("app_log.txt")));
        if (file.open(QIODevice::Append | QIODevice::WriteOnly)) {
            file.write((QLatin1Char('[') + toLocalIsoString(nowMicros()) + QStringLiteral("] ") + message
                        + QLatin1Char('\n'))
                           .toUtf8());
        }
    } catch (...) {
        // The lifecycle log never reports a failure.
    }
}

// ---- Device preferences and integration switches ---------------------------------------------

IPreferences& AppController::preferences()
{
    return *m_preferences;
}

QCoro::Task<> AppController::loadAllPreferences()
{
    return m_preferences->loadAllPreferences();
}

QCoro::Task<> AppController::savePreference(const QString& key, Json value)
{
    return m_preferences->savePreference(key, std::move(value));
}

bool AppController::showFactionFolders() const
{
    return m_preferences->showFactionFolders();
}

bool AppController::unitCardsStartExpanded() const
{
    return m_preferences->unitCardsStartExpanded();
}

bool AppController::selectionGroupsStartExpanded() const
{
    return m_preferences->selectionGroupsStartExpanded();
}

double AppController::fontSizeMultiplier() const
{
    return m_preferences->fontSizeMultiplier();
}

QString AppController::playerName() const
{
    return m_preferences->playerName();
}

QString AppController::teamName() const
{
    return m_preferences->teamName();
}

bool AppController::swipeToCopyEnabled() const
{
    return m_preferences->swipeToCopyEnabled();
}

QCoro::Task<> AppController::checkIntegrationConfig(Integration integration)
{
    return m_preferences->checkIntegrationConfig(integration);
}

QCoro::Task<> AppController::refreshExportVisibility()
{
    return m_preferences->refreshExportVisibility();
}

bool AppController::isIntegrationVisible(Integration integration) const
{
    return m_preferences->isIntegrationVisible(integration);
}

void AppController::setIntegrationTimeoutMs(int ms)
{
    m_preferences->setIntegrationTimeoutMs(ms);
}

void AppController::connectPreferences()
{
    Preferences* p = m_preferences;
    connect(p, &IPreferences::showFactionFoldersChanged, this, &AppController::showFactionFoldersChanged);
    connect(p, &IPreferences::unitCardsStartExpandedChanged, this, &AppController::unitCardsStartExpandedChanged);
    connect(p, &IPreferences::selectionGroupsStartExpandedChanged, this,
            &AppController::selectionGroupsStartExpandedChanged);
    connect(p, &IPreferences::fontSizeMultiplierChanged, this, &AppController::fontSizeMultiplierChanged);
    connect(p, &IPreferences::playerNameChanged, this, &AppController::playerNameChanged);
    connect(p, &IPreferences::teamNameChanged, this, &AppController::teamNameChanged);
    connect(p, &IPreferences::swipeToCopyEnabledChanged, this, &AppController::swipeToCopyEnabledChanged);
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
}

// ---- Plain state --------------------------------------------------------------------------------

bool AppController::isLoading() const
{
    return m_status->isLoading();
}

QString AppController::error() const
{
    return m_status->error();
}

void AppController::setIsLoading(bool loading)
{
    m_status->setIsLoading(loading);
}

void AppController::setError(const QString& error)
{
    m_status->setError(error);
}

void AppController::setSyncServiceInitialized(bool initialized)
{
    if (m_isSyncServiceInitialized != initialized) {
        m_isSyncServiceInitialized = initialized;
        emit isSyncServiceInitializedChanged();
    }
}

} // namespace varnhold
