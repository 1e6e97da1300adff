/*
 * Checks the limits of withTimeout, the queueing of AsyncMutex and the gathering of results by
 * whenAll, using coroutines that sleep for some milliseconds. A QCoro task runs from the moment it
 * is created up to its first real wait, so tasks made one after another are already under way
 * before test::run waits for them. The delays are set well apart, so the order in which things
 * finish shows which rule was followed.
 */
#include "core/async.h"

#include <QCoroTimer>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "support/test_env.h"

#include <stdexcept>

using namespace varnhold;
using namespace std::chrono_literals;

namespace {

// done is set only after the sleep, so it tells whether the work went on after its caller stopped
// waiting. It may be null; otherwise it has to outlive the task.
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, bool* done = nullptr)
{
    co_await QCoro::sleepFor(delay);
    if (done) {
        *done = true;
    }
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw std::runtime_error("boom");
}

// name is taken by value because the coroutine goes on after the call has returned; mutex and log
// are references and must outlive the task. The locker is released after ":out" is logged, when
// the coroutine ends.
QCoro::Task<> holdLock(AsyncMutex& mutex, QStringList& log, QString name,
                       std::chrono::milliseconds hold)
{
    auto locker = co_await mutex.lock();
    log << name + QStringLiteral(":in");
    co_await QCoro::sleepFor(hold);
    log << name + QStringLiteral(":out");
}

} // namespace

TEST(WithTimeout, GivesTheResultWhenInTime)
{
    EXPECT_EQ(test::run(withTimeout(valueAfter(10ms, 5), 1000ms, -1)), 5);
    // Without a fallback the result comes as an optional, so a late task can be told from any
    // value.
    EXPECT_EQ(test::run(withTimeout(valueAfter(10ms, 5), 1000ms)), std::optional<int>(5));
}

TEST(WithTimeout, GivesTheFallbackLateAndLetsTheWorkFinish)
{
    bool done = false;
    const int got = test::run(withTimeout(valueAfter(300ms, 5, &done), 30ms, -1));
    EXPECT_EQ(got, -1);
    EXPECT_FALSE(done) << "stopped waiting at the limit, before the work ended";
    EXPECT_TRUE(test::waitUntil([&] { return done; })) << "the work was not cancelled";
}

TEST(WithTimeout, FallbackMayBeACallable)
{
    int calls = 0;
    const QString got = test::run(withTimeout(
        [] () -> QCoro::Task<QString> { co_await QCoro::sleepFor(200ms); co_return QStringLiteral("late"); }(),
        20ms, [&] { ++calls; return QStringLiteral("fallback"); }));
    EXPECT_EQ(got, QStringLiteral("fallback"));
    EXPECT_EQ(calls, 1);
}

TEST(WithTimeout, ErrorInTimeIsRethrownLateErrorIsDropped)
{
    EXPECT_THROW(test::run(withTimeout(failAfter(5ms), 1000ms, 0)), std::runtime_error);
    // The fallback 9 comes back at 10 ms while the failure is due at about 100 ms; the 150 ms wait
    // below goes past it.
    EXPECT_EQ(test::run(withTimeout(failAfter(100ms), 10ms, 9)), 9);
    // Let the late failure happen while nobody waits.
    test::run(QCoro::sleepFor(150ms));
}

TEST(WithTimeout, TaskWithoutResultTellsWhetherItFinished)
{
    auto quick = []() -> QCoro::Task<> { co_await QCoro::sleepFor(5ms); };
    auto slow = []() -> QCoro::Task<> { co_await QCoro::sleepFor(200ms); };
    EXPECT_TRUE(test::run(withTimeout(quick(), 1000ms)));
    EXPECT_FALSE(test::run(withTimeout(slow(), 10ms)));
}

TEST(WithTimeout, AlreadyFinishedTaskNeedsNoEventLoop)
{
    auto ready = []() -> QCoro::Task<int> { co_return 1; };
    // A limit of 0 ms would be over at once, so getting 1 and not 2 shows that a finished task
    // wins over the limit.
    EXPECT_EQ(test::run(withTimeout(ready(), 0ms, 2)), 1);
}

TEST(AsyncMutex, RunsHoldersOneAtATimeInArrivalOrder)
{
    AsyncMutex mutex;
    QStringList log;
    std::vector<QCoro::Task<>> tasks;
    // Later arrivals hold for less time, so any unfairness would reorder them.
    tasks.push_back(holdLock(mutex, log, QStringLiteral("a"), 40ms));
    tasks.push_back(holdLock(mutex, log, QStringLiteral("b"), 20ms));
    tasks.push_back(holdLock(mutex, log, QStringLiteral("c"), 1ms));
    tasks.push_back(holdLock(mutex, log, QStringLiteral("d"), 0ms));
    // "a" took the lock as soon as it was created, and the three others are queued before the
    // event loop has run.
    EXPECT_EQ(mutex.waiterCount(), 3);
    test::run(whenAll(std::move(tasks)));
    EXPECT_EQ(log, (QStringList{"a:in", "a:out", "b:in", "b:out", "c:in", "c:out", "d:in", "d:out"}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, NoBargingWhileTheLockIsHandedOver)
{
    AsyncMutex mutex;
    QStringList log;
    auto first = holdLock(mutex, log, QStringLiteral("a"), 10ms);
    auto second = holdLock(mutex, log, QStringLiteral("b"), 0ms);
    test::run(std::move(first));
    // "a" released; the lock now belongs to "b" even before it resumes.
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(mutex.tryLock());
    test::run(std::move(second));
    // "b" has finished and nobody waits, so the lock can be taken directly; it is then given back
    // by hand.
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST(AsyncMutex, ReleasedWhenTheHolderThrows)
{
    AsyncMutex mutex;
    // The lambda is kept in a variable because its captures live in the lambda object, which has
    // to outlast the suspended coroutine.
    auto failing = [&]() -> QCoro::Task<> {
        auto locker = co_await mutex.lock();
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("inside");
    };
    EXPECT_THROW(test::run(failing()), std::runtime_error);
    EXPECT_FALSE(mutex.isLocked());
}

TEST(WhenAll, RunsSideBySideAndKeepsOrder)
{
    QStringList finished;
    auto logged = [&finished](std::chrono::milliseconds delay, int value) -> QCoro::Task<int> {
        co_await QCoro::sleepFor(delay);
        finished << QString::number(value);
        co_return value;
    };
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(logged(100ms, 1));
    tasks.push_back(logged(10ms, 2));
    tasks.push_back(logged(60ms, 3));
    const auto results = test::run(whenAll(std::move(tasks)));
    // Results follow the order of the tasks passed in, while finished follows the delays: 10, 60,
    // then 100 ms.
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(finished, (QStringList{"2", "3", "1"})) << "the tasks ran at the same time";
}

TEST(WhenAll, WaitsForAllThenRethrowsTheFirstError)
{
    bool slowDone = false;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(failAfter(5ms));
    tasks.push_back(valueAfter(50ms, 2, &slowDone));
    EXPECT_THROW(test::run(whenAll(std::move(tasks))), std::runtime_error);
    // The error comes at 5 ms and the other task ends at 50 ms, so the error was held back until
    // both were done. slowDone is therefore not written after the test has returned.
    EXPECT_TRUE(slowDone);
}
