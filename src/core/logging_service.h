#pragma once

#include "core/log_record.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace varnhold {

// The one logging facade. Records pass the INFO threshold, are numbered and
// published on one record stream; the file sink (logs/varnhold.log in the
// application data folder) subscribes to it once it has attached. A logging
// call never waits for file work.
class LoggingService {
public:
    using Listener = std::function<void(const LogRecord&)>;

    // Starts logging; the file sink attaches in the background (on a later
    // pass of the event loop, so the application object must exist), and
    // records published before it has attached reach no sink. The first line
    // a run writes is "File logging initialized at: <path>". Later calls do
    // nothing.
    static void initialize();

    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message, const QString& error = QString());
    // A non-null error is written on a further line as "Error: <error>".
    static void error(const QString& message, const QString& error = QString());
    static void error(const QString& message, const std::exception& error);

    // The log files (any "*.log" directly in the log folder), newest first;
    // empty when there are none or listing fails.
    static QCoro::Task<QStringList> exportLogFiles();
    // Deletes every file exportLogFiles lists; file logging goes on and starts
    // the current file again with the next record. A file that cannot be
    // deleted ends it: logged, then thrown, so nobody reports a clearing
    // that did not happen.
    static QCoro::Task<> clearLogs();

    // The file records are written to; empty while file logging is off.
    static QString currentLogFile();
    // Blocks until every record published so far is written (or dropped).
    static void waitUntilWritten();
    // Detaches the file sink and forgets initialize(), for tests only.
    static void resetForTesting();

    // Subscribes to the record stream. The listener runs on the publishing
    // thread for every record that passes the threshold, so it must be quick
    // and must not block. Returns the subscription's id.
    static int subscribe(Listener listener);
    static void unsubscribe(int subscription);

    static constexpr LogLevel rootLevel() { return LogLevel::Info; }
    static QString loggerName();

private:
    friend class LogCategory;
    static void publish(LogLevel level, const QString& message, std::optional<QString> error,
                        const char* category = nullptr);
};

// What a log line keeps of text the player typed or pasted: its beginning, and
// how long the whole was when it is cut (a paste may run to megabytes).
QString logExcerpt(const QString& text, qsizetype keep = 200);

} // namespace varnhold
