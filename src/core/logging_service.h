#pragma once

#include "core/log_record.h"

#include <QString>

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

    // Starts logging; the file sink attaches in the background, so records
    // published before it has attached reach no sink. Later calls do nothing.
    static void initialize();

    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message, const QString& error = QString());
    // A non-null error is written on a further line as "Error: <error>".
    static void error(const QString& message, const QString& error = QString());
    static void error(const QString& message, const std::exception& error);

    // Subscribes to the record stream. The listener runs on the publishing
    // thread for every record that passes the threshold, so it must be quick
    // and must not block. Returns the subscription's id.
    static int subscribe(Listener listener);
    static void unsubscribe(int subscription);

    static constexpr LogLevel rootLevel() { return LogLevel::Info; }
    static QString loggerName();

private:
    static void publish(LogLevel level, const QString& message, std::optional<QString> error);
};

} // namespace varnhold
