#pragma once

#include "engine/iconnectivity.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

// The platform's connectivity: the network-information backend when it knows,
// else whether any interface other than loopback is up with an address.
class SystemConnectivity : public IConnectivity {
public:
    bool isOnline() const override;
};

// The identity client as start-up uses it: the current user, and its cache.
class IStartupIdentityClient {
public:
    virtual ~IStartupIdentityClient() = default;
    // The current user, or none; never fails.
    virtual QCoro::Task<std::optional<QVariantMap>> getCurrentUser() = 0;
    virtual void cacheCurrentUser(const QVariantMap& user) = 0;
};

// The core services, registered by initializeCoreServices in this order.
struct CoreServiceRegistrations {
    std::function<void()> constraints;
    std::function<void()> platform;
    std::function<void()> gitHub;
    std::function<void()> gameSystem; // holds the registered code-hosting client
    std::function<QCoro::Task<>()> secureStorage; // registered once its initialisation ends
    std::function<void()> appController; // its constructor registers its own identity client
    std::function<void()> adMob;
};

// The services of the network step, run only when online.
struct NetworkServiceRegistrations {
    // Builds and initialises a new identity client and registers it; gives the
    // registered instance (the one already there when there is one).
    std::function<QCoro::Task<std::shared_ptr<IStartupIdentityClient>>()> identityClient;
    std::function<void()> publicProfileApi;
    std::function<void()> tournamentApi;
    std::function<void()> listSyncApi;
    std::function<void()> postAutoRepublish;
};

// The start-up sequence, one hook per step, run in order by runStartup.
struct StartupSteps {
    std::function<void()> initializeLogging;
    std::function<void()> installHttpClientFactory;
    std::function<QCoro::Task<>()> configureDesktopWindow;
    std::function<QCoro::Task<>()> loadEnvironment;
    std::function<QCoro::Task<>()> initializeCoreServices;
    std::function<QCoro::Task<>()> loadSavedTheme;
    std::function<void()> startRootView;
    std::function<QCoro::Task<>()> initializeNetworkServices; // started, not awaited
};

// The text of the "App starting - " record: platform name, a blank, OS version.
QString operatingSystemVersion();

QCoro::Task<> runStartup(StartupSteps steps);

QCoro::Task<> initializeCoreServices(CoreServiceRegistrations registrations);

QCoro::Task<> initializeNetworkServices(const IConnectivity& connectivity, NetworkServiceRegistrations registrations,
                                        std::chrono::milliseconds userLimit = std::chrono::seconds(10));
QCoro::Task<> initializeNetworkServicesInBackground(const IConnectivity& connectivity,
                                                    NetworkServiceRegistrations registrations,
                                                    std::chrono::milliseconds userLimit = std::chrono::seconds(10));

} // namespace varnhold
