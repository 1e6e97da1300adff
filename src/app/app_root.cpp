#include "app_root.h"

#include "root_parts.h"

#include "cloud/list_sync_api_service.h"
#include "core/admob_service.h"
#include "core/credential_store.h"
#include "core/endpoints.h"
#include "core/env.h"
#include "core/logging_service.h"
#include "core/service_locator.h"
#include "gamedata/catalogue.h"
#include "gamedata/update_service.h"
#include "ui/gamedata/gamedata_ui.h"
#include "ui/settings/log_export_service.h"
#include "ui/shell/frame_qml.h"
#include "ui/shell/main_tab_shell_controller.h"
#include "ui/shell/software_style.h"
#include "ui/widgets/keyboard_habits.h"
#include "ui/widgets/press_actions.h"
#include "ui/widgets/popup_wheel.h"
#include "ui/widgets/quiet_teardown.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QOpenGLFunctions>
#include <QWindow>
#include <QOpenGLContext>
#include <QJsonDocument>
#include <QQuickStyle>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace varnhold {

namespace root {

namespace {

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
    if (usesSoftwareRenderer()) {
        app.engine->addUrlInterceptor(&app.softwareStyle);
    }
    installFrameQml(*app.engine, {&app.frame, app.navigation.get(), app.platform.get(), &app.saveDialog, &app.colors,
                                 &app.snackbars, &app.screens, &app.uiUtils, &app.updateDialogs, &app.gameDataUi,
                                 &app.rosterScreens, &app.accountUi, app.exportDialogs.get(),
                                 &app.referenceScreens, &app.settingsUi, &app.aboutUi, &app.socialScreens, &app.ownProfile, &app.calculatorUi});
    // Before the first item: a screen reader already on meets each control as
    // it is made, and an item met before would keep Qt Quick's actions alone.
    PressActions::install();
    app.engine->load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
    if (app.engine->rootObjects().isEmpty()) {
        throw std::runtime_error("the root window could not be built");
    }
    app.window = qobject_cast<QQuickWindow*>(app.engine->rootObjects().first());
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
    KeyboardHabits::install(window);
    QuietTeardown::install(window);
    PopupWheel::install(window);
    requestShow(app);
    co_return;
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

NetworkServiceRegistrations networkRegistrations(App& app)
{
    // The social clients are not built yet: their steps register nothing.
    NetworkServiceRegistrations r;
    r.identityClient = [&app]() { return startCloudSession(app.cloud); };
    r.publicProfileApi = []() {};
    r.tournamentApi = []() {};
    r.listSyncApi = [&app]() {
        auto api = ServiceLocator::put<ListSyncApiService>(
            ListSyncApiService::create(CloudSettings::fromEnvironment(), ListSyncApiService::tokensOf(app.cloud)), true);
        // Engines made from now on use it; one made before brought its own.
        if (app.syncEngines) {
            app.syncEngines->setApi(api);
        }
    };
    r.postAutoRepublish = [&app]() {
        AppController* controller = app.controller.get();
        if (!app.cloud || !app.social || !controller) {
            return;
        }
        PostAutoRepublishService::Deps deps;
        deps.publishing = {app.cloud, &controller->repository(), app.secureStorage, app.shareSources};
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

QCoro::Task<QMap<QString, QStringList>> updateAllGameSystems(QPointer<AppController> controller)
{
    if (!controller) {
        co_return QMap<QString, QStringList>();
    }
    auto run = controller->checkAllGameSystemsForUpdates({});
    co_return co_await std::move(run);
}

// The application update check of the first tab and the about page, and the
// home page's update of all game systems.
void installUpdateCheck(App& app)
{
    auto service = ServiceLocator::put<UpdateService>(std::make_shared<UpdateService>(), true);
    UpdateDialogs* dialogs = &app.updateDialogs;
    dialogs->setService(service);
    dialogs->setGameDataUpdater(
        [&app]() { return updateAllGameSystems(QPointer<AppController>(app.controller.get())); });
    // The first tab's wrapper lives as long as the frame; its check asks the
    // frame to show the dialog.
    app.frame.setUpdateHooks({[dialogs]() -> QCoro::Task<bool> {
                                  auto check = dialogs->checkForUpdates();
                                  const UpdateCheckResult result = co_await std::move(check);
                                  co_return result.updateAvailable;
                              },
                              [&app]() { app.updateDialogs.showUpdateDialog(&app.frame); }});
}


QCoro::Task<> openSecureStorage(App& app)
{
    auto store = makeService<SecureStorageService>(app.credentials);
    co_await store->init();
    app.secureStorage = ServiceLocator::put<SecureStorageService>(store);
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
                                     },
                                     {}});
        // Download messages go to the snackbars.
        GitHubService::Collaborators collaborators;
        collaborators.rulesDatabase = app.rules;
        collaborators.notifier = makeSnackbarDownloadNotifier(&app.snackbars);
        app.gitHub = ServiceLocator::put<GitHubService>(std::make_shared<GitHubService>(collaborators), true);
    };
    r.gameSystem = [&app]() {
        app.gameSystems = ServiceLocator::put<GameSystemService>(std::make_shared<GameSystemService>(app.gitHub), true);
        app.gameDataUi.library = app.gameSystems;
    };
    r.secureStorage = [&app]() { return openSecureStorage(app); };
    r.appController = [&app]() {
        // Its collaborators arrive as the game-data library, the secure store
        // and the identity client are built; until then it runs without them.
        AppControllerServices services;
        services.listNotesEditor = &app.listNotesEditor;
        services.connectivity = app.connectivity;
        if (auto gameSystems = app.gameSystems) {
            app.gameSystemLibrary = std::make_unique<GameSystemLibraryAdapter>(gameSystems);
            services.gameSystemLibrary = app.gameSystemLibrary.get();
        }
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        services.repositoryUpdater = std::make_shared<RepositoryUpdaterAdapter>();
        app.notifier = std::make_unique<NotifierAdapter>(&app.snackbars);
        services.notifier = app.notifier.get();
        if (auto storage = app.secureStorage) {
            app.deviceSettings = std::make_unique<SecureDeviceSettingsStore>(storage);
            services.deviceSettings = app.deviceSettings.get();
            // The overlay server is started only from the settings page; its
            // stored looks are loaded now.
            app.overlay =
                ServiceLocator::put<OverlayService>(makeService<OverlayService>(app.deviceSettings.get()), true);
            app.calculatorUi.store = storage;
            services.secureStorage = storage;
            // Its session is restored by the network step; until then it reads the store on demand.
            app.cloud = FirebaseRestService::create(CloudSettings::fromEnvironment(), storage);
            services.identity = app.cloud.get();
            services.sharedLists = app.cloud.get();
            ListSyncService::Config sync;
            sync.identity = app.cloud;
            sync.storage = storage;
            sync.connectivity = app.connectivity;
            sync.notifier = app.notifier.get();
            app.syncEngines = std::make_unique<SyncEngineFactory>(sync);
            services.syncEngines = app.syncEngines.get();
            if (app.gitHub) {
                app.gitHub->setTokenSource(app.cloud);
            }
            // The account card of the settings page works with it.
            app.accountUi.client = app.cloud;
            app.accountUi.store = storage;
            // A sign-in the server refused is told wherever the player is.
            QObject::connect(&app.cloud->sessionEvents(), &SessionEvents::signInRefused, &app.snackbars,
                             [snackbars = &app.snackbars] {
                                 snackbars->showError(SessionEvents::refusedTitle(), SessionEvents::refusedMessage(),
                                                      8000);
                             });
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
        app.controller = controller;
        app.gameDataUi.appController = controller.get();
        app.accountUi.lifecycle = &controller->appLifecycle();
        app.accountUi.website = QUrl(Endpoints::current().productWebsite);
        attachSettingsPages(app, *controller);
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
        registerExports(app, *controller);
        app.controllerState = std::make_unique<AppControllerFrameState>(controller.get());
        attachRosterScreens(app, *controller, services);
        attachSocialScreens(app, *controller, services);
        attachOwnProfile(app, *controller);
        app.frame.setAppController(app.controllerState.get());
    };
    r.adMob = []() { ServiceLocator::put<AdMobService>(makeService<AdMobService>(), true); };
    return r;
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
        return initializeNetworkServicesInBackground(*app.connectivity, networkRegistrations(app));
    };
    co_await runStartup(std::move(steps));
}
// The calculator's stored copy, for the route that reopens it.
QCoro::Task<std::optional<QVariantMap>> loadCalculatorData(std::shared_ptr<SecureStorageService> store)
{
    if (!store) {
        co_return std::nullopt;
    }
    const std::optional<Json> data = co_await store->loadZidarevuzoData();
    if (!data) {
        co_return std::nullopt;
    }
    co_return QJsonDocument::fromJson(QByteArray::fromStdString(data->dump())).toVariant().toMap();
}

