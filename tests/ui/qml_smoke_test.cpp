#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "cloud/list_sync_service.h"
#include "ui/building/list_sync_editor_adapter.h"
#include "core/async.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "core/service_locator.h"
#include "fakes/fake_cloud_servers.h"
#include "fakes/fake_http_server.h"
#include "support/test_env.h"
#include "community_support.h"
#include "gamedata/script_host_runner.h"
#include "engine/app_controller.h"
#include "engine/irosterrepository.h"
#include "gamedata/game_system_service.h"
#include "ui/building/entry_picker_state.h"
#include "ui/building/export_options_state.h"
#include "ui/building/list_notes_editor_state.h"
#include "ui/building/roster_notes_counters_state.h"
#include "ui/building/unit_counters_state.h"
#include "exchange/export_files.h"
#include "ui/exchange/export_dialogs.h"
#include "ui/widgets/press_actions.h"
#include "ui/roster/import_dialog_state.h"
#include "ui/gamedata/gamedata_ui.h"
#include "editor_roster.h"
#include "scripted_lifecycle.h"
#include "ui/building/edit_roster_state.h"
#include "ui/building/selection_editor_state.h"
#include "ui/building/entry_picker_state.h"
#include "ui/roster/create_roster_state.h"
#include "ui/roster/home_screen_state.h"
#include "ui/roster/tournament_section_state.h"
#include "ui/social/own_profile_state.h"
#include "social/public_profile_api_service.h"
#include "social/tournament_api_service.h"
#include "fakes/fake_social_backend.h"
#include "fakes/fake_publishing_backend.h"
#include "rules/reference_search_service.h"
#include "rules/stratagem_service.h"
#include "ui/reference/reference_screens.h"
#include "ui/roster/roster_screens.h"
#include "ui/play/opponent_dialog_state.h"
#include "ui/social/social_screens.h"
#include "ui/play/view_roster_state.h"
#include "play/play_store.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/shell/frame_context.h"
#include "ui/damage/calculator_screen_state.h"
#include "ui/settings/about_screen_state.h"
#include "ui/settings/account_section_state.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/sync_status_state.h"
#include "ui/settings/overlay_section_state.h"
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpServer>
#include "play/overlay_service.h"
#include "engine/secure_device_settings_store.h"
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
#include <QRegularExpression>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <algorithm>
#include <functional>
#include <QQuickStyle>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextDocument>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// The app's look, as main() sets it before the first engine is made.
const bool s_materialStyle = [] {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return true;
}();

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
        // An attached property hung on an object that takes none names the object, not the file.
        const bool fromQml = category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js"))
                             || message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml"))
                             || message.startsWith(QLatin1String("Could not attach"));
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

// The pointer onto the bare left margin: the virtual one rests at 0,0, over
// the top-left control, whose hover highlight and tooltip would show.
void parkMouse(QQuickWindow* window)
{
    const QPointF at(4, window->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
}

// Saves the window as a picture when a folder for them is given, with the
// mouse off every control and once the given popups have finished their
// opening transition.
void save(QQuickWindow* window, const QString& name, std::initializer_list<QObject*> popups = {})
{
    const QString shots = qEnvironmentVariable("VARNHOLD_SCREENSHOT_DIR");
    if (shots.isEmpty()) {
        return;
    }
    parkMouse(window);
    for (QObject* popup : popups) {
        EXPECT_TRUE(test::waitUntil([popup] { return popup->property("opened").toBool(); }))
            << qPrintable(popup->objectName());
    }
    window->grabWindow().save(QDir(shots).filePath(name + QStringLiteral(".png")));
}

// The name a screen reader started now hears for the open popup, as the app's
// own factory gives it; the reader stops again after.
QString heardName(QObject* popup)
{
    EXPECT_TRUE(test::waitUntil([popup] { return popup->property("opened").toBool(); })) << qPrintable(popup->objectName());
    PressActions::install();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    QAccessibleInterface* node = content && content->parentItem() ? QAccessible::queryAccessibleInterface(content->parentItem()) : nullptr;
    const QString name = node ? node->text(QAccessible::Name) : QString();
    QAccessible::setActive(false);
    return name;
}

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
    RosterScreens rosterScreens;
    // The reference screens read the rules database of the data folder.
    StratagemService rules{StratagemServiceOptions{}};
    ReferenceSearchService search{rules};
    ReferenceScreens referenceScreens;
    SocialScreens socialScreens;

    AccountUiServices account;
    SettingsUiServices settings;
    AboutUiServices about;
    ExportDialogs exportDialogs{&platform, &notifier, [](const QUrl&) { return false; }};
    OwnProfileState ownProfile;
    CalculatorServices calculator;

    ViewObjects()
    {
        referenceScreens.attach({&rules, &search, [this](const QString& route, const QVariant& arguments) {
                                     navigation.toNamed(route, arguments);
                                 }});
    }

    FrameQmlObjects qml()
    {
        return {&context, &navigation, &platform, &saveDialog, &colors, &notifier, &screens, &uiUtils, &updateDialogs,
                nullptr, &rosterScreens, &account, &exportDialogs, &referenceScreens, &settings, &about, &socialScreens, &ownProfile,
                &calculator};
    }
};

// The hand-made rules database of the reference tests, as the data folder's cache.
void seedRulesDatabase(const test::TempDataDir& dir)
{
    QDir().mkpath(dir.filePath(QStringLiteral("39voradata")));
    QFile::copy(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/rules/fixtures/reference_db.json"),
                dir.filePath(QStringLiteral("39voradata/processed_data.json")));
}

} // namespace

// A signed-in player's sync engine over loopback servers, started; the
// backend's faults hold a sync up for a picture of it running.
struct SignedInSyncEngine {
    SignedInSyncEngine()
    {
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
        documents.setDocument(QStringLiteral("users/u1"), test::FakeJson{{"username", {{"stringValue", "Castellan"}}}});
        CloudSettings cloud;
        cloud.endpoints.identity = identity.baseUrl();
        cloud.endpoints.secureToken = identity.baseUrl();
        cloud.endpoints.documentStore = documents.baseUrl();
        cloud.endpoints.backend = backend.baseUrl();
        cloud.apiKey = QStringLiteral("test-key");
        cloud.requestLimit = std::chrono::milliseconds(3000);
        auto store = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        client = FirebaseRestService::create(cloud, store);
        test::run(client->signInWithEmailAndPassword(QStringLiteral("player@example.org"), QStringLiteral("secret")));
        ListSyncService::Config config;
        config.identity = client;
        config.storage = store;
        config.api = ListSyncApiService::create(cloud, ListSyncApiService::tokensOf(client));
        config.dataDir = folder.path();
        config.timings.firstSyncDelay = config.timings.periodic = std::chrono::hours(24);
        config.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        engine = ListSyncService::create(config);
        test::run(engine->init());
    }

    // A full sync held up by a slow backend; true once it has ended.
    std::shared_ptr<bool> startSlowSync()
    {
        backend.setFault(test::Fault::Slow, std::chrono::milliseconds(1500));
        auto done = std::make_shared<bool>(false);
        [](std::shared_ptr<ListSyncService> e, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            auto t = e->runFullSync(SyncKind::Automatic);
            co_await detail::settle(t);
            *flag = true;
        }(engine, done);
        return done;
    }

