/*
 * Records log output for tests to inspect. The constructor subscribes a listener that appends to a
 * mutex-guarded list, and the destructor unsubscribes it. The queries work on a copy taken by
 * records(), so the lock is not held while they filter or format. Two queries in a row may differ
 * if another thread logs between them.
 */
#include "support/log_capture.h"

namespace varnhold::test {

LogCapture::LogCapture()
{
    // The lambda holds its own reference to the state and not `this`, so a late call never touches
    // a destroyed capture.
    m_subscription = LoggingService::subscribe([state = m_state](const LogRecord& record) {
        std::lock_guard lock(state->mutex);
        state->records.append(record);
    });
}

LogCapture::~LogCapture()
{
    LoggingService::unsubscribe(m_subscription);
}

QList<LogRecord> LogCapture::records() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->records;
}

QStringList LogCapture::messages() const
{
    QStringList out;
    for (const auto& r : records()) {
        out << r.message;
    }
    return out;
}

QStringList LogCapture::messages(LogLevel level) const
{
    QStringList out;
    for (const auto& r : records()) {
        if (r.level == level) {
            out << r.message;
        }
    }
    return out;
}

QStringList LogCapture::lines() const
{
    QStringList out;
    for (const auto& r : records()) {
        out << formatLogLine(r);
    }
    return out;
}

bool LogCapture::contains(const QString& text) const
{
    for (const auto& r : records()) {
        if (r.message.contains(text) || (r.error && r.error->contains(text))) {
            return true;
        }
    }
    return false;
}

int LogCapture::count(LogLevel level) const
{
    int n = 0;
    for (const auto& r : records()) {
        n += r.level == level ? 1 : 0;
    }
    return n;
}

void LogCapture::clear()
{
    std::lock_guard lock(m_state->mutex);
    m_state->records.clear();
}

} // namespace varnhold::test
