#pragma once

#include "core/logging_service.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

namespace varnhold::test {

// Collects every record published while it lives (from any thread).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<LogRecord> records() const;
    // The records' messages, optionally only those at one level.
    QStringList messages() const;
    QStringList messages(LogLevel level) const;
    // The records as the log file shows them, each ending in a line feed.
    QStringList lines() const;
    // Whether a record's message (or its error text) contains the text.
    bool contains(const QString& text) const;
    int count(LogLevel level) const;
    void clear();

private:
    // Shared with the listener, which may still run on another thread while
    // the capture goes away.
    struct State {
        std::mutex mutex;
        QList<LogRecord> records;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_subscription = 0;
};

} // namespace varnhold::test
