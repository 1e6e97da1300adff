/*
 * Drives two flows for adding game systems. One fetches the manifest and turns it into the
 * predefined list or an error text. The other parses an address, stops if that system is already
 * downloaded, downloads it and reports the end through messages. Both are coroutines that suspend
 * on the network or on the user, so they hold a QPointer to the controller and test it before
 * touching members again. m_loading spans a whole add, up to the acknowledgement of its last
 * message.
 */
#include "ui/gamedata/add_game_system_controller.h"

#include "core/async.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/json.h"
#include "engine/app_controller.h"
#include "gamedata/github_names.h"
#include "gamedata/igame_system_downloads.h"
#include "gamedata/service_error.h"
#include "ui/shell/frame_qml.h"
#include "ui/ui_log_category.h"

#include <QQmlEngine>
#include <QVariantMap>
#include <qcorosignal.h>
#include <qcorotimer.h>

namespace varnhold {

namespace {
const QString kPredefinedFailed = QStringLiteral("The predefined game systems could not be loaded: ");
}

// Passes no library, so library() falls back to the one in the QML engine's services.
AddGameSystemController::AddGameSystemController(QObject* parent) : AddGameSystemController(nullptr, parent) {}

AddGameSystemController::AddGameSystemController(std::shared_ptr<IGameSystemDownloads> library, QObject* parent)
    : QObject(parent)
    , m_library(std::move(library))
{
    // Defaults for both addresses; the setters can replace them before a flow starts.
    const Endpoints endpoints = Endpoints::current();
    m_manifestUrl = endpoints.gameSystemManifest;
    m_webBaseUrl = endpoints.githubWeb;
}

// The QML engine calls this on the objects it creates, before their properties are set. A
// controller made in C++ does not get the call and needs a library and attachAppController() from
// its maker.
void AddGameSystemController::classBegin()
{
    const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this));
    if (!objects || !objects->gameData) {
        return;
    }
    m_services = objects->gameData;
    attachAppController(m_services->appController);
}

void AddGameSystemController::attachAppController(AppController* controller)
{
    if (!controller) {
        return;
    }
    m_appController = controller;
    // isLoading() also depends on the roster controller's flag, so a change there has to be
    // announced as a change here.
    connect(controller, &AppController::isLoadingChanged, this, &AddGameSystemController::loadingChanged);
}

bool AddGameSystemController::isLoading() const
{
    return m_loading || (m_appController && m_appController->isLoading());
}

std::shared_ptr<IGameSystemDownloads> AddGameSystemController::library() const
{
    // A library given to the constructor wins over the services' one. The services are read at
    // each call, so a library filled in later is still found.
    if (m_library) {
        return m_library;
    }
    return m_services ? m_services->library : nullptr;
}

QVariantList AddGameSystemController::predefinedSystemsVariant() const
{
    QVariantList out;
    // QML cannot read the fields of a plain struct, so each system becomes a map with "name" and
    // "url".
    for (const auto& p : m_predefined) {
        out << QVariantMap{{QStringLiteral("name"), p.name}, {QStringLiteral("url"), p.url}};
    }
    return out;
}

void AddGameSystemController::setLoading(bool on)
{
    // Compares the combined state, not m_loading: if the roster controller is already busy,
    // setLoading(true) finds true before and after, and emits nothing here.
    const bool before = isLoading();
    m_loading = on;
    if (m_appController) {
        m_appController->setIsLoading(on);
    }
    if (isLoading() != before) {
        emit loadingChanged();
    }
    // Called each time, even when the combined state did not change.
    if (m_loadingHook) {
        m_loadingHook(on);
    }
}

void AddGameSystemController::setStatusText(const QString& text)
{
    if (m_statusText != text) {
        m_statusText = text;
        emit statusTextChanged();
    }
}