    test::FakeIdentityServer identity;
    test::FakeDocumentStore documents;
    test::FakeBackend backend;
    QTemporaryDir folder;
    std::shared_ptr<FirebaseRestService> client;
    std::shared_ptr<ListSyncService> engine;
};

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
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title(), QStringLiteral("Varnhold"));
        EXPECT_EQ(window->minimumSize(), QSize(200, 300));
        window->show();
        parkMouse(window);

        ASSERT_TRUE(context.rootNavigator()->push(QStringLiteral("/")).ok());
        spin(50);
        const QString shots = qEnvironmentVariable("VARNHOLD_SCREENSHOT_DIR");
        save(window, QStringLiteral("loading"));
        app.setReady(); // the home screen replaces the loading view
        spin(50);
        if (!shots.isEmpty()) {
            AppColors::applyTheme(QStringLiteral("cream"));
            context.shellController()->setIndex(1);
            spin(50);
            save(window, QStringLiteral("cream-reference"));
            AppColors::applyTheme(QStringLiteral("standard_dark"));
            context.shellController()->setIndex(0);
        }

        Unit captain;
        captain.id = QStringLiteral("ds-captain");
        captain.name = QStringLiteral("Captain");
        ReferenceUnit unit(captain);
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
            ASSERT_NE(home, nullptr) << qPrintable(warnings.list().join("\n"));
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
            save(window, QStringLiteral("add-game-system"), {addDialog, menu});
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
            save(window, QStringLiteral("update-available"), {available});
            EXPECT_EQ(heardName(available), QStringLiteral("Update Available"));
            dialogs->updateNow();
            auto* error = host->findChild<QObject*>(QStringLiteral("update-error-dialog"));
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return error->property("visible").toBool(); }));
            EXPECT_TRUE(available->property("visible").toBool());
            save(window, QStringLiteral("update-error"), {error});
            EXPECT_EQ(heardName(error), QStringLiteral("Update Error"));
            dialogs->closeError();
            dialogs->later();
            // Material popups leave with a short transition.
            EXPECT_TRUE(test::waitUntil([&] { return !available->property("visible").toBool(); }));

            dialogs->showUpdateStatus({{QStringLiteral("Updated"), {QStringLiteral("wh40k-10e")}},
                                       {QStringLiteral("Already Up To Date"), {}}});
            spin(20);
            auto* status = host->findChild<QObject*>(QStringLiteral("update-status-modal"));
            ASSERT_NE(status, nullptr);
            EXPECT_TRUE(status->property("visible").toBool());
            save(window, QStringLiteral("update-status"), {status});
            EXPECT_EQ(heardName(status), QStringLiteral("Update Status"));
            dialogs->closeAllDialogs();
            EXPECT_TRUE(test::waitUntil([&] { return !status->property("visible").toBool(); }));
            dialogs->setService({});
        }

        // The export flows' dialogs: the question before a list leaves for an
        // outside tool, the share progress, the YellowScribe code, the share
        // dialog with its QR image and a text export in the copy-text dialog.
        {
            ExportDialogs& exports = ui.exportDialogs;
            auto* host = window->findChild<QQuickItem*>(QStringLiteral("export-dialogs"));
            ASSERT_NE(host, nullptr);
            auto find = [&](const char* name) { return host->findChild<QObject*>(QString::fromLatin1(name)); };
            auto closed = [](QObject* popup) {
                return test::waitUntil([popup] { return !popup->property("visible").toBool(); });
            };

            auto asking = exports.confirm(
                QStringLiteral("Open Auspex Array"),
                QStringLiteral("This will open your army list in Auspex Array in your default browser. Do you want to "
                               "continue?\n\nYour stored opponent list \"Iron Host\" will be sent too."),
                QStringLiteral("Open"));
            QObject* confirm = find("export-confirm-dialog");
            ASSERT_NE(confirm, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return confirm->property("visible").toBool(); }));
            save(window, QStringLiteral("export-confirm"), {confirm});
            EXPECT_EQ(heardName(confirm), QStringLiteral("Open Auspex Array"));
            QMetaObject::invokeMethod(confirm, "close");
            EXPECT_FALSE(test::run(std::move(asking))) << "a dialog closed without its button is a no";
            EXPECT_TRUE(closed(confirm));

            exports.showProgress(QStringLiteral("Generating shareable link..."),
                                 QStringLiteral("Preparing army list: Gladius Strike"));
            QObject* progress = find("export-progress-dialog");
            ASSERT_NE(progress, nullptr);
            save(window, QStringLiteral("export-share-progress"), {progress});
            EXPECT_EQ(heardName(progress), QStringLiteral("Generating shareable link..."));
            exports.hideProgress();
            EXPECT_TRUE(closed(progress));

            auto showingCode = exports.showCode(QStringLiteral("XK29QF"));
            QObject* code = find("export-code-dialog");
            ASSERT_NE(code, nullptr);
            save(window, QStringLiteral("export-yellowscribe-code"), {code});
            EXPECT_EQ(heardName(code), QStringLiteral("YellowScribe Code"));
            exports.closeCode();
            test::run(std::move(showingCode));
            EXPECT_TRUE(closed(code));

            QTemporaryDir qrFolder;
            const QString link = QStringLiteral("https://varnhold.app/s/7fQ2LmA9xK3pRt8vWc1ZbN4yHd6JeUgS");
            const QString qrPath = qrFolder.filePath(QStringLiteral("qr_mj3k2p1a-7x-q4.png"));
            ASSERT_TRUE(qrImage(link).save(qrPath));
            auto sharing = exports.showShare(QStringLiteral("Share Gladius Strike"), link, qrPath);
            QObject* share = find("export-share-dialog");
            ASSERT_NE(share, nullptr);
            auto* qr = host->findChild<QQuickItem*>(QStringLiteral("export-share-qr"));
            ASSERT_NE(qr, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return qr->property("status").toInt() == 1; })); // Image.Ready
            save(window, QStringLiteral("export-share-link"), {share});
            EXPECT_EQ(heardName(share), QStringLiteral("Share Gladius Strike"));
            QMetaObject::invokeMethod(share, "close");
            EXPECT_EQ(test::run(std::move(sharing)), IExportPrompts::ShareDialogEnd::Dismissed);
            EXPECT_TRUE(closed(share));

            platform.shareText(QStringLiteral(
                "Gladius Strike - Space Marines - Gladius Task Force (2030 Points)\n\n\nCharacter:\n"
                "Captain (90 pts)\n  • Bolt Pistol, Master-crafted Bolter, Melee Weapon\n    • Bolt pistol\n"
                "    • Master-crafted bolter\n    • Close combat weapon\n  • Warlord\n"
                "  • E: Artificer Armour\n\nLibrarian (65 pts)\n"));
            auto* textDialog = window->findChild<QObject*>(QStringLiteral("share-text-dialog"));
            ASSERT_NE(textDialog, nullptr);
            save(window, QStringLiteral("export-copy-text"), {textDialog});
            QMetaObject::invokeMethod(window, "closeDialogs");
            EXPECT_TRUE(closed(textDialog));
        }

        // The rule dialog, the snackbar, the copy-text dialog and every theme.
        ui.uiUtils.showRuleDialog(QStringLiteral("**Bold** text."), QStringLiteral("Deep Strike"));
        auto* ruleDialog = window->findChild<QObject*>(QStringLiteral("rule-dialog"));
        ASSERT_NE(ruleDialog, nullptr);
        save(window, QStringLiteral("rule-dialog"), {ruleDialog});
        EXPECT_EQ(heardName(ruleDialog), QStringLiteral("Deep Strike"));
        QMetaObject::invokeMethod(window, "closeDialogs");
        ui.notifier.show(QStringLiteral("Success"), QStringLiteral("File saved successfully"));
        platform.shareText(QStringLiteral("line one\nline two"));
        auto* shareDialog = window->findChild<QObject*>(QStringLiteral("share-text-dialog"));
        ASSERT_NE(shareDialog, nullptr);
        save(window, QStringLiteral("share-text"), {shareDialog});
        for (const QString& id : AppColors::themeIds()) {
            AppColors::setDarkTheme();
            AppColors::applyTheme(id);
            spin(5);
        }
        AppColors::applyTheme(QStringLiteral("standard_dark"));
        QMetaObject::invokeMethod(window, "closeDialogs");
        // Gone, not fading out over the next page.
        EXPECT_TRUE(test::waitUntil([&] { return !shareDialog->property("visible").toBool(); }));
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
        ui.account.client = FirebaseRestService::create(cloudSettings, accountStore);
        ui.account.store = accountStore;
        // The settings page over a controller with the real game system downloaded.
        test::installRealGameSystem(dataDir.path());
        auto library = std::make_shared<GameSystemService>(nullptr);
        GameSystemLibraryAdapter libraryAdapter(library);
        AppControllerServices controllerServices;
        controllerServices.gameSystemLibrary = &libraryAdapter;
        AppController settingsController(controllerServices);
        ui.settings.controller = &settingsController;
        ui.settings.notifier = &ui.notifier;
        ui.settings.lastDownloadedTime = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("5 Mar 2025 14:07"); };
        ui.settings.adminEmail = []() { return QStringLiteral("player@example.org"); };
        ui.about.notifier = &ui.notifier;
        ui.about.version = []() { return QStringLiteral("2.4.1"); };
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
            save(window, QStringLiteral("settings"));
        }
        {
            auto* account = window->findChild<QObject*>(QStringLiteral("account-state"));
            ASSERT_NE(account, nullptr);
            ASSERT_TRUE(test::waitUntil([&] { return !account->property("checking").toBool(); }));
            EXPECT_FALSE(account->property("loggedIn").toBool());
            auto* settingsState = window->findChild<QObject*>(QStringLiteral("settings-state"));
            ASSERT_NE(settingsState, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return settingsState->property("gameSystems").toList().size() == 1; }));
            EXPECT_FALSE(settingsState->property("adminToolsVisible").toBool());
            if (!shots.isEmpty()) {
                spin(20);
                save(window, QStringLiteral("settings-signed-out"));
            }
            identity.setFault(test::Fault::Slow, std::chrono::milliseconds(1000));
            QMetaObject::invokeMethod(account, "logIn", Q_ARG(QString, QStringLiteral("player@example.org")),
                                      Q_ARG(QString, QStringLiteral("secret")));
            EXPECT_TRUE(account->property("signingIn").toBool());
            if (!shots.isEmpty()) {
                spin(20);
                save(window, QStringLiteral("account-signing-in"));
            }
            ASSERT_TRUE(test::waitUntil([&] { return account->property("loggedIn").toBool(); }));
            ASSERT_TRUE(test::waitUntil([&] { return !account->property("checking").toBool(); }));
            EXPECT_EQ(account->property("displayName").toString(), QStringLiteral("Castellan"));
            if (!shots.isEmpty()) {
                ui.notifier.dismissAll();
                spin(20);
                save(window, QStringLiteral("settings-signed-in"));
            }
            EXPECT_TRUE(settingsState->property("adminToolsVisible").toBool());
            // Further down: the display settings, the administrator card and the game systems.
            auto* scroller = window->findChild<QQuickItem*>(QStringLiteral("settings-scroll"));
            ASSERT_NE(scroller, nullptr);
            auto* flickable = scroller->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(flickable, nullptr);
            flickable->setProperty("contentY", 900);
            if (!shots.isEmpty()) {
                spin(20);
                save(window, QStringLiteral("settings-display"));
            }
            flickable->setProperty("contentY", std::max(0.0, flickable->property("contentHeight").toDouble()
                                                                - flickable->property("height").toDouble()));
            if (!shots.isEmpty()) {
                spin(20);
                save(window, QStringLiteral("settings-game-systems"));
            }
            auto* settingsPage = window->findChild<QObject*>(QStringLiteral("settings-page"));
            ASSERT_NE(settingsPage, nullptr);
            QMetaObject::invokeMethod(settingsPage, "askToDelete", Q_ARG(QVariant, QStringLiteral("wh40k-10e_main")));
            auto* deleteDialog = window->findChild<QObject*>(QStringLiteral("delete-game-system-dialog"));
            ASSERT_NE(deleteDialog, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return deleteDialog->property("visible").toBool(); }));
            save(window, QStringLiteral("settings-delete-game-system"), {deleteDialog});
            QMetaObject::invokeMethod(deleteDialog, "close");
            EXPECT_TRUE(test::waitUntil([&] { return !deleteDialog->property("visible").toBool(); }));

            ASSERT_TRUE(navigation.toNamed(QStringLiteral("/about")).ok());
            spin(50);
            auto* version = window->findChild<QObject*>(QStringLiteral("about-version"));
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(version->property("text").toString(), QStringLiteral("Varnhold v2.4.1"));
            if (!shots.isEmpty()) {
                ui.notifier.dismissAll();
                spin(20);
                save(window, QStringLiteral("about"));
                auto* aboutScroll = window->findChild<QQuickItem*>(QStringLiteral("about-scroll"));
                ASSERT_NE(aboutScroll, nullptr);
                auto* aboutFlick = aboutScroll->property("contentItem").value<QQuickItem*>();
                aboutFlick->setProperty("contentY", std::max(0.0, aboutFlick->property("contentHeight").toDouble()
                                                                    - aboutFlick->property("height").toDouble()));
                spin(20);
                save(window, QStringLiteral("about-version-and-support"));
            }
        }
        ui.account = {};
        ui.notifier.dismissAll();
        navigation.offAllNamed(QStringLiteral("/"));
        spin(20);
        ui.settings = {};
        ui.about = {};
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
                                  "                           AppColors, Notifier, Screens, UiUtils, UpdateDialogsState,\n"
                                  "                           ExportDialogsState]\n"
                                  "}\n";
        for (auto [engine, ui] : {std::pair{&firstEngine, &first}, std::pair{&secondEngine, &second}}) {
            QQmlComponent component(engine);
            component.setData(source, QUrl(QStringLiteral("qrc:/varnhold/ui/SingletonProbe.qml")));
            std::unique_ptr<QObject> probe(component.create());
            ASSERT_NE(probe, nullptr) << qPrintable(component.errorString());
            const QVariantList seen = probe->property("objects").toList();
            const std::vector<QObject*> installed{&ui->context,  &ui->navigation, &ui->platform,
                                                  &ui->saveDialog, &ui->colors,    &ui->notifier,
                                                  &ui->screens,    &ui->uiUtils,   &ui->updateDialogs,
                                                  &ui->exportDialogs};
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

namespace {

ArmyListMetadata rosterSummary(const QString& id, const QString& name, const QString& catalogue, const QString& detachment,
                               qint64 points, int minutesAgo)
{
    ArmyListMetadata s;
    s.id = id;
    s.name = name;
    s.catalogue = catalogue;
    s.detachment = detachment;
    s.forceName = QStringLiteral("Army Roster");
    s.gameSystemName = QStringLiteral("wh40k-10e_main");
    s.points = points;
    s.lastModified = std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo);
    return s;
}

// The real game data as a downloaded game system of the temporary data folder.
// Delegates of views have no QObject parent: search the item tree.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QObject* popup(QQuickItem* page, const char* name)
{
    QObject* found = page->findChild<QObject*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace

// The home screen empty and full, its dialogs, and the create-roster form over
// the real game data, through the real controller's states.
TEST(QmlSmoke, HomeScreenItsDialogsAndTheCreateFormLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    const bool realData = test::installRealGameSystem(dataDir.path());
    QmlWarnings warnings;
    {
        ReadyController app;
        ViewObjects ui;
        ui.context.setAppController(&app);
        auto games = std::make_shared<GameSystemService>(nullptr);
        GameSystemLibraryAdapter library(games);
        AppControllerServices services;
        services.gameSystemLibrary = &library;
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        AppController controller(services);
        HomeScreenServices homeServices;
        homeServices.navigate = [&ui](const QString& route, const QVariant& args) { ui.navigation.toNamed(route, args); };
        homeServices.gameSystemLibrary = &library;
        homeServices.notifier = &ui.notifier;
        HomeScreenState home(controller, homeServices);
        home.setTimings(0, 0, 1000, 300);
        CreateRosterServices formServices;
        formServices.replaceRoutes = [&ui](const QString& route, const QVariant& args) {
            ui.navigation.offAndToNamed(route, args);
        };
        formServices.back = [&ui]() { ui.navigation.back(); };
        formServices.notifier = &ui.notifier;
        CreateRosterState form(controller, formServices);
        ui.rosterScreens.attach(&home, &form);

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        parkMouse(window);
        ASSERT_TRUE(ui.context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(50);
        auto* tabView = window->findChild<QQuickItem*>(QStringLiteral("navigator-1"));
        ASSERT_NE(tabView, nullptr);
        auto* tabRoot = tabView->property("currentItem").value<QQuickItem*>();
        ASSERT_NE(tabRoot, nullptr);
        auto* page = tabRoot->findChild<QQuickItem*>(QStringLiteral("home-page"));
        ASSERT_NE(page, nullptr);
        // With game data present the add dialog stays shut: an empty home.
        if (realData) {
            spin(50);
            EXPECT_EQ(page->findChild<QObject*>(QStringLiteral("add-game-system-dialog")), nullptr);
        }
        home.setExpanded(QStringLiteral("all_lists_folder"), true);
        save(window, QStringLiteral("home-empty"));

        // Rosters in All Lists, two folders (one with rosters), faction folders.
        IRosterRepository& rosters = controller.repository();
        rosters.setArmyListMetadata(
            {rosterSummary("r1", "Ultramarines Patrol", "Imperium - Space Marines", "Gladius Task Force", 1000, 5),
             rosterSummary("r2", "Waaagh! Tuesday", "Xenos - Orks", "War Horde", 1995, 60),
             rosterSummary("r3", "Custodes 2k", "Imperium - Adeptus Custodes", "Shield Host", 2000, 600),
             rosterSummary("r4", "Plague Fleet", "Chaos - Death Guard", "", 500, 3000)});
        rosters.setFolders({std::make_shared<Folder>("f1", "Tournament Night", QStringList{"r2", "r1"}),
                            std::make_shared<Folder>("f2", "Casual", QStringList{})});
        test::run(controller.savePreference(QStringLiteral("showFactionFolders"), Json(true)));
        home.setExpanded(QStringLiteral("folder_f1"), true);
        spin(50);
        save(window, QStringLiteral("home-rosters-and-folders"));

        auto* sortButton = findItem(page, QStringLiteral("sort-button"));
        ASSERT_NE(sortButton, nullptr);
        auto* sortMenu = page->findChild<QObject*>(QStringLiteral("sort-menu"));
        ASSERT_NE(sortMenu, nullptr);
        QMetaObject::invokeMethod(page, "openSortMenu", Q_ARG(QVariant, QVariant::fromValue<QObject*>(sortButton)));
        save(window, QStringLiteral("home-sort-menu"), {sortMenu});
        QMetaObject::invokeMethod(sortMenu, "close");

        // Each dialog once, opened the way the view opens it, then closed.
        struct Step {
            const char* shot;
            std::function<void()> open;
            const char* dialog;
        };
        const std::vector<Step> steps = {
            {"home-create-sheet", [&] { QMetaObject::invokeMethod(popup(page, "create-sheet"), "open"); }, "create-sheet"},
            {"dialog-duplicate",
             [&] { QMetaObject::invokeMethod(page, "pickFromMenu", Q_ARG(QVariant, "duplicate"), Q_ARG(QVariant, "r1"), Q_ARG(QVariant, "all")); },
             "duplicate-dialog"},
            {"dialog-rename",
             [&] { QMetaObject::invokeMethod(page, "pickFromMenu", Q_ARG(QVariant, "rename"), Q_ARG(QVariant, "r1"), Q_ARG(QVariant, "all")); },
             "rename-dialog"},
            {"dialog-add-to-folder",
             [&] { QMetaObject::invokeMethod(page, "pickFromMenu", Q_ARG(QVariant, "move"), Q_ARG(QVariant, "r1"), Q_ARG(QVariant, "all")); },
             "move-dialog"},
            {"dialog-delete-roster",
             [&] { QMetaObject::invokeMethod(page, "pickFromMenu", Q_ARG(QVariant, "delete"), Q_ARG(QVariant, "r1"), Q_ARG(QVariant, "all")); },
             "delete-dialog"},
            {"dialog-add-folder", [&] { QMetaObject::invokeMethod(popup(page, "add-folder-dialog"), "open"); }, "add-folder-dialog"},
            {"dialog-rename-folder",
             [&] {
                 QObject* dialog = popup(page, "rename-folder-dialog");
                 dialog->setProperty("text", QStringLiteral("Tournament Night"));
                 QMetaObject::invokeMethod(dialog, "open");
             },
             "rename-folder-dialog"},
            {"dialog-delete-folder",
             [&] {
                 page->setProperty("actionFolderId", QStringLiteral("f1"));
                 QMetaObject::invokeMethod(popup(page, "delete-folder-dialog"), "open");
             },
             "delete-folder-dialog"},
            {"dialog-game-system-required",
             [&] { emit home.gameSystemRequired(QStringLiteral("horus-heresy_main"), QStringLiteral("https://github.com/BSData/horus-heresy/tree/main")); },
             "game-system-required-dialog"},
            {"dialog-check-for-updates", [&] { emit home.updateConfirmationRequested(); }, "check-updates-dialog"},
        };
        for (const Step& step : steps) {
            step.open();
            QObject* dialog = popup(page, step.dialog);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return dialog->property("visible").toBool(); })) << step.dialog;
            save(window, QLatin1String(step.shot), {dialog});
            QMetaObject::invokeMethod(dialog, "close");
            EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); })) << step.dialog;
        }
        // The proposal the duplicate dialog showed.
        EXPECT_EQ(popup(page, "duplicate-dialog")->property("text").toString(), QStringLiteral("Ultramarines Patrol 2"));

        // The delete questions name the roster and the folder as they are
        // called now, after a rename, and while they are open.
        {
            QObject* deleteRoster = popup(page, "delete-dialog");
            QObject* deleteFolder = popup(page, "delete-folder-dialog");
            EXPECT_EQ(deleteFolder->property("text").toString(),
                      QStringLiteral("Are you sure you want to delete \"Tournament Night\"? All rosters in this folder will remain in \"All Lists\"."));
            auto renamed = rosters.armyListMetadata();
            for (auto& summary : renamed) {
                if (summary.id == QStringLiteral("r1")) {
                    summary.name = QStringLiteral("Ultramarines Vanguard");
                }
            }
            rosters.setArmyListMetadata(renamed);
            rosters.setFolders({std::make_shared<Folder>("f1", "Friday League", QStringList{"r2", "r1"}),
                                std::make_shared<Folder>("f2", "Casual", QStringList{})});
            spin(20);
            EXPECT_TRUE(deleteFolder->property("text").toString().contains(QStringLiteral("\"Friday League\"")));
            QMetaObject::invokeMethod(page, "pickFromMenu", Q_ARG(QVariant, "delete"), Q_ARG(QVariant, "r1"), Q_ARG(QVariant, "all"));
            EXPECT_TRUE(test::waitUntil([&] { return deleteRoster->property("opened").toBool(); }));
            EXPECT_EQ(deleteRoster->property("text").toString(),
                      QStringLiteral("Are you sure you want to delete \"Ultramarines Vanguard\"?"));
            for (auto& summary : renamed) {
                if (summary.id == QStringLiteral("r1")) {
                    summary.name = QStringLiteral("Ultramarines Patrol");
                }
            }
            rosters.setArmyListMetadata(renamed);
            spin(20);
            EXPECT_EQ(deleteRoster->property("text").toString(),
                      QStringLiteral("Are you sure you want to delete \"Ultramarines Patrol\"?"));
            QMetaObject::invokeMethod(deleteRoster, "close");
            rosters.setFolders({std::make_shared<Folder>("f1", "Tournament Night", QStringList{"r2", "r1"}),
                                std::make_shared<Folder>("f2", "Casual", QStringList{})});
            spin(20);
        }

        // A refused name keeps the dialog open with the typed text; a finished
        // action closes it.
        {
            QObject* rename = popup(page, "rename-dialog");
            QMetaObject::invokeMethod(page, "pickFromMenu", Q_ARG(QVariant, "rename"), Q_ARG(QVariant, "r1"),
                                      Q_ARG(QVariant, "all"));
            ASSERT_TRUE(test::waitUntil([&] { return rename->property("visible").toBool(); }));
            EXPECT_EQ(rename->property("text").toString(), QStringLiteral("Ultramarines Patrol"));
            rename->setProperty("text", QStringLiteral("Bad/Name"));
            QMetaObject::invokeMethod(rename, "submit");
            spin(20);
            EXPECT_TRUE(rename->property("visible").toBool());
            EXPECT_EQ(rename->property("text").toString(), QStringLiteral("Bad/Name"));
            EXPECT_EQ(ui.notifier.currentTitle(), QStringLiteral("Invalid Name"));
            emit home.dialogFinished(QStringLiteral("rename"));
            EXPECT_TRUE(test::waitUntil([&] { return !rename->property("visible").toBool(); }));
            ui.notifier.dismissAll();
        }

        // The create-roster form over the real game system.
        ASSERT_TRUE(ui.navigation.toNamed(QStringLiteral("/create-roster")).ok());
        spin(50);
        if (realData) {
            EXPECT_TRUE(test::waitUntil([&] { return form.gameSystemId() == QStringLiteral("wh40k-10e_main")
                                                     && !form.forceEntryList().isEmpty(); },
                                        std::chrono::seconds(20)));
            form.chooseCatalogue(QStringLiteral("Imperium - Space Marines"));
            // The data offers two force entries (the army and the crusade
            // force), so the form leaves the choice to the player: make it.
            form.chooseForceEntry(QStringLiteral("bb9d-299a-ed60-2d8a"));
            EXPECT_EQ(form.forceEntryId(), QStringLiteral("bb9d-299a-ed60-2d8a"));
            spin(20);
        }
        save(window, QStringLiteral("create-roster"));
        ui.navigation.back();
        spin(20);
        ui.notifier.dismissAll();
        ui.navigation.offAllNamed(QStringLiteral("/"));
        spin(20);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The roster editor's picker, notes, counters and export dialogs over a real roster.