// Whether an OpenGL context can be made and used on a window here, as the
// scene graph will; Mesa's software rasteriser counts, so a machine without a
// graphics device usually has one. (A platform without windows of its own may
// make a context yet have no window to draw on: that is no.)
bool openGlWorks()
{
    QOpenGLContext context;
    if (!context.create()) {
        return false;
    }
    QWindow probe;
    probe.setSurfaceType(QSurface::OpenGLSurface);
    probe.setFormat(context.format());
    probe.resize(16, 16);
    probe.create();
    if (!probe.handle() || !context.makeCurrent(&probe)) {
        return false;
    }
    const bool drew = context.functions() && context.functions()->glGetString(GL_VERSION) != nullptr;
    context.doneCurrent();
    return drew;
}

// OpenGL wherever a context can be made; the scene graph's software renderer
// only where none can. A renderer named in the environment wins.
void chooseRenderer()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        return;
    }
    QQuickWindow::setGraphicsApi(openGlWorks() ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software);
}

// Lets the objects given to deleteLater go now.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

} // namespace root

using namespace root;

void AppRoot::prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Varnhold"));
    QCoreApplication::setApplicationName(QStringLiteral("Varnhold"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNHOLD_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    chooseRenderer();
}

AppRoot::AppRoot(AppRootOptions options) : m_app(std::make_unique<App>())
{
    App& app = *m_app;
    if (options.connectivity) {
        app.connectivity = options.connectivity;
    }
    app.credentials = std::move(options.credentials);
    app.socialPollMs = options.socialPollMs;
    app.engine = std::make_unique<QQmlApplicationEngine>();
    app.platform = makeService<PlatformService>(&app.saveDialog, &app.snackbars);
    app.exportDialogs = std::make_unique<ExportDialogs>(app.platform.get(), &app.snackbars);
    app.navigation = makeService<NavigationService>(&app.frame);
    ServiceLocator::put<NavigationService>(app.navigation, true);
    app.navigation->setCalculatorDataLoader([&app]() { return loadCalculatorData(app.secureStorage); });
    auto logs = ServiceLocator::put<LogExportService>(
        makeService<LogExportService>(app.platform.get(), &LoggingService::exportLogFiles, &LoggingService::clearLogs),
        true);
    app.aboutUi.notifier = &app.snackbars;
    app.aboutUi.logs = logs.get();
    app.aboutUi.version = []() { return QCoreApplication::applicationVersion(); };
    app.calculatorUi.notifier = &app.snackbars;
    // The shell controller lives from the shell's first build on.
    QObject::connect(&app.frame, &FrameContext::shellControllerCreated, &app.frame, [&app]() {
        ServiceLocator::put<MainTabShellController>(
            std::shared_ptr<MainTabShellController>(app.frame.shellController(), [](MainTabShellController*) {}),
            true);
    });
}

AppRoot::~AppRoot()
{
    App& app = *m_app;
    // A sync engine outlives the root through its own runs: it ends here, so
    // that no timer or run of it reaches the roster library freed below.
    if (app.syncEngines) {
        if (auto engine = app.syncEngines->current()) {
            engine->abandon();
        }
    }
    // The QML goes first: its items and the states they made read everything below.
    app.engine.reset();
    flushDeferredDeletes();
    ServiceLocator::resetForTests(true);
    flushDeferredDeletes();
    m_app.reset();
    flushDeferredDeletes();
}

QCoro::Task<> AppRoot::start()
{
    co_await startUp(*m_app);
}

QQuickWindow* AppRoot::window() const
{
    return m_app->window;
}

QQmlApplicationEngine* AppRoot::engine() const
{
    return m_app->engine.get();
}

} // namespace varnhold
