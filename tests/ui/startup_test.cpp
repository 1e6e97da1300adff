/*
 * Drives the startup sequence, the core registrations and the network step with callbacks that
 * append their names to a string list, so one comparison shows both which callbacks ran and in
 * what order. Log lines are read back through a LogCapture, which has to exist before the code
 * under test starts. Two of the network tests put a fake identity client into the service locator
 * first and then let the step offer a second one. The locator is shared by the whole process, so
 * the fixture resets it around each test.
 */
#include "core/service_locator.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "ui/shell/startup.h"

#include <QTimer>
#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace varnhold;
using namespace std::chrono_literals;

namespace {

class ScriptedConnectivity : public IConnectivity {
public:
    explicit ScriptedConnectivity(bool online) : m_online(online) {}
    bool isOnline() const override { return m_online; }
    bool m_online;
};

// An identity client whose current user the test scripts.
class FakeIdentity : public IStartupIdentityClient {
public:
    // Answer returns the scripted user at once, Hang returns the same user after a two-second
    // wait, and Fail throws.
    enum class Mode { Answer, Hang, Fail };
    Mode mode = Mode::Answer;
    std::optional<QVariantMap> user;
    std::optional<QVariantMap> cached;
    // Tells two clients apart after a run: the tests number the one they register themselves 1,
    // and the identity registration numbers its own 2.
    int instance = 0;

    QCoro::Task<std::optional<QVariantMap>> getCurrentUser() override
    {
        // The throw happens inside a coroutine, so the exception is kept in the task and reaches
        // the caller when it awaits the task, not at the call.
        if (mode == Mode::Fail) {
            throw std::runtime_error("identity service down");
        }
        // Nothing of this object is read after the wait: it may be gone by then.
        const std::optional<QVariantMap> answer = user;
        if (mode == Mode::Hang) {
            QTimer timer;
            timer.setSingleShot(true);
            // Two seconds is far more than the 50 ms limit the failure test passes, so the limit
            // runs out first and this coroutine is left waiting.
            timer.start(2000);
            co_await timer;
        }
        co_return answer;
    }
    void cacheCurrentUser(const QVariantMap& value) override { cached = value; }
};

// A free function rather than a capturing lambda: its parameters are copied into the coroutine
// frame, while a lambda's captures would go with the closure once the steps are destroyed. The
// caller must keep the target of done alive until the flag is set.
QCoro::Task<> finishAfter(int ms, bool* done)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    *done = true;
}

struct Recorder {
    QStringList steps;
};

class StartupTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps a client registered by one test, or by another suite in the
    // same process, from being found by the next.
    void SetUp() override { ServiceLocator::resetForTests(true); }
    void TearDown() override { ServiceLocator::resetForTests(true); }

    // The registrations of the network step against the real container.
    NetworkServiceRegistrations networkRegistrations(QStringList& registered)
    {
        NetworkServiceRegistrations r;
        // Returns what the locator hands back, not the fresh client itself. With a client
        // registered earlier the two differ, and the step must go on with the earlier one.
        r.identityClient = [&registered]() -> QCoro::Task<std::shared_ptr<IStartupIdentityClient>> {
            registered << QStringLiteral("identity");
            auto fresh = std::make_shared<FakeIdentity>();
            fresh->instance = 2;
            co_return ServiceLocator::put<FakeIdentity>(fresh);
        };
        // This and the next three callbacks only note their names. They hold the caller's list by
        // reference, so it must outlive the run.
        r.publicProfileApi = [&registered]() { registered << QStringLiteral("profile"); };
        r.tournamentApi = [&registered]() { registered << QStringLiteral("tournament"); };
        r.listSyncApi = [&registered]() { registered << QStringLiteral("sync"); };
        r.postAutoRepublish = [&registered]() { registered << QStringLiteral("republish"); };
        return r;
    }
};

} // namespace