TEST(QmlSmoke, PickerNotesCountersAndExportDialogsLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    const bool realData = test::installRealGameSystem(dataDir.path());
    VARNHOLD_REQUIRE_REAL_DATA(realData);
    QmlWarnings warnings;
    {
        ViewObjects ui;
        auto games = std::make_shared<GameSystemService>(nullptr);
        GameSystemLibraryAdapter library(games);
        AppControllerServices services;
        services.gameSystemLibrary = &library;
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        AppController controller(services);

        // A new Space Marines roster with a few units.
        CreateRosterServices formServices;
        formServices.replaceRoutes = [](const QString&, const QVariant&) {};
        formServices.notifier = &ui.notifier;
        CreateRosterState form(controller, formServices);
        form.open();
        ASSERT_TRUE(test::waitUntil([&] { return form.catalogueList().contains(QStringLiteral("Imperium - Space Marines"))
                                                 && !form.forceEntryList().isEmpty(); },
                                    std::chrono::seconds(30)));
        form.chooseCatalogue(QStringLiteral("Imperium - Space Marines"));
        form.chooseForceEntry(QStringLiteral("bb9d-299a-ed60-2d8a"));
        const ArmyListPtr roster = test::run(form.createRoster(QStringLiteral("Ultramarines")));
        ASSERT_TRUE(roster);
        const QString forceId = roster->forces().first()->id;

        EntryPickerState picker(controller, {&ui.notifier, {}, {}, {}});
        RosterNotesCountersState notesCounters(controller, {&ui.notifier, {}});
        UnitCountersState unitCounters(controller, {&ui.notifier, {}});
        ListNotesEditorState listNotes(controller, {});
        UnavailableExportService exports(&ui.notifier);
        ExportOptionsState exportOptions(controller, exports);
        // As the editor wires them: the picker's configuration tiles open the roster's dialogs.
        QObject::connect(&picker, &EntryPickerState::noteRequested, &notesCounters, [&] { notesCounters.editNote(); });
        QObject::connect(&picker, &EntryPickerState::counterRequested, &notesCounters,
                         [&] { notesCounters.editCounter(); });

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        QQmlComponent host(&engine);
        host.setData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import varnhold
ApplicationWindow {
    required property QtObject pickerState
    required property QtObject notesCountersState
    required property QtObject unitCountersState
    required property QtObject listNotesState
    required property QtObject exportState
    width: 900
    height: 720
    visible: true
    color: AppColors.primaryBackground
    // The look the root window gives every screen.
    font.pixelSize: Math.round(14 * AppFrame.textScale)
    Material.theme: AppColors.primaryBackground.hslLightness > 0.5 ? Material.Light : Material.Dark
    Material.primary: AppColors.secondaryBackground
    Material.accent: AppColors.accentColor
    Material.background: AppColors.modalBackground
    Material.foreground: AppColors.primaryText
    Column {
        objectName: "configuration-rows"
        width: 420
        x: 16
        y: 16
        RosterNotesCountersRows { width: parent.width; notesCounters: notesCountersState; dialogs: rosterDialogs }
    }
    EntryPickerDialog { objectName: "picker"; picker: pickerState }
    RosterNotesCountersDialogs { id: rosterDialogs; notesCounters: notesCountersState }
    UnitCountersDialog { unitCounters: unitCountersState }
    ListNotesEditorDialog { listNotes: listNotesState }
    ExportOptionsDialog { exportOptions: exportState }
}
)", QUrl(QStringLiteral("qrc:/smoke/BuildingHost.qml")));
        std::unique_ptr<QObject> root(host.createWithInitialProperties(
            {{QStringLiteral("pickerState"), QVariant::fromValue<QObject*>(&picker)},
             {QStringLiteral("notesCountersState"), QVariant::fromValue<QObject*>(&notesCounters)},
             {QStringLiteral("unitCountersState"), QVariant::fromValue<QObject*>(&unitCounters)},
             {QStringLiteral("listNotesState"), QVariant::fromValue<QObject*>(&listNotes)},
             {QStringLiteral("exportState"), QVariant::fromValue<QObject*>(&exportOptions)}}));
        ASSERT_TRUE(root) << qPrintable(host.errorString());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_NE(window, nullptr);
        parkMouse(window);
        auto dialogNamed = [&](const char* name) {
            QObject* found = window->findChild<QObject*>(QLatin1String(name));
            EXPECT_NE(found, nullptr) << name;
            return found;
        };
        auto shown = [](QObject* dialog) { return test::waitUntil([dialog] { return dialog->property("opened").toBool(); }); };
        auto closed = [](QObject* dialog) { return test::waitUntil([dialog] { return !dialog->property("visible").toBool(); }); };

        // The picker: Characters, then a unit added by a tap, which closes it.
        QObject* pickerDialog = dialogNamed("picker");
        ASSERT_TRUE(picker.openFor(forceId, QStringLiteral("9cfd-1c32-585f-7d5c")));
        ASSERT_TRUE(shown(pickerDialog));
        save(window, QStringLiteral("entry-picker"), {pickerDialog});
        test::run(picker.addEntry(0, false));
        EXPECT_TRUE(closed(pickerDialog));
        ASSERT_TRUE(picker.openFor(forceId, QStringLiteral("4ac9-fd30-1e3d-b249")));
        ASSERT_TRUE(shown(pickerDialog));
        save(window, QStringLiteral("entry-picker-configuration"), {pickerDialog});
        picker.addCounter();
        EXPECT_TRUE(closed(pickerDialog));
        QObject* counterDialog = nullptr;
        for (QObject* o : window->findChildren<QObject*>(QStringLiteral("counter-edit-dialog"))) {
            if (o->property("opened").toBool() || o->property("visible").toBool()) {
                counterDialog = o;
            }
        }
        ASSERT_NE(counterDialog, nullptr);
        ASSERT_TRUE(shown(counterDialog));
        QMetaObject::invokeMethod(counterDialog, "close");
        EXPECT_TRUE(closed(counterDialog));

        // The roster's note dialog, then rows for a note and a counter.
        notesCounters.editNote();
        QObject* noteDialog = dialogNamed("note-edit-dialog");
        ASSERT_TRUE(shown(noteDialog));
        save(window, QStringLiteral("roster-note-dialog"), {noteDialog});
        QMetaObject::invokeMethod(noteDialog, "close");
        EXPECT_TRUE(closed(noteDialog));
        ASSERT_TRUE(notesCounters.saveNote(QString(), QStringLiteral("Plan"), QStringLiteral("Hold the centre, screen the flanks")));
        ASSERT_TRUE(notesCounters.saveCounter(QString(), QStringLiteral("Command Points"), QStringLiteral("3")));
        spin(20);
        save(window, QStringLiteral("roster-notes-counters-rows"));

        // A unit's counters.
        const SelectionPtr unit = roster->forces().first()->selections.last();
        unit->setCounter(QStringLiteral("Wounds"), 4);
        unit->setCounter(QStringLiteral("Kills"), 1);
        ASSERT_TRUE(unitCounters.openFor(unit->id));
        QObject* countersDialog = dialogNamed("unit-counters-dialog");
        ASSERT_TRUE(shown(countersDialog));
        save(window, QStringLiteral("unit-counters"), {countersDialog});
        unitCounters.editCounter(QStringLiteral("Wounds"), QStringLiteral("4"));
        EXPECT_TRUE(closed(countersDialog));
        QMetaObject::invokeMethod(window, [] {}, Qt::QueuedConnection);
        spin(20);
        for (QObject* o : window->findChildren<QObject*>(QStringLiteral("counter-edit-dialog"))) {
            if (o->property("visible").toBool()) {
                save(window, QStringLiteral("unit-counter-edit"), {o});
                QMetaObject::invokeMethod(o, "close");
                EXPECT_TRUE(closed(o));
            }
        }

        // The list notes editor with two notes, one refused rename on show.
        roster->setNamedNote(QStringLiteral("Threats"), QStringLiteral("Tanks on the left"));
        listNotes.open();
        QObject* listDialog = dialogNamed("list-notes-dialog");
        ASSERT_TRUE(shown(listDialog));
        // The second card renamed onto the first: the field keeps what was typed, the card says why.
        auto* listContent = listDialog->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(listContent, nullptr);
        std::vector<QQuickItem*> nameFields;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("list-note-name")) {
                nameFields.push_back(item);
            }
            for (QQuickItem* child : item->childItems()) {
                collect(child);
            }
        };
        collect(listContent);
        ASSERT_EQ(nameFields.size(), 2u);
        nameFields[1]->setProperty("text", QStringLiteral("Plan"));
        listNotes.setName(1, QStringLiteral("Plan"));
        spin(20);
        save(window, QStringLiteral("list-notes-editor"), {listDialog});
        QMetaObject::invokeMethod(listDialog, "close");
        EXPECT_TRUE(closed(listDialog));

        // The export options with the text category open; a tile closes it.
        QObject* exportDialog = dialogNamed("export-options-dialog");
        test::run(exportOptions.openDialog());
        ASSERT_TRUE(shown(exportDialog));
        exportOptions.setExpanded(0, true);
        spin(20);
        save(window, QStringLiteral("export-options"), {exportDialog});
        exportOptions.choose(QStringLiteral("text:short"));
        EXPECT_TRUE(closed(exportDialog));
        EXPECT_EQ(ui.notifier.currentMessage().isEmpty(), false);
        ui.notifier.dismissAll();
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The roster editor over a real 2,000-point roster, a unit's menu, the leader
// sheet and the violations dialog, through the real controller's state.
TEST(QmlSmoke, RosterEditorItsUnitMenuAndTheLeaderSheetLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    if (!test::installRealGameSystem(dataDir.path())) {
        GTEST_SKIP() << test::missingRealDataMessage();
    }
    QmlWarnings warnings;
    {
        // The player is signed in: the editor's sync icon follows a real engine.
        SignedInSyncEngine cloud;
        ListSyncEditorAdapter editorSync(cloud.engine.get());
        ReadyController app;
        ViewObjects ui;
        ui.context.setAppController(&app);
        ListSyncService* syncEngine = cloud.engine.get();
        ui.account.syncEngine = [syncEngine]() { return syncEngine; };
        auto games = std::make_shared<GameSystemService>(nullptr);
        GameSystemLibraryAdapter library(games);
        AppControllerServices services;
        services.gameSystemLibrary = &library;
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        AppController controller(services);
        test::run(controller.loadGameSystems());
        const ArmyListPtr roster = test::buildTwoThousandPointRoster(test::bsdataDir(), QStringLiteral("Gladius Strike"));
        ASSERT_TRUE(roster);
        ASSERT_TRUE(test::run(controller.repository().saveArmyList(roster)));
        QPointer<EditRosterState> editor;
        UnavailableExportService exports(&ui.notifier);
        ui.rosterScreens.attachEditorFactory([&](QObject* page) {
            EditRosterServices s;
            s.navigate = [&ui](const QString& route, const QVariant& args) { ui.navigation.toNamed(route, args); };
            s.back = [&ui]() { ui.navigation.back(); };
            s.goToAppHome = [&ui]() { ui.navigation.goToAppHome(); };
            s.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kEditRoster); };
            s.notifier = &ui.notifier;
            s.syncEngine = [&editorSync]() -> IEditorSync* { return &editorSync; };
            editor = new EditRosterState(controller, std::move(s), page);
            EditorParts parts;
            parts.picker = new EntryPickerState(controller, {&ui.notifier, {}, {}, {}});
            parts.notesCounters = new RosterNotesCountersState(controller, {&ui.notifier, {}});
            parts.unitCounters = new UnitCountersState(controller, {&ui.notifier, {}});
            parts.listNotes = new ListNotesEditorState(controller, {});
            parts.exportOptions = new ExportOptionsState(controller, exports);
            editor->attachParts(parts);
            return editor.data();
        });

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        parkMouse(window);
        ASSERT_TRUE(ui.context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(50);
        ASSERT_TRUE(ui.navigation.toNamed(QStringLiteral("/edit-roster"), QVariant::fromValue(roster)).ok());
        ASSERT_TRUE(test::waitUntil([&] { return editor && !editor->loading(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(editor->gameDataReady()) << qPrintable(warnings.list().join("\n")) << " " << qPrintable(controller.error());
        spin(50);
        auto* tabView = window->findChild<QQuickItem*>(QStringLiteral("navigator-1"));
        ASSERT_NE(tabView, nullptr);
        auto* page = tabView->property("currentItem").value<QQuickItem*>();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->objectName(), QStringLiteral("edit-roster-page"));

        // A leader attached, so that both of its lines show.
        const ArmyListPtr current = controller.currentArmyList();
        const ForcePtr force = current->forces().first();
        SelectionPtr lieutenant;
        SelectionPtr squad;
        for (const auto& s : force->selections) {
            if (s->name == QStringLiteral("Lieutenant")) {
                lieutenant = s;
            } else if (s->name == QStringLiteral("Intercessor Squad") && !squad) {
                squad = s;
            }
        }
        ASSERT_TRUE(lieutenant && squad);
        editor->attachTo(lieutenant->id, squad->id);
        // A roster note and counter, shown at the end of "Configuration".
        auto* notesCounters = qobject_cast<RosterNotesCountersState*>(editor->notesCounters());
        ASSERT_NE(notesCounters, nullptr);
        EXPECT_TRUE(notesCounters->saveNote(QString(), QStringLiteral("Plan"), QStringLiteral("Hold the centre")));
        EXPECT_TRUE(notesCounters->saveCounter(QString(), QStringLiteral("Command Points"), QStringLiteral("3")));
        spin(50);
        EXPECT_EQ(findItem(page, QStringLiteral("roster-title"))->property("text").toString(),
                  QStringLiteral("Gladius Strike"));
        EXPECT_TRUE(findItem(page, QStringLiteral("selection_") + lieutenant->id) != nullptr);
        save(window, QStringLiteral("roster-editor"));

        // A sync running: the title bar's sync icon turns orange.
        const auto synced = cloud.startSlowSync();
        ASSERT_TRUE(test::waitUntil([&] { return cloud.engine->isSyncing(); }));
        spin(50);
        auto* syncIcon = findItem(page, QStringLiteral("sync-icon"));
        ASSERT_NE(syncIcon, nullptr);
        EXPECT_TRUE(syncIcon->isVisible());
        EXPECT_EQ(syncIcon->property("color").value<QColor>(), QColor(QStringLiteral("#ff9800")));
        save(window, QStringLiteral("roster-editor-syncing"));
        ASSERT_TRUE(test::waitUntil([&] { return *synced; }));
        cloud.backend.setFault(test::Fault::None);

        QQuickItem* row = findItem(page, QStringLiteral("selection_") + lieutenant->id);
        ASSERT_NE(row, nullptr);
        QQuickItem* menuButton = findItem(row, QStringLiteral("unit-menu-button"));
        ASSERT_NE(menuButton, nullptr);
        QMetaObject::invokeMethod(page, "openUnitMenu", Q_ARG(QVariant, lieutenant->id),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject*>(menuButton)));
        QObject* menu = popup(page, "unit-menu");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
        EXPECT_EQ(menu->property("count").toInt(), 9); // with "Detach"
        save(window, QStringLiteral("roster-editor-unit-menu"), {menu});
        QMetaObject::invokeMethod(menu, "close");
        EXPECT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }));

        // Each dialog once, opened as the view opens it.
        struct Step {
            const char* shot;
            std::function<void()> open;
            const char* dialog;
        };
        const std::vector<Step> steps = {
            {"roster-editor-leader-sheet",
             [&] { QMetaObject::invokeMethod(page, "openLeaderSheet", Q_ARG(QVariant, lieutenant->id)); },
             "leader-sheet"},
            {"roster-editor-rename", [&] { editor->menuAction(squad->id, QStringLiteral("rename")); }, "rename-dialog"},
            {"roster-editor-notes", [&] { editor->menuAction(squad->id, QStringLiteral("notes")); }, "notes-dialog"},
            {"roster-editor-remove",
             [&] {
                 QMetaObject::invokeMethod(page, "askRemove", Q_ARG(QVariant, squad->id), Q_ARG(QVariant, QVariant()));
             },
             "remove-unit-dialog"},
            {"roster-editor-picker",
             [&] {
                 QQuickItem* block = findItem(page, QStringLiteral("category-Character"));
                 ASSERT_NE(block, nullptr);
                 emit editor->entryPickerRequested(force->id, block->property("categoryId").toString());
             },
             "entry-picker-dialog"},
            {"roster-editor-unit-counters", [&] { emit editor->unitCountersRequested(squad->id); },
             "unit-counters-dialog"},
            {"roster-editor-export", [&] { emit editor->exportDialogRequested(); }, "export-options-dialog"},
            {"roster-editor-violations",
             [&] { emit editor->violationsDialogRequested({QStringLiteral("\u2022 Intercessor Squad > Too many")}); },
             "violations-dialog"},
        };
        for (const Step& step : steps) {
            step.open();
            QObject* dialog = popup(page, step.dialog);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(test::waitUntil([&] { return dialog->property("visible").toBool(); })) << step.dialog;
            save(window, QLatin1String(step.shot), {dialog});
            QMetaObject::invokeMethod(dialog, "close");
            EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); })) << step.dialog;
        }
        EXPECT_TRUE(force->selections.contains(squad)) << "a declined removal keeps the unit";

        ui.notifier.dismissAll();
        ui.context.shellController()->popToRootForTab(0);
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return editor.isNull();
        })) << "the editor's state goes with its page";
        ui.navigation.offAllNamed(QStringLiteral("/"));
        spin(20);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The damage calculator on a real-looking unit: results, the modifier panel, the custom
