/*
 * Brings the application up in a fixed sequence and decides whether the network services start at
 * all. runStartup awaits the local steps one after another, starts the root view and then launches
 * the network step without waiting for it. The core and network functions call hooks handed in by
 * the caller, so the order is kept here and the services are built elsewhere. The network step
 * asks for connectivity first and turns its exceptions into log records instead of passing them
 * on.
 */
#include "ui/shell/startup.h"

#include "core/async.h"
#include "core/error.h"
#include "core/platform_name.h"
#include "ui/ui_log_category.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSysInfo>

#include <stdexcept>

namespace varnhold {

namespace {

// An interface counts only when it is enabled, running, not loopback and has an address, so an
// enabled port without a link does not make the machine online.
bool anyInterfaceUp()
{
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !iface.addressEntries().isEmpty()) {
            return true;
        }
    }
    return false;
}
} // namespace

bool SystemConnectivity::isOnline() const
{
    if (QNetworkInformation::loadDefaultBackend()) {
        if (QNetworkInformation* info = QNetworkInformation::instance()) {
            switch (info->reachability()) {
            case QNetworkInformation::Reachability::Disconnected:
                return false;
            // Unknown leaves the switch and falls to the interface check, as does a backend that
            // fails to load or has no instance.
            case QNetworkInformation::Reachability::Unknown:
                break;
            // Local and Site reachability land here along with Online, so a LAN without internet
            // access counts as online.
            default:
                return true;
            }
        }
    }
    return anyInterfaceUp();
}

QString operatingSystemVersion() { return QSysInfo::prettyProductName(); }

// Taking the steps by value keeps the hooks alive in the coroutine frame across the awaits. An
// exception from an awaited step ends the sequence, so the root view is then not started.
QCoro::Task<> runStartup(StartupSteps steps)
{
    steps.initializeLogging();
    // Published before the log file attaches, so it reaches no sink.
    kUiLog.info(QStringLiteral("App starting - ") + platformName() + QLatin1Char(' ')
                + operatingSystemVersion());
    steps.installHttpClientFactory();
    co_await steps.configureDesktopWindow();
    co_await steps.loadEnvironment();
    co_await steps.initializeCoreServices();
    co_await steps.loadSavedTheme();
    steps.startRootView();
    // Not awaited: the network services come up while the first frames draw.
    steps.initializeNetworkServices();
}

QCoro::Task<> initializeCoreServices(CoreServiceRegistrations registrations)
{
    registrations.constraints();
    registrations.platform();
    registrations.gitHub();
    registrations.gameSystem();
    // Awaited so that the app controller is registered only after secure storage has finished.
    co_await registrations.secureStorage();
    registrations.appController();
    registrations.adMob();
    kUiLog.info(QStringLiteral(
        "Core services initialized: Constraints, Platform, GitHub, GameSystem, SecureStorage, AppController, AdMob"));
}

QCoro::Task<> initializeNetworkServices(const IConnectivity& connectivity, NetworkServiceRegistrations registrations,
                                        std::chrono::milliseconds userLimit)
{
    try {
        const bool online = connectivity.isOnline();
        if (!online) {
            kUiLog.info(QStringLiteral("Network services skipped (offline)"));
            co_return;
        }
        std::shared_ptr<IStartupIdentityClient> identity;
        // This hook may be empty, and the user step is then skipped. The four below are called
        // unchecked: an empty one throws std::bad_function_call, which the outer handler logs.
        if (registrations.identityClient) {
            identity = co_await registrations.identityClient();
        }
        registrations.publicProfileApi();
        registrations.tournamentApi();
        registrations.listSyncApi();
        registrations.postAutoRepublish();

        QString userError;
        // A handler of its own, so that a failed user fetch costs only the cached user and the
        // step still completes.
        try {
            if (identity) {
                auto user = co_await withTimeout(identity->getCurrentUser(), userLimit);
                // Two optionals are nested here: an empty outer one means the time limit ran out,
                // an empty inner one means there is no current user, which is not logged.
                if (!user) {
                    kUiLog.warning(QStringLiteral("getCurrentUser timed out during initialization"));
                } else if (*user) {
                    identity->cacheCurrentUser(**user);
                }
            }
        } catch (const std::exception& e) {
            userError = errorText(e);
        }
        if (!userError.isNull()) {
            kUiLog.error(QStringLiteral("Error caching user for AppController: ") + userError);
        }
        kUiLog.info(QStringLiteral(
            "Network services initialized (online): Firebase, ProfileAPI, TournamentAPI, SyncAPI, AutoRepublish"));
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("Error initializing network services: ") + errorText(e));
    }
}

QCoro::Task<> initializeNetworkServicesInBackground(const IConnectivity& connectivity,
                                                    NetworkServiceRegistrations registrations,
                                                    std::chrono::milliseconds userLimit)
{
    try {
        co_await initializeNetworkServices(connectivity, std::move(registrations), userLimit);
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("Error initializing network services in background: ") + errorText(e));
    }
}

} // namespace varnhold
