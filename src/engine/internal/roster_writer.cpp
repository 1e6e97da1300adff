#include "engine/internal/roster_writer.h"

#include "engine/internal/engine_log.h"

#include <QPromise>

#include <algorithm>
#include <chrono>
#include <exception>

namespace varnhold {

namespace {

std::shared_ptr<QPromise<QString>> startedPromise()
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    return promise;
}

QFuture<QString> finishedFuture(const QString& text)
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    promise.addResult(text);
    promise.finish();
    return future;
}

} // namespace

RosterFileWriter::RosterFileWriter()
    : m_worker([this] { run(); })
{
}

RosterFileWriter::~RosterFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join(); // the worker leaves only once the queue is empty
}

QFuture<QString> RosterFileWriter::write(Request request)
{
    const Promise promise = startedPromise();
    QFuture<QString> future = promise->future();
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_queued.find(request.path); it != m_queued.end()) {
            // An older state of the file has not been started: this one replaces it.
            it->request = std::move(request);
            it->waiting.push_back(promise);
            return future;
        }
        const QString path = request.path;
        m_queued.insert(path, Job{std::move(request), {promise}});
        m_order.push_back(path);
    }
    m_wake.notify_one();
    return future;
}

QFuture<QString> RosterFileWriter::settled(const QString& path)
{
    std::lock_guard lock(m_mutex);
    std::vector<Promise>* waiting = nullptr;
    if (auto it = m_queued.find(path); it != m_queued.end()) {
        waiting = &it->waiting;
    } else if (auto busy = m_busy.constFind(path); busy != m_busy.constEnd()) {
        waiting = *busy;
    } else {
        return finishedFuture(QString());
    }
    const Promise promise = startedPromise();
    waiting->push_back(promise);
    return promise->future();
}

bool RosterFileWriter::hasPending(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return m_queued.contains(path) || m_busy.contains(path);
}

void RosterFileWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_order.empty() && m_busy.isEmpty(); });
}

int RosterFileWriter::writesMade() const
{
    std::lock_guard lock(m_mutex);
    return m_writesMade;
}

void RosterFileWriter::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_order.empty(); });
        if (m_order.empty()) {
            return; // stopping, and nothing is left to write
        }
        const QString path = m_order.front();
        m_order.pop_front();
        Job job = m_queued.take(path);
        m_busy.insert(path, &job.waiting);
        lock.unlock();

        const QString failure = writeWithRetries(job);

        lock.lock();
        m_busy.remove(path);
        std::vector<Promise> waiting = std::move(job.waiting);
        const bool idle = m_order.empty();
        lock.unlock();
        for (const Promise& promise : waiting) {
            promise->addResult(failure);
            promise->finish();
        }
        if (idle) {
            m_idle.notify_all();
        }
        lock.lock();
    }
}

QString RosterFileWriter::writeWithRetries(Job& job)
{
    int delay = job.request.baseDelayMs;
    for (int attempt = 1;; ++attempt) {
        QString failure;
        try {
            {
                std::lock_guard lock(m_mutex);
                ++m_writesMade;
            }
            job.request.write(job.request.path, job.request.bytes);
            return QString();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (attempt >= job.request.attempts) {
            return failure;
        }
        kEngineLog.warning(QStringLiteral("File save retry %1 for %2 after %3, waiting %4ms")
                               .arg(attempt)
                               .arg(job.request.label, failure)
                               .arg(delay));
        // A wait on the worker, not on the UI thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        delay *= 2;
        // A newer state queued meanwhile is the one worth the next try.
        std::lock_guard lock(m_mutex);
        if (auto it = m_queued.find(job.request.path); it != m_queued.end()) {
            Job newer = m_queued.take(job.request.path);
            m_order.erase(std::find(m_order.begin(), m_order.end(), job.request.path));
            const int attemptsLeft = job.request.attempts - attempt;
            job.request = std::move(newer.request);
            job.request.attempts = attempt + attemptsLeft;
            job.request.baseDelayMs = delay;
            for (Promise& promise : newer.waiting) {
                job.waiting.push_back(std::move(promise));
            }
        }
    }
}

} // namespace varnhold