// target editor, the summary card and the Monte Carlo view with its charts.
TEST(QmlSmoke, PlayViewOwnRosterOpponentCardsAndKilledUnitsLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    if (!test::installRealGameSystem(dataDir.path())) {
        GTEST_SKIP() << test::missingRealDataMessage();
    }
    seedRulesDatabase(dataDir);
    QmlWarnings warnings;
    {
        ReadyController app;
        ViewObjects ui;
        ui.context.setAppController(&app);
        AppController controller;
        const ArmyListPtr roster = test::buildTwoThousandPointRoster(test::bsdataDir(), QStringLiteral("Gladius Strike"));
        ASSERT_TRUE(roster);
        ASSERT_TRUE(test::run(controller.repository().saveArmyList(roster)));
        const ArmyListPtr opponent = test::buildTwoThousandPointRoster(test::bsdataDir(), QStringLiteral("Their Strike Force"));
        ASSERT_TRUE(opponent);
        // The Captain and the Lieutenant lead the first Intercessor Squad.
        const ForcePtr force = roster->forces().first();
        SelectionPtr captain, lieutenant, squad, raider;
        for (const auto& s : force->selections) {
            if (s->name == QStringLiteral("Captain")) captain = s;
            if (s->name == QStringLiteral("Lieutenant")) lieutenant = s;
            if (s->name == QStringLiteral("Intercessor Squad") && !squad) squad = s;
            if (s->name == QStringLiteral("Land Raider")) raider = s;
        }
        ASSERT_TRUE(captain && lieutenant && squad && raider);
        captain->attached = squad->id;
        lieutenant->attached = squad->id;
        roster->setCounter(QStringLiteral("Command Points"), 3);
        captain->setCounter(QStringLiteral("Wounds lost"), 2);
        raider->setNotes(QStringLiteral("Holds the left flank"));
        // A detachment among the characters: a tile of its rules alone.
        auto detachment = Selection::create(QStringLiteral("e-det"), QStringLiteral("det-1"), QStringLiteral("Detachment Choice"), 1);
        detachment->categories = captain->categories;
        auto gladius = Selection::create(QStringLiteral("e-gl"), QStringLiteral("det-2"), QStringLiteral("Gladius Task Force"), 1);
        Rule doctrines;
        doctrines.id = QStringLiteral("rule-doctrines");
        doctrines.name = QStringLiteral("Combat Doctrines");
        doctrines.description = QStringLiteral("Pick one **doctrine** each battle round.");
        gladius->rules = QList<Rule>{doctrines};
        detachment->selections = QList<SelectionPtr>{gladius};
        force->selections.append(detachment);

        auto store = std::make_shared<IniPlayStore>(dataDir.filePath(QStringLiteral("prefs.ini")));
        QPointer<ViewRosterState> viewer;
        ui.rosterScreens.attachViewerFactory([&](QObject* page) -> QObject* {
            ViewRosterServices s;
            s.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kViewRoster); };
            s.navigate = [&ui](const QString& route, const QVariant& args) { ui.navigation.toNamed(route, args); };
            s.back = [&ui]() { ui.navigation.back(); };
            s.notifier = &ui.notifier;
            s.store = store;
            s.rules = &ui.rules;
            s.shareImport = ShareImportSources{};
            viewer = new ViewRosterState(controller, std::move(s), page);
            return viewer.data();
        });

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        parkMouse(window);
        ASSERT_TRUE(ui.context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(50);
        ASSERT_TRUE(ui.navigation.toNamed(QStringLiteral("/view-roster"), QVariant::fromValue(roster)).ok());
        ASSERT_TRUE(test::waitUntil([&] { return viewer && !viewer->loading(); }, std::chrono::seconds(30)));
        spin(50);
        auto* tabView = window->findChild<QQuickItem*>(QStringLiteral("navigator-1"));
        ASSERT_NE(tabView, nullptr);
        auto* page = tabView->property("currentItem").value<QQuickItem*>();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->objectName(), QStringLiteral("view-roster-page"));
        EXPECT_EQ(findItem(page, QStringLiteral("view-roster-title"))->property("text").toString(),
                  QStringLiteral("Gladius Strike"));
        EXPECT_NE(findItem(page, QStringLiteral("category_attached_units")), nullptr);
        save(window, QStringLiteral("play-view"));

        // The detachment's tile opens on its rules and has no buttons.
        QQuickItem* detachmentTile = findItem(page, QStringLiteral("play-detachment-det-1"));
        ASSERT_NE(detachmentTile, nullptr);
        EXPECT_EQ(findItem(detachmentTile, QStringLiteral("unit-kill")), nullptr);
        EXPECT_EQ(findItem(detachmentTile, QStringLiteral("detachment-rule")), nullptr) << "open when built";
        detachmentTile->setProperty("open", true);
        for (QQuickItem* up = detachmentTile->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                auto* content = up->property("contentItem").value<QQuickItem*>();
                up->setProperty("contentY", detachmentTile->mapToItem(content, QPointF(0, 0)).y() - 120);
                break;
            }
        }
        spin(50);
        EXPECT_NE(findItem(detachmentTile, QStringLiteral("detachment-rule")), nullptr);
        save(window, QStringLiteral("play-view-detachment"));
        detachmentTile->setProperty("open", false);
        for (QQuickItem* up = detachmentTile->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                up->setProperty("contentY", 0);
                break;
            }
        }
        spin(50);

        // The rules and stratagems of the detachment, one card of each open.
        test::run(viewer->rulesLoaded());
        ASSERT_FALSE(viewer->stratagems().isEmpty());
        viewer->toggleRuleCard(QStringLiteral("army"), viewer->armyRules().first().toMap().value("id").toString());
        viewer->toggleRuleCard(QStringLiteral("stratagem"), viewer->stratagems().first().toMap().value("id").toString());
        spin(50);
        EXPECT_NE(findItem(page, QStringLiteral("stratagems_section")), nullptr);
        save(window, QStringLiteral("play-view-rules"));
        viewer->setArmyRulesOpen(false);
        viewer->setDetachmentRulesOpen(false);
        findItem(page, QStringLiteral("stratagems_section"))->setProperty("expanded", false);
        spin(50);

        // A unit opened with its cards, a one-shot use ticked.
        const QString groupKey = squad->id + "+" + captain->id + "+" + lieutenant->id;
        viewer->toggleExpanded(groupKey);
        viewer->toggleExpanded(raider->id);
        spin(50);
        EXPECT_NE(findItem(page, QStringLiteral("play-unit-") + groupKey), nullptr);
        save(window, QStringLiteral("play-view-unit-cards"));

        // A unit's cards in view: a changed value marked, its weapons' keyword chips;
        // then its abilities with the rule chips and category chips.
        viewer->toggleExpanded(raider->id);
        viewer->toggleExpanded(groupKey);
        // Rules as a roster file carries them on its selections.
        Rule leader;
        leader.id = QStringLiteral("rule-leader");
        leader.name = QStringLiteral("Leader");
        leader.description = QStringLiteral("This model can be attached to a **Bodyguard** unit.");
        Rule oath = leader;
        oath.id = QStringLiteral("rule-oath");
        oath.name = QStringLiteral("Oath of Moment");
        oath.description = QStringLiteral("At the start of your Command phase, select one unit from your opponent's army.");
        captain->rules = QList<Rule>{leader, oath};
        // A value changed by a modifier (an enhancement's, say) is marked.
        for (auto& p : *captain->profiles) {
            if (p.typeName == u"Unit" && p.characteristics.size() > 3) {
                p.characteristics[3].isModified = true;
            }
        }
        viewer->toggleExpanded(groupKey);
        spin(50);
        auto* groupTile = findItem(page, QStringLiteral("play-unit-") + groupKey);
        ASSERT_NE(groupTile, nullptr);
        EXPECT_NE(findItem(groupTile, QStringLiteral("profile-card-weapons")), nullptr);
        auto* otherCard = findItem(groupTile, QStringLiteral("profile-card-other"));
        ASSERT_NE(otherCard, nullptr);
        EXPECT_TRUE(findItem(otherCard, QStringLiteral("unit-rule-chips"))->isVisible());
        EXPECT_TRUE(findItem(otherCard, QStringLiteral("unit-category-chips"))->isVisible());
        auto* cardsScroll = findItem(page, QStringLiteral("view-roster-scroll"))->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(cardsScroll, nullptr);
        const auto scrollTo = [&](QQuickItem* item, double above) {
            const double y = item->mapToItem(cardsScroll->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
            cardsScroll->setProperty("contentY", std::max(0.0, y - above));
            spin(50);
        };
        scrollTo(groupTile, 8);
        save(window, QStringLiteral("play-view-profile-cards"));
        scrollTo(otherCard, 8);
        save(window, QStringLiteral("play-view-profile-abilities"));
        scrollTo(otherCard, cardsScroll->height() - otherCard->height() - 8);
        save(window, QStringLiteral("play-view-profile-chips"));
        cardsScroll->setProperty("contentY", 0);
        viewer->toggleExpanded(raider->id);
        spin(50);

        // The kill menu of the attached group, then the killed units open.
        EXPECT_EQ(viewer->killTap(groupKey).size(), 3);
        auto* killMenu = page->findChild<QObject*>(QStringLiteral("kill-menu"));
        ASSERT_NE(killMenu, nullptr);
        QMetaObject::invokeMethod(page->findChild<QObject*>(QStringLiteral("kill-menu")), "openFor",
                                  Q_ARG(QVariant, groupKey), Q_ARG(QVariant, viewer->killTap(groupKey)));
        spin(50);
        save(window, QStringLiteral("play-view-kill-menu"));
        QMetaObject::invokeMethod(killMenu, "close");
        viewer->killAll(groupKey);
        viewer->killTap(raider->id);
        spin(50);
        auto* killed = findItem(page, QStringLiteral("killed_units_section"));
        ASSERT_NE(killed, nullptr);
        killed->setProperty("expanded", true);
        spin(50);
        auto* scroll = findItem(page, QStringLiteral("view-roster-scroll"));
        ASSERT_NE(scroll, nullptr);
        auto* flick = scroll->property("contentItem").value<QQuickItem*>();
        if (flick) {
            flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
        }
        spin(50);
        save(window, QStringLiteral("play-view-killed-units"));

        // The opponent's list.
        viewer->play().setOpponentRoster(opponent);
        viewer->showOpponent(true);
        spin(50);
        EXPECT_TRUE(viewer->viewingOpponent());
        if (flick) {
            flick->setProperty("contentY", 0);
        }
        spin(50);
        save(window, QStringLiteral("play-view-opponent"));
        viewer->showOpponent(false);
        spin(50);

        // The Set Opponent dialog: share code, then faction and detachment.
        viewer->clearOpponent();
        spin(50);
        EXPECT_FALSE(viewer->vsPressed());
        spin(50);
        auto& dialog = viewer->opponentDialogState();
        ASSERT_TRUE(test::waitUntil([&] { return !dialog.factionsLoading(); }, std::chrono::seconds(10)));
        spin(50);
        save(window, QStringLiteral("play-view-opponent-dialog"));
        dialog.setMode(OpponentDialogState::FactionDetachment);
        dialog.chooseFaction(QStringLiteral("Orks"));
        ASSERT_TRUE(test::waitUntil([&] { return !dialog.detachments().isEmpty(); }, std::chrono::seconds(10)));
        dialog.chooseDetachment(dialog.detachments().first());
        spin(50);
        save(window, QStringLiteral("play-view-opponent-pickers"));
        dialog.confirm();
        test::run(viewer->rulesLoaded());
        spin(400);
        EXPECT_TRUE(viewer->viewingOpponent());
        save(window, QStringLiteral("play-view-opponent-faction"));
        viewer->clearOpponent();
        viewer->toggleLock();
        spin(50);
        save(window, QStringLiteral("play-view-locked"));
        viewer->toggleLock();
        spin(50);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

TEST(QmlSmoke, CalculatorScreenItsDialogsAndTheMonteCarloViewLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        auto storage = std::make_shared<SecureStorageService>();
        auto weapon = [](const char* name, const char* range, const char* a, const char* skill, const char* s,
                         const char* ap, const char* d, const char* keywords) {
            const bool melee = QLatin1String(range) == QLatin1String("Melee");
            QVariantList characteristics;
            for (const auto& [n, v] : {std::pair{"Range", range}, std::pair{"A", a}, std::pair{melee ? "WS" : "BS", skill},
                                       std::pair{"S", s}, std::pair{"AP", ap}, std::pair{"D", d},
                                       std::pair{"Keywords", keywords}}) {
                characteristics.append(QVariantMap{{"name", QString::fromUtf8(n)}, {"value", QString::fromUtf8(v)}});
            }
            return QVariantMap{{"name", QString::fromUtf8(name)},
                               {"typeName", melee ? "Melee Weapons" : "Ranged Weapons"},
                               {"characteristics", characteristics}};
        };
        const QVariantList profiles{
            weapon("\u27A4 Plasma incinerator - standard", "24\"", "2", "3+", "7", "-2", "1", "Assault, Heavy"),
            weapon("\u27A4 Plasma incinerator - supercharge", "24\"", "2", "3+", "8", "-3", "2", "Assault, Hazardous, Heavy"),
            weapon("Bolt pistol", "12\"", "1", "3+", "4", "-1", "1", "Pistol"),
            weapon("Close combat weapon", "Melee", "3", "3+", "4", "0", "1", "-"),
        };
        RouteArgumentSlots::write(RouteArgumentSlots::kZidarevuzo,
                                  QVariantMap{{"selection", QVariantMap{{"id", "u1"}, {"name", "Hellblaster Squad"}, {"number", 1}}},
                                              {"weaponProfiles", profiles},
                                              {"profileCounts", QVariantMap()}});

        ViewObjects ui;
        ui.calculator.store = storage;
        QQmlEngine engine;
        installFrameQml(engine, ui.qml());
        QQuickWindow window;
        window.resize(1100, 1900);
        QQmlComponent component(&engine, ui.screens.url(QStringLiteral("ZidaRevuzoScreen")));
        std::unique_ptr<QObject> pageObject(component.createWithInitialProperties(
            {{QStringLiteral("screenTitle"), QStringLiteral("Damage Calculator")}}));
        ASSERT_NE(pageObject, nullptr) << qPrintable(component.errorString());
        auto* page = qobject_cast<QQuickItem*>(pageObject.get());
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(window.width(), window.height()));
        window.show();
        auto* calculator = page->property("calculator").value<CalculatorScreenState*>();
        ASSERT_NE(calculator, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !calculator->loading() && !calculator->computing(); }));
        calculator->stepUp(QStringLiteral("hitRerollLevel"));
        calculator->toggleModifier(QStringLiteral("cover"));
        ASSERT_TRUE(test::waitUntil([&] { return !calculator->computing(); }));
        spin(50);
        save(&window, QStringLiteral("calculator-results"));

        // A row held down and dragged two rows lower lands there.
        {
            auto* results = findItem(page, QStringLiteral("calculator-results"));
            ASSERT_NE(results, nullptr);
            const QString first = calculator->targetRows().first().toMap().value("name").toString();
            const QVariantList rows = calculator->targetRows();
            QQuickItem* rowsRepeater = nullptr;
            for (QQuickItem* child : results->findChildren<QQuickItem*>()) {
                if (child->metaObject()->className() == QByteArray("QQuickRepeater")
                    && child->property("count").toInt() == rows.size()) {
                    rowsRepeater = child;
                }
            }
            ASSERT_NE(rowsRepeater, nullptr);
            QQuickItem* firstRow = nullptr;
            QQuickItem* thirdRow = nullptr;
            QMetaObject::invokeMethod(rowsRepeater, "itemAt", Q_RETURN_ARG(QQuickItem*, firstRow), Q_ARG(int, 0));
            QMetaObject::invokeMethod(rowsRepeater, "itemAt", Q_RETURN_ARG(QQuickItem*, thirdRow), Q_ARG(int, 2));
            ASSERT_TRUE(firstRow && thirdRow);
            const QPointF from = firstRow->mapToScene(QPointF(60, 20));
            const QPointF to = thirdRow->mapToScene(QPointF(60, 20));
            const int holdInterval = QGuiApplication::styleHints()->mousePressAndHoldInterval();
            QGuiApplication::styleHints()->setMousePressAndHoldInterval(50);
            QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
            EXPECT_TRUE(test::waitUntil([&] { return results->property("dragFrom").toInt() == 0; }));
            QGuiApplication::styleHints()->setMousePressAndHoldInterval(holdInterval);
            QTest::mouseMove(&window, ((from + to) / 2).toPoint());
            QTest::mouseMove(&window, to.toPoint());
            QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
            EXPECT_EQ(calculator->targetRows()[2].toMap().value("name").toString(), first);
        }

        calculator->setRanged(false);
        ASSERT_TRUE(test::waitUntil([&] { return !calculator->computing(); }));
        spin(50);
        save(&window, QStringLiteral("calculator-melee-modifiers"));
        calculator->setRanged(true);

        calculator->addCustomTarget(); // opens the editor
        auto* editor = page->findChild<QObject*>(QStringLiteral("custom-target-editor"));
        ASSERT_NE(editor, nullptr);
        calculator->toggleCustomTargetKeyword(0, QStringLiteral("Vehicle"));
        QMetaObject::invokeMethod(editor, "refresh");
        save(&window, QStringLiteral("calculator-custom-target-editor"), {editor});
        QMetaObject::invokeMethod(editor, "close");
        ASSERT_TRUE(test::waitUntil([&] { return !editor->property("visible").toBool() && !calculator->computing(); }));

        // The help: its text, and the way to the outside calculator.
        auto* help = page->findChild<QObject*>(QStringLiteral("calculator-help-dialog"));
        ASSERT_NE(help, nullptr);
        QMetaObject::invokeMethod(help, "open");
        EXPECT_NE(help->findChild<QObject*>(QStringLiteral("visit-unitcrunch")), nullptr);
        save(&window, QStringLiteral("calculator-help"), {help});
        QMetaObject::invokeMethod(help, "close");
        ASSERT_TRUE(test::waitUntil([&] { return !help->property("visible").toBool(); }));
        auto* summary = page->findChild<QObject*>(QStringLiteral("summary-dialog"));
        ASSERT_NE(summary, nullptr);
        QMetaObject::invokeMethod(summary, "open");
        save(&window, QStringLiteral("calculator-summary"), {summary});
        QMetaObject::invokeMethod(summary, "close");
        ASSERT_TRUE(test::waitUntil([&] { return !summary->property("visible").toBool(); }));

        calculator->openMonteCarlo(QStringLiteral("Elite Infantry"));
        ASSERT_NE(calculator->monteCarlo(), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !calculator->monteCarlo()->loading(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(calculator->monteCarlo()->hasResults());
        spin(100);
        save(&window, QStringLiteral("calculator-monte-carlo"));
        auto* shareDialog = page->findChild<QObject*>(QStringLiteral("monte-carlo-export-dialog"));
        ASSERT_NE(shareDialog, nullptr);
        QMetaObject::invokeMethod(shareDialog, "open");
        save(&window, QStringLiteral("calculator-monte-carlo-summary"), {shareDialog});
        // Copying the picture puts it on the clipboard and closes the dialog.
        QGuiApplication::clipboard()->clear();
        auto* copyImage = shareDialog->findChild<QObject*>(QStringLiteral("monte-carlo-copy-image"));
        ASSERT_NE(copyImage, nullptr);
        QMetaObject::invokeMethod(copyImage, "clicked");
        ASSERT_TRUE(test::waitUntil([&] { return !shareDialog->property("visible").toBool(); }));
        EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
        calculator->monteCarlo()->setStep(QStringLiteral("hits"));
        spin(50);
        calculator->closeMonteCarlo();
        spin(20);
        test::run(calculator->close());
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

namespace {

// The item of that name on the page a navigator shows last.
QQuickItem* onTopPage(QQuickWindow* window, int tab, const QString& name)
{
    auto* view = window->findChild<QQuickItem*>(QStringLiteral("navigator-%1").arg(tab + 1));
    auto* top = view ? view->property("currentItem").value<QQuickItem*>() : nullptr;
    return top ? findItem(top, name) : nullptr;
}

bool shownOnTop(QQuickWindow* window, int tab, const QString& name)
{
    return test::waitUntil([&] {
        QQuickItem* item = onTopPage(window, tab, name);
        return item && item->isVisible();
    });
}

} // namespace

TEST(QmlSmoke, ReferenceScreensLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    seedRulesDatabase(dataDir);
    QmlWarnings warnings;
    {
        ReadyController app;
        ViewObjects ui;
        FrameContext& context = ui.context;
        context.setAppController(&app);
        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(20);
        const int tab = 1;
        context.shellController()->setIndex(tab);

        // The faction list, then a search of two letters with its hits.
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("reference-faction-Space Marines")));
        save(window, QStringLiteral("reference-faction-list"));
        QQuickItem* box = onTopPage(window, tab, QStringLiteral("reference-search-box"));
        ASSERT_NE(box, nullptr);
        QMetaObject::invokeMethod(box, "forceActiveFocus");
        QTest::keyClick(window, 'i');
        QTest::keyClick(window, 'n');
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("reference-hit-Intercessor Squad")));
        save(window, QStringLiteral("reference-search"));
        QTest::keyClick(window, Qt::Key_Escape);
        spin(20);
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("reference-factions")));

        ui.navigation.toNamed(QStringLiteral("/reference-faction"), QStringLiteral("Space Marines"));
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("reference-unit-Captain")));
        save(window, QStringLiteral("reference-faction"));
        context.shellController()->popToRootForTab(tab);

        ui.navigation.toNamed(QStringLiteral("/reference-detachment"),
                              QVariantMap{{QStringLiteral("detachmentName"), QStringLiteral("Gladius Task Force")},
                                          {QStringLiteral("factionName"), QStringLiteral("Space Marines")}});
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("stratagem-card-Armour of Contempt")));
        auto* enhancement = onTopPage(window, tab, QStringLiteral("rule-card-Artificer Armour"));
        ASSERT_NE(enhancement, nullptr);
        QMetaObject::invokeMethod(enhancement, "clicked");
        spin(20);
        save(window, QStringLiteral("reference-detachment"));
        context.shellController()->popToRootForTab(tab);

        // A character's and a vehicle's datasheets, with the units the faction lists.
        const QList<Unit> units = test::run(ui.rules.getUnitsByFaction(QStringLiteral("Space Marines")));
        const auto unitNamed = [&units](const QString& name) {
            const auto it = std::find_if(units.begin(), units.end(), [&name](const Unit& u) { return u.name == name; });
            return it == units.end() ? Unit{} : *it;
        };
        ReferenceUnit captain(unitNamed(QStringLiteral("Captain")));
        ui.navigation.toNamed(QStringLiteral("/reference-unit"), QVariant::fromValue<QObject*>(&captain));
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("datasheet-leaders")));
        save(window, QStringLiteral("reference-datasheet-character"));
        // Its last cards: abilities, composition, leaders and keywords.
        auto* scroll = onTopPage(window, tab, QStringLiteral("datasheet-scroll"));
        ASSERT_NE(scroll, nullptr);
        auto* flick = scroll->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
        spin(20);
        save(window, QStringLiteral("reference-datasheet-character-end"));
        // A keyword chip searches in the datasheet's own box.
        auto* chip = onTopPage(window, tab, QStringLiteral("keyword-chip-Infantry"));
        ASSERT_NE(chip, nullptr);
        QMetaObject::invokeMethod(chip, "tap");
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("reference-hit-Intercessor Squad")));
        EXPECT_EQ(onTopPage(window, tab, QStringLiteral("reference-search-box"))->property("text").toString(),
                  QStringLiteral("Infantry"));
        context.shellController()->popToRootForTab(tab);

        ReferenceUnit rhino(unitNamed(QStringLiteral("Rhino")));
        ui.navigation.toNamed(QStringLiteral("/reference-unit"), QVariant::fromValue<QObject*>(&rhino));
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("datasheet-transport")));
        save(window, QStringLiteral("reference-datasheet-vehicle"));
        context.shellController()->popToRootForTab(tab);

        ui.navigation.toNamed(QStringLiteral("/reference-core-rules"));
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("reference-section-The Battle Round")));
        save(window, QStringLiteral("reference-core-rules"));
        ui.navigation.toNamed(QStringLiteral("/reference-core-rules"),
                              QVariantMap{{QStringLiteral("sectionId"), QStringLiteral("sec-command")},
                                          {QStringLiteral("sectionName"), QStringLiteral("Command Phase")},
                                          {QStringLiteral("highlightContainerTitle"), QStringLiteral("Battle-shock")}});
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("rule-container-rc-bs")));
        save(window, QStringLiteral("reference-core-rules-section"));
        context.shellController()->popToRootForTab(tab);

        // A keyword chip outside the reference screens opens the tab's home searching for it.
        QQmlComponent chipsComponent(&engine, QUrl(QStringLiteral("qrc:/varnhold/ui/widgets/KeywordChips.qml")));
        std::unique_ptr<QObject> chips(chipsComponent.createWithInitialProperties(
            {{QStringLiteral("searchReference"), true}, {QStringLiteral("factionName"), QStringLiteral("Space Marines")}}));
        ASSERT_NE(chips, nullptr) << qPrintable(chipsComponent.errorString());
        const QVariant entry = QVariantMap{{QStringLiteral("keyword"), QStringLiteral("Infantry")},
                                           {QStringLiteral("description"), QString()}};
        QMetaObject::invokeMethod(chips.get(), "tap", Q_ARG(QVariant, entry));
        const bool shownChipSearch = shownOnTop(window, tab, QStringLiteral("reference-hit-Intercessor Squad"));
        window->grabWindow().save(QStringLiteral("/tmp/ref/debug2.png"));
        ASSERT_TRUE(shownChipSearch) << qPrintable(warnings.list().join(QLatin1Char('\n')));
        EXPECT_EQ(onTopPage(window, tab, QStringLiteral("reference-search-box"))->property("text").toString(),
                  QStringLiteral("Infantry"));
        context.shellController()->popToRootForTab(tab);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The list-sync card and the title-bar sync mark in each of their states,
