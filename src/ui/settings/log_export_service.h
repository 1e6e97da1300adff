#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>

namespace varnhold {

class PlatformService;

// The facts the debug report states about the app and the computer.
struct DebugReportEnvironment {
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
    std::chrono::system_clock::time_point now;
    QString platformName;
    QString osVersion;
    QString hostName;
    int processorCount = 0;
    QString executableDir; // where the updater's logs are kept
    QString tempDir;       // where the report is written

    static DebugReportEnvironment current();
};

// How an export or a clearing ended; error holds the failure's text.
struct LogExportResult {
    enum Outcome { Saved, Cancelled, NothingToExport, Cleared, Failed };
    Outcome outcome = Failed;
    QString error;
    bool failed() const { return outcome == Failed; }
};

// Turns the log files into one plain-text report for the developers and
// offers it through the save dialog; clears the log files.
class LogExportService : public QObject {
    Q_OBJECT

public:
    using LogFileLister = std::function<QCoro::Task<QStringList>()>; // newest first
    using LogClearer = std::function<QCoro::Task<>()>;
    using EnvironmentProvider = std::function<DebugReportEnvironment()>;

    LogExportService(PlatformService* platform, LogFileLister listLogFiles, LogClearer clearLogs,
                     EnvironmentProvider environment = &DebugReportEnvironment::current, QObject* parent = nullptr);

    static inline const QString kReportFileName = QStringLiteral("varnhold_debug_report.txt");

    // A failed step, a failed save included, ends it as Failed with the error.
    QCoro::Task<LogExportResult> exportLogsForDeveloper();
    QCoro::Task<LogExportResult> clearAllLogs();

    // The report's text; throws when a listed log file cannot be examined.
    static QString createDebugReport(const DebugReportEnvironment& environment, const QStringList& logFiles);

private:
    QPointer<PlatformService> m_platform;
    LogFileLister m_listLogFiles;
    LogClearer m_clearLogs;
    EnvironmentProvider m_environment;
};

} // namespace varnhold
