#include "engine/internal/engine_wiring.h"

#include "engine/app_controller.h"
#include "engine/internal/app_lifecycle.h"

namespace varnhold {

// merge: wireEngine makes each part with parent `owner` and returns them; what each takes today:
//   status       new AppStatus(&owner)
//   catalogue    services.gameSystemLibrary, .catalogueLoader, .repositoryUpdater, .notifier; *status;
//                repository (summaries, load/save of rosters on a game-system refresh or branch
//                migration) and session (updateArmyList of the refreshed rosters)
//   session      catalogue (pools, entry-link lookups), unitDefaults, services.listNotesEditor
//   unitDefaults services.deviceSettings, the session's current roster (asked on every use)
//   preferences  services.deviceSettings, .identity, .connectivity
//   repository   RosterLibraryServices: sync = lifecycle->listSyncService() (asked on every use),
//                notifier, pointsOf and addFirstForce (session), readSecure/writeSecure
//                (services.secureStorage), initializeSyncServiceIfNeeded (lifecycle),
//                fetchSharedList (services.sharedLists), setLoading (*status), rosterDeleted
//                (services.rosterDeletionListener while preferences shows Pellward)
//   lifecycle    wireLifecycle(services, parts, owner), last: it takes every other part
// The cycles (catalogue <-> session <-> repository <-> lifecycle) go through lookups made on use.

AppLifecycle* wireLifecycle(const AppControllerServices& services, const EngineParts& parts, QObject& owner)
{
    AppLifecycleParts lifecycleParts{
        .identity = services.identity,
        .syncEngines = services.syncEngines,
        .navigationGuard = services.navigationGuard,
        .status = *parts.status,
        .preferences = *parts.preferences,
        .catalogue = *parts.catalogue,
        .repository = *parts.repository,
        .unitDefaults = *parts.unitDefaults,
    };
    return new AppLifecycle(lifecycleParts, &owner);
}

} // namespace varnhold