// against a sync engine working with the loopback backend.
TEST(QmlSmoke, SyncStatusCardAndSyncMarkInEachState)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        SignedInSyncEngine cloud;
        test::FakeBackend& backend = cloud.backend;
        const std::shared_ptr<ListSyncService> engine = cloud.engine;

        ViewObjects ui;
        ListSyncService* current = nullptr;
        ui.account.syncEngine = [&current]() { return current; };
        test::ScriptedLifecycle lifecycle;
        ui.account.lifecycle = &lifecycle;
        QQmlEngine qml;
        installFrameQml(qml, ui.qml());
        const QByteArray source = R"QML(
import QtQuick
import QtQuick.Controls
import varnhold
Window {
    width: 480
    height: 720
    visible: true
    color: AppColors.primaryBackground
    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        Rectangle {
            width: parent.width
            height: 56
            color: "black"
            Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Army Lists"; color: "white"; font.pixelSize: 20 }
            SyncStatusIcon { anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter }
        }
        SyncStatusSection { width: parent.width; loggedIn: true }
    }
}
)QML";
        auto open = [&]() {
            QQmlComponent component(&qml);
            component.setData(source, QUrl(QStringLiteral("qrc:/varnhold/ui/SyncProbe.qml")));
            std::unique_ptr<QObject> window(component.create());
            EXPECT_NE(window, nullptr) << qPrintable(component.errorString());
            return window;
        };
        auto stateOf = [](QObject* window, const char* name) {
            return window->findChild<QObject*>(QLatin1String(name));
        };
        {
            auto window = open();
            auto* section = stateOf(window.get(), "sync-status-state");
            ASSERT_NE(section, nullptr);
            EXPECT_FALSE(section->property("engineReady").toBool());
            EXPECT_EQ(stateOf(window.get(), "sync-icon-state")->property("iconState").toString(), QStringLiteral("hidden"));
            // The button that makes an engine says so on its face.
            auto* initialize = window->findChild<QQuickItem*>(QStringLiteral("sync-initialize"));
            ASSERT_NE(initialize, nullptr);
            QStringList shown;
            std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
                const QVariant text = item->property("text");
                if (text.isValid() && item->isVisible() && !text.toString().isEmpty()) {
                    shown << text.toString();
                }
                for (QQuickItem* child : item->childItems()) {
                    collect(child);
                }
            };
            collect(initialize->property("contentItem").value<QQuickItem*>());
            EXPECT_TRUE(shown.contains(QStringLiteral("Initialize Sync"))) << qPrintable(shown.join(", "));
            EXPECT_FALSE(shown.contains(QStringLiteral("Sync Now"))) << qPrintable(shown.join(", "));
            spin(20);
            save(qobject_cast<QQuickWindow*>(window.get()), QStringLiteral("sync-section-no-engine"));

            // Pressed while the start of the engine fails: the dialog, then the reason.
            lifecycle.takes = std::chrono::milliseconds(400);
            lifecycle.failure = QStringLiteral("the sync store could not be opened");
            auto* quick = qobject_cast<QQuickWindow*>(window.get());
            QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier,
                              initialize->mapToScene(QPointF(initialize->width() / 2, initialize->height() / 2)).toPoint());
            auto* dialog = window->findChild<QObject*>(QStringLiteral("sync-progress-dialog"));
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
            save(quick, QStringLiteral("sync-initializing"), {dialog});
            EXPECT_EQ(heardName(dialog), QStringLiteral("Initializing Sync"));
            ASSERT_TRUE(test::waitUntil([&] { return ui.notifier.currentTitle() == QStringLiteral("Initialization Error"); }));
            EXPECT_EQ(ui.notifier.currentMessage(),
                      QStringLiteral("Failed to initialize sync service: the sync store could not be opened"));
            EXPECT_TRUE(ui.notifier.isCurrentError());
            EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
            lifecycle.failure.clear();
            lifecycle.takes = std::chrono::milliseconds(0);
        }
        current = engine.get();
        auto window = open();
        auto* quick = qobject_cast<QQuickWindow*>(window.get());
        auto* section = stateOf(window.get(), "sync-status-state");
        auto* mark = stateOf(window.get(), "sync-icon-state");
        EXPECT_EQ(section->property("statusText").toString(), QStringLiteral("Automatic Sync Active"));
        EXPECT_EQ(section->property("lastSyncedText").toString(), QString());
        spin(20);
        save(quick, QStringLiteral("sync-section-idle"));

        // A full sync held up by a slow backend: orange mark, "Syncing...", "Sync Now" inert.
        const auto done = cloud.startSlowSync();
        ASSERT_TRUE(test::waitUntil([&] { return engine->isSyncing(); }));
        EXPECT_EQ(section->property("statusText").toString(), QStringLiteral("Syncing..."));
        EXPECT_EQ(mark->property("iconState").toString(), QStringLiteral("syncing"));
        EXPECT_FALSE(window->findChild<QQuickItem*>(QStringLiteral("sync-now"))->property("enabled").toBool());
        save(quick, QStringLiteral("sync-syncing"));
        ASSERT_TRUE(test::waitUntil([&] { return *done; }));
        backend.setFault(test::Fault::None);

        // Completed: the mark is green while its host's just-synced flag is on; the
        // card shows when, without fractions of a second.
        EXPECT_EQ(mark->property("iconState").toString(), QStringLiteral("hidden"));
        auto* icon = window->findChild<QQuickItem*>(QStringLiteral("sync-icon"));
        ASSERT_NE(icon, nullptr);
        icon->setProperty("justSynced", true);
        EXPECT_EQ(mark->property("iconState").toString(), QStringLiteral("synced"));
        EXPECT_TRUE(section->property("lastSyncedText").toString().contains(
            QRegularExpression(QStringLiteral("^Last synced: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))));
        save(quick, QStringLiteral("sync-synced"));
        icon->setProperty("justSynced", false);
        EXPECT_EQ(mark->property("iconState").toString(), QStringLiteral("hidden"));

        // The manual sync's progress dialog.
        backend.setFault(test::Fault::Slow, std::chrono::milliseconds(1500));
        bool manualDone = false;
        auto manual = [](std::shared_ptr<ListSyncService> e, bool& flag) -> QCoro::Task<> {
            auto t = e->syncListsWithFeedback();
            co_await std::move(t);
            flag = true;
        }(engine, manualDone);
        ASSERT_TRUE(test::waitUntil([&] { return section->property("manualSyncOpen").toBool() && engine->isSyncing(); }));
        auto* dialog = window->findChild<QObject*>(QStringLiteral("sync-progress-dialog"));
        ASSERT_NE(dialog, nullptr);
        save(quick, QStringLiteral("sync-manual-progress"), {dialog});
        EXPECT_EQ(heardName(dialog), QStringLiteral("Sync in Progress"));
        ASSERT_TRUE(test::waitUntil([&] { return manualDone; }));
        backend.setFault(test::Fault::None);
        EXPECT_FALSE(section->property("manualSyncOpen").toBool());

        // Switched off.
        QMetaObject::invokeMethod(section, "setAutomaticSync", Q_ARG(bool, false));
        ASSERT_TRUE(test::waitUntil([&] { return !engine->automaticSyncEnabled(); }));
        EXPECT_EQ(section->property("statusText").toString(), QStringLiteral("Automatic Sync Disabled"));
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
        save(quick, QStringLiteral("sync-section-disabled"));
        window.reset();
        engine->onClose();
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The selection editor over a real 2,000-point roster: a character, a squad
// with a model's options open and a vehicle, each reached from the roster
// editor's tap on the unit, and the violations dialog.
TEST(QmlSmoke, SelectionEditorForACharacterASquadAndAVehicleLoadsWithoutWarnings)
{
    test::TempDataDir dataDir;
    if (!test::installRealGameSystem(dataDir.path())) {
        GTEST_SKIP() << test::missingRealDataMessage();
    }
    QmlWarnings warnings;
    {
        ReadyController app;
        ViewObjects ui;
        ui.context.setAppController(&app);
        auto games = std::make_shared<GameSystemService>(nullptr);
        GameSystemLibraryAdapter library(games);
        AppControllerServices services;
        services.gameSystemLibrary = &library;
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        AppController controller(services);
        test::run(controller.loadGameSystems());
        const ArmyListPtr roster = test::buildTwoThousandPointRoster(test::bsdataDir(), QStringLiteral("Gladius Strike"));
        ASSERT_TRUE(roster);
        ASSERT_TRUE(test::run(controller.repository().saveArmyList(roster)));
        QPointer<EditRosterState> editor;
        QPointer<SelectionEditorState> selection;
        ui.rosterScreens.attachEditorFactory([&](QObject* page) {
            EditRosterServices s;
            s.navigate = [&ui](const QString& route, const QVariant& args) { ui.navigation.toNamed(route, args); };
            s.back = [&ui]() { ui.navigation.back(); };
            s.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kEditRoster); };
            s.notifier = &ui.notifier;
            editor = new EditRosterState(controller, std::move(s), page);
            return editor.data();
        });
        ui.rosterScreens.attachSelectionEditorFactory([&](QObject* page) {
            SelectionEditorServices s;
            s.navigate = [&ui](const QString& route, const QVariant& args) { ui.navigation.toNamed(route, args); };
            s.back = [&ui]() { ui.navigation.back(); };
            s.goToAppHome = [&ui]() { ui.navigation.offAllNamed(QStringLiteral("/")); };
            s.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kEditSelection); };
            s.notifier = &ui.notifier;
            selection = new SelectionEditorState(controller, std::move(s), page);
            return selection.data();
        });

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        parkMouse(window);
        ASSERT_TRUE(ui.context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(50);
        ASSERT_TRUE(ui.navigation.toNamed(QStringLiteral("/edit-roster"), QVariant::fromValue(roster)).ok());
        ASSERT_TRUE(test::waitUntil([&] { return editor && !editor->loading(); }, std::chrono::seconds(30)));
        auto* tabView = window->findChild<QQuickItem*>(QStringLiteral("navigator-1"));
        ASSERT_NE(tabView, nullptr);

        const ForcePtr force = controller.currentArmyList()->forces().first();
        const auto unitNamed = [&](const QString& name) -> SelectionPtr {
            for (const auto& s : force->selections) {
                if (s->name == name) {
                    return s;
                }
            }
            return nullptr;
        };
        struct Shot {
            const char* unit;
            const char* name;
            const char* open; // a row opened before the picture
        };
        const Shot shots[] = {{"Captain", "selection-editor-character", nullptr},
                              {"Intercessor Squad", "selection-editor-squad", "Intercessor Sergeant"},
                              {"Land Raider", "selection-editor-vehicle", nullptr}};
        // The vehicle as the entry picker adds it, with all of its wargear.
        for (const SelectionEntry& entry : controller.selectionEntriesFromLinks()) {
            if (entry.name == QStringLiteral("Land Raider")) {
                force->removeSelection(unitNamed(entry.name));
                const ArmyListPtr current = controller.currentArmyList();
                auto adding = controller.session().addSelectionFromEntry(
                    force, entry, [&controller, current] { controller.updateArmyList(current); });
                test::run(std::move(adding));
                break;
            }
        }
        for (const Shot& shot : shots) {
            const SelectionPtr unit = unitNamed(QString::fromLatin1(shot.unit));
            ASSERT_TRUE(unit) << shot.unit;
            editor->editUnit(unit->id);
            ASSERT_TRUE(test::waitUntil([&] { return selection && !selection->loading(); })) << shot.unit;
            spin(50);
            auto* page = tabView->property("currentItem").value<QQuickItem*>();
            ASSERT_NE(page, nullptr);
            ASSERT_EQ(page->objectName(), QStringLiteral("selection-editor-page"));
            EXPECT_EQ(findItem(page, QStringLiteral("unit-card-name"))->property("text").toString(), unit->name);
            if (!selection->cardExpanded()) {
                selection->toggleCard();
            }
            if (shot.open) {
                const QList<OptionRow>& rows = selection->optionModel()->rows();
                for (int i = 0; i < rows.size(); ++i) {
                    if (rows[i].name == QLatin1String(shot.open)) {
                        selection->toggleRow(i);
                        break;
                    }
                }
            }
            spin(50);
            EXPECT_NE(findItem(page, QStringLiteral("option-tree")), nullptr);
            save(window, QLatin1String(shot.name));
            if (QLatin1String(shot.unit) == QLatin1String("Captain")) {
                emit selection->violationsDialogRequested({QStringLiteral("\u2022 Captain > Enhancements: too many")});
                QObject* dialog = popup(page, "violations-dialog");
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(test::waitUntil([&] { return dialog->property("visible").toBool(); }));
                save(window, QStringLiteral("selection-editor-violations"), {dialog});
                QMetaObject::invokeMethod(dialog, "close");
                EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
            }
            selection->back();
            EXPECT_TRUE(test::waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return selection.isNull();
            })) << "the state goes with its page";
        }

        ui.notifier.dismissAll();
        ui.context.shellController()->popToRootForTab(0);
        spin(20);
        ui.navigation.offAllNamed(QStringLiteral("/"));
        spin(20);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

QCoro::Task<QString> importDataFolder()
{
    co_return test::bsdataDir();
}

// The import dialog: empty, its scanner on a machine without a camera, an import's
// result with its warnings, and a pasted text with what its import left to say.
// A paste of megabytes into a bounded text area, by its key or by a direct
// paste() as a context menu calls it, is cut before it reaches the text: the
// text never holds more than the limit, not even for a moment.
TEST(QmlSmoke, APasteIntoABoundedTextAreaIsCutBeforeItIsInserted)
{
    QmlWarnings warnings;
    {
        ViewObjects ui;
        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        QQmlComponent host(&engine);
        host.setData(R"(
import QtQuick
import QtQuick.Controls
import varnhold
ApplicationWindow {
    width: 400
    height: 300
    visible: true
    BoundedTextArea { objectName: "area"; anchors.fill: parent; maximumLength: 1000 }
}
)", QUrl(QStringLiteral("qrc:/smoke/BoundedHost.qml")));
        std::unique_ptr<QObject> root(host.create());
        ASSERT_TRUE(root) << qPrintable(host.errorString());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        auto* area = window->findChild<QQuickItem*>(QStringLiteral("area"));
        ASSERT_NE(area, nullptr);
        auto* document = area->property("textDocument").value<QQuickTextDocument*>();
        ASSERT_NE(document, nullptr);
        QTextDocument* text = document->textDocument();
        // What one change brings in, seen before anything reacts to it.
        int longest = 0;
        QObject::connect(text, &QTextDocument::contentsChange,
                         [&](int, int, int added) { longest = std::max(longest, added); });
        QGuiApplication::clipboard()->setText(QStringLiteral("Intercessor Squad (80 pts)\n").repeated(40000));

        struct Way {
            const char* name;
            std::function<void()> paste;
        };
        const Way ways[] = {
            {"paste()", [&] { QMetaObject::invokeMethod(area, "paste"); }},
            {"the paste key", [&] {
                 area->forceActiveFocus();
                 QTest::keySequence(window, QKeySequence::Paste);
             }},
        };
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            area->setProperty("text", QString());
            longest = 0;
            way.paste();
            EXPECT_EQ(area->property("length").toInt(), 1000);
            EXPECT_LE(longest, 1000) << "the whole clipboard was inserted before the cut";
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

TEST(QmlSmoke, ImportDialogLoadsWithoutWarnings)
{
    QmlWarnings warnings;
    {
        ViewObjects ui;
        ImportDialogServices services;
        services.cameraAvailable = [] { return false; };
        services.gameDataFolder = []() -> QCoro::Task<QString> { return importDataFolder(); };
        ImportDialogState state(services);

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        QQmlComponent host(&engine);
        host.setData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import varnhold
ApplicationWindow {
    id: win
    required property QtObject importState
    width: 520
    height: 560
    visible: true
    color: AppColors.primaryBackground
    font.pixelSize: Math.round(14 * AppFrame.textScale)
    Material.theme: AppColors.primaryBackground.hslLightness > 0.5 ? Material.Light : Material.Dark
    Material.primary: AppColors.secondaryBackground
    Material.accent: AppColors.accentColor
    Material.background: AppColors.modalBackground
    Material.foreground: AppColors.primaryText
    ImportDialog { importState: win.importState }
}
)", QUrl(QStringLiteral("qrc:/smoke/ImportHost.qml")));
        std::unique_ptr<QObject> root(
            host.createWithInitialProperties({{QStringLiteral("importState"), QVariant::fromValue<QObject*>(&state)}}));
        ASSERT_TRUE(root) << qPrintable(host.errorString());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_NE(window, nullptr);
        QObject* dialog = window->findChild<QObject*>(QStringLiteral("import-dialog"));
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog, "open");
        save(window, QStringLiteral("import-dialog"), {dialog});

        dialog->setProperty("scanning", true);
        state.openScanner();
        spin(20);
        EXPECT_FALSE(state.scannerMessage().isEmpty());
        save(window, QStringLiteral("import-scanner-no-camera"), {dialog});

        dialog->setProperty("scanning", false);
        state.setShareCode(QStringLiteral("https://share.example.org/s/k3j9x2"));
        state.showResult(QStringLiteral("Imported with 3 warnings"),
                         {QStringLiteral("Wargear not found: Relic Shield"),
                          QStringLiteral("Auto-repair: added Warlord to \"Captain\"."),
                          QStringLiteral("Constraint: Intercessor Squad > Wargear: requires min of 1, but has 0")});
        spin(20);
        save(window, QStringLiteral("import-result-warnings"), {dialog});

        // Text pasted from another tool, then what its import could not place.
        state.clearResult();
        state.setSelectedTab(1);
        const QString text = QStringLiteral(
            "Waaagh - Orks - War Horde (1000 Points)\n\nCharacters:\nWarboss (75 pts)\n  \u2022 Warlord\n"
            "  \u2022 Big choppa\n  \u2022 Golden toof\n\nBattleline:\n2x Boyz (85 pts)\n  \u2022 9x Choppa\n"
            "  \u2022 9x Slugga\nSquig Herd (60 pts)\n");
        state.setPastedText(text);
        spin(300); // the tab bar's marker slides over
        save(window, QStringLiteral("import-text"), {dialog});
        if (!test::bsdataDir().isEmpty()) {
            test::run(state.importPastedText(text));
            spin(20);
            EXPECT_FALSE(state.resultWarnings().isEmpty());
            save(window, QStringLiteral("import-text-result"), {dialog});
        }
        QMetaObject::invokeMethod(dialog, "close");
        spin(20);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

namespace {

// Three players, many posts of two factions, comments, follows and
// notifications for bob, who is signed in.
void seedCommunity(test::Community& c)
{
    c.addPlayer(QStringLiteral("ann"), QStringLiteral("ann_waaagh"), QStringLiteral("Ann Arbor"));
    c.backend.addPlayer({QStringLiteral("ann"), QStringLiteral("ann_waaagh"), QStringLiteral("Ann Arbor"),
                         QStringLiteral("Green tide enjoyer. Painting orks since 2009."),
                         {{QStringLiteral("https://www.youtube.com/@annpaints"), QString()},
                          {QStringLiteral("https://ann.example/blog"), QStringLiteral("Blog")},
                          {QStringLiteral("javascript:alert(1)"), QStringLiteral("Not a link")}}});
    c.addPlayer(QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("Bob Stone"));
    c.addPlayer(QStringLiteral("cy"), QStringLiteral("cy_7"));
    for (int i = 0; i < 40; ++i) {
        test::FakeSocialBackend::Post post;
        post.userId = i % 3 == 0 ? QStringLiteral("cy") : QStringLiteral("ann");
        post.listName = i % 2 ? QStringLiteral("Gladius Strike %1").arg(i) : QStringLiteral("Waaagh Horde %1").arg(i);
        post.catalogue = i % 2 ? QStringLiteral("Imperium - Space Marines") : QStringLiteral("Xenos - Orks");
        post.gameSystem = QStringLiteral("wh40k10e");
        post.detachment = i % 2 ? QStringLiteral("Gladius Task Force") : QStringLiteral("War Horde");
        post.points = 1990 + i % 10;
        post.caption = i % 4 == 0 ? QString() : QStringLiteral("Took this to the club night, went 3-0.");
        c.backend.addPost(post);
    }
    c.backend.follow(QStringLiteral("bob"), QStringLiteral("ann"));
    c.backend.follow(QStringLiteral("cy"), QStringLiteral("ann"));
    c.backend.follow(QStringLiteral("ann"), QStringLiteral("cy"));
    c.backend.addComment(QStringLiteral("cy"), 40, QStringLiteral("Nice list! How do the boyz hold up?"));
    c.backend.addComment(QStringLiteral("bob"), 40, QStringLiteral("Brutal on objectives."));
    c.backend.notify(QStringLiteral("bob"), QStringLiteral("ann"), QStringLiteral("follow"), std::nullopt);
    c.backend.notify(QStringLiteral("bob"), QStringLiteral("cy"), QStringLiteral("like"), 1);
    c.backend.notify(QStringLiteral("bob"), QStringLiteral("ann"), QStringLiteral("comment"), 1,
                     QStringLiteral("Good luck at the tournament!"));
}

QObject* stateOf(QQuickWindow* window, int tab, const char* page, const char* property)
{
    QQuickItem* item = onTopPage(window, tab, QLatin1String(page));
    return item ? item->property(property).value<QObject*>() : nullptr;
}

} // namespace

TEST(QmlSmoke, CommunityScreensLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        test::Community community(QStringLiteral("bob"));
        seedCommunity(community);
        ReadyController app;
        ViewObjects ui;
        SocialUiServices services = community.services();
        services.navigate = [&ui](const QString& route, const QVariant& arguments) {
            ui.navigation.toNamed(route, arguments);
        };
        ui.socialScreens.attach(services);
        FrameContext& context = ui.context;
        context.setAppController(&app);
        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        parkMouse(window);
        ASSERT_TRUE(context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(20);
        const int tab = 2;
        context.shellController()->setIndex(tab);

        // The feed, newest first, with the bell's count.
        ASSERT_TRUE(ui.navigation.toNamed(QStringLiteral("/profile")).ok());
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("feed-list")));
        QObject* feed = stateOf(window, tab, "profile-feed-page", "feedState");
        ASSERT_NE(feed, nullptr);
        QMetaObject::invokeMethod(feed, "chooseSort", Q_ARG(QString, QStringLiteral("new")));
        ASSERT_TRUE(test::waitUntil([&] {
            return !feed->property("loading").toBool() && onTopPage(window, tab, QStringLiteral("post-roster"));
        }));
        ASSERT_TRUE(test::waitUntil([&] { return onTopPage(window, tab, QStringLiteral("bell-pill")) &&
                                                 onTopPage(window, tab, QStringLiteral("bell-pill"))->isVisible(); }));
        spin(50);
        save(window, QStringLiteral("community-feed"));
        // Scrolling to the end brings the next page.
        auto* list = onTopPage(window, tab, QStringLiteral("feed-list"));
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 40; }));
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");

        // The faction sheet.
        QObject* filter = popup(onTopPage(window, tab, QStringLiteral("profile-feed-page")), "feed-filter-sheet");
        ASSERT_NE(filter, nullptr);
        QMetaObject::invokeMethod(filter, "show", Q_ARG(QVariant, QStringLiteral("faction")),
                                  Q_ARG(QVariant, QStringLiteral("Filter by faction")),
                                  Q_ARG(QVariant, QVariant(QStringList{QStringLiteral("Orks")})));
        spin(300);
        save(window, QStringLiteral("community-feed-filter"), {filter});
        QMetaObject::invokeMethod(filter, "close");
        spin(300);

        // A public profile with links, follow button and posts.
        ASSERT_TRUE(ui.navigation.toNamed(QStringLiteral("/public-profile-view"),
                                          QVariantMap{{QStringLiteral("userId"), QStringLiteral("ann")}})
                        .ok());
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("profile-header")));
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("post-roster")));
        spin(50);
        save(window, QStringLiteral("community-public-profile"));
        auto* scroll = onTopPage(window, tab, QStringLiteral("public-profile-scroll"));
        scroll->setProperty("contentY", onTopPage(window, tab, QStringLiteral("profile-header"))->height() + 40);
        spin(50);
        save(window, QStringLiteral("community-post-card"));
        QObject* profile = stateOf(window, tab, "public-profile-page", "profileState");
        QMetaObject::invokeMethod(profile, "openFollowList", Q_ARG(QString, QStringLiteral("followers")));
        QObject* follows = popup(onTopPage(window, tab, QStringLiteral("public-profile-page")), "follow-list-sheet");
        ASSERT_NE(follows, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return follows->property("opened").toBool(); }));
        spin(100);
        save(window, QStringLiteral("community-follow-list"), {follows});
        QMetaObject::invokeMethod(follows, "close");
        spin(300);

        // A post with its comments, opened by ids as a notification does.
        ASSERT_TRUE(ui.navigation.toNamed(QStringLiteral("/post-detail"),
                                          QVariantMap{{QStringLiteral("postId"), 40}, {QStringLiteral("userId"), QStringLiteral("cy")}})
                        .ok());
        ASSERT_TRUE(shownOnTop(window, tab, QStringLiteral("post-comment-list")));
        spin(50);
        save(window, QStringLiteral("community-post-comments"));

        // The notifications sheet.
        QObject* notes = popup(onTopPage(window, tab, QStringLiteral("post-detail-page")), "notifications-sheet");
        ASSERT_NE(notes, nullptr);
        QMetaObject::invokeMethod(notes, "open");
        ASSERT_TRUE(test::waitUntil([&] { return notes->property("opened").toBool(); }));
        ASSERT_TRUE(test::waitUntil([&] { return community.backend.unreadCount(QStringLiteral("bob")) == 0; }));
        spin(100);
        save(window, QStringLiteral("community-notifications"), {notes});
        QMetaObject::invokeMethod(notes, "close");
        spin(300);
        ui.navigation.back();
        ui.navigation.back();
        ui.navigation.back();
        spin(50);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

