/*
 * Backs the settings page: it passes choices to the app controller, the preference store and the
 * service callbacks, and reports outcomes through the notifier. Services come from the constructor
 * or, for QML, from classBegin(); componentComplete() then starts the loading. Coroutines copy
 * what they need after a wait into locals and watch the objects that may vanish through QPointer.
 * The game-system list is shown at once, while its dates arrive later from separate reads that a
 * generation number ties to the list they belong to.
 */
#include "ui/settings/settings_screen_state.h"

#include "core/error.h"
#include "engine/app_controller.h"
#include "ui/shell/frame_qml.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/theme_preferences.h"
#include "ui/widgets/ui_log.h"

#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace varnhold {

namespace {

constexpr int kShortMessageMs = 2000;
// Long enough to read the disk's words.
constexpr int kNotSavedMs = 6000;

// Spares tab, line feed and carriage return (0x09, 0x0A, 0x0D). sanitizeText() turns the two line
// breaks into spaces and keeps the tab.
bool isRemovedControl(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F);
}

} // namespace

// Starts with empty services, so attachController() does nothing until classBegin() supplies them.
SettingsScreenState::SettingsScreenState(QObject* parent) : SettingsScreenState(SettingsUiServices{}, parent) {}

SettingsScreenState::SettingsScreenState(const SettingsUiServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
    attachController();
}

void SettingsScreenState::classBegin()
{
    const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this));
    // Services handed to the constructor win over the frame's; without a frame the page stays on
    // its defaults.
    if (m_services.controller || !objects || !objects->settings) {
        return;
    }
    m_services = *objects->settings;
    attachController();
}

// The engine calls this after classBegin() and after the initial properties are set, so the
// services are in place by now.
void SettingsScreenState::componentComplete() { load(); }

void SettingsScreenState::attachController()
{
    // Reached from both the constructor and classBegin(); the test keeps the signals from being
    // connected twice.
    if (m_controller || !m_services.controller) {
        return;
    }
    m_controller = m_services.controller;
    AppController* c = m_controller;
    // The four switches share one notification, so a change to one makes QML read them all again.
    for (auto signal : {&AppController::showFactionFoldersChanged, &AppController::unitCardsStartExpandedChanged,
                        &AppController::selectionGroupsStartExpandedChanged,
                        &AppController::swipeToCopyEnabledChanged}) {
        connect(c, signal, this, &SettingsScreenState::preferencesChanged);
    }
    // The slider follows a size applied elsewhere.
    connect(c, &AppController::fontSizeMultiplierChanged, this, [this]() {
        // setFontSizeMultiplier() changes only the shown value and stores nothing, so following
        // the controller cannot start a write that comes back here.
        if (m_controller && m_controller->fontSizeMultiplier() != m_fontSizeMultiplier) {
            setFontSizeMultiplier(m_controller->fontSizeMultiplier());
        }
    });
    connect(c, &AppController::gameSystemsChanged, this, &SettingsScreenState::rebuildGameSystems);
    connect(c, &AppController::isLoadingChanged, this, &SettingsScreenState::gameSystemsLoadingChanged);
    m_fontSizeMultiplier = c->fontSizeMultiplier();
    // Systems the controller already knows would not be announced again, so the first list is
    // built by hand.
    rebuildGameSystems();
}

// ---- Device preferences ------------------------------------------------------------------------

bool SettingsScreenState::showFactionFolders() const { return m_controller && m_controller->showFactionFolders(); }

// Reads as true without a controller, like the two getters after it; showFactionFolders() reads as
// false.
bool SettingsScreenState::unitCardsStartExpanded() const
{
    return !m_controller || m_controller->unitCardsStartExpanded();
}

bool SettingsScreenState::selectionGroupsStartExpanded() const
{
    return !m_controller || m_controller->selectionGroupsStartExpanded();
}

