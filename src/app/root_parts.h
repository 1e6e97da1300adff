#pragma once

// What the composition root builds and keeps while the app runs, shared by the
// root and the files that wire one area of screens each.

#include "cloud/firebase_rest_service.h"
#include "cloud/sync_engine_factory.h"
#include "engine/app_controller.h"
#include "engine/secure_device_settings_store.h"
#include "exchange/export_service.h"
#include "play/overlay_service.h"
#include "rules/reference_search_service.h"
#include "rules/stratagem_service.h"
#include "social/favicon_cache.h"
#include "social/post_auto_republish_service.h"
#include "social/public_profile_api_service.h"
#include "social/tournament_api_service.h"
#include "core/secure_storage_service.h"
#include "gamedata/game_system_service.h"
#include "gamedata/github_service.h"
#include "ui/building/list_sync_editor_adapter.h"
#include "ui/damage/calculator_screen_state.h"
#include "ui/exchange/export_dialogs.h"
#include "ui/gamedata/add_game_system_controller.h"
#include "ui/building/export_options_state.h"
#include "cloud/shared_army_list.h"
#include "ui/reference/reference_screens.h"
#include "ui/roster/create_roster_state.h"
#include "ui/roster/home_screen_state.h"
#include "ui/roster/import_dialog_state.h"
#include "ui/roster/qr_camera.h"
#include "ui/roster/roster_screens.h"
#include "ui/roster/tournament_section_state.h"
#include "ui/settings/about_screen_state.h"
#include "ui/settings/account_section_state.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/building/list_notes_editor_state.h"
#include "ui/shell/app_controller_state.h"
#include "ui/shell/desktop_lifecycle.h"
#include "ui/shell/frame_context.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/screen_registry.h"
#include "ui/shell/software_style.h"
#include "ui/shell/startup.h"
#include "ui/social/own_profile_state.h"
#include "ui/social/social_screens.h"
#include "ui/update/update_dialogs.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"
#include "ui/widgets/ui_utils.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>

namespace varnhold::root {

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

// Everything the start-up sequence builds and keeps while the app runs.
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
    // What the calculator page works with: the secure store, once it is open.
    CalculatorServices calculatorUi;
    // The style's files without the effects the software renderer cannot draw.
    SoftwareStyleInterceptor softwareStyle;
    // Made after the objects above, which its QML reads, and destroyed first.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QPointer<QQuickWindow> window;
    SystemConnectivity systemConnectivity;
    // The platform's, unless the one starting the app gives its own.
    IConnectivity* connectivity = &systemConnectivity;
    // The secure store's backing store; none means the encrypted file.
    std::shared_ptr<CredentialStore> credentials;
    int socialPollMs = 10000;
    std::unique_ptr<AppControllerFrameState> controllerState;
    std::shared_ptr<SecureStorageService> secureStorage;
    std::shared_ptr<GitHubService> gitHub;
    std::shared_ptr<GameSystemService> gameSystems;
    std::shared_ptr<AppController> controller;
    std::shared_ptr<OverlayService> overlay;
    std::shared_ptr<ISharePayloadSources> shareSources;
    std::unique_ptr<SecureDeviceSettingsStore> deviceSettings;
    std::unique_ptr<GameSystemLibraryAdapter> gameSystemLibrary;
    std::unique_ptr<NotifierAdapter> notifier;
    std::unique_ptr<DesktopLifecycleForwarder> desktopLifecycle;
    std::shared_ptr<StratagemService> rules;
    std::unique_ptr<ReferenceSearchService> referenceSearch;
    std::unique_ptr<HomeScreenState> home;
    // The live scanner's camera, used by the import dialog.
    std::unique_ptr<MultimediaQrCamera> camera;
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

// The areas of screens, each wired over the controller once it exists.
// Home, create-roster, import, editor, selection editor and play view.
void attachRosterScreens(App& app, AppController& controller, const AppControllerServices& services);
// The community feed, profiles, posts and notifications.
void attachSocialScreens(App& app, AppController& controller, const AppControllerServices& services);
// The own profile page and the home screen's tournament section.
void attachOwnProfile(App& app, AppController& controller);
// The settings and about pages.
void attachSettingsPages(App& app, AppController& controller);
// The export service the roster editor uses, and the share payload's sources.
void registerExports(App& app, AppController& controller);

} // namespace varnhold::root