TEST(QmlSmoke, OwnProfileItsSheetsTheShareDialogAndTheTournamentSectionLoadWithoutWarnings)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        test::FakeIdentityServer identity;
        test::FakeDocumentStore documents;
        test::FakeBackend backend;
        test::FakePublishingBackend social(backend.http());
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
        documents.setDocument(QStringLiteral("users/u1"),
                              test::FakeJson{{"username", {{"stringValue", "Iron Castellan"}}}});
        CloudSettings cloud;
        cloud.endpoints.identity = identity.baseUrl();
        cloud.endpoints.secureToken = identity.baseUrl();
        cloud.endpoints.documentStore = documents.baseUrl();
        cloud.endpoints.backend = backend.baseUrl();
        cloud.apiKey = QStringLiteral("test-key");
        cloud.requestLimit = std::chrono::milliseconds(3000);
        auto store = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        auto client = FirebaseRestService::create(cloud, store);
        test::run(client->signInWithEmailAndPassword(QStringLiteral("player@example.org"), QStringLiteral("secret")));
        std::weak_ptr<FirebaseRestService> weak = client;
        auto tokens = [weak]() -> QCoro::Task<std::optional<QString>> {
            auto c = weak.lock();
            if (!c) {
                co_return std::nullopt;
            }
            auto t = c->getIdToken();
            std::optional<QString> token = co_await std::move(t);
            co_return token;
        };
        auto api = std::make_shared<PublicProfileApiService>(cloud, tokens);

        ReadyController app;
        ViewObjects ui;
        ui.context.setAppController(&app);
        AppControllerServices services;
        services.identity = client.get();
        services.sharedLists = client.get();
        services.secureStorage = store;
        AppController controller(services);
        IRosterRepository& rosters = controller.repository();
        QStringList ids;
        for (const auto& [name, catalogue, points] :
             {std::tuple{"Gladius Strike Force", "Imperium - Space Marines", 1995},
              std::tuple{"Waaagh! Tuesday", "Xenos - Orks", 1000},
              std::tuple{"Plague Fleet", "Chaos - Death Guard", 500}}) {
            auto roster = ArmyList::create(QStringLiteral("sys"), generateUniqueId(), QString::fromUtf8(name));
            roster->catalogue = QString::fromUtf8(catalogue);
            roster->gameSystemName = QStringLiteral("wh40k-10e_main");
            roster->points = points;
            ASSERT_TRUE(test::run(rosters.saveArmyList(roster)).ok());
            ids << roster->id;
        }
        test::run(rosters.loadArmyLists(true));

        QTemporaryDir temp;
        OwnProfileServices profile;
        profile.identity = client;
        profile.social = api;
        profile.rosters = &rosters;
        profile.store = store;
        profile.notifier = &ui.notifier;
        profile.shareSite = QStringLiteral("https://share.example");
        profile.tempDir = temp.path();
        // None downloaded: a post's roster asks for its game system.
        profile.downloadedGameSystems = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
        ui.ownProfile.attach(profile);
        test::run(ui.ownProfile.loadProfile());
        ui.ownProfile.setDisplayNameText(QStringLiteral("Iron Castellan"));
        ui.ownProfile.setBioText(QStringLiteral("Painting marines since 1998. Tournament regular in the north."));
        ui.ownProfile.saveLink(-1, QStringLiteral("https://www.youtube.com/@ironcastellan"), QStringLiteral("My YouTube"));
        ui.ownProfile.saveLink(-1, QStringLiteral("https://example.org/blog"), QString());
        test::run(ui.ownProfile.submitComposeAsync(ui.ownProfile.composeForRoster(ids[0]),
                                                   QStringLiteral("Fast and mean: two Intercessor squads hold the middle.")));
        test::run(ui.ownProfile.submitComposeAsync(ui.ownProfile.composeForRoster(ids[1]), QString()));
        ASSERT_TRUE(test::waitUntil([&] { return api->ownPostsLoaded() && ui.ownProfile.posts().size() == 2; }));

        // The home screen with a tournament section: the player's own roster and a locked entry.
        social.setTournamentSubmissions(test::FakeJson::array(
            {{{"id", 1}, {"shareId", "s1"}, {"tournamentName", "Winter Cup"}, {"isLocked", false},
              {"listName", "Gladius Strike Force"}, {"points", 1995}, {"sourceListId", ids[0].toStdString()}},
             {{"id", 2}, {"shareId", "s2"}, {"tournamentName", "Spring GT 2027"}, {"isLocked", true},
              {"listName", "Blood Angels Hammer"}, {"points", 2000}, {"catalogue", "Imperium - Blood Angels"},
              {"detachment", "Liberator Assault Group"}}}));
        TournamentApiService tournaments(cloud, tokens, [] { return true; });
        test::run(tournaments.fetchMySubmissions());
        TournamentSectionServices sectionServices;
        sectionServices.tournaments = &tournaments;
        sectionServices.rosters = &rosters;
        sectionServices.notifier = &ui.notifier;
        sectionServices.pellwardVisible = [] { return true; };
        TournamentSectionState section(sectionServices);
        // One game system listed, so the home screen asks for no add dialog
        // (it would cover the screen, and a test ending while it waits leaks that wait).
        class OneGameSystem final : public IGameSystemLibrary {
        public:
            QCoro::Task<QStringList> getDownloadedGameSystems() override { co_return QStringList{QStringLiteral("wh40k-10e_main")}; }
            QCoro::Task<> cleanupDuplicateGameSystems() override { co_return; }
        } gameSystems;
        HomeScreenServices homeServices;
        homeServices.notifier = &ui.notifier;
        homeServices.gameSystemLibrary = &gameSystems;
        HomeScreenState home(controller, homeServices);
        home.setTimings(0, 0, 1000, 300);
        home.setTournaments(&section);
        CreateRosterState form(controller, CreateRosterServices{});
        ui.rosterScreens.attach(&home, &form);

        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        parkMouse(window);
        ASSERT_TRUE(ui.context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(50);

        // The home screen's tournament section, opened.
        auto* homeTab = window->findChild<QQuickItem*>(QStringLiteral("navigator-1"));
        ASSERT_NE(homeTab, nullptr);
        auto* homeRoot = homeTab->property("currentItem").value<QQuickItem*>();
        ASSERT_NE(homeRoot, nullptr);
        home.setExpanded(QStringLiteral("all_lists_folder"), true);
        ui.notifier.dismissAll();
        spin(50);
        QQuickItem* tournamentCard = findItem(homeRoot, QStringLiteral("section-tournaments"));
        ASSERT_NE(tournamentCard, nullptr);
        tournamentCard->setProperty("expanded", true);
        spin(50);
        EXPECT_NE(findItem(homeRoot, QStringLiteral("tournament-own-tile")), nullptr);
        EXPECT_NE(findItem(homeRoot, QStringLiteral("tournament-submission-tile")), nullptr);
        save(window, QStringLiteral("home-tournaments"));

        // The profile tab.
        ui.context.shellController()->setIndex(2);
        spin(100);
        auto* profileTab = window->findChild<QQuickItem*>(QStringLiteral("navigator-3"));
        ASSERT_NE(profileTab, nullptr);
        auto* page = profileTab->property("currentItem").value<QQuickItem*>();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->objectName(), QStringLiteral("own-profile-page"));
        spin(50);
        int posts = 0;
        std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
            posts += item->objectName() == QLatin1String("post-card") ? 1 : 0;
            for (QQuickItem* child : item->childItems()) {
                count(child);
            }
        };
        count(page);
        EXPECT_EQ(posts, 2);
        ui.notifier.dismissAll();
        spin(50);
        save(window, QStringLiteral("own-profile-posts"));

        QMetaObject::invokeMethod(page, "openEdit");
        save(window, QStringLiteral("own-profile-edit-sheet"), {popup(page, "edit-profile-sheet")});
        QMetaObject::invokeMethod(popup(page, "edit-profile-sheet"), "close");
        spin(400);

        QMetaObject::invokeMethod(page, "openCompose", Q_ARG(QVariant, ui.ownProfile.composeForPost(0)));
        save(window, QStringLiteral("own-profile-compose-sheet"), {popup(page, "compose-sheet")});
        QMetaObject::invokeMethod(popup(page, "compose-sheet"), "close");
        spin(400);

        QMetaObject::invokeMethod(page, "openPicker");
        save(window, QStringLiteral("own-profile-list-picker"), {popup(page, "add-to-profile-popup")});
        QMetaObject::invokeMethod(popup(page, "add-to-profile-popup"), "close");
        spin(400);

        ui.ownProfile.openPost(0);
        QObject* gameSystemDialog = popup(page, "game-system-required-dialog");
        ASSERT_NE(gameSystemDialog, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return gameSystemDialog->property("opened").toBool(); }));
        save(window, QStringLiteral("own-profile-game-system-required"), {gameSystemDialog});
        QMetaObject::invokeMethod(gameSystemDialog, "close");
        spin(400);

        ui.ownProfile.share();
        QObject* shareDialog = popup(page, "share-profile-dialog");
        ASSERT_TRUE(test::waitUntil([&] { return shareDialog->property("visible").toBool(); }));
        save(window, QStringLiteral("own-profile-share-dialog"), {shareDialog});
        QMetaObject::invokeMethod(shareDialog, "close");
        ui.ownProfile.closeShare();
        spin(50);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The video-overlay card of the settings page with its server running: one
