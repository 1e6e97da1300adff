/*
 * Turns log records into the text of the log file. formatLogLine() joins the timestamp, level,
 * logger name and message, then adds the error and stack trace on further lines when they are set.
 * The category and sequence number are left out.
 */
#include "core/log_record.h"

#include <cstdio>
#include <ctime>

namespace varnhold {

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Fine:
        return QStringLiteral("FINE");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Severe:
        return QStringLiteral("SEVERE");
    }
    // Reached for a value outside the four enumerators, such as one cast from an integer.
    return QString::number(static_cast<int>(level));
}

QString formatLogTimestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    // floor rounds toward the earlier second, so the fraction is not negative even before 1970:
    // -0.25 s gives -1 s and 750000 microseconds.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = (sinceEpoch - wholeSeconds).count(); // 0 .. 999999

    const std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local {};
#ifdef _WIN32
    // Takes its arguments in the opposite order to localtime_r().
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif

    char buffer[48];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour, local.tm_min, local.tm_sec,
                               static_cast<int>(fraction / 1000));
    // A fraction of 318042 prints ".318" and then "042"; 318000 leaves 0 here and ends at ".318".
    const int micros = static_cast<int>(fraction % 1000);
    if (micros != 0) {
        length += std::snprintf(buffer + length, sizeof buffer - length, "%03d", micros);
    }
    return QString::fromLatin1(buffer, length);
}

QString formatLogLine(const LogRecord& record)
{
    QString line;
    line.reserve(40 + record.message.size());
    line += formatLogTimestamp(record.time);
    line += QLatin1String(" [");
    line += logLevelName(record.level);
    line += QLatin1String("] ");
    line += record.loggerName;
    line += QLatin1String(": ");
    line += record.message;
    if (record.error) {
        line += QLatin1String("\nError: ");
        line += *record.error;
    }
    if (record.stackTrace) {
        line += QLatin1String("\nStackTrace: ");
        line += *record.stackTrace;
    }
    line += QLatin1Char('\n');
    return line;
}

} // namespace varnhold
