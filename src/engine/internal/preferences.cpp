/*
 * Holds the device preferences and the integration switches in memory and keeps them in step with
 * a settings store and an identity service. Loading reads the keys one after another, writes
 * defaults for missing ones and emits the change signals together at the end; saving writes the
 * store first, then updates and announces one value. Switch checks run with a timeout and settle
 * on hidden when no answer comes. The object can be destroyed while a coroutine is suspended, so
 * members are touched after a suspension only once a QPointer has been checked.
 */
#include "engine/internal/preferences.h"
#include "core/error.h"

#include "core/async.h"
#include "engine/iconnectivity.h"
#include "engine/idevicesettingsstore.h"
#include "engine/iidentityservice.h"
#include "engine/internal/engine_log.h"

#include <QPointer>

#include <array>

namespace varnhold {

namespace {

// Joins an integration to its name in the logs and to the document id passed to isConfigVisible.
struct IntegrationInfo {
    Integration integration;
    const char* label;
    const char* documentId;
};

// Labels as the logs show them, and the document-store ids of their switches.
constexpr std::array<IntegrationInfo, 8> kIntegrations{{
    {Integration::ArmyAssist, "Army Assist", "armyassist"},
    {Integration::War40k, "WAR 40K", "war40k"},
    {Integration::AuspexArray, "Auspex Array", "auspexarray"},
    {Integration::AdeptusMinimus, "Adeptus Minimus", "adeptusminimus"},
    {Integration::DaimonUnitCrunch, "Daimon (UnitCrunch)", "daimonunitcrunch"},
    {Integration::GameDatacards, "Game Datacards", "gamedatacards"},
    {Integration::QrImport, "QR Import", "qrimport"},
    {Integration::Pellward, "Pellward", "pellward"},
}};

// The enum value is the row number, so the rows must follow the enum's order. A new integration
// needs a row here and room in m_flags.
const IntegrationInfo& infoOf(Integration integration)
{
    return kIntegrations[static_cast<size_t>(integration)];
}

// Text comes out bare and other values as JSON text, so 42 gives "42" and true gives "true".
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
    // loadAllPreferences needs a branch for each key listed here: one without its own would fall
    // into the last branch and end up in the team name.
    static const QStringList keys = {
        QStringLiteral("showFactionFolders"), QStringLiteral("unitCardsStartExpanded"),
        QStringLiteral("selectionGroupsStartExpanded"), QStringLiteral("fontSizeMultiplier"),
        QStringLiteral("playerName"), QStringLiteral("teamName"), QStringLiteral("swipeToCopyEnabled")};
    return keys;
}

// These values repeat those in resetPreferencesToDefaults and the member initialisers, so all
// three must change together. Keys not named here, such as swipeToCopyEnabled, fall through to
// true.
Json preferenceDefault(const QString& key)
{
    if (key == QLatin1String("showFactionFolders")) {
        return false;
    }
    if (key == QLatin1String("fontSizeMultiplier")) {
        // Written as a double because Json keeps integers and floats apart, and defaultText
        // formats only floats with one decimal, here "1.0".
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

// The services are held as plain pointers, are not owned, and may each be null; the methods test
// them before use. Nothing is read until a load or check is called.
Preferences::Preferences(IDeviceSettingsStore* store, IIdentityService* identity, IConnectivity* connectivity,
                         QObject* parent)
    : IPreferences(parent)
    , m_store(store)
    , m_identity(identity)
    , m_connectivity(connectivity)
{
}

// ---- Device preferences -------------------------------------------------------------------------

void Preferences::resetPreferencesToDefaults()
{
    // Sets the fields without emitting, so the caller has to follow with refreshAllPreferences.
    m_showFactionFolders = false;
    m_unitCardsStartExpanded = true;
    m_selectionGroupsStartExpanded = true;
    m_fontSizeMultiplier = 1.0;
    m_playerName.clear();
    m_teamName.clear();
    m_swipeToCopyEnabled = true;
}

// Emits whether or not a value changed, since a load does not track which fields it altered.
void Preferences::refreshAllPreferences()
{
    emit showFactionFoldersChanged();
    emit unitCardsStartExpandedChanged();
    emit selectionGroupsStartExpandedChanged();
    emit fontSizeMultiplierChanged();
    emit playerNameChanged();
    emit teamNameChanged();
    emit swipeToCopyEnabledChanged();
}

QCoro::Task<> Preferences::loadAllPreferences()
{
    // Has to be taken before the first co_await, while the object is certain to exist; it turns
    // null when the object is destroyed.
    QPointer<Preferences> self(this);
    kEngineLog.info(QStringLiteral("Loading all preferences..."));
    try {
        IDeviceSettingsStore* store = m_store;
        for (const QString& key : preferenceKeys()) {
            std::optional<Json> stored;
            if (store) {
                stored = co_await store->readDeviceSetting(key);
            }
            if (!self) {
                co_return;
            }
            Json value;
            // A missing key, a stored null and an absent store all lead to the default. With a
            // store the default is written back, so the next load finds a value.
            if (!stored || stored->is_null()) {
                value = preferenceDefault(key);
                kEngineLog.info(QStringLiteral("No %1 setting found, using default: %2")
                                    .arg(key, defaultText(value)));
                if (store) {
                    co_await store->writeDeviceSetting(key, value);
                    if (!self) {
                        co_return;
                    }
                }
            } else {
                value = *stored;
                kEngineLog.info(QStringLiteral("Loaded %1 setting: %2").arg(key, describe(value)));
            }

            // Anything but a JSON boolean counts as off, even where the default is on: the text
            // "true" gives false.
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
                // Integers are accepted too, so a stored 2 loads as 2.0, while text falls back to
                // 1.0.
                m_fontSizeMultiplier = value.is_number() ? value.get<double>() : 1.0;
            } else {
                // Throwing here gives up the whole load: the handler below puts back the defaults,
                // also for keys already read.
                if (!value.is_string()) {
                    throw std::runtime_error(
                        QStringLiteral("%1 is not text").arg(key).toStdString());
                }
                (key == QLatin1String("playerName") ? m_playerName : m_teamName) =
                    QString::fromStdString(value.get<std::string>());
            }
        }
        // The fields change one by one during the loop, so a getter called between two reads can
        // see a mix of old and new. Listeners are told only when all are in.
        refreshAllPreferences();
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error loading preferences: %1")
                             .arg(errorText(std::current_exception())));
        if (self) {
            // Replaces a half-loaded state in memory only; the stored values are not overwritten.
            resetPreferencesToDefaults();
            refreshAllPreferences();
        }
    }
}

// Differs from savePreferenceOrThrow in that a failure ends in the log, so the caller cannot tell
// it from success.
QCoro::Task<> Preferences::savePreference(const QString& settingKey, Json value)
{
    const QString key = settingKey; // the caller's text may not outlive the first suspension
    try {
        auto saving = savePreferenceOrThrow(key, std::move(value));
        co_await std::move(saving);
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error saving preference %1: %2")
                             .arg(key, errorText(std::current_exception())));
    }
}