PredefinedGameSystem AddGameSystemController::predefinedFromJson(const QByteArray& objectJson)
{
    const Json j = Json::parse(objectJson.constData(), objectJson.constData() + objectJson.size());
    // The order counts: the key tests come before the lookups, because a const object cannot be
    // indexed with a missing key.
    if (!j.is_object() || !j.contains("name") || !j.contains("url") || !j["name"].is_string() || !j["url"].is_string()) {
        throw std::runtime_error("A predefined game system needs a name and a url");
    }
    return {jsonString(j, "name"), jsonString(j, "url")};
}

void AddGameSystemController::setPredefinedError(const QString& text)
{
    if (m_predefinedError != text) {
        m_predefinedError = text;
        emit predefinedErrorChanged();
    }
}

// The returned task is dropped; a QCoro task starts at once and runs on without its handle.
void AddGameSystemController::loadPredefinedSystems() { _loadPredefinedSystems(); }

QCoro::Task<> AddGameSystemController::_loadPredefinedSystems()
{
    QPointer<AddGameSystemController> self(this);
    kUiLog.debug(QStringLiteral("Fetching predefined systems..."));
    // Held by the coroutine, so the client lives through the wait. It is closed before the test of
    // self, and so also when the controller has gone meanwhile.
    auto client = std::make_unique<HttpClient>();
    HttpRequest request("GET", QUrl(m_manifestUrl));
    request.setTimeout(std::chrono::seconds(30));
    auto sending = client->send(request);
    const HttpResponse response = co_await sending;
    client->close();
    if (!self) {
        co_return;
    }
    if (!response.ok()) {
        kUiLog.error(QStringLiteral("Failed to load predefined systems: ") + response.error);
        setPredefinedError(kPredefinedFailed + unreachableText(QStringLiteral("The game data site")));
        co_return;
    }
    // The user sees the status number: a 404 ends in "the game data site answered HTTP 404. Try
    // again later."
    if (response.status != 200) {
        setPredefinedError(kPredefinedFailed + QStringLiteral("the game data site answered HTTP %1. Try again later.")
                                                   .arg(response.status));
        co_return;
    }
    // Clears the text of an earlier failed attempt; the catch below sets a new one if the body
    // cannot be read.
    setPredefinedError(QString());
    try {
        const Json body = response.json();
        if (body.is_object() && body.contains("game_systems")) {
            // Filled aside and assigned at the end: if one entry lacks a name or url,
            // predefinedFromJson() throws and the previous list stays whole.
            QList<PredefinedGameSystem> list;
            for (const Json& item : body.at("game_systems")) {
                list << predefinedFromJson(QByteArray::fromStdString(item.dump()));
            }
            m_predefined = list;
            emit predefinedSystemsChanged();
            kUiLog.debug(QStringLiteral("Loaded %1 predefined systems").arg(list.size()));
        }
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("Failed to load predefined systems: ") + QString::fromUtf8(e.what()));
        setPredefinedError(kPredefinedFailed + QStringLiteral("the list the game data site sent cannot be read."));
    }
}

void AddGameSystemController::acknowledgeMessage() { emit messageAcknowledged(); }

QCoro::Task<> AddGameSystemController::showMessage(QString title, QString text)
{
    // The signal does not say which message it belongs to, so an acknowledgement ends whichever
    // message is waiting.
    auto acknowledged = qCoro(this, &AddGameSystemController::messageAcknowledged);
    emit messageRequested(title, text);
    co_await acknowledged;
}

void AddGameSystemController::add(const QString& address) { _handleAddButtonPress(address); }

