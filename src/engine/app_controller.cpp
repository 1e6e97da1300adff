#include "engine/app_controller.h"
#include "core/error.h"

#include "engine/app_lifecycle.h"
#include "engine/internal/app_status.h"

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

struct IntegrationInfo {
    AppController::Integration integration;
    const char* label;
    const char* documentId;
};

// Labels as the logs show them, and the document-store ids of their switches.
constexpr std::array<IntegrationInfo, 8> kIntegrations{{
    {AppController::Integration::ArmyAssist, "Army Assist", "armyassist"},
    {AppController::Integration::War40k, "WAR 40K", "war40k"},
    {AppController::Integration::AuspexArray, "Auspex Array", "auspexarray"},
    {AppController::Integration::AdeptusMinimus, "Adeptus Minimus", "adeptusminimus"},
    {AppController::Integration::DaimonUnitCrunch, "Daimon (UnitCrunch)", "daimonunitcrunch"},
    {AppController::Integration::GameDatacards, "Game Datacards", "gamedatacards"},
    {AppController::Integration::QrImport, "QR Import", "qrimport"},
    {AppController::Integration::Pellward, "Pellward", "pellward"},
}};

const IntegrationInfo& infoOf(AppController::Integration integration)
{
    return kIntegrations[static_cast<size_t>(integration)];
}

QString describe(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump());
}

// The seven device preferences, their defaults, in the order they are read.
const QStringList& preferenceKeys()
{
    static const QStringList keys = {
        QStringLiteral("showFactionFolders"), QStringLiteral("unitCardsStartExpanded"),
        QStringLiteral("selectionGroupsStartExpanded"), QStringLiteral("fontSizeMultiplier"),
        QStringLiteral("playerName"), QStringLiteral("teamName"), QStringLiteral("swipeToCopyEnabled")};
    return keys;
}

Json preferenceDefault(const QString& key)
{
    if (key == QLatin1String("showFactionFolders")) {
        return false;
    }
    if (key == QLatin1String("fontSizeMultiplier")) {
        return 1.0;
    }
    if (key == QLatin1String("playerName") || key == QLatin1String("teamName")) {
        return "";
    }
    return true;
}

QString defaultText(const Json& value)
{
    if (value.is_number_float()) {
        return QString::number(value.get<double>(), 'f', 1);
    }
    return describe(value);
}

} // namespace