TEST_F(StartupTest, StepsRunInOrderAndTheNetworkStepIsNotAwaited)
{
    test::LogCapture log;
    QStringList steps;
    bool networkDone = false;
    StartupSteps s;
    s.initializeLogging = [&]() { steps << QStringLiteral("logging"); };
    s.installHttpClientFactory = [&]() {
        // The first record is published before the factory is installed.
        EXPECT_TRUE(log.contains(QStringLiteral("App starting - ")));
        steps << QStringLiteral("http");
    };
    s.configureDesktopWindow = [&]() -> QCoro::Task<> {
        steps << QStringLiteral("window");
        co_return;
    };
    s.loadEnvironment = [&]() -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        // The step really suspends here for 20 ms. If startup did not await it, "core" would be
        // recorded before "env" and the order check would fail.
        timer.start(20);
        co_await timer;
        steps << QStringLiteral("env");
    };
    s.initializeCoreServices = [&]() -> QCoro::Task<> {
        steps << QStringLiteral("core");
        co_return;
    };
    s.loadSavedTheme = [&]() -> QCoro::Task<> {
        steps << QStringLiteral("theme");
        co_return;
    };
    s.startRootView = [&]() { steps << QStringLiteral("root"); };
    // The network step outlives the steps object and its lambdas, so its state lives in the
    // coroutine's own parameters.
    s.initializeNetworkServices = [&]() {
        steps << QStringLiteral("network started");
        return finishAfter(100, &networkDone);
    };
    // The steps are moved in and destroyed with the run, but the locals their lambdas refer to
    // stay in this scope.
    test::run(runStartup(std::move(s)));
    EXPECT_EQ(steps, (QStringList{"logging", "http", "window", "env", "core", "theme", "root", "network started"}));
    // The network step needs 100 ms, so a flag still false here shows that startup returned
    // without waiting for it.
    EXPECT_FALSE(networkDone);
    // This wait also protects the test's own stack: the coroutine writes through a pointer to
    // networkDone, which must not go out of scope before that.
    EXPECT_TRUE(test::waitUntil([&] { return networkDone; }));
    // Compares a whole log line, not a part of one, and expects the platform name of a Linux host.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("App starting - linux ") + operatingSystemVersion()));
}

TEST_F(StartupTest, CoreServicesRegisterInOrderAndTheClosingLineComesLast)
{
    test::LogCapture log;
    QStringList order;
    CoreServiceRegistrations r;
    r.constraints = [&]() { order << QStringLiteral("Constraints"); };
    r.platform = [&]() { order << QStringLiteral("Platform"); };
    r.gitHub = [&]() { order << QStringLiteral("GitHub"); };
    r.gameSystem = [&]() { order << QStringLiteral("GameSystem"); };
    r.secureStorage = [&]() -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        // A real suspension, so "AppController" would overtake "SecureStorage" in the list if this
        // registration were not awaited.
        timer.start(10);
        co_await timer;
        // Puts a line into the log in the middle of the run, so the closing line has something to
        // come after.
        LoggingService::info(QStringLiteral("secure storage ready"));
        order << QStringLiteral("SecureStorage");
    };
    r.appController = [&]() { order << QStringLiteral("AppController"); };
    r.adMob = [&]() { order << QStringLiteral("AdMob"); };
    test::run(initializeCoreServices(std::move(r)));
    EXPECT_EQ(order, (QStringList{"Constraints", "Platform", "GitHub", "GameSystem", "SecureStorage", "AppController", "AdMob"}));
    // The closing line comes last and names the registrations in the order they ran.
    const QStringList messages = log.messages();
    // Fatal, because last() below must not be called on an empty list.
    ASSERT_GE(messages.size(), 2);
    const QString prefix = QStringLiteral("Core services initialized: ");
    ASSERT_TRUE(messages.last().startsWith(prefix)) << qPrintable(messages.last());
    // Cutting off the prefix and splitting the rest gives back the seven names, so the text is
    // checked against the order that was really recorded.
    EXPECT_EQ(messages.last().mid(prefix.size()).split(QStringLiteral(", ")), order);
}

TEST_F(StartupTest, OfflineSkipsEveryNetworkService)
{
    test::LogCapture log;
    QStringList registered;
    ScriptedConnectivity offline(false);
    test::run(initializeNetworkServicesInBackground(offline, networkRegistrations(registered)));
    EXPECT_TRUE(registered.isEmpty());
    // The whole log is compared, so any further line, such as an error from a registration, would
    // fail the test as well.
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Network services skipped (offline)")});
}