bool SettingsScreenState::swipeToCopyEnabled() const { return !m_controller || m_controller->swipeToCopyEnabled(); }

// Returns true only when the write finished without an exception. A failed write is logged and
// shown here, so callers need only undo their own display. Without a controller it returns false
// and says nothing.
QCoro::Task<bool> SettingsScreenState::storePreference(QString key, Json value)
{
    QPointer<SettingsScreenState> self(this);
    QPointer<AppController> controller = m_controller;
    // Fetched before the wait, because m_services may be gone with the page afterwards while the
    // failure still has to be shown.
    Notifier* notifier = m_services.notifier;
    if (!controller) {
        co_return false;
    }
    QString failure;
    try {
        auto saving = controller->preferences().savePreferenceOrThrow(key, std::move(value));
        co_await std::move(saving);
        co_return true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    UiLog::error(QStringLiteral("Error saving preference %1: %2").arg(key, failure));
    if (notifier) {
        notifier->showError(QStringLiteral("Not saved"), QStringLiteral("The setting could not be saved.\n") + failure,
                            kNotSavedMs);
    }
    // What is shown follows the store again.
    if (self) {
        emit self->preferencesChanged();
    }
    co_return false;
}

// The result is dropped on purpose: storePreference() has already reported a failure and made the
// switch read the store again.
QCoro::Task<> SettingsScreenState::setPreferenceAsync(QString key, bool value)
{
    auto storing = storePreference(key, Json(value));
    co_await std::move(storing);
}

void SettingsScreenState::setFontSizeMultiplier(double multiplier)
{
    // Snapped to the slider's steps, so the label and the stored value agree.
    const double step = (kMaxFontSize - kMinFontSize) / kFontSizeSteps;
    // The first rounding picks the nearest step, the second strips binary noise, so that
    // 1.1500000000000001 becomes 1.15. Without it the equality test below could miss an unchanged
    // value.
    double snapped = kMinFontSize + std::round((multiplier - kMinFontSize) / step) * step;
    snapped = std::clamp(std::round(snapped * 100.0) / 100.0, kMinFontSize, kMaxFontSize);
    // NaN is unequal to everything, so the comparison alone would let it through to the member;
    // the finite test stops it.
    if (!std::isfinite(multiplier) || snapped == m_fontSizeMultiplier) {
        return;
    }
    m_fontSizeMultiplier = snapped;
    emit fontSizeMultiplierChanged();
}

QString SettingsScreenState::fontSizeLabel() const
{
    // The last % has no digit after it, so arg() leaves it as the percent sign: 1.15 reads "Font
    // Size: 115%".
    return QStringLiteral("Font Size: %1%").arg(std::lround(m_fontSizeMultiplier * 100.0));
}

void SettingsScreenState::applyFontSize()
{
    applyFontSizeAsync();
}

// Stores the value the slider shows at the moment of the call; moving the slider alone writes
// nothing.
QCoro::Task<> SettingsScreenState::applyFontSizeAsync()
{
    if (!m_controller) {
        co_return;
    }
    QPointer<SettingsScreenState> self(this);
    auto storing = storePreference(QStringLiteral("fontSizeMultiplier"), Json(m_fontSizeMultiplier));
    // The message needs both a successful write and a living page, as notify() reads m_services.
    // Failure was already reported by storePreference().
    if (co_await std::move(storing) && self) {
        notify(QStringLiteral("Success"), QStringLiteral("Font size applied"));
    }
}

// Picking the current theme again does nothing. Otherwise the choice is marked before the wait, so
// a second click on the same theme returns at once.
QCoro::Task<> SettingsScreenState::changeThemeAsync(QString themeId)
{
    if (themeId == m_selectedTheme) {
        co_return;
    }
    Notifier* notifier = m_services.notifier;
    m_selectedTheme = themeId;
    // QCoro tasks begin when called, so the work is already under way when listeners hear of the
    // new selection.
    auto applying = AppColors::applyAndStoreTheme(themeId);
    emit selectedThemeChanged();
    const QString refused = co_await std::move(applying);
    if (refused.isEmpty()) {
        co_return;
    }
    // The theme stays applied for this session; the player learns that the
    // next start will not show it.
    if (notifier) {
        notifier->showError(QStringLiteral("Not saved"), QStringLiteral("The theme could not be saved.\n") + refused,
                            kNotSavedMs);
    }
}

// ---- Loading -----------------------------------------------------------------------------------

QCoro::Task<> SettingsScreenState::loadAsync()
{
    // The controller's values are set before the first wait and so are there when the call
    // returns; only the theme is read later, and the guard is for that part.
    QPointer<SettingsScreenState> self(this);
    if (m_controller) {
        // A changed list comes back through gameSystemsChanged and rebuildGameSystems(), not as a
        // result here.
        m_controller->loadGameSystems();
        m_fontSizeMultiplier = m_controller->fontSizeMultiplier();
        emit fontSizeMultiplierChanged();
        // The controller read the stored names at start-up.
        m_playerName = m_controller->playerName();
        m_teamName = m_controller->teamName();
        emit playerInfoChanged();
    }
    auto reading = ThemePreferences::getSelectedTheme();
    const QString theme = co_await std::move(reading);
    // A signal goes out only if the stored theme differs from the one already marked.
    if (self && theme != m_selectedTheme) {
        m_selectedTheme = theme;
        emit selectedThemeChanged();
    }
}

// ---- Player information ------------------------------------------------------------------------

QString SettingsScreenState::sanitizeText(const QString& text)
{
    // Drops control characters, turns line breaks into spaces, cuts to length and trims the end:
    // "Ann\r\n" becomes "Ann" followed by two spaces, then "Ann". Leading spaces stay.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (isRemovedControl(c)) {
            continue;
        }
        cleaned.append(c == QLatin1Char('\n') || c == QLatin1Char('\r') ? QLatin1Char(' ') : c);
    }
    if (cleaned.size() > kMaxNameLength) {
        cleaned.truncate(kMaxNameLength);
    }
    // Trimming comes after the cut, since the cut can leave a space as the last character.
    qsizetype end = cleaned.size();
    while (end > 0 && cleaned.at(end - 1).isSpace()) {
        --end;
    }
    cleaned.truncate(end);
    return cleaned;
}

