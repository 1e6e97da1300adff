/*
 * Builds the engine's parts in the order they depend on each other: status and preferences first,
 * then the library, the catalogue over the library, the session over both, and the lifecycle last.
 * Links that run against that order are filled in afterwards through the attach calls. From then
 * on a signal from the library drives which roster the session edits.
 */
#include "engine/internal/engine_wiring.h"

#include "engine/app_controller.h"
#include "engine/internal/app_lifecycle.h"
#include "engine/internal/app_status.h"
#include "engine/internal/entry_catalogue.h"
#include "engine/internal/preferences.h"
#include "engine/internal/roster_session.h"
#include "engine/internal/roster_library.h"

namespace varnhold {

EngineParts wireEngine(const AppControllerServices& services, QObject& owner)
{
    EngineParts parts;
    parts.status = new AppStatus(&owner);
    parts.preferences = new Preferences(services.deviceSettings, services.identity, services.connectivity, &owner);

    // Filled field by field and then moved into the library, so status and preferences must
    // already exist here.
    RosterLibraryServices library;
    library.notifier = services.notifier;
    library.secureStorage = services.secureStorage;
    library.sharedLists = services.sharedLists;
    library.status = parts.status;
    library.deletionListener = services.rosterDeletionListener;
    library.preferences = parts.preferences;
    parts.library = new RosterLibrary(std::move(library), &owner);

    parts.catalogue = new EntryCatalogue(services.gameSystemLibrary, services.catalogueLoader,
                                         services.repositoryUpdater, services.notifier, *parts.status,
                                         *parts.library, &owner);
    parts.session = new RosterSession(*parts.catalogue, *parts.library, services.listNotesEditor,
                                      services.deviceSettings, &owner);
    // The catalogue was needed to make the session, so it learns of the session only now.
    parts.catalogue->attach(*parts.session);

    // Takes references to the finished parts and asks the session for its unit defaults, so it
    // cannot be made any earlier.
    parts.lifecycle = new AppLifecycle(
        AppLifecycleParts{
            .identity = services.identity,
            .syncEngines = services.syncEngines,
            .navigationGuard = services.navigationGuard,
            .status = *parts.status,
            .preferences = *parts.preferences,
            .catalogue = *parts.catalogue,
            .repository = *parts.library,
            .unitDefaults = parts.session->unitDefaults(),
        },
        &owner);

    // The library and the session were made before the parts they use back.
    parts.library->attach(parts.session, parts.lifecycle);
    // A roster the library opens becomes the one being edited.
    RosterSession* session = parts.session;
    RosterLibrary* repository = parts.library;
    // The session is also the connection's context, so Qt drops the connection when the session is
    // destroyed. The lambda copies plain pointers because `parts` is a local that is gone when the
    // signal fires.
    QObject::connect(repository, &IRosterRepository::currentArmyListChanged, session,
                     [session, repository] { session->setCurrentArmyList(repository->currentArmyList()); });
    return parts;
}

} // namespace varnhold