QCoro::Task<> Preferences::savePreferenceOrThrow(const QString& settingKey, Json value)
{
    const QString key = settingKey; // the caller's text may not outlive the first suspension
    QPointer<Preferences> self(this);
    kEngineLog.info(QStringLiteral("Saving preference %1: %2").arg(key, describe(value)));
    // The store goes first: when the write throws, the field and its signal stay untouched and the
    // exception reaches the caller. Without a store only the memory changes.
    if (m_store) {
        co_await m_store->writeDeviceSetting(key, value);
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
        // An unknown key has already gone to the store by now; it just has no field to update and
        // no signal to emit.
        known = false;
    }
    if (known) {
        kEngineLog.info(QStringLiteral("Updated %1 observable to: %2").arg(key, describe(value)));
    }
}

// ---- Integration visibility flags ---------------------------------------------------------------

bool Preferences::isIntegrationVisible(Integration integration) const
{
    return m_flags[static_cast<size_t>(integration)];
}

void Preferences::setFlag(Integration integration, bool visible)
{
    // Written before the signal, so a listener that calls isIntegrationVisible gets the new value.
    // An unchanged answer emits nothing.
    bool& flag = m_flags[static_cast<size_t>(integration)];
    if (flag == visible) {
        return;
    }
    flag = visible;
    emit integrationVisibilityChanged(integration);
}

QCoro::Task<> Preferences::checkIntegrationConfig(Integration integration)
{
    QPointer<Preferences> self(this);
    // Refers to a row of the constant table, so it stays valid across the suspension.
    const IntegrationInfo& info = infoOf(integration);
    const QString label = QString::fromLatin1(info.label);
    try {
        kEngineLog.info(QStringLiteral("Checking %1 config...").arg(label));
        if (!m_identity) {
            kEngineLog.warning(
                QStringLiteral("Firebase service not available, defaulting %1 to false").arg(label));
            setFlag(integration, false);
            co_return;
        }
        // An empty result means the time ran out, while false is a real answer. Both hide the
        // integration, but only the first is logged as a warning.
        const std::optional<bool> answer = co_await withTimeout(
            m_identity->isConfigVisible(QString::fromLatin1(info.documentId)),
            std::chrono::milliseconds(m_integrationTimeoutMs));
        if (!self) {
            co_return;
        }
        if (!answer) {
            kEngineLog.warning(
                QStringLiteral("%1 config check timed out at app controller level, defaulting to false")
                    .arg(label));
        }
        const bool visible = answer.value_or(false);
        setFlag(integration, visible);
        kEngineLog.info(QStringLiteral("%1 config check completed: %2")
                            .arg(label, visible ? QStringLiteral("visible") : QStringLiteral("hidden")));
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error checking %1 config: %2")
                             .arg(label, errorText(std::current_exception())));
        // A failed check hides the integration even if an earlier one had shown it.
        if (self) {
            setFlag(integration, false);
        }
    }
}

QCoro::Task<> Preferences::refreshExportVisibility()
{
    try {
        // Leaving before a check starts keeps the last answers; a check that failed for lack of a
        // connection would switch its integration off.
        if (!m_connectivity || !m_connectivity->isOnline()) {
            kEngineLog.info(QStringLiteral("Skipping export visibility refresh - offline"));
            co_return;
        }
        std::vector<QCoro::Task<>> checks;
        // QrImport and Pellward are not refreshed here; their switches change only through a
        // direct call of checkIntegrationConfig.
        for (Integration integration :
             {Integration::ArmyAssist, Integration::War40k, Integration::AuspexArray,
              Integration::AdeptusMinimus, Integration::DaimonUnitCrunch, Integration::GameDatacards}) {
            // A QCoro task starts running when it is created, so the checks overlap and the wait
            // below lasts about as long as the slowest one.
            checks.push_back(checkIntegrationConfig(integration));
        }
        co_await whenAll(std::move(checks));
    } catch (...) {
        kEngineLog.error(QStringLiteral("Error refreshing export visibility: %1")
                             .arg(errorText(std::current_exception())));
    }
}

} // namespace varnhold
