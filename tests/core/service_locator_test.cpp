/*
 * Exercises a registry that keeps one shared instance per type and tag, mostly through a service
 * whose start and close hooks write to a common event list. The tests register through put,
 * replace or putAsync, then compare what find and isRegistered give, and in many cases the
 * recorded events with their order. Both the registry and the event list are static and outlive a
 * single test, so the fixture clears them around each one. The last test drives deferred deletion
 * by hand instead of running an event loop.
 */
#include "core/service_locator.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include "support/test_env.h"

using namespace varnhold;

namespace {

// Static, so that all Hooked instances write to one list. Tests compare its exact content, so an
// extra, missing or reordered hook call fails them.
struct Counter {
    static inline QStringList events;
};

// Derives from QObject because the deletion test watches it with QPointer, which tracks only
// QObjects. It declares no signals, slots or properties and so does without the Q_OBJECT macro.
class Hooked : public QObject {
public:
    explicit Hooked(QString name = {}) : m_name(std::move(name)) {}
    void onInit() { Counter::events << QStringLiteral("init:") + m_name; }
    void onClose() { Counter::events << QStringLiteral("close:") + m_name; }
    QString m_name;
};

// Has no hooks and no QObject base; registering it shows that the locator requires neither.
struct Plain {
    int value = 0;
};

// Registers another service from inside its own start hook.
class Chaining {
public:
    // This put runs while the outer put of Chaining is still in progress, so it works only if the
    // registry can be entered again from a hook.
    void onInit() { ServiceLocator::put<Plain>(std::make_shared<Plain>(Plain{7})); }
};

class ServiceLocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The true argument takes permanent entries too. A plain reset leaves them, and a service
        // marked permanent in one test would then still be found in the next.
        ServiceLocator::resetForTests(true);
        // Cleared after the reset, since closing leftover services could itself add close events
        // to the list.
        Counter::events.clear();
    }
    void TearDown() override { ServiceLocator::resetForTests(true); }
};

} // namespace

TEST_F(ServiceLocatorTest, PutRunsOnInitSynchronouslyAndFindGivesTheInstance)
{
    auto a = makeService<Hooked>(QStringLiteral("a"));
    auto registered = ServiceLocator::put<Hooked>(a);
    // The event is already there when put returns, with no event loop turned in between.
    EXPECT_EQ(Counter::events, QStringList{QStringLiteral("init:a")});
    EXPECT_EQ(registered, a);
    EXPECT_EQ(ServiceLocator::find<Hooked>(), a);
    EXPECT_TRUE(ServiceLocator::isRegistered<Hooked>());
    EXPECT_FALSE(ServiceLocator::isRegistered<Plain>());
    // An unregistered type gives null; no instance is made on demand.
    EXPECT_EQ(ServiceLocator::find<Plain>(), nullptr);
}

TEST_F(ServiceLocatorTest, ExistingTypeAndTagIsKeptAndNewInstanceNotStarted)
{
    auto first = ServiceLocator::put<Hooked>(makeService<Hooked>(QStringLiteral("first")));
    auto second = makeService<Hooked>(QStringLiteral("second"));
    auto got = ServiceLocator::put<Hooked>(second);
    EXPECT_EQ(got, first);
    EXPECT_EQ(ServiceLocator::find<Hooked>(), first);
    EXPECT_EQ(Counter::events, QStringList{QStringLiteral("init:first")});

    // Another tag is another entry.
    auto tagged = ServiceLocator::put<Hooked>(second, false, QStringLiteral("t"));
    // The instance turned away above is accepted here, so a put that loses to an existing entry
    // leaves its argument usable.
    EXPECT_EQ(tagged, second);
    EXPECT_EQ(ServiceLocator::find<Hooked>(QStringLiteral("t")), second);
    EXPECT_EQ(ServiceLocator::find<Hooked>(), first);
}

TEST_F(ServiceLocatorTest, PermanentEntriesSurviveRemoveAndReset)
{
    ServiceLocator::put<Hooked>(makeService<Hooked>(QStringLiteral("p")), true);
    ServiceLocator::put<Plain>(std::make_shared<Plain>(), false);
    // False has two causes, a permanent entry as here or no entry at all; isRegistered tells them
    // apart.
    EXPECT_FALSE(ServiceLocator::remove<Hooked>());
    EXPECT_TRUE(ServiceLocator::isRegistered<Hooked>());

    ServiceLocator::resetForTests();
    EXPECT_TRUE(ServiceLocator::isRegistered<Hooked>());
    EXPECT_FALSE(ServiceLocator::isRegistered<Plain>());
    EXPECT_FALSE(Counter::events.contains(QStringLiteral("close:p")));
}