// address, the separate addresses at 4K, and the colour picker.
TEST(QmlSmoke, OverlaySectionWithItsServerRunning)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        ServiceLocator::resetForTests(true);
        auto storage = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        SecureDeviceSettingsStore settings(storage);
        auto service = ServiceLocator::put<OverlayService>(std::make_shared<OverlayService>(&settings), true);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        test::run(settings.writeDeviceSetting(kOverlayPortKey, Json(port)));
        ASSERT_TRUE(service->startServer(port));

        ViewObjects ui;
        ui.settings.overlay = service;
        QQmlEngine qml;
        installFrameQml(qml, ui.qml());
        QQmlComponent component(&qml);
        component.setData(R"QML(
import QtQuick
import QtQuick.Controls
import varnhold
Window {
    width: 560
    height: 1400
    visible: true
    color: AppColors.primaryBackground
    OverlaySection { x: 16; y: 16; width: parent.width - 32 }
}
)QML", QUrl(QStringLiteral("qrc:/varnhold/ui/OverlayProbe.qml")));
        std::unique_ptr<QObject> window(component.create());
        ASSERT_NE(window, nullptr) << qPrintable(component.errorString());
        auto* quick = qobject_cast<QQuickWindow*>(window.get());
        auto* state = window->findChild<OverlaySectionState*>(QStringLiteral("overlay-state"));
        ASSERT_NE(state, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return state->port() == port; }));
        EXPECT_TRUE(state->overlayEnabled());
        EXPECT_EQ(state->singleUrl(), QStringLiteral("http://localhost:%1/overlay.html").arg(port));
        spin(30);
        save(quick, QStringLiteral("overlay-section"));

        state->setUseSeparateSources(true);
        state->setResolutionIndex(1);
        spin(30);
        save(quick, QStringLiteral("overlay-section-separate-4k"));

        // In the cream palette the slider is drawn in its accent, whatever the style's own accent.
        {
            AppColors::applyTheme(QStringLiteral("cream"));
            spin(30);
            auto* slider = window->findChild<QQuickItem*>(QStringLiteral("overlay-font-slider"));
            ASSERT_NE(slider, nullptr);
            const QImage frame = quick->grabWindow();
            const QRect box = slider->mapRectToScene(QRectF(0, 0, slider->width(), slider->height())).toRect();
            bool accent = false;
            for (int y = box.top(); y <= box.bottom() && !accent; ++y) {
                for (int x = box.left(); x <= box.right() && !accent; ++x) {
                    accent = frame.pixelColor(x, y) == AppColors::accentColor();
                }
            }
            EXPECT_TRUE(accent) << "the overlay's font size slider is not drawn in the palette's accent";
            AppColors::applyTheme(QStringLiteral("standard_dark"));
            spin(10);
        }

        auto* dialog = window->findChild<QObject*>(QStringLiteral("overlay-colour-dialog"));
        ASSERT_NE(dialog, nullptr);
        const auto pick = [&] {
            QMetaObject::invokeMethod(dialog, "pick", Q_ARG(QVariant, QStringLiteral("Background")),
                                      Q_ARG(QVariant, QStringLiteral("player1BackgroundColor")),
                                      Q_ARG(QVariant, state->player1BackgroundColor()));
            EXPECT_TRUE(test::waitUntil([dialog] { return dialog->property("opened").toBool(); }));
        };
        pick();
        save(quick, QStringLiteral("overlay-colour-picker"), {dialog});
        // The picker starts on the kind that holds the colour (the default
        // background is the custom black), with its headings and shades.
        {
            auto* picker = window->findChild<QObject*>(QStringLiteral("overlay-colour-picker"));
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->property("kind").toInt(), 2);
            const auto texts = [&] {
                QStringList out;
                auto* content = dialog->property("contentItem").value<QQuickItem*>();
                std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
                    if (!item->isVisible()) {
                        return;
                    }
                    if (const QVariant text = item->property("text"); text.isValid() && !text.toString().isEmpty()) {
                        out << text.toString();
                    }
                    for (QQuickItem* child : item->childItems()) {
                        collect(child);
                    }
                };
                collect(content);
                return out;
            };
            for (const char* shown : {"Primary", "Accent", "Custom", "Wheel", "Select color", "Select color shade"}) {
                EXPECT_TRUE(texts().contains(QString::fromLatin1(shown))) << shown;
            }
            std::function<QQuickItem*(QQuickItem*, const QString&)> within = [&](QQuickItem* item, const QString& name) -> QQuickItem* {
                if (item->objectName() == name) {
                    return item;
                }
                for (QQuickItem* child : item->childItems()) {
                    if (QQuickItem* found = within(child, name)) {
                        return found;
                    }
                }
                return nullptr;
            };
            auto* content = dialog->property("contentItem").value<QQuickItem*>();
            auto* wheelKind = within(content, QStringLiteral("overlay-colour-kind-3"));
            ASSERT_NE(wheelKind, nullptr);
            QMetaObject::invokeMethod(wheelKind, "clicked");
            EXPECT_TRUE(test::waitUntil([&] { return texts().contains(QStringLiteral("Selected color and its shades")); }));
            auto* wheel = within(content, QStringLiteral("overlay-colour-wheel"));
            ASSERT_NE(wheel, nullptr);
            EXPECT_TRUE(wheel->isVisible());
            picker->setProperty("kind", 0);
            QMetaObject::invokeMethod(picker, "chooseSwatch", Q_ARG(int, 5));
            spin(30);
            save(quick, QStringLiteral("overlay-colour-picker-primary"), {dialog});
            QMetaObject::invokeMethod(picker, "setWheel", Q_ARG(double, 200.0), Q_ARG(double, 0.8), Q_ARG(double, 0.9));
            spin(30);
            save(quick, QStringLiteral("overlay-colour-picker-wheel"), {dialog});
            dialog->setProperty("visible", false);
            EXPECT_TRUE(test::waitUntil([dialog] { return !dialog->property("opened").toBool(); }));
        }
        // Esc closes the picker and keeps the colour; Enter takes the chosen one.
        quick->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(quick));
        const QString before = state->player1BackgroundColor();
        dialog->setProperty("pending", QColor(0x4C, 0xAF, 0x50));
        QTest::keyClick(quick, Qt::Key_Escape);
        EXPECT_TRUE(test::waitUntil([dialog] { return !dialog->property("visible").toBool(); })) << "Esc left it open";
        EXPECT_EQ(state->player1BackgroundColor(), before);
        pick();
        dialog->setProperty("pending", QColor(0x4C, 0xAF, 0x50));
        QTest::keyClick(quick, Qt::Key_Return);
        EXPECT_TRUE(test::waitUntil([dialog] { return !dialog->property("visible").toBool(); })) << "Enter left it open";
        EXPECT_TRUE(test::waitUntil([&] { return state->player1BackgroundColor() == QStringLiteral("rgba(76, 175, 80, 1.00)"); }))
            << state->player1BackgroundColor().toStdString();
        spin(20);
        service->stopServer();
        window.reset();
        ServiceLocator::resetForTests(true);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// Every kind of dialog answers the keyboard: Esc closes, Enter presses the
