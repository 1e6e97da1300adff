#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "cloud/sync_engine_factory.h"
#include "core/admob_service.h"
#include "core/allocator_tuning.h"
#include "engine/secure_device_settings_store.h"
#include "core/endpoints.h"
#include "social/favicon_cache.h"
#include "social/post_auto_republish_service.h"
#include "social/public_profile_api_service.h"
#include "social/tournament_api_service.h"
#include "ui/roster/tournament_section_state.h"
#include "ui/social/own_profile_state.h"
#include "core/env.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/iapplifecycle.h"
#include "exchange/export_service.h"
#include "core/app_paths.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system_service.h"
#include "gamedata/github_service.h"
#include "gamedata/idownload_notifier.h"
#include "gamedata/update_service.h"
#include "rules/reference_search_service.h"
#include "rules/stratagem_service.h"
#include "ui/exchange/export_dialogs.h"
#include "ui/gamedata/add_game_system_controller.h"
#include "ui/gamedata/gamedata_ui.h"
#include "ui/building/edit_roster_state.h"
#include "ui/building/selection_editor_state.h"
#include "ui/building/entry_picker_state.h"
#include "ui/building/export_options_state.h"
#include "ui/building/list_notes_editor_state.h"
#include "ui/building/list_sync_editor_adapter.h"
#include "ui/building/roster_notes_counters_state.h"
#include "ui/building/unit_counters_state.h"
#include "ui/roster/create_roster_state.h"
#include "ui/settings/about_screen_state.h"
#include "ui/settings/account_section_state.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/roster/home_screen_state.h"
#include "ui/roster/import_dialog_state.h"
#include "ui/roster/qr_camera.h"
#include "rules/reference_service.h"
#include "ui/reference/reference_screens.h"
#include "ui/reference/reference_states.h"
#include "ui/roster/roster_screens.h"
#include "ui/social/social_screens.h"
#include "ui/play/overlay_play_link.h"
#include "ui/play/view_roster_state.h"
#include "play/overlay_service.h"
#include "ui/shell/app_controller_state.h"
#include "ui/shell/desktop_lifecycle.h"
#include "ui/shell/frame_context.h"
#include "ui/shell/frame_qml.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/shell/main_tab_shell_controller.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/route_tables.h"
#include "ui/shell/screen_registry.h"
#include "ui/settings/log_export_service.h"
#include "ui/shell/startup.h"
#include "ui/update/update_dialogs.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"
#include "ui/widgets/ui_utils.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QDateTime>
#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>

using namespace varnhold;

