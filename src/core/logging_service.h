#pragma once

#include <QString>

namespace varnhold {

// The one logging facade. Records go to logs/varnhold.log in the application
// data folder once the file sink has attached; appends never block the caller.
class LoggingService {
public:
    // Starts logging; the file sink attaches in the background.
    static void initialize();

    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message, const QString& error = {});
    static void error(const QString& message, const QString& error = {});
};

} // namespace varnhold
