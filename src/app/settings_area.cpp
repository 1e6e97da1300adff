// The settings and about pages, and the exports the roster editor offers.

#include "root_parts.h"

#include "core/app_paths.h"
#include "core/endpoints.h"
#include "core/env.h"
#include "core/service_locator.h"
#include "play/play_store.h"
#include "play/play_view_state.h"
#include "ui/widgets/theme_preferences.h"

namespace varnhold::root {

namespace {

QCoro::Task<QString> appDataFolder()
{
    auto folder = getAppDataDirectory();
    QString path = co_await std::move(folder);
    co_return path;
}

// The opponent roster the play view keeps in the small preference store, read
// at each export so that the one set last goes; empty when none is stored.
QString storedOpponentRosterXml()
{
    const QString path = ThemePreferences::preferencesFilePath();
    if (path.isEmpty()) {
        return {};
    }
    return IniPlayStore(path).read(kOpponentListXmlKey).value_or(QString());
}

} // namespace

// The roster editor builds its ExportService from the factory kept here: the
// player settings and current roster of the controller, the share client with
// the rules database and text exports for its payload, and the export dialogs.
void registerExports(App& app, AppController& controller)
{
    const QPointer<AppController> owner(&controller);
    auto textContext = [owner]() {
        TextExportContext context;
        if (owner) {
            context.currentRoster = owner->currentArmyList();
            context.playerName = owner->playerName();
            context.teamName = owner->teamName();
        }
        return context;
    };
    auto sources = std::make_shared<ExportSharePayloadSources>(app.rules.get(), textContext);
    app.shareSources = sources;
    ServiceLocator::put<ISharePayloadSources>(sources, true);
    ExportServiceDeps deps;
    deps.prompts = app.exportDialogs.get();
    deps.textContext = textContext;
    deps.sharedGroups = [owner]() {
        return owner ? owner->sharedSelectionEntryGroups() : QList<SelectionEntryGroup>{};
    };
    if (app.cloud) {
        deps.createShare = shareCreator(app.cloud, sources);
    }
    deps.isOnline = [&app]() { return app.connectivity->isOnline(); };
    deps.opponentRosterXml = storedOpponentRosterXml;
    deps.dataDir = []() { return appDataFolder(); };
    ServiceLocator::put<ExportServiceFactory>(std::make_shared<ExportServiceFactory>(ExportServiceFactory{deps}), true);
    // One for the app rather than one per editor: an export still running (a
    // share dialog waiting for the player) outlives the editor that started it.
    app.exports = std::make_unique<ExportService>(deps);
}

// The settings and about pages, once the controller and the clients exist.
void attachSettingsPages(App& app, AppController& controller)
{
    SettingsUiServices& settings = app.settingsUi;
    settings.controller = &controller;
    settings.overlay = app.overlay;
    settings.notifier = &app.snackbars;
    if (auto library = app.gameSystems) {
        settings.lastDownloadedTime = [library](QString id) { return library->getLastDownloadedTime(std::move(id)); };
        settings.deleteGameSystem = [library](QString id) { return library->deleteGameSystem(std::move(id)); };
    }
    if (app.rules) {
        settings.genericStratagems = [rules = app.rules]() { return rules->getGenericStratagems(); };
    }
    if (app.cloud) {
        settings.uploadGenericStratagems = [cloud = app.cloud](Json records) {
            return cloud->updateGenericStratagemsConfig(std::move(records));
        };
    }
    settings.adminEmail = []() { return Env::value(QStringLiteral("ADMIN_EMAIL")).trimmed(); };

    const Endpoints endpoints = Endpoints::current();
    app.aboutUi.communityChat = QUrl(endpoints.communityChat);
    app.aboutUi.productWebsite = QUrl(endpoints.productWebsite);
}

} // namespace varnhold::root