// confirming button (a notice's only "OK", a question's confirm, a text
// dialog's accept); and a dialog declared in a Loader of no size still takes
// its size from the window and keeps its clicks.
TEST(QmlSmoke, DialogsAnswerEscAndEnterAndSizeFromTheWindow)
{
    QmlWarnings warnings;
    {
        ViewObjects ui;
        QQmlEngine engine;
        installFrameQml(engine, ui.qml());
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import varnhold
ApplicationWindow {
    id: probe
    width: 900; height: 640
    property int ok: 0
    property int confirmations: 0
    property string submitted: ""
    AppDialog {
        id: notice; objectName: "notice"; title: "Saved"
        Label { text: "The list was saved." }
        footer: DialogButtonBox { DialogButton { text: "OK"; onClicked: { probe.ok++; notice.close() } } }
    }
    ConfirmDialog { objectName: "question"; title: "Delete"; text: "Delete it?"; onConfirmed: probe.confirmations++ }
    TextInputDialog {
        id: naming; objectName: "naming"; title: "Rename"
        onSubmitted: function(text) { probe.submitted = text; naming.close() }
    }
    AppDialog {
        id: notes; objectName: "notes"; title: "Notes"
        TextArea { objectName: "notes-area"; width: 300 }
        footer: DialogButtonBox { DialogButton { text: "Done"; onClicked: { probe.ok++; notes.close() } } }
    }
    Loader {
        objectName: "loader"
        sourceComponent: ConfirmDialog { objectName: "loaded"; title: "From a Loader"; text: "Sized by the window" }
    }
}
)",
                          QUrl(QStringLiteral("qrc:/varnhold/ui/DialogKeysProbe.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_NE(window, nullptr);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));

        auto openDialog = [&](const char* name) {
            QObject* dialog = root->findChild<QObject*>(QLatin1String(name));
            if (!dialog) {
                for (QObject* loader : root->findChildren<QObject*>(QStringLiteral("loader"))) {
                    dialog = loader->property("item").value<QObject*>();
                }
            }
            EXPECT_NE(dialog, nullptr) << name;
            QMetaObject::invokeMethod(dialog, "open");
            EXPECT_TRUE(test::waitUntil([dialog] { return dialog->property("opened").toBool(); })) << name;
            return dialog;
        };
        auto closes = [](QObject* dialog) {
            return test::waitUntil([dialog] { return !dialog->property("visible").toBool(); });
        };

        for (const char* name : {"notice", "question", "naming", "loaded"}) {
            QObject* dialog = openDialog(name);
            QTest::keyClick(window, Qt::Key_Escape);
            EXPECT_TRUE(closes(dialog)) << name << " stays open on Esc";
        }
        EXPECT_EQ(root->property("ok").toInt(), 0);
        EXPECT_EQ(root->property("confirmations").toInt(), 0);

        QObject* notice = openDialog("notice");
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_TRUE(closes(notice));
        EXPECT_EQ(root->property("ok").toInt(), 1);
        QObject* question = openDialog("question");
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(closes(question));
        EXPECT_EQ(root->property("confirmations").toInt(), 1);
        QObject* naming = openDialog("naming");
        for (const char key : std::string_view("Crusade")) {
            QTest::keyClick(window, key);
        }
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_TRUE(closes(naming));
        EXPECT_EQ(root->property("submitted").toString(), QStringLiteral("Crusade"));

        // In a multi-line field Enter starts a new line.
        QObject* notes = openDialog("notes");
        QObject* area = root->findChild<QObject*>(QStringLiteral("notes-area"));
        ASSERT_NE(area, nullptr);
        QMetaObject::invokeMethod(area, "forceActiveFocus");
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_B}) {
            QTest::keyClick(window, key);
        }
        spin(50);
        EXPECT_EQ(area->property("text").toString(), QStringLiteral("a\nb"));
        EXPECT_TRUE(notes->property("visible").toBool());
        EXPECT_EQ(root->property("ok").toInt(), 1);
        QMetaObject::invokeMethod(notes, "close");

        // In the Loader: as wide as a dialog of the window, inside it, and a
        // click on its text leaves it open.
        QObject* loaded = openDialog("loaded");
        const double width = loaded->property("width").toDouble();
        const double x = loaded->property("x").toDouble();
        EXPECT_GE(width, 400);
        EXPECT_GE(x, 0);
        EXPECT_LE(x + width, window->width());
        const QPoint inside(int(x + width / 2), int(loaded->property("y").toDouble() + 60));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, inside);
        spin(50);
        EXPECT_TRUE(loaded->property("visible").toBool());
        QMetaObject::invokeMethod(loaded, "close");
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// A snackbar shown while a dialog is open is drawn above the dialog and its
// dimming, in its own colours.
TEST(QmlSmoke, SnackbarsShowAboveAnOpenDialog)
{
    test::TempDataDir dataDir;
    QmlWarnings warnings;
    {
        ReadyController app;
        ViewObjects ui;
        ui.context.setAppController(&app);
        QQmlApplicationEngine engine;
        installFrameQml(engine, ui.qml());
        engine.load(QUrl(QStringLiteral("qrc:/varnhold/ui/shell/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(ui.context.rootNavigator()->push(QStringLiteral("/")).ok());
        app.setReady();
        spin(50);

        ui.platform.shareText(QStringLiteral("Strike Force\n\nCaptain\nIntercessor Squad"));
        QObject* dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            for (QObject* candidate : window->findChildren<QObject*>()) {
                if (candidate->inherits("QQuickDialog") && candidate->property("opened").toBool()) {
                    dialog = candidate;
                }
            }
            return dialog != nullptr;
        }));
        for (const bool error : {true, false}) {
            if (error) {
                ui.notifier.showError(QStringLiteral("Error"), QStringLiteral("Failed to save file: disk full"));
            } else {
                ui.notifier.dismissAll();
                ui.notifier.show(QStringLiteral("Copied"), QStringLiteral("Content copied to clipboard"));
            }
            spin(50);
            auto* bar = findItem(window->contentItem(), QStringLiteral("snackbar"));
            ASSERT_NE(bar, nullptr);
            ASSERT_TRUE(bar->isVisible());
            const QPointF inside = bar->mapToScene(QPointF(5, bar->height() / 2));
            const QImage shot = window->grabWindow();
            const QColor drawn = shot.pixelColor(inside.toPoint() * shot.devicePixelRatio());
            const QColor expected = error ? AppColors::errorBackground() : AppColors::modalBackground();
            EXPECT_EQ(drawn.name().toStdString(), expected.name().toStdString()) << (error ? "error" : "notice");
            save(window, error ? QStringLiteral("snackbar-error-over-dialog") : QStringLiteral("snackbar-over-dialog"));
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

namespace {

// The fill of a control part as it is drawn on `under`: a transparent part
// shows what it sits on.
QColor drawnOn(const QColor& part, const QColor& under)
{
    const double a = part.alphaF();
    return QColor::fromRgbF(float(part.redF() * a + under.redF() * (1 - a)),
                            float(part.greenF() * a + under.greenF() * (1 - a)),
                            float(part.blueF() * a + under.blueF() * (1 - a)));
}

} // namespace

// Every part of a switch and of an open drop-down list, with the colours the
// live controls draw, stands out at 3:1 from what it is drawn on (texts at
// 4.5:1) in every theme; and the about page's title band follows the theme.
TEST(QmlSmoke, SwitchesAndDropDownsStandOutInEveryTheme)
{
    QmlWarnings warnings;
    {
        ViewObjects ui;
        QQmlEngine engine;
        installFrameQml(engine, ui.qml());
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import varnhold
ApplicationWindow {
    width: 400; height: 400
    background: Rectangle { color: AppColors.cardBackground }
    AppSwitch { objectName: "on"; x: 16; y: 8; checked: true }
    AppSwitch { objectName: "off"; x: 16; y: 50 }
    AppComboBox { objectName: "box"; y: 100; width: 200; model: ["Roboto", "Arial", "Teko"]; currentIndex: 1 }
}
)",
                          QUrl(QStringLiteral("qrc:/varnhold/ui/ControlContrastProbe.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        window->show();
        auto* box = root->findChild<QQuickItem*>(QStringLiteral("box"));
        ASSERT_NE(box, nullptr);
        QObject* popup = box->property("popup").value<QObject*>();
        popup->setProperty("visible", true);
        ASSERT_TRUE(test::waitUntil([&] { return popup->property("opened").toBool(); }));
        // The pointer's entry: the one after the current.
        QMetaObject::invokeMethod(box, "incrementCurrentIndex");
        ASSERT_EQ(box->property("highlightedIndex").toInt(), 2);
        ASSERT_EQ(box->property("currentIndex").toInt(), 1);
        QQuickItem* list = popup->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(list, nullptr);

        for (const QString& id : AppColors::themeIds()) {
            SCOPED_TRACE(id.toStdString());
            AppColors::applyTheme(id);
            spin(5);
            const Palette& palette = AppColors::paletteFor(id);
            const auto role = [&palette](ColorRole r) { return QColor::fromRgba(palette[static_cast<int>(r)]); };
            const auto atLeast = [](const QColor& part, const QColor& under, double minimum, const QString& what) {
                const double ratio = AppColors::contrastRatio(drawnOn(part, under), under);
                EXPECT_GE(ratio, minimum) << qPrintable(what) << " " << ratio;
            };

            // Switches, on each surface they are drawn on.
            for (const char* name : {"on", "off"}) {
                auto* control = root->findChild<QQuickItem*>(QString::fromLatin1(name));
                auto* track = control->property("indicator").value<QQuickItem*>();
                ASSERT_NE(track, nullptr);
                ASSERT_FALSE(track->childItems().isEmpty());
                QQuickItem* knob = track->childItems().last();
                const QColor fill = track->property("color").value<QColor>();
                const QColor outline = QQmlProperty(track, QStringLiteral("border.color")).read().value<QColor>();
                const bool outlined = QQmlProperty(track, QStringLiteral("border.width")).read().toDouble() > 0;
                for (ColorRole surface : AppColors::switchSurfaces()) {
                    const QColor under = role(surface);
                    const QString where = QString::fromLatin1(name) + " on " + AppColors::colorName(surface);
                    // The track is seen by its fill or, see-through, by its outline.
                    atLeast(outlined && fill.alpha() == 0 ? outline : fill, under, 3.0, where + ": track");
                    atLeast(knob->property("color").value<QColor>(), drawnOn(fill, under), 3.0, where + ": knob");
                }
            }
            // ON and OFF differ at a glance: a filled track and a see-through one.
            auto* on = root->findChild<QQuickItem*>(QStringLiteral("on"))->property("indicator").value<QQuickItem*>();
            auto* off = root->findChild<QQuickItem*>(QStringLiteral("off"))->property("indicator").value<QQuickItem*>();
            EXPECT_NE(on->property("color").value<QColor>().alpha(), off->property("color").value<QColor>().alpha());

            // The open list: the current entry and the pointer's, and their texts.
            const QColor listFill = role(ColorRole::ModalBackground);
            QList<QQuickItem*> entries;
            for (QQuickItem* item : list->childItems()) {
                for (QQuickItem* inner : item->childItems()) {
                    if (inner->inherits("QQuickItemDelegate")) {
                        entries << inner;
                    }
                }
            }
            ASSERT_EQ(entries.size(), 3);
            std::sort(entries.begin(), entries.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
            const auto fillOf = [&](QQuickItem* entry) {
                return drawnOn(entry->property("background").value<QQuickItem*>()->property("color").value<QColor>(),
                               listFill);
            };
            const auto textOf = [](QQuickItem* entry) {
                return entry->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
            };
            const QColor current = fillOf(entries[1]);
            const QColor hovered = fillOf(entries[2]);
            atLeast(current, listFill, 3.0, QStringLiteral("current entry on the list"));
            atLeast(current, hovered, 3.0, QStringLiteral("current entry beside the pointer's"));
            atLeast(textOf(entries[1]), current, 4.5, QStringLiteral("current entry's text"));
            atLeast(textOf(entries[2]), hovered, 4.5, QStringLiteral("pointer's entry's text"));
            atLeast(textOf(entries[0]), fillOf(entries[0]), 4.5, QStringLiteral("entry's text"));

            save(window, QStringLiteral("controls-") + id);
            ASSERT_EQ(box->property("highlightedIndex").toInt(), 2);

            // The about page's title band and its title.
            const AppColors::ControlColors controls = AppColors::controlColorsFor(id);
            atLeast(controls.titleBarText, controls.titleBar, 4.5, QStringLiteral("title on its band"));
            if (id == QStringLiteral("cream")) {
                EXPECT_EQ(controls.titleBar, role(ColorRole::SecondaryBackground)) << "the light theme's band is black";
            }
        }
        AppColors::applyTheme(QStringLiteral("standard_dark"));
        popup->setProperty("visible", false);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}
