#pragma once

// The composition root of the engine: makes its parts from the app's services
// and hands each the others it works with, as their interfaces.

class QObject;

namespace varnhold {

class AppLifecycle;
class AppStatus;
class IAppLifecycle;
class IEntryCatalogue;
class IPreferences;
class IRosterRepository;
class IRosterSession;
class IUnitDefaults;
struct AppControllerServices;

// The engine's parts; they live as long as the owner handed to wireEngine.
struct EngineParts {
    AppStatus* status = nullptr;
    IEntryCatalogue* catalogue = nullptr;
    IRosterSession* session = nullptr;
    IUnitDefaults* unitDefaults = nullptr;
    IRosterRepository* repository = nullptr;
    IPreferences* preferences = nullptr;
    IAppLifecycle* lifecycle = nullptr;
};

// Makes every part as a child of `owner` (the facade), wired to each other and
// to the services; a missing service gives that part's harmless default.
EngineParts wireEngine(const AppControllerServices& services, QObject& owner);

// The lifecycle over parts already made: every part but the lifecycle is set.
AppLifecycle* wireLifecycle(const AppControllerServices& services, const EngineParts& parts, QObject& owner);

} // namespace varnhold