TEST_F(StartupTest, OnlineKeepsTheControllersIdentityClientAndCachesTheUser)
{
    auto first = std::make_shared<FakeIdentity>();
    first->instance = 1;
    first->user = QVariantMap{{QStringLiteral("email"), QStringLiteral("a@b.c")}};
    ServiceLocator::put<FakeIdentity>(first);

    test::LogCapture log;
    QStringList registered;
    ScriptedConnectivity online(true);
    test::run(initializeNetworkServicesInBackground(online, networkRegistrations(registered)));
    EXPECT_EQ(registered, (QStringList{"identity", "profile", "tournament", "sync", "republish"}));
    // The list above shows that the identity registration ran and offered instance 2, yet the
    // locator still finds instance 1: the first client put there stays.
    EXPECT_EQ(ServiceLocator::find<FakeIdentity>()->instance, 1);
    // Only the first client was given a user, so a cached value on it shows that the step both
    // asked and filled that client. The check is fatal because the next line reads the optional.
    ASSERT_TRUE(first->cached.has_value());
    EXPECT_EQ(first->cached->value(QStringLiteral("email")), QStringLiteral("a@b.c"));
    EXPECT_EQ(log.messages().last(), QStringLiteral("Network services initialized (online): Firebase, ProfileAPI, "
                                                    "TournamentAPI, SyncAPI, AutoRepublish"));
}

TEST_F(StartupTest, OnlineUserFetchFailuresAreLoggedAndTheStepGoesOn)
{
    struct Case {
        FakeIdentity::Mode mode;
        QString line;
        LogLevel level;
    };
    const Case cases[] = {
        {FakeIdentity::Mode::Hang, QStringLiteral("getCurrentUser timed out during initialization"), LogLevel::Warning},
        {FakeIdentity::Mode::Fail, QStringLiteral("Error caching user for AppController: identity service down"),
         LogLevel::Severe},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, not once per case. Without this reset the hanging
        // client of the first case would stay registered and answer for the second case too.
        ServiceLocator::resetForTests(true);
        auto first = std::make_shared<FakeIdentity>();
        first->mode = c.mode;
        first->user = QVariantMap{{QStringLiteral("email"), QStringLiteral("a@b.c")}};
        ServiceLocator::put<FakeIdentity>(first);
        test::LogCapture log;
        QStringList registered;
        ScriptedConnectivity online(true);
        // Calls the step directly with a limit of 50 ms, against the fake's wait of 2000 ms, so
        // the first case times out quickly.
        test::run(initializeNetworkServices(online, networkRegistrations(registered), 50ms));
        // Filtering by level checks the severity along with the text: a timeout is a warning, an
        // exception is severe.
        EXPECT_TRUE(log.messages(c.level).contains(c.line)) << log.messages().join('\n').toStdString();
        // A user is scripted in both cases, so an empty cache comes from the failed fetch and not
        // from a missing user.
        EXPECT_FALSE(first->cached.has_value());
        EXPECT_EQ(log.messages().last(), QStringLiteral("Network services initialized (online): Firebase, ProfileAPI, "
                                                        "TournamentAPI, SyncAPI, AutoRepublish"));
    }
}

TEST_F(StartupTest, AFailingRegistrationKeepsWhatWasRegistered)
{
    test::LogCapture log;
    QStringList registered;
    ScriptedConnectivity online(true);
    auto r = networkRegistrations(registered);
    // Replaces the third registration with one that throws. The two before it have already run and
    // stay recorded, while "sync" and "republish" are never reached. The background variant turns
    // the exception into a log line, so the run itself ends normally.
    r.tournamentApi = []() { throw std::runtime_error("no tournaments"); };
    test::run(initializeNetworkServicesInBackground(online, std::move(r)));
    EXPECT_EQ(registered, (QStringList{"identity", "profile"}));
    EXPECT_TRUE(log.messages(LogLevel::Severe).contains(QStringLiteral("Error initializing network services: no tournaments")));
}
