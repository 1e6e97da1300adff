#pragma once

#include <QString>

#include <functional>

namespace varnhold {

// The frame's log calls. Every record goes to LoggingService; a tap can watch
// them as well (the tests read the exact lines, FINE ones included, which the
// log file leaves out).
class UiLog {
public:
    enum class Level { Debug, Info, Warning, Error };
    using Tap = std::function<void(Level, const QString&)>;

    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message);
    static void error(const QString& message, const QString& error = {});

    static void setTap(Tap tap);

private:
    static void publish(Level level, const QString& message);
};

} // namespace varnhold