AppController::AppController(AppControllerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_status(new AppStatus(this))
{
    connect(m_status, &AppStatus::isLoadingChanged, this, &AppController::isLoadingChanged);
    connect(m_status, &AppStatus::errorChanged, this, &AppController::errorChanged);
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
        for (const IntegrationInfo& info : kIntegrations) {
            if (info.integration == Integration::GameDatacards) {
                continue; // read only when the export options open
            }
            checkIntegrationConfig(info.integration);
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

// ---- Device preferences -------------------------------------------------------------------------

void AppController::resetPreferencesToDefaults()
{
    m_showFactionFolders = false;
    m_unitCardsStartExpanded = true;
    m_selectionGroupsStartExpanded = true;
    m_fontSizeMultiplier = 1.0;
    m_playerName.clear();
    m_teamName.clear();
    m_swipeToCopyEnabled = true;
}

void AppController::refreshAllPreferences()
{
    emit showFactionFoldersChanged();
    emit unitCardsStartExpandedChanged();
    emit selectionGroupsStartExpandedChanged();
    emit fontSizeMultiplierChanged();
    emit playerNameChanged();
    emit teamNameChanged();
    emit swipeToCopyEnabledChanged();
}

QCoro::Task<> AppController::loadAllPreferences()
{
    QPointer<AppController> self(this);
    LoggingService::info(QStringLiteral("Loading all preferences..."));
    try {
        IDeviceSettingsStore* store = m_services.deviceSettings;
        for (const QString& key : preferenceKeys()) {
            std::optional<Json> stored;
            if (store) {
                stored = co_await store->readDeviceSetting(key);
            }
            if (!self) {
                co_return;
            }
            Json value;
            if (!stored || stored->is_null()) {
                value = preferenceDefault(key);
                LoggingService::info(QStringLiteral("No %1 setting found, using default: %2")
                                         .arg(key, defaultText(value)));
                if (store) {
                    co_await store->writeDeviceSetting(key, value);
                    if (!self) {
                        co_return;
                    }
                }
            } else {
                value = *stored;
                LoggingService::info(QStringLiteral("Loaded %1 setting: %2").arg(key, describe(value)));
            }

            const bool isTrue = value.is_boolean() && value.get<bool>();
            if (key == QLatin1String("showFactionFolders")) {
                m_showFactionFolders = isTrue;
            } else if (key == QLatin1String("unitCardsStartExpanded")) {
                m_unitCardsStartExpanded = isTrue;
            } else if (key == QLatin1String("selectionGroupsStartExpanded")) {
                m_selectionGroupsStartExpanded = isTrue;
            } else if (key == QLatin1String("swipeToCopyEnabled")) {
                m_swipeToCopyEnabled = isTrue;
            } else if (key == QLatin1String("fontSizeMultiplier")) {
                m_fontSizeMultiplier = value.is_number() ? value.get<double>() : 1.0;
            } else {
                if (!value.is_string()) {
                    throw std::runtime_error(
                        QStringLiteral("%1 is not text").arg(key).toStdString());
                }
                (key == QLatin1String("playerName") ? m_playerName : m_teamName) =
                    QString::fromStdString(value.get<std::string>());
            }
        }
        refreshAllPreferences();
    } catch (...) {
        LoggingService::error(QStringLiteral("Error loading preferences: %1")
                                  .arg(errorText(std::current_exception())));
        if (self) {
            resetPreferencesToDefaults();
            refreshAllPreferences();
        }
    }
}

QCoro::Task<> AppController::savePreference(const QString& settingKey, Json value)
{
    const QString key = settingKey; // the caller's text may not outlive the first suspension
    QPointer<AppController> self(this);
    LoggingService::info(QStringLiteral("Saving preference %1: %2").arg(key, describe(value)));
    try {
        if (m_services.deviceSettings) {
            co_await m_services.deviceSettings->writeDeviceSetting(key, value);
        }
        if (!self) {
            co_return;
        }
        bool known = true;
        if (key == QLatin1String("showFactionFolders")) {
            m_showFactionFolders = value.is_boolean() && value.get<bool>();
            emit showFactionFoldersChanged();
        } else if (key == QLatin1String("unitCardsStartExpanded")) {
            m_unitCardsStartExpanded = value.is_boolean() && value.get<bool>();
            emit unitCardsStartExpandedChanged();
        } else if (key == QLatin1String("selectionGroupsStartExpanded")) {
            m_selectionGroupsStartExpanded = value.is_boolean() && value.get<bool>();
            emit selectionGroupsStartExpandedChanged();
        } else if (key == QLatin1String("fontSizeMultiplier")) {
            m_fontSizeMultiplier = value.is_number_float() ? value.get<double>() : 1.0;
            emit fontSizeMultiplierChanged();
        } else if (key == QLatin1String("swipeToCopyEnabled")) {
            m_swipeToCopyEnabled = value.is_boolean() && value.get<bool>();
            emit swipeToCopyEnabledChanged();
        } else if (key == QLatin1String("playerName")) {
            m_playerName = describe(value);
            emit playerNameChanged();
        } else if (key == QLatin1String("teamName")) {
            m_teamName = describe(value);
            emit teamNameChanged();
        } else {
            known = false;
        }
        if (known) {
            LoggingService::info(QStringLiteral("Updated %1 observable to: %2").arg(key, describe(value)));
        }
    } catch (...) {
        LoggingService::error(QStringLiteral("Error saving preference %1: %2")
                                  .arg(key, errorText(std::current_exception())));
    }
}

// ---- Integration visibility flags ---------------------------------------------------------------

bool AppController::isIntegrationVisible(Integration integration) const
{
    return m_flags[static_cast<size_t>(integration)];
}

void AppController::setFlag(Integration integration, bool visible)
{
    bool& flag = m_flags[static_cast<size_t>(integration)];
    if (flag == visible) {
        return;
    }
    flag = visible;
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
}

QCoro::Task<> AppController::checkIntegrationConfig(Integration integration)
{
    QPointer<AppController> self(this);
    const IntegrationInfo& info = infoOf(integration);
    const QString label = QString::fromLatin1(info.label);
    try {
        LoggingService::info(QStringLiteral("Checking %1 config...").arg(label));
        if (!m_services.identity) {
            LoggingService::warning(
                QStringLiteral("Firebase service not available, defaulting %1 to false").arg(label));
            setFlag(integration, false);
            co_return;
        }
        const std::optional<bool> answer = co_await withTimeout(
            m_services.identity->isConfigVisible(QString::fromLatin1(info.documentId)),
            std::chrono::milliseconds(m_integrationTimeoutMs));
        if (!self) {
            co_return;
        }
        if (!answer) {
            LoggingService::warning(
                QStringLiteral("%1 config check timed out at app controller level, defaulting to false")
                    .arg(label));
        }
        const bool visible = answer.value_or(false);
        setFlag(integration, visible);
        LoggingService::info(QStringLiteral("%1 config check completed: %2")
                                 .arg(label, visible ? QStringLiteral("visible") : QStringLiteral("hidden")));
    } catch (...) {
        LoggingService::error(QStringLiteral("Error checking %1 config: %2")
                                  .arg(label, errorText(std::current_exception())));
        if (self) {
            setFlag(integration, false);
        }
    }
}

QCoro::Task<> AppController::refreshExportVisibility()
{
    try {
        if (!m_services.connectivity || !m_services.connectivity->isOnline()) {
            LoggingService::info(QStringLiteral("Skipping export visibility refresh - offline"));
            co_return;
        }
        std::vector<QCoro::Task<>> checks;
        for (Integration integration :
             {Integration::ArmyAssist, Integration::War40k, Integration::AuspexArray,
              Integration::AdeptusMinimus, Integration::DaimonUnitCrunch, Integration::GameDatacards}) {
            checks.push_back(checkIntegrationConfig(integration));
        }
        co_await whenAll(std::move(checks));
    } catch (...) {
        LoggingService::error(QStringLiteral("Error refreshing export visibility: %1")
                                  .arg(errorText(std::current_exception())));
    }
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