QCoro::Task<> SettingsScreenState::savePlayerFieldAsync(QString key, QString text)
{
    const QString cleaned = sanitizeText(text);
    // Any key other than "playerName" is shown as the team name, so callers should pass one of the
    // two.
    const bool isPlayer = key == QLatin1String("playerName");
    (isPlayer ? m_playerName : m_teamName) = cleaned;
    // The cleaned text is shown before it is stored, so the field answers at once; a failed write
    // puts the old text back below.
    emit playerInfoChanged();
    if (!m_controller) {
        co_return;
    }
    QPointer<SettingsScreenState> self(this);
    QPointer<AppController> controller = m_controller;
    auto storing = storePreference(key, Json(cleaned.toStdString()));
    if (!co_await std::move(storing) && self && controller) {
        // The field shows what is stored.
        (isPlayer ? m_playerName : m_teamName) = isPlayer ? controller->playerName() : controller->teamName();
        emit playerInfoChanged();
    }
}

// Stores both names in turn and gives a single message for the pair, which is why it does not go
// through storePreference(). If the second write fails, the first stays stored and the whole is
// reported as failed.
QCoro::Task<> SettingsScreenState::savePlayerInfoAsync(QString playerName, QString teamName)
{
    QPointer<SettingsScreenState> self(this);
    m_playerName = sanitizeText(playerName);
    m_teamName = sanitizeText(teamName);
    emit playerInfoChanged();
    // Both writes use the names of this call, even if the members change or the page goes during
    // the first wait.
    const QString name = m_playerName;
    const QString team = m_teamName;
    QPointer<AppController> controller = m_controller;
    Notifier* notifier = m_services.notifier;
    QString failure;
    try {
        if (!controller) {
            throw std::runtime_error("no preference store");
        }
        // A failed store write must not read as saved.
        auto savingName = controller->preferences().savePreferenceOrThrow(QStringLiteral("playerName"),
                                                                          Json(name.toStdString()));
        co_await std::move(savingName);
        // The first write gave the controller time to disappear, so it is tested again before the
        // second use.
        if (!controller) {
            throw std::runtime_error("the preference store went away");
        }
        auto savingTeam = controller->preferences().savePreferenceOrThrow(QStringLiteral("teamName"),
                                                                          Json(team.toStdString()));
        co_await std::move(savingTeam);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // An empty text stands for success in this method; only the catch block fills it.
    if (!failure.isEmpty()) {
        UiLog::error(QStringLiteral("Error saving player info: ") + failure);
        if (notifier) {
            notifier->showError(QStringLiteral("Error"), QStringLiteral("Failed to save player information"));
        }
        co_return;
    }
    if (notifier) {
        notifier->show(QStringLiteral("Success"), QStringLiteral("Player information saved"), kShortMessageMs);
    }
}

// ---- Game systems ------------------------------------------------------------------------------

bool SettingsScreenState::gameSystemsLoading() const { return m_controller && m_controller->isLoading(); }

QString SettingsScreenState::gameSystemName(const QString& id) const { return AppController::formatGameSystemName(id); }

// lastUpdated is empty in a row until its read has finished, so QML has to cope with an empty
// text.
QVariantList SettingsScreenState::gameSystems() const
{
    QVariantList rows;
    for (const Row& row : m_rows) {
        rows.append(QVariantMap{{QStringLiteral("id"), row.id},
                                {QStringLiteral("name"), row.name},
                                {QStringLiteral("lastUpdated"), row.lastUpdated}});
    }
    return rows;
}

void SettingsScreenState::rebuildGameSystems()
{
    // Raised first, so that reads begun for the old list no longer match: one started under
    // generation 4 finds 5 when it returns and leaves without touching the rows.
    ++m_rowsGeneration;
    m_rows.clear();
    const QStringList ids = m_controller ? m_controller->gameSystems() : QStringList();
    for (const QString& id : ids) {
        m_rows.append({id, AppController::formatGameSystemName(id), QString()});
    }
    // The names appear now, without dates. With three systems this is one signal, followed by up
    // to three more as the dates arrive.
    emit gameSystemsChanged();
    if (m_services.lastDownloadedTime) {
        for (const QString& id : ids) {
            readLastDownloaded(id, m_rowsGeneration);
        }
    }
}

// The id comes by value because the coroutine goes on after the loop that started it has ended.
QCoro::Task<> SettingsScreenState::readLastDownloaded(QString id, int generation)
{
    QPointer<SettingsScreenState> self(this);
    auto reading = m_services.lastDownloadedTime(id);
    QString when;
    try {
        when = co_await std::move(reading);
    } catch (...) {
        // A failed date read is no reason to disturb the user: the row shows this word and no
        // message appears.
        when = QStringLiteral("Unknown");
    }
    // A newer list has its own reads.
    if (!self || generation != m_rowsGeneration) {
        co_return;
    }
    for (Row& row : m_rows) {
        if (row.id == id) {
            row.lastUpdated = when;
        }
    }
    emit gameSystemsChanged();
}

// Deletes through the service callback. The controller and the notifier are held in locals, so the
// reload and the message do not depend on the page still being open.
QCoro::Task<> SettingsScreenState::deleteGameSystemAsync(QString id)
{
    QPointer<SettingsScreenState> self(this);
    QPointer<AppController> controller = m_controller;
    Notifier* notifier = m_services.notifier;
    QString failure;
    try {
        // Calling an empty std::function would throw too, but this puts a readable reason in the
        // log.
        if (!m_services.deleteGameSystem) {
            throw std::runtime_error("no game-system library");
        }
        auto deleting = m_services.deleteGameSystem(id);
        co_await std::move(deleting);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        UiLog::error(QStringLiteral("Failed to delete game system: ") + failure);
        if (notifier) {
            notifier->showError(QStringLiteral("Error"), QStringLiteral("Failed to delete game system"));
        }
        co_return;
    }
    // The library is read again rather than the row dropped, so the list is
    // what is on disk.
    if (controller) {
        controller->loadGameSystems();
    }
    if (notifier) {
        notifier->show(QStringLiteral("Success"), QStringLiteral("Game system deleted successfully"));
    }
}

// ---- Administrator tools -----------------------------------------------------------------------

void SettingsScreenState::setUserEmail(const QString& email)
{
    if (email == m_userEmail) {
        return;
    }
    m_userEmail = email;
    emit userEmailChanged();
}

bool SettingsScreenState::adminToolsVisible() const
{
    // Only decides what is offered; the upload carries the user's token and the
    // backend has to refuse it for anyone but the administrator.
    const QString admin = m_services.adminEmail ? m_services.adminEmail() : QString();
    // Without the first test, an unknown administrator and a user without an address would both be
    // empty, compare equal, and show the tools.
    return !admin.isEmpty() && m_userEmail == admin;
}

// The cost is written as text, not as a number: 2 becomes "2". toStdString() gives UTF-8, the
// encoding JSON strings need.
Json SettingsScreenState::stratagemRecord(const Stratagem& s)
{
    Json record = Json::object();
    record["name"] = s.name.toStdString();
    record["cpCost"] = QString::number(s.cpCost).toStdString();
    record["whenRules"] = s.whenRules.toStdString();
    record["targetRules"] = s.targetRules.toStdString();
    record["effectRules"] = s.effectRules.toStdString();
    record["restrictionRules"] = s.restrictionRules.toStdString();
    record["key"] = s.key.toStdString();
    return record;
}

// Reads the stratagems, turns each into a record and uploads them as one array. The callbacks are
// copied first and no member is read after a wait, so closing the page does not stop the upload
// and no QPointer is needed.
QCoro::Task<> SettingsScreenState::updateGenericStratagemsAsync()
{
    Notifier* notifier = m_services.notifier;
    auto read = m_services.genericStratagems;
    auto upload = m_services.uploadGenericStratagems;
    QString failure;
    try {
        // Tested before the read, so nothing is fetched when it could not be sent.
        if (!upload) {
            throw std::runtime_error("Not signed in");
        }
        QList<Stratagem> stratagems;
        if (read) {
            auto reading = read();
            stratagems = co_await std::move(reading);
        }
        Json records = Json::array();
        for (const Stratagem& s : stratagems) {
            records.push_back(stratagemRecord(s));
        }
        auto uploading = upload(std::move(records));
        co_await std::move(uploading);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Unlike the deletion above, the reason is shown to the user as well as logged, so "Not signed
    // in" reaches the screen.
    if (!failure.isEmpty()) {
        UiLog::error(QStringLiteral("Error updating generic stratagems: ") + failure);
        if (notifier) {
            notifier->showError(QStringLiteral("Error"),
                                QStringLiteral("Failed to update generic stratagems: ") + failure);
        }
        co_return;
    }
    if (notifier) {
        notifier->show(QStringLiteral("Success"), QStringLiteral("Generic stratagems updated successfully"));
    }
}

// ---- Messages ----------------------------------------------------------------------------------

void SettingsScreenState::notify(const QString& title, const QString& message)
{
    // Reads a member, so a coroutine must make sure the page still exists before calling this.
    // Without a notifier the message is dropped.
    if (m_services.notifier) {
        m_services.notifier->show(title, message, kShortMessageMs);
    }
}

} // namespace varnhold
