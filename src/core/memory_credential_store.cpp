/*
 * Keeps credentials in a map and acts out delays and faults. Each coroutine operation first goes
 * through begin(), which waits, logs the entry and throws if a fault is due; the map is touched
 * after that. The store may be destroyed during the wait, so an operation checks the lifetime
 * token before it uses a member again.
 */
#include "core/memory_credential_store.h"

#include <QCoroTimer>
#include <QTimer>

#include <stdexcept>

namespace varnhold {

void MemoryCredentialStore::failNext(int n, const QString& message)
{
    // Replaces the count left from an earlier call. The message is shared by the three fault
    // setters, so the last one set is thrown.
    m_failures = n;
    m_failMessage = message;
}

void MemoryCredentialStore::setFailing(bool failing, const QString& message)
{
    m_failing = failing;
    m_failMessage = message;
}

void MemoryCredentialStore::setFailingWrites(bool failing, const QString& message)
{
    m_failingWrites = failing;
    m_failMessage = message;
}

std::optional<QString> MemoryCredentialStore::value(const QString& key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? std::nullopt : std::optional<QString>(it->second);
}

QStringList MemoryCredentialStore::keys() const
{
    QStringList out;
    for (const auto& [key, value] : m_values) {
        out.append(key);
    }
    return out;
}

namespace {

// An operation whose store was destroyed while it waited ends here.
void failIfClosed(const std::weak_ptr<const void>& alive)
{
    if (alive.expired()) {
        throw std::runtime_error("The credential store has closed");
    }
}

} // namespace

QCoro::Task<> MemoryCredentialStore::begin(QString entry)
{
    // Taken before the wait, while the store surely exists.
    const auto alive = m_lifetime.watch();
    co_await QCoro::sleepFor(m_latency);
    failIfClosed(alive);
    // Logged ahead of the fault check, so failed operations appear in the log too.
    m_log.append(entry);
    if (m_failing || m_failures > 0 || (m_failingWrites && entry.startsWith(QLatin1String("write:")))) {
        if (m_failures > 0) {
            // Counts down even when a switch caused the failure: failNext(2) is used up by two
            // operations that setFailing() would have stopped anyway.
            --m_failures;
        }
        throw std::runtime_error(m_failMessage.toStdString());
    }
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    const auto alive = m_lifetime.watch();
    auto started = begin(QStringLiteral("read:") + key);
    co_await std::move(started);
    failIfClosed(alive);
    auto found = value(key);
    // A missing key does not use up a garbled read. "abc" is returned as "abc~garbled", while the
    // map keeps "abc".
    if (found && m_garbledReads > 0) {
        --m_garbledReads;
        co_return *found + QStringLiteral("~garbled");
    }
    co_return found;
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value)
{
    const auto alive = m_lifetime.watch();
    auto started = begin(QStringLiteral("write:") + key);
    co_await std::move(started);
    failIfClosed(alive);
    m_values[key] = value;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    const auto alive = m_lifetime.watch();
    auto started = begin(QStringLiteral("remove:") + key);
    co_await std::move(started);
    failIfClosed(alive);
    // Erasing a missing key does nothing, so the operation still succeeds.
    m_values.erase(key);
}

QCoro::Task<> MemoryCredentialStore::deleteAll()
{
    const auto alive = m_lifetime.watch();
    auto started = begin(QStringLiteral("deleteAll"));
    co_await std::move(started);
    failIfClosed(alive);
    m_values.clear();
}

} // namespace varnhold