QCoro::Task<> AddGameSystemController::_handleAddButtonPress(QString address)
{
    // m_loading stays set while the closing messages are shown, so a second press does nothing
    // until the first add has fully ended.
    if (m_loading) {
        co_return;
    }
    if (address.isEmpty()) {
        m_validationMessage = QStringLiteral("Please enter a GitHub link or select a predefined system");
        emit validationMessageChanged();
        co_return;
    }
    if (!m_validationMessage.isEmpty()) {
        m_validationMessage.clear();
        emit validationMessageChanged();
    }
    QPointer<AddGameSystemController> self(this);
    setLoading(true);

    // The closure needs a name that outlives the call: a coroutine lambda reads its captures from
    // the closure object, not from its own frame, and this local lives until the add ends.
    auto attempt = [this, self, address]() -> QCoro::Task<bool> {
        const RepositoryAddress repo = parseRepositoryUrl(address.trimmed(), m_webBaseUrl);
        // Repository and branch joined, the form the library's ids are compared in: "my-rules" on
        // "main" gives "my-rules_main". The owner is not part of it.
        const QString id = repo.repository + QLatin1Char('_') + repo.branch;
        auto lib = library();
        if (!lib) {
            throw ServiceError(QStringLiteral("The game-system library is not available"));
        }
        auto listing = lib->getDownloadedGameSystems();
        const QStringList downloaded = co_await std::move(listing);
        if (downloaded.contains(id)) {
            auto message = showMessage(QStringLiteral("Game System Exists"),
                                       QStringLiteral("The game system \"") + id
                                           + QStringLiteral("\" is already downloaded. Please use the update "
                                                            "functionality in the settings menu to update it."));
            co_await std::move(message);
            // False means that nothing was downloaded but the user has been told: no error message
            // follows and the dialog is not asked to close.
            co_return false;
        }
        // Named, not written inside the co_await: g++ 12 destroys a lambda
        // temporary of a co_await expression twice, and this one holds a QPointer.
        IGameSystemDownloads::Progress progress = [self](const QString& text) {
            // Other progress texts are ignored. The download may report after the controller is
            // gone, hence the test of self.
            if (self && text.contains(QLatin1String("Downloaded"))) {
                self->setStatusText(text);
            }
        };
        auto download = lib->downloadGameSystem(repo.owner + QLatin1Char('/') + repo.repository, repo.branch, progress);
        co_await std::move(download);
        co_return true;
    };
    auto run = attempt();
    // Brings an exception back as a value. The failure message below has to be awaited, and C++
    // allows no co_await inside a catch block.
    auto outcome = co_await detail::settle(run);
    if (!self) {
        co_return;
    }
    if (outcome.error) {
        const QString error = serviceErrorText(outcome.error);
        kUiLog.error(QStringLiteral("Download failed: ") + error);
        QString title;
        QString text;
        if (errorKind(outcome.error) == ErrorKind::RateLimited) {
            title = QStringLiteral("GitHub Rate Limit Exceeded");
            text = QStringLiteral("You have exceeded GitHub's API rate limit. This usually happens when downloading "
                                  "multiple game systems in a short time.\n\nPlease wait approximately %1 minutes "
                                  "before trying again.\n\nYou can still use any previously downloaded game systems.")
                       .arg(60);
        } else {
            title = QStringLiteral("Download Failed");
            // A network failure is worded as GitHub being unreachable; other errors show their own
            // text.
            text = QStringLiteral("Failed to download game system: ")
                   + (errorKind(outcome.error) == ErrorKind::Network ? unreachableText(QStringLiteral("GitHub")) : error);
        }
        auto message = showMessage(title, text);
        co_await std::move(message);
        if (!self) {
            co_return;
        }
        // After a failure the dialog closes once the message is acknowledged; after a success it
        // closes first and the message follows.
        emit closeRequested();
    } else if (*outcome.value) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(m_closeDelayMs));
        co_await std::move(pause);
        // The controller can be destroyed during the pause, so self is tested again before the
        // signal and the callback.
        if (!self) {
            co_return;
        }
        emit closeRequested();
        if (m_onSuccess) {
            m_onSuccess();
        } else if (m_appController) {
            m_appController->loadGameSystems();
        }
        emit downloadSucceeded();
        auto message = showMessage(QStringLiteral("Download Complete"),
                                   QStringLiteral("Game system has been successfully downloaded."));
        co_await std::move(message);
        if (!self) {
            co_return;
        }
    }
    // Success, failure and an already downloaded system all end here, which lets the next add
    // start. The early returns skip it because the controller no longer exists.
    setLoading(false);
    setStatusText(QString());
}

} // namespace varnhold
