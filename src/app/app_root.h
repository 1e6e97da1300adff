#pragma once

// The composition root: builds every service and screen of the app, runs the
// start-up sequence over them and shows the window. `main` makes one for the
// process; a test makes one per start of the app, on a data folder of its own
// (VARNHOLD_DATA_DIR) with the outside services' addresses in that folder's
// `.env`, and destroys it to stop the app.

#include <QCoroTask>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace varnhold {

class CredentialStore;
class IConnectivity;

namespace root {
struct App;
}

struct AppRootOptions {
    // Stands in for the platform's connection check when set.
    IConnectivity* connectivity = nullptr;
    // Stands in for the encrypted file store, whose key lives in the OS
    // credential store, when set.
    std::shared_ptr<CredentialStore> credentials;
    // The period of the social pages' polls (own profile, public profiles,
    // a post's page, the bell).
    int socialPollMs = 10000;
};

class AppRoot {
public:
    explicit AppRoot(AppRootOptions options = {});
    // Closes the window and releases everything the root built.
    ~AppRoot();
    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;

    // The application's names, version and controls style, and the scene
    // graph's renderer; once per process, before the first root starts.
    static void prepareApplication();

    // Runs the start-up sequence. Done once the core services are registered
    // and the root view started (the network step runs on by itself); throws
    // when the window cannot be built.
    QCoro::Task<> start();

    QQuickWindow* window() const;
    QQmlApplicationEngine* engine() const;

private:
    std::unique_ptr<root::App> m_app;
};

} // namespace varnhold