namespace {

// Everything the start-up sequence builds and keeps for the life of the process.
// The datasheet of a unit of the roster for the picker's lookup: the reference
// browser's unit, or none when the rules database has no match.
QCoro::Task<std::optional<QVariant>> findDatasheet(std::shared_ptr<StratagemService> rules,
                                                  QPointer<ReferenceScreens> screens,
                                                  QList<std::shared_ptr<Catalogue>> catalogues, QString name,
                                                  QString catalogue)
{
    if (!rules) {
        co_return std::nullopt;
    }
    QList<const Catalogue*> libraries;
    for (const auto& c : catalogues) {
        libraries.append(c.get());
    }
    ReferenceService lookup(*rules);
    auto finding = lookup.findMatchingUnit(name, catalogue, libraries);
    const std::optional<Unit> unit = co_await std::move(finding);
    if (!unit || !screens) {
        co_return std::nullopt;
    }
    co_return QVariant::fromValue<QObject*>(new ReferenceUnit(*unit, screens.data()));
}

// The list-notes dialog of the editor page that is open, for the engine.
class ListNotesEditorForwarder : public IListNotesEditor {
public:
    QPointer<ListNotesEditorState> target;
    void showListNotes(ForcePtr force) override
    {
        if (target) {
            target->showListNotes(std::move(force));
        }
    }
};

struct App {
    // The app-wide view objects, made before everything that holds them.
    Notifier snackbars;
    AppColors colors;
    ScreenRegistry screens;
    UIUtils uiUtils;
    UpdateDialogs updateDialogs{&snackbars};
    FrameContext frame{&snackbars};
    QmlSaveFileDialog saveDialog;
    RosterScreens rosterScreens;
    ReferenceScreens referenceScreens;
    SocialScreens socialScreens;
    std::shared_ptr<PlatformService> platform;
    // The export flows' questions and dialogs, drawn by ExportDialogs.qml.
    std::unique_ptr<ExportDialogs> exportDialogs;
    std::shared_ptr<NavigationService> navigation;
    // What the add-game-system dialog's controller works with, filled in as
    // the services come up.
    GameDataUiServices gameDataUi;
    // What the account card works with, filled in with the identity client.
    AccountUiServices accountUi;
    // What the settings and about pages work with, filled in likewise.
    SettingsUiServices settingsUi;
    AboutUiServices aboutUi;
    QQmlApplicationEngine engine;
    QPointer<QQuickWindow> window;
    SystemConnectivity connectivity;
    std::unique_ptr<AppControllerFrameState> controllerState;
    std::unique_ptr<SecureDeviceSettingsStore> deviceSettings;
    std::unique_ptr<GameSystemLibraryAdapter> gameSystemLibrary;
    std::unique_ptr<NotifierAdapter> notifier;
    std::unique_ptr<DesktopLifecycleForwarder> desktopLifecycle;
    std::shared_ptr<StratagemService> rules;
    std::unique_ptr<ReferenceSearchService> referenceSearch;
    std::unique_ptr<HomeScreenState> home;
    std::unique_ptr<ImportDialogState> importDialog;
    std::unique_ptr<CreateRosterState> createRoster;
    // The identity, document-store and share client; built with the controller.
    std::shared_ptr<FirebaseRestService> cloud;
    // The social backend's client.
    std::shared_ptr<PublicProfileApiService> social;
    std::shared_ptr<TournamentApiService> tournaments;
    std::unique_ptr<FaviconCache> favicons;
    // The own profile page's state, installed on the QML engine before its
    // collaborators exist; they are attached with the controller.
    OwnProfileState ownProfile;
    std::unique_ptr<TournamentSectionState> tournamentSection;
    // Republishes the posted rosters a sync run changed.
    std::unique_ptr<PostAutoRepublishService> republishing;
    // What the export options offer; the real exports replace the stand-in
    // once the controller exists.
    std::unique_ptr<IExportService> exports = std::make_unique<UnavailableExportService>(&snackbars);
    // The sync engine as the roster editor sees it, remade when the engine is.
    std::unique_ptr<ListSyncEditorAdapter> editorSync;
    // The engine asks the open editor's list-notes dialog to show.
    ListNotesEditorForwarder listNotesEditor;
    // Makes the list sync engine when a player signs in.
    std::unique_ptr<SyncEngineFactory> syncEngines;
};

// The identity client as the start-up network step sees it.
class StartupIdentityAdapter : public IStartupIdentityClient {
public:
    explicit StartupIdentityAdapter(std::shared_ptr<FirebaseRestService> client) : m_client(std::move(client)) {}
    QCoro::Task<std::optional<QVariantMap>> getCurrentUser() override { return m_client->getCurrentUser(); }
    void cacheCurrentUser(const QVariantMap& user) override { m_client->cacheCurrentUser(user); }

private:
    std::shared_ptr<FirebaseRestService> m_client;
};

// Shows and focuses the window once the first tab releases the held frame.
void requestShow(App& app)
{
    auto show = [&app]() {
        if (app.window) {
            app.window->show();
            app.window->requestActivate();
        }
    };
    if (app.frame.isSplashReleased()) {
        show();
    } else {
        QObject::connect(&app.frame, &FrameContext::splashReleased, app.window, show,
                         Qt::SingleShotConnection);
    }
}

QCoro::Task<> configureDesktopWindow(App& app)
{
    installFrameQml(app.engine, {&app.frame, app.navigation.get(), app.platform.get(), &app.saveDialog, &app.colors,
                                 &app.snackbars, &app.screens, &app.uiUtils, &app.updateDialogs, &app.gameDataUi,
                                 &app.rosterScreens, &app.accountUi, app.exportDialogs.get(),
                                 &app.referenceScreens, &app.settingsUi, &app.aboutUi, &app.socialScreens, &app.ownProfile});
    app.engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
    if (app.engine.rootObjects().isEmpty()) {
        throw std::runtime_error("the root window could not be built");
    }
    app.window = qobject_cast<QQuickWindow*>(app.engine.rootObjects().first());
    QQuickWindow* window = app.window;
    // The window options, in their fixed order.
    window->setFlags((window->flags() & ~Qt::FramelessWindowHint) | Qt::Window | Qt::WindowTitleHint
                     | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->setWindowStates(Qt::WindowNoState);
    window->resize(1280, 720);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        window->setScreen(screen);
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->setMinimumSize(QSize(200, 300));
    window->setColor(Qt::transparent);
    window->setTitle(QStringLiteral("Varnhold"));
    requestShow(app);
    co_return;
}

// The community feed, profiles, posts and notifications, over the social client.
void attachSocialScreens(App& app, AppController& controller, const AppControllerServices& services)
{
    if (!app.social || !app.cloud) {
        return;
    }
    NavigationService* navigation = app.navigation.get();
    app.favicons = std::make_unique<FaviconCache>(
        Endpoints::current().faviconService,
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/favicons"));
    SocialUiServices social;
    social.api = [client = app.social] { return client; };
    social.currentUser = [cloud = app.cloud]() { return cloud->getCurrentUser(); };
    social.navigate = [navigation](const QString& route, const QVariant& arguments) {
        navigation->toNamed(route, arguments);
    };
    social.notifier = &app.snackbars;
    social.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    social.favicons = app.favicons.get();
    social.shareSiteHost = QUrl(Endpoints::current().shareSite).host();
    social.loadSharedList = [&controller](QString shareId) {
        return controller.repository().loadSharedList(std::move(shareId));
    };
    if (IGameSystemLibrary* library = services.gameSystemLibrary) {
        social.downloadedGameSystems = [library]() { return library->getDownloadedGameSystems(); };
    }
    social.showRoster = [&controller, navigation](ArmyListPtr roster, QString shareId) {
        controller.setCurrentArmyList(roster);
        navigation->toNamed(QStringLiteral("/view-roster"),
                            QVariantMap{{QStringLiteral("armyList"), QVariant::fromValue(roster)},
                                        {QStringLiteral("isProfileView"), true},
                                        {QStringLiteral("shareId"), shareId}});
    };
    app.socialScreens.attach(std::move(social));
}

// The home screen and the create-roster form, over the controller.
void attachRosterScreens(App& app, AppController& controller, const AppControllerServices& services)
{
    NavigationService* navigation = app.navigation.get();
    HomeScreenServices home;
    home.navigate = [navigation](const QString& route, const QVariant& arguments) {
        navigation->toNamed(route, arguments);
    };
    home.showUpdateStatus = [&app](const QMap<QString, QStringList>& result) {
        app.updateDialogs.showUpdateStatus(UpdateDialogs::orderedOutcome(result));
    };
    home.gameSystemLibrary = services.gameSystemLibrary;
    home.connectivity = services.connectivity;
    home.notifier = &app.snackbars;
    home.webBaseUrl = Endpoints::current().githubWeb;
    app.home = std::make_unique<HomeScreenState>(controller, std::move(home));
    if (app.cloud && services.gameSystemLibrary) {
        ImportDialogServices importing;
        importing.sources.isOnline = [&app] { return app.connectivity.isOnline(); };
        importing.sources.fetch = [cloud = app.cloud](QString id) { return cloud->getSharedList(std::move(id)); };
        importing.sources.downloadedGameSystems = [library = services.gameSystemLibrary]() {
            return library->getDownloadedGameSystems();
        };
        importing.sources.shareHost = QUrl(Endpoints::current().shareSite).host();
        importing.store = [&controller](ArmyListPtr roster) -> QCoro::Task<> {
            auto saving = controller.repository().importArmyList(roster);
            const auto saved = co_await std::move(saving);
            if (!saved) {
                throw std::runtime_error(saved.error().message.toStdString());
            }
            auto reloading = controller.loadArmyLists();
            co_await std::move(reloading);
        };
        importing.notifier = app.notifier.get();
        // The live scanner's camera; on a device without one the dialog says so.
        importing.camera = new MultimediaQrCamera(QCoreApplication::instance());
        importing.gameDataFolder = []() -> QCoro::Task<QString> {
            co_return (co_await GameSystemService::libraryPath()) + QStringLiteral("/wh40k-10e_main");
        };
        app.importDialog = std::make_unique<ImportDialogState>(std::move(importing));
        app.home->setImportDialog(app.importDialog.get());
    }

    CreateRosterServices form;
    form.replaceRoutes = [navigation](const QString& route, const QVariant& arguments) {
        navigation->offAndToNamed(route, arguments);
    };
    form.back = [navigation]() { navigation->back(); };
    form.notifier = &app.snackbars;
    app.createRoster = std::make_unique<CreateRosterState>(controller, std::move(form));
    app.rosterScreens.attach(app.home.get(), app.createRoster.get());

    // The building screens follow the sync engine of the signed-in player; it
    // comes and goes, so each use asks for the current one.
    IAppLifecycle* lifecycle = &controller.appLifecycle();
    auto currentEngine = [lifecycle]() { return dynamic_cast<ListSyncService*>(lifecycle->listSyncService()); };
    auto editorSync = [&app, currentEngine]() -> IEditorSync* {
        ListSyncService* engine = currentEngine();
        if (!engine) {
            return nullptr;
        }
        if (!app.editorSync || app.editorSync->engine() != engine) {
            app.editorSync = std::make_unique<ListSyncEditorAdapter>(engine);
        }
        return app.editorSync.get();
    };
    auto syncList = [currentEngine](const QString& rosterId) {
        if (ListSyncService* engine = currentEngine()) {
            engine->debouncedSyncSingleList(rosterId);
        }
    };
    app.rosterScreens.attachEditorFactory([&app, &controller, navigation, editorSync, syncList](QObject* page) {
        EditRosterServices editor;
        editor.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        editor.back = [navigation]() { navigation->back(); };
        editor.goToAppHome = [navigation]() { navigation->goToAppHome(); };
        editor.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kEditRoster); };
        editor.notifier = &app.snackbars;
        editor.syncEngine = editorSync;
        auto* state = new EditRosterState(controller, std::move(editor), page);

        EntryPickerServices picker;
        picker.notifier = &app.snackbars;
        picker.syncList = syncList;
        picker.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        if (app.rules) {
            picker.findReference = [rules = app.rules, screens = QPointer<ReferenceScreens>(&app.referenceScreens),
                                    &controller](QString name, QString catalogue) {
                const auto& loaded = controller.loadedCatalogues();
                return findDatasheet(rules, screens, loaded.value_or(QList<std::shared_ptr<Catalogue>>{}),
                                     std::move(name), std::move(catalogue));
            };
        }
        EditorParts parts;
        parts.picker = new EntryPickerState(controller, std::move(picker));
        parts.notesCounters = new RosterNotesCountersState(controller, {&app.snackbars, syncList});
        parts.unitCounters = new UnitCountersState(controller, {&app.snackbars, syncList});
        auto* listNotes = new ListNotesEditorState(controller, {syncList});
        app.listNotesEditor.target = listNotes;
        parts.listNotes = listNotes;
        parts.exportOptions = new ExportOptionsState(controller, *app.exports);
        state->attachParts(parts);
        return state;
    });
    app.rosterScreens.attachSelectionEditorFactory([&app, &controller, navigation, editorSync](QObject* page) {
        SelectionEditorServices editor;
        editor.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        editor.back = [navigation]() { navigation->back(); };
        editor.goToAppHome = [navigation]() { navigation->offAllNamed(QStringLiteral("/")); };
        editor.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kEditSelection); };
        editor.notifier = &app.snackbars;
        editor.syncEngine = editorSync;
        editor.openDatasheet = [&app, &controller](QString unitName, QString catalogueName) {
            QList<const Catalogue*> libraries;
            for (const auto& c : controller.loadedCatalogues().value_or(QList<std::shared_ptr<Catalogue>>{})) {
                libraries.append(c.get());
            }
            return app.referenceScreens.openRosterUnitDatasheet(std::move(unitName), std::move(catalogueName),
                                                                libraries);
        };
        return new SelectionEditorState(controller, std::move(editor), page);
    });
    std::optional<ShareImportSources> opponentShares;
    if (app.cloud && services.gameSystemLibrary) {
        ShareImportSources sources;
        sources.isOnline = [&app] { return app.connectivity.isOnline(); };
        sources.fetch = [cloud = app.cloud](QString id) { return cloud->getSharedList(std::move(id)); };
        sources.downloadedGameSystems = [library = services.gameSystemLibrary]() {
            return library->getDownloadedGameSystems();
        };
        sources.shareHost = QUrl(Endpoints::current().shareSite).host();
        opponentShares = sources;
    }
    app.rosterScreens.attachViewerFactory([&app, &controller, navigation, opponentShares](QObject* page) -> QObject* {
        ViewRosterServices viewer;
        viewer.rules = app.rules.get();
        viewer.shareImport = opponentShares;
        viewer.openDatasheet = [&app, &controller](QString unitName, QString catalogueName) {
            QList<const Catalogue*> libraries;
            for (const auto& c : controller.loadedCatalogues().value_or(QList<std::shared_ptr<Catalogue>>{})) {
                libraries.append(c.get());
            }
            return app.referenceScreens.openRosterUnitDatasheet(std::move(unitName), std::move(catalogueName),
                                                                libraries);
        };
        viewer.importToMyLists = [&controller, &app](ArmyListPtr roster) -> QCoro::Task<> {
            auto saving = controller.repository().importArmyList(roster);
            const auto saved = co_await std::move(saving);
            if (!saved) {
                app.snackbars.showError(QStringLiteral("Import Failed"),
                                        QStringLiteral("Could not import list: ") + saved.error().message);
                co_return;
            }
            app.snackbars.show(QStringLiteral("Imported"), roster->name + QStringLiteral(" added to your lists"));
            auto reloading = controller.loadArmyLists();
            co_await std::move(reloading);
        };
        viewer.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kViewRoster); };
        viewer.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        viewer.back = [navigation]() { navigation->back(); };
        viewer.notifier = &app.snackbars;
        auto* state = new ViewRosterState(controller, std::move(viewer), page);
        attachOverlayFeed(*state, controller);
        return state;
    });
}

