#include "cloud/firebase_rest_service.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "core/service_locator.h"
#include "fakes/fake_cloud_servers.h"
#include "fakes/fake_http_server.h"
#include "support/test_env.h"
#include "gamedata/script_host_runner.h"
#include "ui/gamedata/gamedata_ui.h"
#include "ui/shell/frame_context.h"
#include "ui/shell/frame_qml.h"
#include "ui/shell/main_tab_shell_controller.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/route_tables.h"
#include "ui/shell/screen_registry.h"
#include "ui/update/update_dialogs.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"
#include "ui/widgets/ui_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Collects every warning that QML or a script reports while it lives.
class QmlWarnings {
public:
    QmlWarnings()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&QmlWarnings::handle);
    }
    ~QmlWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    const QStringList& list() const { return m_warnings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        const bool fromQml = category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js"))
                             || message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml"));
        if (type != QtDebugMsg && type != QtInfoMsg && fromQml && s_current) {
            s_current->m_warnings << message;
        }
    }
    static inline QmlWarnings* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

class ReadyController : public IAppControllerState {
public:
    bool isDataReady() const override { return m_ready; }
    double fontSizeMultiplier() const override { return 1.2; }
    QString currentRosterId() const override { return {}; }
    QString currentRosterName() const override { return {}; }
    void setReady()
    {
        m_ready = true;
        emit isDataReadyChanged();
    }
    bool m_ready = false;
};

class Unit : public QObject {};

QVariant argumentsFor(const QString& route, QObject* unit)
{
    if (route == QLatin1String("/reference-faction")) {
        return QStringLiteral("Orks");
    }
    if (route == QLatin1String("/reference-detachment")) {
        return QStringLiteral("War Horde");
    }
    if (route == QLatin1String("/reference-unit")) {
        return QVariant::fromValue<QObject*>(unit);
    }
    if (route == QLatin1String("/public-profile-view")) {
        return QVariantMap{{QStringLiteral("userId"), QStringLiteral("u1")}};
    }
    return {};
}

void spin(int ms) { test::waitUntil([] { return false; }, std::chrono::milliseconds(ms)); }

// What the composition root makes for the views, once.
struct ViewObjects {
    Notifier notifier;
    AppColors colors;
    ScreenRegistry screens;
    UIUtils uiUtils;
    UpdateDialogs updateDialogs{&notifier};
    FrameContext context{&notifier};
    NavigationService navigation{&context};
    QmlSaveFileDialog saveDialog;
    PlatformService platform{&saveDialog, &notifier};

    FrameQmlObjects qml()
    {
        return {&context, &navigation, &platform, &saveDialog, &colors, &notifier, &screens, &uiUtils, &updateDialogs};
    }
};

} // namespace