TEST_F(ServiceLocatorTest, RemoveClosesAndAllowsANewRegistration)
{
    ServiceLocator::put<Hooked>(makeService<Hooked>(QStringLiteral("a")));
    EXPECT_TRUE(ServiceLocator::remove<Hooked>());
    EXPECT_FALSE(ServiceLocator::remove<Hooked>());
    auto b = ServiceLocator::put<Hooked>(makeService<Hooked>(QStringLiteral("b")));
    EXPECT_EQ(ServiceLocator::find<Hooked>(), b);
    EXPECT_EQ(Counter::events,
              (QStringList{QStringLiteral("init:a"), QStringLiteral("close:a"),
                           QStringLiteral("init:b")}));
}

TEST_F(ServiceLocatorTest, ReplaceSwapsEvenPermanentEntriesAndKeepsTheMark)
{
    ServiceLocator::put<Hooked>(makeService<Hooked>(QStringLiteral("old")), true);
    // No permanent argument is passed, so the mark must be carried over from the old entry.
    auto fresh = ServiceLocator::replace<Hooked>(makeService<Hooked>(QStringLiteral("new")));
    EXPECT_EQ(ServiceLocator::find<Hooked>(), fresh);
    EXPECT_EQ(Counter::events, (QStringList{QStringLiteral("init:old"), QStringLiteral("close:old"),
                                            QStringLiteral("init:new")}));
    EXPECT_FALSE(ServiceLocator::remove<Hooked>()) << "still permanent";
}

TEST_F(ServiceLocatorTest, TagsHoldPlainValuesLikeRouteArguments)
{
    const QString slot = QStringLiteral("_view_roster_args");
    ServiceLocator::replace<QVariant>(std::make_shared<QVariant>(42), false, slot);
    // With put the first value, 42, would stay under this tag and a reader would get outdated
    // arguments.
    ServiceLocator::replace<QVariant>(std::make_shared<QVariant>(QStringLiteral("x")), false, slot);
    ASSERT_TRUE(ServiceLocator::isRegistered<QVariant>(slot));
    EXPECT_EQ(ServiceLocator::find<QVariant>(slot)->toString(), QStringLiteral("x"));
    EXPECT_FALSE(ServiceLocator::isRegistered<QVariant>());
}

TEST_F(ServiceLocatorTest, OnInitMayRegisterOtherServices)
{
    ServiceLocator::put<Chaining>(std::make_shared<Chaining>());
    // An ASSERT, because the next line dereferences what find returns.
    ASSERT_TRUE(ServiceLocator::isRegistered<Plain>());
    EXPECT_EQ(ServiceLocator::find<Plain>()->value, 7);
}

TEST_F(ServiceLocatorTest, PutAsyncKeepsTheInstanceRegisteredMeanwhile)
{
    auto early = makeService<Hooked>(QStringLiteral("early"));
    // The 20 ms wait leaves the factory unfinished when the put below takes the entry, so the late
    // instance arrives to find it occupied and is never started.
    auto task = ServiceLocator::putAsync<Hooked>([]() -> QCoro::Task<std::shared_ptr<Hooked>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return makeService<Hooked>(QStringLiteral("late"));
    });
    ServiceLocator::put<Hooked>(early);
    auto got = test::run(std::move(task));
    EXPECT_EQ(got, early);
    EXPECT_EQ(Counter::events, QStringList{QStringLiteral("init:early")});

    auto plain = test::run(ServiceLocator::putAsync<Plain>(
        []() -> QCoro::Task<std::shared_ptr<Plain>> { co_return std::make_shared<Plain>(Plain{3}); }));
    EXPECT_EQ(plain->value, 3);
    EXPECT_TRUE(ServiceLocator::remove<Plain>()) << "async registrations are not permanent";
}

TEST_F(ServiceLocatorTest, QObjectServiceIsDeletedLaterWhenDropped)
{
    QPointer<Hooked> watch;
    {
        auto s = makeService<Hooked>();
        // QPointer holds no ownership and turns null when the object is destroyed, so it can watch
        // without keeping the service alive.
        watch = s.get();
        ServiceLocator::put<Hooked>(s);
    }
    // The local pointer has gone out of scope, so the registry held the last reference and
    // dropping the entry starts the deletion.
    ServiceLocator::remove<Hooked>();
    EXPECT_FALSE(watch.isNull()) << "deleted on the event loop, not at once";
    // Naming the DeferredDelete type sends the pending deletions now, without an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}
