// The roster screens: home, create-roster, import, the roster editor, the
// selection editor and the play view.

#include "root_parts.h"

#include "gamedata/catalogue.h"
#include "rules/reference_service.h"
#include "ui/building/edit_roster_state.h"
#include "ui/building/entry_picker_state.h"
#include "ui/building/export_options_state.h"
#include "ui/building/roster_notes_counters_state.h"
#include "ui/building/selection_editor_state.h"
#include "ui/building/unit_counters_state.h"
#include "ui/play/overlay_play_link.h"
#include "ui/play/view_roster_state.h"
#include "ui/reference/reference_states.h"
#include "ui/shell/route_tables.h"
#include "core/endpoints.h"

namespace varnhold::root {

namespace {

// The datasheet of a unit of the roster for the picker's lookup: the reference
// browser's unit, or none when the rules database has no match.
QCoro::Task<std::optional<QVariant>> findDatasheet(std::shared_ptr<StratagemService> rules,
                                                  QPointer<ReferenceScreens> screens,
                                                  QList<std::shared_ptr<Catalogue>> catalogues, QString name,
                                                  QString catalogue)
{
    // Without a rules database the lookup ends here, before the dereference that builds the
    // ReferenceService.
    if (!rules) {
        co_return std::nullopt;
    }
    // The raw pointers borrow from `catalogues`. That list is a by-value parameter, so its shared
    // pointers live in the coroutine frame and keep the catalogues alive across the wait below.
    // Taking it by reference would lose that.
    QList<const Catalogue*> libraries;
    for (const auto& c : catalogues) {
        libraries.append(c.get());
    }
    // `lookup` is built on the service itself, not on the shared pointer; the `rules` parameter is
    // what keeps the service alive while the coroutine is suspended.
    ReferenceService lookup(*rules);
    auto finding = lookup.findMatchingUnit(name, catalogue, libraries);
    const std::optional<Unit> unit = co_await std::move(finding);
    // `screens` is tested after the wait because the browser may be destroyed while the search
    // runs; the QPointer is then null.
    if (!unit || !screens) {
        co_return std::nullopt;
    }
    // The variant holds the pointer typed as QObject*, so a receiver has to take it out as that
    // type. The variant does not delete the unit.
    co_return QVariant::fromValue<QObject*>(new ReferenceUnit(*unit, screens.data()));
}

} // namespace

// The home screen and the create-roster form, over the controller.
void attachRosterScreens(App& app, AppController& controller, const AppControllerServices& services)
{
    // The callbacks in this function copy the raw pointer, so app.navigation has to be set before
    // the call and stay the same object for as long as the screens can use it.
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
    // The import dialog needs both the cloud client, to fetch shared rosters, and the game system
    // library. When either is absent the home screen is given no import dialog.
    if (app.cloud && services.gameSystemLibrary) {
        ImportDialogServices importing;
        importing.sources.isOnline = [&app] { return app.connectivity->isOnline(); };
        importing.sources.fetch = [cloud = app.cloud](QString id) { return cloud->getSharedList(std::move(id)); };
        importing.sources.downloadedGameSystems = [library = services.gameSystemLibrary]() {
            return library->getDownloadedGameSystems();
        };
        // Only the host part is kept. An address configured without a scheme would be parsed as a
        // path and give an empty host here.
        importing.sources.shareHost = QUrl(Endpoints::current().shareSite).host();
        // The captured reference is reached through the stored function object, not through the
        // coroutine frame, so `importing.store` must stay in place until its task has finished.
        importing.store = [&controller](ArmyListPtr roster) -> QCoro::Task<> {
            auto saving = controller.repository().importArmyList(roster);
            const auto saved = co_await std::move(saving);
            if (!saved) {
                // The task returns no value, so a failed save leaves as an exception with the
                // repository's message. The reload below is then skipped.
                throw std::runtime_error(saved.error().message.toStdString());
            }
            // The reload comes after the save, so that the controller's lists are read with the
            // new roster already stored.
            auto reloading = controller.loadArmyLists();
            co_await std::move(reloading);
        };
        importing.notifier = app.notifier.get();
        // The live scanner's camera; on a device without one the dialog says so.
        app.camera = std::make_unique<MultimediaQrCamera>();
        // The dialog only borrows the camera; `app` owns both, and the camera has to exist before
        // the dialog is made.
        importing.camera = app.camera.get();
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
    // Both states must be made before this line, because the screens receive plain pointers to
    // objects that `app` keeps.
    app.rosterScreens.attach(app.home.get(), app.createRoster.get());

    // The building screens follow the sync engine of the signed-in player; it
    // comes and goes, so each use asks for the current one.
    IAppLifecycle* lifecycle = &controller.appLifecycle();
    // The cast gives null both when there is no sync service and when the service is of another
    // type; the helpers below treat the two cases alike, as no sync.
    auto currentEngine = [lifecycle]() { return dynamic_cast<ListSyncService*>(lifecycle->listSyncService()); };
    // Keeps one adapter in `app` and rebuilds it when the engine has changed. After a sign-out the
    // result is null while the old adapter stays stored; a sign-in with a different engine
    // replaces it. The returned pointer can therefore die at a later call, so callers should ask
    // again instead of keeping it.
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
    // Without an engine the call does nothing: the request is not stored here for a later sign-in.
    auto syncList = [currentEngine](const QString& rosterId) {
        if (ListSyncService* engine = currentEngine()) {
            engine->debouncedSyncSingleList(rosterId);
        }
    };
    // The factory runs later, for a page, when this function has long returned. The local helpers
    // are therefore captured by value, while `app` and `controller` are captured by reference and
    // must outlive the screens.
    app.rosterScreens.attachEditorFactory([&app, &controller, navigation, editorSync, syncList](QObject* page) {
        EditRosterServices editor;
        editor.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        editor.back = [navigation]() { navigation->back(); };
        editor.goToAppHome = [navigation]() { navigation->goToAppHome(); };
        editor.leave = [navigation]() { navigation->popRosterTabToRoot(); };
        // The argument slot is read when the editor calls this, not when the factory runs.
        editor.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kEditRoster); };
        editor.notifier = &app.snackbars;
        // The function itself is handed over, not its result, so the editor can follow a change of
        // engine.
        editor.syncEngine = editorSync;
        auto* state = new EditRosterState(controller, std::move(editor), page);

        EntryPickerServices picker;
        picker.notifier = &app.snackbars;
        picker.syncList = syncList;
        picker.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        // With no rules database `findReference` stays unset, and the picker has to cope with an
        // empty function.
        if (app.rules) {
            picker.findReference = [rules = app.rules, screens = QPointer<ReferenceScreens>(&app.referenceScreens),
                                    &controller](QString name, QString catalogue) {
                // value_or copies the list into the task, so the search goes on with the
                // catalogues loaded now even if the controller loads others meanwhile. With none
                // loaded it searches with an empty list.
                const auto& loaded = controller.loadedCatalogues();
                return findDatasheet(rules, screens, loaded.value_or(QList<std::shared_ptr<Catalogue>>{}),
                                     std::move(name), std::move(catalogue));
            };
        }
        // The parts are constructed without a parent or page; attachParts is what ties them to the
        // editor state, so a new part has to be placed in `parts` before that call.
        EditorParts parts;
        parts.picker = new EntryPickerState(controller, std::move(picker));
        parts.notesCounters = new RosterNotesCountersState(controller, {&app.snackbars, syncList});
        parts.unitCounters = new UnitCountersState(controller, {&app.snackbars, syncList});
        auto* listNotes = new ListNotesEditorState(controller, {syncList});
        // The shared target follows the newest roster editor: building a second one redirects it
        // to that editor's notes.
        app.listNotesEditor.target = listNotes;
        parts.listNotes = listNotes;
        // `app.exports` is dereferenced when a page is built, so registerExports must have run by
        // then, though not necessarily before this function.
        parts.exportOptions = new ExportOptionsState(controller, *app.exports);
        state->attachParts(parts);
        return state;
    });
    // The roster unit's datasheet in the reference browser, searched for a keyword when one is given.
    auto openDatasheet = [&app, &controller](QString unitName, QString catalogueName, QString query) {
        // When no catalogues are loaded the list stays empty, and the datasheet is still requested
        // by unit and catalogue name.
        QList<const Catalogue*> libraries;
        for (const auto& c : controller.loadedCatalogues().value_or(QList<std::shared_ptr<Catalogue>>{})) {
            libraries.append(c.get());
        }
        return app.referenceScreens.openRosterUnitDatasheet(std::move(unitName), std::move(catalogueName), libraries,
                                                            std::move(query));
    };
    app.rosterScreens.attachSelectionEditorFactory([&app, &controller, navigation, editorSync, openDatasheet](QObject* page) {
        SelectionEditorServices editor;
        editor.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        editor.back = [navigation]() { navigation->back(); };
        // This replaces the routes through offAllNamed, while the roster editor's callback of the
        // same name calls goToAppHome; a change to one does not reach the other.
        editor.goToAppHome = [navigation]() { navigation->offAllNamed(QStringLiteral("/")); };
        editor.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kEditSelection); };
        editor.notifier = &app.snackbars;
        editor.syncEngine = editorSync;
        editor.openDatasheet = openDatasheet;
        return new SelectionEditorState(controller, std::move(editor), page);
    });
    // Stays empty when the cloud client or the library is absent, so a viewer can tell that shared
    // opponents cannot be fetched. It is filled once here and copied into each viewer, which means
    // a client set later is not picked up.
    std::optional<ShareImportSources> opponentShares;
    if (app.cloud && services.gameSystemLibrary) {
        ShareImportSources sources;
        sources.isOnline = [&app] { return app.connectivity->isOnline(); };
        sources.fetch = [cloud = app.cloud](QString id) { return cloud->getSharedList(std::move(id)); };
        sources.downloadedGameSystems = [library = services.gameSystemLibrary]() {
            return library->getDownloadedGameSystems();
        };
        sources.shareHost = QUrl(Endpoints::current().shareSite).host();
        opponentShares = sources;
    }
    app.rosterScreens.attachViewerFactory([&app, &controller, navigation, opponentShares, openDatasheet](QObject* page) -> QObject* {
        ViewRosterServices viewer;
        // A borrowed pointer, null when the app has no rules database.
        viewer.rules = app.rules.get();
        viewer.shareImport = opponentShares;
        viewer.openDatasheet = openDatasheet;
        viewer.loadGameSystem = [&controller](QString gameSystemName) { return controller.loadGameSystem(gameSystemName); };
        // Unlike the import dialog's `store`, this reports a failed save itself and then completes
        // normally, so a caller cannot learn from the task whether the roster was stored.
        viewer.importToMyLists = [&controller, &app](ArmyListPtr roster) -> QCoro::Task<> {
            auto saving = controller.repository().importArmyList(roster);
            const auto saved = co_await std::move(saving);
            if (!saved) {
                app.snackbars.showError(QStringLiteral("Import Failed"),
                                        QStringLiteral("Could not import list: ") + saved.error().message);
                co_return;
            }
            // The message appears as soon as the roster is saved, without waiting for the lists to
            // be read again.
            app.snackbars.show(QStringLiteral("Imported"), roster->name + QStringLiteral(" added to your lists"));
            auto reloading = controller.loadArmyLists();
            co_await std::move(reloading);
        };
        viewer.routeArgument = []() { return RouteArgumentSlots::read(RouteArgumentSlots::kViewRoster); };
        viewer.navigate = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamed(route, arguments);
        };
        viewer.navigateWithValidation = [navigation](const QString& route, const QVariant& arguments) {
            navigation->toNamedWithValidation(route, arguments);
        };
        viewer.back = [navigation]() { navigation->back(); };
        viewer.notifier = &app.snackbars;
        auto* state = new ViewRosterState(controller, std::move(viewer), page);
        // The feed is connected before the state is handed to the page, so the overlay is set up
        // by the time the page uses it.
        attachOverlayFeed(*state, controller, app.overlay);
        return state;
    });
}

} // namespace varnhold::root