TEST(QmlSmoke, RootWindowAndEveryPageLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        ReadyController app;
        ViewObjects ui;
        FrameContext& context = ui.context;
        context.setAppController(&app);
        NavigationService& navigation = ui.navigation;
        PlatformService& platform = ui.platform;

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        installGameDataUi(&ui.notifier);
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title(), QStringLiteral("Varnhold"));
        EXPECT_EQ(window->minimumSize(), QSize(200, 300));
        window->show();

        ASSERT_TRUE(context.rootNavigator()->push(QStringLiteral("/")).ok());
        spin(50);
        const QString shots = qEnvironmentVariable("VARNHOLD_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            window->grabWindow().save(QDir(shots).filePath(QStringLiteral("loading.png")));
        }
        app.setReady(); // the home screen replaces the loading view
        spin(50);
        if (!shots.isEmpty()) {
            AppColors::applyTheme(QStringLiteral("cream"));
            context.shellController()->setIndex(1);
            spin(50);
            window->grabWindow().save(QDir(shots).filePath(QStringLiteral("cream-reference.png")));
            AppColors::applyTheme(QStringLiteral("standard_dark"));
            context.shellController()->setIndex(0);
        }

        Unit unit;
        // Every route of every tab, opened and closed through the views.
        for (int tab = 0; tab < 3; ++tab) {
            context.shellController()->setIndex(tab);
            for (const QString& route : tabRouteNames(tab)) {
                PushOutcome outcome = navigation.toNamed(route, argumentsFor(route, &unit));
                ASSERT_TRUE(outcome.ok()) << qPrintable(route) << " " << qPrintable(outcome.error);
                spin(5);
                {
                    auto* view = window->findChild<QQuickItem*>(QStringLiteral("navigator-%1").arg(tab + 1));
                    if (view->property("depth").toInt() != context.shellController()->navigatorForId(tab + 1)->depth())
                        ADD_FAILURE() << "mismatch after " << qPrintable(route);
                }
                context.shellController()->popToRootForTab(tab);
            }
        }
        for (const QString& route : rootRouteNames()) {
            ASSERT_TRUE(context.rootNavigator()->push(route, argumentsFor(route, &unit)).ok()) << qPrintable(route);
            spin(5);
            context.rootNavigator()->pop();
        }

        // The home page's "Add Game System" dialog: its drop-down from a manifest,
        // a refused address with its message, and the way out.
        {
            test::FakeHttpServer manifest;
            manifest.on("GET", "/game_system_links.json",
                        test::FakeReply{200, {{"Content-Type", "application/json"}},
                                        R"({"game_systems":[{"name":"Warhammer 40,000","url":"https://github.com/BSData/wh40k-10e"}]})"});
            qputenv("VARNHOLD_GAME_SYSTEM_MANIFEST_URL", manifest.url("/game_system_links.json").toString().toUtf8());
            context.shellController()->setIndex(0);
            spin(50);
            // The first tab's root page (pages popped above may still be alive).
            auto* tabView = window->findChild<QQuickItem*>(QStringLiteral("navigator-1"));
            ASSERT_NE(tabView, nullptr);
            auto* tabRoot = tabView->property("currentItem").value<QQuickItem*>();
            ASSERT_NE(tabRoot, nullptr);
            auto* home = tabRoot->findChild<QQuickItem*>(QStringLiteral("home-page"));
            ASSERT_NE(home, nullptr);
            QMetaObject::invokeMethod(home, "openAddGameSystem");
            auto* dialogController = home->findChild<QObject*>(QStringLiteral("add-game-system-controller"));
            ASSERT_NE(dialogController, nullptr);
            EXPECT_TRUE(test::waitUntil([&] {
                return dialogController->property("predefinedSystems").toList().size() == 1;
            }));
            auto* addDialog = home->findChild<QObject*>(QStringLiteral("add-game-system-dialog"));
            ASSERT_NE(addDialog, nullptr);
            EXPECT_TRUE(addDialog->property("visible").toBool());
            auto* menu = home->findChild<QObject*>(QStringLiteral("predefined-systems-menu"));
            ASSERT_NE(menu, nullptr);
            QMetaObject::invokeMethod(menu, "open");
            spin(20);
            if (!shots.isEmpty()) {
                window->grabWindow().save(QDir(shots).filePath(QStringLiteral("add-game-system.png")));
            }
            QMetaObject::invokeMethod(menu, "close");
            QMetaObject::invokeMethod(dialogController, "add", Q_ARG(QString, QStringLiteral("https://gitlab.com/a/b")));
            auto* message = home->findChild<QObject*>(QStringLiteral("add-game-system-message"));
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return message->property("visible").toBool(); }));
            EXPECT_EQ(message->property("title").toString(), QStringLiteral("Download Failed"));
            QMetaObject::invokeMethod(message, "close");
            auto* loader = home->findChild<QObject*>(QStringLiteral("add-game-system-loader"));
            ASSERT_NE(loader, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return !loader->property("active").toBool(); }));
            qunsetenv("VARNHOLD_GAME_SYSTEM_MANIFEST_URL");
        }

        // The update dialogs: "Update Available" as a script with only the flag
        // reports it, "Update Error" over it, then "Update Status" and its "Close".
        {
            QTemporaryDir folder;
            QFile check(folder.filePath(UpdateService::kCheckScript));
            ASSERT_TRUE(check.open(QIODevice::WriteOnly));
            check.write("echo '{\"updateAvailable\":true}'\n");
            check.close();
            UpdatePlatform updater;
            updater.runner = std::make_shared<ScriptHostRunner>(
                QStringLiteral("/bin/sh"),
                [](const QStringList& args) { return args.mid(args.indexOf(QStringLiteral("-File")) + 1); });
            updater.packageVersion = []() { return QStringLiteral("2.4.1"); };
            updater.executableFolder = [&folder]() { return folder.path(); };
            updater.fileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
            updater.exitApplication = [](int) { ADD_FAILURE() << "the application was ended"; };
            UpdateDialogs* dialogs = &ui.updateDialogs;
            dialogs->setService(std::make_shared<UpdateService>(updater));

            auto* host = window->findChild<QQuickItem*>(QStringLiteral("update-dialogs"));
            ASSERT_NE(host, nullptr);
            QObject page;
            test::run(dialogs->showUpdateDialog(&page));
            spin(20);
            auto* available = host->findChild<QObject*>(QStringLiteral("update-available-dialog"));
            ASSERT_NE(available, nullptr);
            EXPECT_TRUE(available->property("visible").toBool());
            auto* current = host->findChild<QObject*>(QStringLiteral("update-current-version"));
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->property("text").toString(), QStringLiteral("Current version: "));
            if (!shots.isEmpty()) {
                window->grabWindow().save(QDir(shots).filePath(QStringLiteral("update-available.png")));
            }
            dialogs->updateNow();
            auto* error = host->findChild<QObject*>(QStringLiteral("update-error-dialog"));
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return error->property("visible").toBool(); }));
            EXPECT_TRUE(available->property("visible").toBool());
            if (!shots.isEmpty()) {
                window->grabWindow().save(QDir(shots).filePath(QStringLiteral("update-error.png")));
            }
            dialogs->closeError();
            dialogs->later();
            spin(20);
            EXPECT_FALSE(available->property("visible").toBool());

            dialogs->showUpdateStatus({{QStringLiteral("Updated"), {QStringLiteral("wh40k-10e")}},
                                       {QStringLiteral("Already Up To Date"), {}}});
            spin(20);
            auto* status = host->findChild<QObject*>(QStringLiteral("update-status-modal"));
            ASSERT_NE(status, nullptr);
            EXPECT_TRUE(status->property("visible").toBool());
            if (!shots.isEmpty()) {
                window->grabWindow().save(QDir(shots).filePath(QStringLiteral("update-status.png")));
            }
            dialogs->closeAllDialogs();
            EXPECT_TRUE(test::waitUntil([&] { return !status->property("visible").toBool(); }));
            dialogs->setService({});
        }

        // The rule dialog, the snackbar, the copy-text dialog and every theme.
        ui.uiUtils.showRuleDialog(QStringLiteral("**Bold** text."), QStringLiteral("Deep Strike"));
        spin(20);
        if (!shots.isEmpty()) {
            window->grabWindow().save(QDir(shots).filePath(QStringLiteral("rule-dialog.png")));
        }
        QMetaObject::invokeMethod(window, "closeDialogs");
        ui.notifier.show(QStringLiteral("Success"), QStringLiteral("File saved successfully"));
        platform.shareText(QStringLiteral("line one\nline two"));
        spin(20);
        for (const QString& id : AppColors::themeIds()) {
            AppColors::setDarkTheme();
            AppColors::applyTheme(id);
            spin(5);
        }
        AppColors::applyTheme(QStringLiteral("standard_dark"));
        QMetaObject::invokeMethod(window, "closeDialogs");
        // The account card signs in against the loopback identity service.
        test::FakeIdentityServer identity;
        test::FakeDocumentStore documents;
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
        documents.setDocument(QStringLiteral("users/u1"), test::FakeJson{{"username", {{"stringValue", "Castellan"}}}});
        CloudSettings cloudSettings;
        cloudSettings.endpoints.identity = identity.baseUrl();
        cloudSettings.endpoints.secureToken = identity.baseUrl();
        cloudSettings.endpoints.documentStore = documents.baseUrl();
        cloudSettings.apiKey = QStringLiteral("test-key");
        cloudSettings.requestLimit = std::chrono::milliseconds(3000);
        auto accountStore = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        ServiceLocator::put<FirebaseRestService>(FirebaseRestService::create(cloudSettings, accountStore));
        ServiceLocator::put<SecureStorageService>(accountStore);
        ASSERT_TRUE(navigation.toNamed(QStringLiteral("/settings")).ok());
        spin(50);
        // The views mirror the models page for page.
        for (int id = 0; id <= 3; ++id) {
            NavigatorModel* model = id == 0 ? context.rootNavigator() : context.shellController()->navigatorForId(id);
            auto* view = window->findChild<QQuickItem*>(QStringLiteral("navigator-%1").arg(id));
            ASSERT_NE(view, nullptr) << id;
            EXPECT_EQ(view->property("depth").toInt(), model->depth()) << id;
            auto* top = view->property("currentItem").value<QQuickItem*>();
            ASSERT_NE(top, nullptr) << id;
            EXPECT_EQ(top->property("routeName").toString(), model->topRouteName()) << id;
        }

        if (!shots.isEmpty()) {
            ui.notifier.dismissAll();
            spin(20);
            window->grabWindow().save(QDir(shots).filePath(QStringLiteral("settings.png")));
        }
        {
            auto* account = window->findChild<QObject*>(QStringLiteral("account-state"));
            ASSERT_NE(account, nullptr);
            ASSERT_TRUE(test::waitUntil([&] { return !account->property("checking").toBool(); }));
            EXPECT_FALSE(account->property("loggedIn").toBool());
            if (!shots.isEmpty()) {
                window->grabWindow().save(QDir(shots).filePath(QStringLiteral("account-signed-out.png")));
            }
            identity.setFault(test::Fault::Slow, std::chrono::milliseconds(1000));
            QMetaObject::invokeMethod(account, "logIn", Q_ARG(QString, QStringLiteral("player@example.org")),
                                      Q_ARG(QString, QStringLiteral("secret")));
            EXPECT_TRUE(account->property("signingIn").toBool());
            if (!shots.isEmpty()) {
                spin(20);
                window->grabWindow().save(QDir(shots).filePath(QStringLiteral("account-signing-in.png")));
            }
            ASSERT_TRUE(test::waitUntil([&] { return account->property("loggedIn").toBool(); }));
            ASSERT_TRUE(test::waitUntil([&] { return !account->property("checking").toBool(); }));
            EXPECT_EQ(account->property("displayName").toString(), QStringLiteral("Castellan"));
            if (!shots.isEmpty()) {
                ui.notifier.dismissAll();
                spin(20);
                window->grabWindow().save(QDir(shots).filePath(QStringLiteral("account-signed-in.png")));
            }
        }
        ServiceLocator::remove<FirebaseRestService>();
        ServiceLocator::remove<SecureStorageService>();
        ui.notifier.dismissAll();
        navigation.offAllNamed(QStringLiteral("/"));
        spin(20);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

