#pragma once

// The composition of the engine: makes its parts from the app's services and
// hands each the others it works with, as their interfaces.

class QObject;

namespace varnhold {

class AppLifecycle;
class AppStatus;
class EntryCatalogue;
class Preferences;
class RosterLibrary;
class RosterSession;
struct AppControllerServices;

// The engine's parts, children of the owner handed to wireEngine. The session
// owns the saved unit defaults.
struct EngineParts {
    AppStatus* status = nullptr;
    Preferences* preferences = nullptr;
    RosterLibrary* library = nullptr;
    EntryCatalogue* catalogue = nullptr;
    RosterSession* session = nullptr;
    AppLifecycle* lifecycle = nullptr;
};

// Makes every part as a child of `owner`, wired to each other and to the
// services; a missing service gives that part's harmless default.
EngineParts wireEngine(const AppControllerServices& services, QObject& owner);

} // namespace varnhold
