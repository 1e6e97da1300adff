#pragma once

// Helpers on top of QCoro used across the code base:
// - AsyncMutex: a FIFO, non-re-entrant lock for coroutines on one thread;
// - withTimeout: stops waiting for a task after a limit, without cancelling it;
// - whenAll: awaits several already running tasks.
//
// QCoro tasks start eagerly, so a task passed here is already running; the
// helpers only decide how long the caller waits for it.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace varnhold {

// A lock for coroutines that runs holders one at a time in the order they asked.
// Waiters are resumed from the event loop, never inside unlock(), so a long
// chain of waiters does not grow the stack. Not re-entrant: a holder that asks
// again waits for itself forever.
class AsyncMutex {
public:
    // Holding the lock; releases it when destroyed (or on unlock()).
    class Locker {
    public:
        Locker() = default;
        explicit Locker(AsyncMutex* mutex) : m_mutex(mutex) {}
        Locker(Locker&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Locker& operator=(Locker&& other) noexcept
        {
            if (this != &other) {
                unlock();
                m_mutex = std::exchange(other.m_mutex, nullptr);
            }
            return *this;
        }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;
        ~Locker() { unlock(); }

        void unlock()
        {
            if (auto* m = std::exchange(m_mutex, nullptr)) {
                m->unlock();
            }
        }
        bool ownsLock() const { return m_mutex != nullptr; }

    private:
        AsyncMutex* m_mutex = nullptr;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex* mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept { return m_mutex->tryLock(); }
        void await_suspend(std::coroutine_handle<> handle) { m_mutex->m_waiters.push_back(handle); }
        Locker await_resume() noexcept { return Locker(m_mutex); }

    private:
        AsyncMutex* m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;
    ~AsyncMutex();

    // co_await mutex.lock() gives a Locker once the lock is ours.
    LockAwaiter lock() { return LockAwaiter(this); }
    bool tryLock();
    // Hands the lock to the longest waiter, or frees it.
    void unlock();

    bool isLocked() const { return m_locked; }
    int waiterCount() const { return static_cast<int>(m_waiters.size()); }

private:
    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

namespace detail {

// Shared between the caller that waits and the task that runs on.
template <typename T>
struct RaceState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool settled = false;  // the waiter has been (or is being) resumed
    bool finished = false; // the task ended, in time or not
    std::coroutine_handle<> waiter;
    std::unique_ptr<QTimer> timer;

    void resumeWaiter()
    {
        if (settled) {
            return;
        }
        settled = true;
        if (timer) {
            timer->stop();
        }
        if (auto h = std::exchange(waiter, nullptr)) {
            h.resume();
        }
    }
};

// Awaits a task and catches its error inside await_resume(): g++ 12 mishandles
// a catch block around co_await in some coroutines.
template <typename T>
struct Settle {
    using Awaiter = decltype(std::declval<const QCoro::Task<T>&>().operator co_await());
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    Awaiter inner;
    bool await_ready() { return inner.await_ready(); }
    auto await_suspend(std::coroutine_handle<> h) { return inner.await_suspend(h); }
    Outcome await_resume()
    {
        Outcome out;
        try {
            if constexpr (std::is_void_v<T>) {
                inner.await_resume();
                out.value = true;
            } else {
                out.value.emplace(inner.await_resume());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    }
};

template <typename T>
Settle<T> settle(const QCoro::Task<T>& task)
{
    return Settle<T>{task.operator co_await()};
}

template <typename T>
QCoro::Task<> feedRace(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    auto outcome = co_await settle(task);
    state->value = std::move(outcome.value);
    state->error = outcome.error;
    state->finished = true;
    state->resumeWaiter();
}

// Holds a plain pointer: g++ 12 may destroy a temporary awaiter in a
// co_await expression twice, so awaiters here own nothing.
template <typename T>
struct RaceAwaiter {
    RaceState<T>* state;
    bool await_ready() const noexcept { return state->finished; }
    void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
    void await_resume() const noexcept {}
};

// Runs the task and waits for it at most `limit`; the state says what happened.
template <typename T>
QCoro::Task<std::shared_ptr<RaceState<T>>> race(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<RaceState<T>>();
    // Detached: the work goes on after a time-out.
    feedRace<T>(std::move(task), state);
    if (!state->finished) {
        state->timer = std::make_unique<QTimer>();
        state->timer->setSingleShot(true);
        std::weak_ptr<RaceState<T>> weak = state;
        QObject::connect(state->timer.get(), &QTimer::timeout, [weak] {
            if (auto s = weak.lock()) {
                s->resumeWaiter();
            }
        });
        state->timer->start(limit);
        co_await RaceAwaiter<T>{state.get()};
        // The timer may be the one resuming us: it is freed with the state.
    }
    co_return state;
}

} // namespace detail

// Waits for `task` at most `limit`. In time, gives its result (or rethrows its
// error). Late, gives `fallback` — a value, or a callable giving one — and
// leaves the task running; a late result or error is dropped.
template <typename T, typename Fallback>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Fallback fallback)
{
    auto state = co_await detail::race<T>(std::move(task), limit);
    if (state->finished) {
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        co_return std::move(*state->value);
    }
    if constexpr (std::is_invocable_v<Fallback>) {
        co_return fallback();
    } else {
        co_return T(std::move(fallback));
    }
}

// Waits for `task` at most `limit`; nothing when it did not finish in time.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = co_await detail::race<T>(std::move(task), limit);
    if (!state->finished) {
        co_return std::nullopt;
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return std::move(*state->value);
}

// Waits for a task without result at most `limit`; true when it finished in
// time (its error, if any, is rethrown), false after the limit.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    auto state = co_await detail::race<void>(std::move(task), limit);
    if (!state->finished) {
        co_return false;
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return true;
}

// Awaits every task (they already run side by side) and gives their results in
// the order given. When some fail, all are still awaited, then the first error
// in that order is rethrown.
template <typename T>
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<std::optional<T>> results(tasks.size());
    std::exception_ptr firstError;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        auto outcome = co_await detail::settle(tasks[i]);
        results[i] = std::move(outcome.value);
        if (outcome.error && !firstError) {
            firstError = outcome.error;
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    std::vector<T> out;
    out.reserve(results.size());
    for (auto& r : results) {
        out.push_back(std::move(*r));
    }
    co_return out;
}

inline QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks)
{
    std::exception_ptr firstError;
    for (auto& task : tasks) {
        auto outcome = co_await detail::settle(task);
        if (outcome.error && !firstError) {
            firstError = outcome.error;
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

} // namespace varnhold
