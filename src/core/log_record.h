#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace varnhold {

// The four levels of the log; the number orders them.
enum class LogLevel : int {
    Fine = 500,
    Info = 800,
    Warning = 900,
    Severe = 1000,
};

// One published record.
struct LogRecord {
    LogLevel level = LogLevel::Info;
    QString message;
    QString loggerName;
    // The library's category ("varnhold.gamedata"); empty for a record logged
    // straight through LoggingService. Not part of the file line.
    QString category;
    std::chrono::system_clock::time_point time;
    // Counted from 0 over every record that passed the threshold in this process.
    std::uint64_t sequenceNumber = 0;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
};

// "FINE", "INFO", "WARNING" or "SEVERE".
QString logLevelName(LogLevel level);

// Local time as 2025-03-01T09:15:42.318, followed by three digits of
// microseconds when those are not zero; no zone designator.
QString formatLogTimestamp(std::chrono::system_clock::time_point time);

// The record as it stands in the log file, ending in a line feed.
QString formatLogLine(const LogRecord& record);

} // namespace varnhold