QCoro::Task<QString> appDataFolder()
{
    auto folder = getAppDataDirectory();
    QString path = co_await std::move(folder);
    co_return path;
}

// The roster editor builds its ExportService from the factory kept here: the
// player settings and current roster of the controller, the share client with
// the rules database and text exports for its payload, and the export dialogs.
void registerExports(App& app, AppController* controller)
{
    const QPointer<AppController> owner(controller);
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
    deps.isOnline = [&app]() { return app.connectivity.isOnline(); };
    deps.dataDir = []() { return appDataFolder(); };
    ServiceLocator::put<ExportServiceFactory>(std::make_shared<ExportServiceFactory>(ExportServiceFactory{deps}), true);
    // One for the app rather than one per editor: an export still running (a
    // share dialog waiting for the player) outlives the editor that started it.
    app.exports = std::make_unique<ExportService>(deps);
}

// The settings and about pages, once the controller and the clients exist.
void attachSettingsPages(App& app, AppController* controller)
{
    SettingsUiServices& settings = app.settingsUi;
    settings.controller = controller;
    settings.notifier = &app.snackbars;
    if (auto library = ServiceLocator::find<GameSystemService>()) {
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

// The own profile page and the home screen's tournament section, over the
// social clients made with the controller.
void attachOwnProfile(App& app, AppController& controller)
{
    auto downloaded = [gameSystems = ServiceLocator::find<GameSystemService>()]() -> QCoro::Task<QStringList> {
        if (!gameSystems) {
            co_return QStringList{};
        }
        auto names = gameSystems->getDownloadedGameSystems();
        QStringList list = co_await std::move(names);
        co_return list;
    };
    if (app.cloud && app.social) {
        OwnProfileServices profile;
        profile.identity = app.cloud;
        profile.social = app.social;
        profile.rosters = &controller.repository();
        profile.store = ServiceLocator::find<SecureStorageService>();
        profile.sources = ServiceLocator::find<ISharePayloadSources>();
        profile.notifier = &app.snackbars;
        profile.navigate = [&app](const QString& route, const QVariant& arguments) {
            if (app.navigation) {
                app.navigation->toNamed(route, arguments);
            }
        };
        profile.downloadedGameSystems = downloaded;
        profile.shareSite = Endpoints::current().shareSite;
        profile.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
        profile.saveFile = [platform = app.platform](const QString& file) {
            if (platform) {
                platform->shareFiles({file}, QStringLiteral(".png")); // not awaited; it reports itself
            }
        };
        app.ownProfile.attach(std::move(profile));
    }
    if (app.home && app.tournaments) {
        TournamentSectionServices section;
        section.tournaments = app.tournaments.get();
        section.rosters = &controller.repository();
        section.pellwardVisible = [owner = QPointer<AppController>(&controller)] {
            return owner && owner->pellwardVisible();
        };
        section.downloadedGameSystems = downloaded;
        section.navigate = [&app](const QString& route, const QVariant& arguments) {
            if (app.navigation) {
                app.navigation->toNamed(route, arguments);
            }
        };
        section.notifier = &app.snackbars;
        app.tournamentSection = std::make_unique<TournamentSectionState>(std::move(section));
        app.home->setTournaments(app.tournamentSection.get());
        // The switch is read from the remote configuration after start-up.
        QObject::connect(&controller, &AppController::pellwardVisibleChanged, app.tournamentSection.get(),
                         [section = app.tournamentSection.get()] { section->refresh(); });
        QObject::connect(&controller, &AppController::pellwardVisibleChanged, app.tournamentSection.get(),
                         &TournamentSectionState::changed);
        app.tournamentSection->refresh();
    }
}

CoreServiceRegistrations coreRegistrations(App& app)
{
    CoreServiceRegistrations r;
    // The roster engine's ConstraintsService registers here once it is built.
    r.constraints = []() {};
    r.platform = [&app]() { ServiceLocator::put<PlatformService>(app.platform, true); };
    r.gitHub = [&app]() {
        // Downloads of the main game data refresh the rules database; the
        // locator keeps the app's one instance for the whole process.
        app.rules = std::make_shared<StratagemService>(StratagemServiceOptions::fromEndpoints());
        ServiceLocator::put<IRulesDatabaseRefresher>(app.rules, true);
        // The reference tab and the roster screens' datasheet buttons read it.
        app.referenceSearch = std::make_unique<ReferenceSearchService>(*app.rules);
        app.referenceScreens.attach({app.rules.get(), app.referenceSearch.get(),
                                     [&app](const QString& route, const QVariant& arguments) {
                                         if (app.navigation) {
                                             app.navigation->toNamed(route, arguments);
                                         }
                                     }});
        // Download messages go to the snackbars.
        GitHubService::Collaborators collaborators;
        collaborators.rulesDatabase = app.rules;
        collaborators.notifier = makeSnackbarDownloadNotifier(&app.snackbars);
        ServiceLocator::put<GitHubService>(std::make_shared<GitHubService>(collaborators), true);
    };
    r.gameSystem = [&app]() {
        app.gameDataUi.library = ServiceLocator::put<GameSystemService>(
            std::make_shared<GameSystemService>(ServiceLocator::find<GitHubService>()), true);
    };
    r.secureStorage = []() -> QCoro::Task<> {
        auto store = makeService<SecureStorageService>();
        co_await store->init();
        ServiceLocator::put<SecureStorageService>(store);
    };
    r.appController = [&app]() {
        // Its collaborators arrive as the game-data library, the secure store
        // and the identity client are built; until then it runs without them.
        AppControllerServices services;
        services.listNotesEditor = &app.listNotesEditor;
        services.connectivity = &app.connectivity;
        if (auto gameSystems = ServiceLocator::find<GameSystemService>()) {
            app.gameSystemLibrary = std::make_unique<GameSystemLibraryAdapter>(gameSystems);
            services.gameSystemLibrary = app.gameSystemLibrary.get();
        }
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        services.repositoryUpdater = std::make_shared<RepositoryUpdaterAdapter>();
        app.notifier = std::make_unique<NotifierAdapter>(&app.snackbars);
        services.notifier = app.notifier.get();
        if (auto storage = ServiceLocator::find<SecureStorageService>()) {
            app.deviceSettings = std::make_unique<SecureDeviceSettingsStore>(storage);
            services.deviceSettings = app.deviceSettings.get();
            // The overlay server is started only from the settings page; its
            // stored looks are loaded now.
            ServiceLocator::put<OverlayService>(makeService<OverlayService>(app.deviceSettings.get()), true);
            services.secureStorage = storage;
            // Its session is restored by the network step; until then it reads the store on demand.
            app.cloud = FirebaseRestService::create(CloudSettings::fromEnvironment(), storage);
            services.identity = app.cloud.get();
            services.sharedLists = app.cloud.get();
            ListSyncService::Config sync;
            sync.identity = app.cloud;
            sync.storage = storage;
            sync.connectivity = &app.connectivity;
            sync.notifier = app.notifier.get();
            app.syncEngines = std::make_unique<SyncEngineFactory>(sync);
            services.syncEngines = app.syncEngines.get();
            if (auto gitHub = ServiceLocator::find<GitHubService>()) {
                gitHub->setTokenSource(app.cloud);
            }
            // The account card of the settings page works with it.
            app.accountUi.client = app.cloud;
            app.accountUi.store = storage;
            app.social = std::make_shared<PublicProfileApiService>(
                CloudSettings::fromEnvironment(), [cloud = app.cloud]() -> QCoro::Task<std::optional<QString>> {
                    auto token = cloud->getIdToken();
                    std::optional<QString> value = co_await std::move(token);
                    co_return value;
                });
            app.accountUi.social = app.social;
            app.tournaments = std::make_shared<TournamentApiService>(
                CloudSettings::fromEnvironment(),
                [cloud = app.cloud]() -> QCoro::Task<std::optional<QString>> {
                    auto token = cloud->getIdToken();
                    std::optional<QString> value = co_await std::move(token);
                    co_return value;
                },
                [&app] { return app.gameDataUi.appController && app.gameDataUi.appController->pellwardVisible(); });
            // Deleting a roster that was submitted to a tournament tells the backend.
            services.rosterDeletionListener = app.tournaments.get();
        }
        auto controller = ServiceLocator::put<AppController>(makeService<AppController>(services), true);
        app.gameDataUi.appController = controller.get();
        app.accountUi.lifecycle = &controller->appLifecycle();
        app.accountUi.website = QUrl(Endpoints::current().productWebsite);
        attachSettingsPages(app, controller.get());
        if (app.syncEngines) {
            app.syncEngines->setRepository(&controller->repository());
            // The settings card and the title-bar icon follow the engine of the signed-in player.
            IAppLifecycle* lifecycle = &controller->appLifecycle();
            app.accountUi.syncEngine = [lifecycle]() {
                return dynamic_cast<ListSyncService*>(lifecycle->listSyncService());
            };
        }
        // The army-rule query reads the catalogue the roster engine has loaded.
        if (app.rules) {
            app.rules->setCurrentCatalogueNameProvider([owner = QPointer<AppController>(controller.get())]() {
                return owner && owner->currentCatalogue() ? owner->currentCatalogue()->name : QString();
            });
        }
        // Minimised, hidden and restored windows drive the lifecycle's resume chain.
        app.desktopLifecycle = std::make_unique<DesktopLifecycleForwarder>(
            app.window, [owner = QPointer<AppController>(controller.get())](bool active, bool hidden) {
                if (owner) {
                    owner->appLifecycle().desktopStateChanged(active, hidden);
                }
            });
        registerExports(app, controller.get());
        app.controllerState = std::make_unique<AppControllerFrameState>(controller.get());
        attachRosterScreens(app, *controller, services);
        attachSocialScreens(app, *controller, services);
        attachOwnProfile(app, *controller);
        app.frame.setAppController(app.controllerState.get());
    };
    r.adMob = []() { ServiceLocator::put<AdMobService>(makeService<AdMobService>(), true); };
    return r;
}

// Free functions, not capturing lambdas: a coroutine's captures die with its closure.
QCoro::Task<std::shared_ptr<IStartupIdentityClient>> startCloudSession(std::shared_ptr<FirebaseRestService> cloud)
{
    if (!cloud) {
        co_return std::shared_ptr<IStartupIdentityClient>();
    }
    co_await cloud->init();
    co_return std::make_shared<StartupIdentityAdapter>(cloud);
}

QCoro::Task<std::optional<QString>> cloudToken(std::weak_ptr<FirebaseRestService> cloud)
{
    if (auto client = cloud.lock()) {
        co_return co_await client->getIdToken();
    }
    co_return std::nullopt;
}

NetworkServiceRegistrations networkRegistrations(App& app)
{
    // The social clients are not built yet: their steps register nothing.
    NetworkServiceRegistrations r;
    r.identityClient = [&app]() { return startCloudSession(app.cloud); };
    r.publicProfileApi = []() {};
    r.tournamentApi = []() {};
    r.listSyncApi = [&app]() {
        std::weak_ptr<FirebaseRestService> cloud = app.cloud;
        auto tokens = [cloud]() { return cloudToken(cloud); };
        ServiceLocator::put<ListSyncApiService>(ListSyncApiService::create(CloudSettings::fromEnvironment(), tokens),
                                                true);
    };
    r.postAutoRepublish = [&app]() {
        auto controller = ServiceLocator::find<AppController>();
        if (!app.cloud || !app.social || !controller) {
            return;
        }
        PostAutoRepublishService::Deps deps;
        deps.publishing = {app.cloud, &controller->repository(), ServiceLocator::find<SecureStorageService>(),
                           ServiceLocator::find<ISharePayloadSources>()};
        deps.api = app.social;
        deps.lifecycle = &controller->appLifecycle();
        app.republishing = std::make_unique<PostAutoRepublishService>(std::move(deps));
        app.republishing->onInit();
    };
    return r;
}

// For scripts/measure-first-frame.sh: prints the wall-clock time of the
// first drawn frame and quits.
void reportFirstFrameWhenAsked(App& app)
{
    if (!qEnvironmentVariableIsSet("VARNHOLD_REPORT_FIRST_FRAME") || !app.window) {
        return;
    }
    QObject::connect(
        app.window, &QQuickWindow::frameSwapped, app.window,
        []() {
            std::printf("first-frame-ms %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        },
        Qt::SingleShotConnection);
}

// The application update check of the first tab and the about page, and the
// home page's update of all game systems.
void installUpdateCheck(App& app)
{
    auto service = ServiceLocator::put<UpdateService>(std::make_shared<UpdateService>(), true);
    UpdateDialogs* dialogs = &app.updateDialogs;
    dialogs->setService(service);
    dialogs->setGameDataUpdater([]() -> QCoro::Task<QMap<QString, QStringList>> {
        auto controller = ServiceLocator::find<AppController>();
        if (!controller) {
            co_return QMap<QString, QStringList>();
        }
        auto run = controller->checkAllGameSystemsForUpdates({});
        co_return co_await std::move(run);
    });
    // The first tab's wrapper lives as long as the frame; its check asks the
    // frame to show the dialog.
    app.frame.setUpdateHooks({[dialogs]() -> QCoro::Task<bool> {
                                  auto check = dialogs->checkForUpdates();
                                  const UpdateCheckResult result = co_await std::move(check);
                                  co_return result.updateAvailable;
                              },
                              [&app]() { app.updateDialogs.showUpdateDialog(&app.frame); }});
}

QCoro::Task<> startUp(App& app)
{
    StartupSteps steps;
    steps.initializeLogging = []() { LoggingService::initialize(); };
    // Every HTTP client is made by HttpClientFactory, whose hook refuses bad
    // certificates; there is nothing further to install.
    steps.installHttpClientFactory = []() {};
    steps.configureDesktopWindow = [&app]() -> QCoro::Task<> {
        co_await configureDesktopWindow(app);
        reportFirstFrameWhenAsked(app);
    };
    steps.loadEnvironment = []() { return loadEnvironment(); };
    steps.initializeCoreServices = [&app]() { return initializeCoreServices(coreRegistrations(app)); };
    steps.loadSavedTheme = []() { return AppColors::loadSavedTheme(); };
    steps.startRootView = [&app]() {
        installUpdateCheck(app);
        app.frame.rootNavigator()->push(QStringLiteral("/"));
    };
    steps.initializeNetworkServices = [&app]() {
        return initializeNetworkServicesInBackground(app.connectivity, networkRegistrations(app));
    };
    try {
        co_await runStartup(std::move(steps));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Start-up failed: %s\n", e.what());
        QCoreApplication::exit(1);
    }
}

// Without a graphics device, OpenGL is rasterised on the processor and costs
// more than the scene graph's own software renderer: use that one then.
void chooseRenderer()
{
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        return;
    }
    const QDir devices(QStringLiteral("/dev/dri"));
    if (devices.entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::System).isEmpty()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
#endif
}

} // namespace

int main(int argc, char** argv)
{
    tuneAllocator();
    chooseRenderer();
    // Widgets-based: the damage calculator's charts draw through a graphics scene.
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnhold"));
    QCoreApplication::setApplicationName(QStringLiteral("Varnhold"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNHOLD_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    App app;
    app.platform = makeService<PlatformService>(&app.saveDialog, &app.snackbars);
    app.exportDialogs = std::make_unique<ExportDialogs>(app.platform.get(), &app.snackbars);
    app.navigation = makeService<NavigationService>(&app.frame);
    ServiceLocator::put<NavigationService>(app.navigation, true);
    app.navigation->setCalculatorDataLoader([]() -> QCoro::Task<std::optional<QVariantMap>> {
        auto store = ServiceLocator::find<SecureStorageService>();
        if (!store) {
            co_return std::nullopt;
        }
        const std::optional<Json> data = co_await store->loadZidarevuzoData();
        if (!data) {
            co_return std::nullopt;
        }
        co_return QJsonDocument::fromJson(QByteArray::fromStdString(data->dump())).toVariant().toMap();
    });
    ServiceLocator::put<LogExportService>(
        makeService<LogExportService>(app.platform.get(), &LoggingService::exportLogFiles, &LoggingService::clearLogs),
        true);
    app.aboutUi.notifier = &app.snackbars;
    app.aboutUi.logs = ServiceLocator::find<LogExportService>().get();
    app.aboutUi.version = []() { return QCoreApplication::applicationVersion(); };
    // The shell controller lives from the shell's first build on.
    QObject::connect(&app.frame, &FrameContext::shellControllerCreated, &app.frame, [&app]() {
        ServiceLocator::put<MainTabShellController>(
            std::shared_ptr<MainTabShellController>(app.frame.shellController(), [](MainTabShellController*) {}),
            true);
    });

    QTimer::singleShot(0, &application, [&app]() { startUp(app); });
    const int code = application.exec();
    ServiceLocator::resetForTests(true);
    return code;
}