TEST(QmlSmoke, EveryRegisteredScreenBuildsOnItsOwn)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        ViewObjects ui;
        QQmlEngine engine;
        installFrameQml(engine, ui.qml());
        for (const QString& screen : ui.screens.screenNames()) {
            QQmlComponent component(&engine, ui.screens.url(screen));
            std::unique_ptr<QObject> page(component.createWithInitialProperties(
                {{QStringLiteral("screenTitle"), ui.screens.title(screen)}}));
            EXPECT_NE(page, nullptr) << qPrintable(screen) << qPrintable(component.errorString());
        }
        // The chip rows with content.
        const QVariantList rules{QVariantMap{{"name", "Rapid Fire"}, {"description", "Twice."}}};
        const QVariantList keywords{QVariantMap{{"keyword", "Infantry"}, {"description", "On foot."}}};
        for (const auto& [file, property, model] :
             {std::tuple{"RuleChips.qml", "rules", QVariant(rules)},
              std::tuple{"KeywordChips.qml", "keywords", QVariant(keywords)},
              std::tuple{"MobileNavigationGuard.qml", "visible", QVariant(true)}}) {
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/varnhold/ui/widgets/") + QLatin1String(file)));
            std::unique_ptr<QObject> chips(component.createWithInitialProperties({{QLatin1String(property), model}}));
            EXPECT_NE(chips, nullptr) << file << qPrintable(component.errorString());
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

TEST(QmlSmoke, ModuleSingletonsAreTheObjectsInstalledOnTheirEngine)
{
    QmlWarnings warnings;
    {
        // Two engines, each with its own objects: QML makes none of its own.
        ViewObjects first;
        ViewObjects second;
        QQmlEngine firstEngine;
        QQmlEngine secondEngine;
        installFrameQml(firstEngine, first.qml());
        installFrameQml(secondEngine, second.qml());
        const QByteArray source = "import QtQml\nimport varnhold\nQtObject {\n"
                                  "    property var objects: [AppFrame, Navigation, Platform, SaveDialogBridge,\n"
                                  "                           AppColors, Notifier, Screens, UiUtils, UpdateDialogsState]\n"
                                  "}\n";
        for (auto [engine, ui] : {std::pair{&firstEngine, &first}, std::pair{&secondEngine, &second}}) {
            QQmlComponent component(engine);
            component.setData(source, QUrl(QStringLiteral("qrc:/varnhold/ui/SingletonProbe.qml")));
            std::unique_ptr<QObject> probe(component.create());
            ASSERT_NE(probe, nullptr) << qPrintable(component.errorString());
            const QVariantList seen = probe->property("objects").toList();
            const std::vector<QObject*> installed{&ui->context,  &ui->navigation, &ui->platform,
                                                  &ui->saveDialog, &ui->colors,    &ui->notifier,
                                                  &ui->screens,    &ui->uiUtils,   &ui->updateDialogs};
            ASSERT_EQ(seen.size(), static_cast<qsizetype>(installed.size()));
            for (size_t i = 0; i < installed.size(); ++i) {
                EXPECT_EQ(seen[i].value<QObject*>(), installed[i]) << i;
            }
        }
    }
    // The engines ended first and deleted none of the objects (deleting one
    // made on the stack would have crashed here).
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}
