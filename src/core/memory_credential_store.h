#pragma once

#include "core/credential_store.h"
#include "core/json.h"
#include "core/lifetime.h"

#include <QStringList>

#include <chrono>
#include <map>

namespace varnhold {

// A credential store held in memory, for tests: values can be set raw, and
// operations can be made slow, fail, or read back the wrong value.
class MemoryCredentialStore : public CredentialStore {
public:
    enum class Operation { Read, Write, Remove, DeleteAll };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> deleteAll() override;

    // Every operation first waits this long on the event loop (0: a bare pass),
    // so that operations started together interleave unless something orders them.
    void setLatency(std::chrono::milliseconds latency) { m_latency = latency; }
    // The next n operations throw std::runtime_error(message).
    void failNext(int n, const QString& message = QStringLiteral("credential store unavailable"));
    // Every operation throws until switched off.
    void setFailing(bool failing, const QString& message = QStringLiteral("credential store unavailable"));
    // Every write throws until switched off, as on a full disk; reads go on.
    void setFailingWrites(bool failing, const QString& message = QStringLiteral("credential store unavailable"));
    // The next n reads of an existing key give a different value.
    void garbleNextReads(int n) { m_garbledReads = n; }

    // Direct access, bypassing latency and faults.
    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& value) { m_values[key] = value; }
    QStringList keys() const;
    // Each operation as "read:key", "write:key", "remove:key" or "deleteAll", in order.
    QStringList log() const { return m_log; }
    void clearLog() { m_log.clear(); }

private:
    QCoro::Task<> begin(QString entry);

    std::map<QString, QString> m_values;
    std::chrono::milliseconds m_latency { 0 };
    int m_failures = 0;
    bool m_failing = false;
    bool m_failingWrites = false;
    QString m_failMessage;
    int m_garbledReads = 0;
    QStringList m_log;
    LifetimeToken m_lifetime;
};

} // namespace varnhold
