/*
 * Builds a plain-text debug report and hands it to the platform service for saving, and clears the
 * logs on request. exportLogsForDeveloper() takes a snapshot of the environment, awaits the list
 * of log files, lets createDebugReport() assemble the text, writes it to the temporary folder and
 * awaits the share. Helpers signal trouble by throwing: the updater sections and the newest log's
 * section turn that into a line of the report, while other failures end the export with a Failed
 * result and its text. Both coroutines report their outcome as a LogExportResult instead of
 * letting a standard exception escape.
 */
#include "ui/settings/log_export_service.h"

#include "core/atomic_file.h"
#include "core/log_record.h"
#include "ui/widgets/platform_service.h"
#include "ui/widgets/ui_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>

#include <filesystem>
#include <stdexcept>

namespace varnhold {

namespace {

const QString kEqualsRule = QString(80, QLatin1Char('='));
const QString kHyphenRule = QString(80, QLatin1Char('-'));

// The text travels as UTF-8 inside the exception, which is why the handlers read what() with
// fromUtf8().
std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

// Units of 1024 bytes with two decimals: 1536 bytes give "1.50".
QString kilobytes(qint64 bytes) { return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2); }

std::chrono::system_clock::time_point lastModified(const QString& path)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(std::filesystem::path(path.toStdString()), error);
    if (error) {
        throw failure(QStringLiteral("Cannot read the time of %1: %2").arg(path, QString::fromStdString(error.message())));
    }
    // The file clock may count from another epoch than the system clock, so the time goes through
    // to_sys() first; the cast then drops any precision that system_clock cannot hold.
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(time));
}

qint64 sizeOf(const QString& path)
{
    QFileInfo info(path);
    // QFileInfo gives size 0 for a file that does not exist, so without this test a vanished log
    // would be listed as 0.00 KB.
    if (!info.exists()) {
        throw failure(QStringLiteral("Cannot find %1").arg(path));
    }
    return info.size();
}

QString sizeAndTime(const QString& path)
{
    return kilobytes(sizeOf(path)) + QStringLiteral(" KB, Last modified: ") + formatLogTimestamp(lastModified(path));
}

// Lines split at CR LF, a lone LF or a lone CR; a final break adds no empty line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break and
            // add an empty line. "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps its empty
            // middle line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    // Only text after the last break is left here; when the input ends with a break, start equals
    // the size and nothing is added. Empty input gives no lines.
    if (start < text.size()) {
        lines << text.mid(start);
    }
    return lines;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw failure(file.errorString());
    }
    return file.readAll();
}

QString decodeStrict(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the data an error, instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object and the conversion to QString does the work, so the type must
    // be spelled out: with auto, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw failure(QStringLiteral("the file is not valid UTF-8"));
    }
    return text;
}

struct Report {
    QString text;
    void line(const QString& value = {}) { text += value + QLatin1Char('\n'); }
};

// Lists the updater's logs that exist in the program's folder. An exception becomes one line of
// the report, so trouble with these files does not stop the export; sizeAndTime() runs before its
// line is appended, so no half line is left behind.
void addUpdaterSummary(Report& report, const QString& executableDir)
{
    try {
        const QDir dir(executableDir);
        const QString updateLog = dir.filePath(QStringLiteral("update.log"));
        const QString checkLog = dir.filePath(QStringLiteral("update_check.log"));
        const bool hasUpdate = QFileInfo::exists(updateLog);
        const bool hasCheck = QFileInfo::exists(checkLog);
        if (hasUpdate) {
            report.line(QStringLiteral("- update.log (PowerShell Update): ") + sizeAndTime(updateLog));
        }
        if (hasCheck) {
            report.line(QStringLiteral("- update_check.log (PowerShell Update Check): ") + sizeAndTime(checkLog));
        }
        if (!hasUpdate && !hasCheck) {
            report.line(QStringLiteral("- No PowerShell update logs found"));
        }
    } catch (const std::exception& e) {
        report.line(QStringLiteral("- Error checking PowerShell logs: ") + QString::fromUtf8(e.what()));
    }
}

// Copies a whole log into the report, with each kind of line break turned into LF. The heading
// calls the file the most recent, which holds only if the caller passes the newest one. A file
// that cannot be opened leaves an error line and its path in place of the entries.
void addNewestLog(Report& report, const QString& path)
{
    report.line(QStringLiteral("COMPLETE LOG ENTRIES (Most recent log file):"));
    report.line(kHyphenRule);
    try {
        // Malformed sequences become the replacement character.
        for (const QString& line : splitLines(QString::fromUtf8(readAll(path)))) {
            report.line(line);
        }
    } catch (const std::exception& e) {
        report.line(QStringLiteral("Error reading log entries: ") + QString::fromUtf8(e.what()));
        report.line(QStringLiteral("Log file path: ") + path);
    }
    report.line();
}

void addUpdaterLog(Report& report, const QString& path, const QString& name, const QString& heading)
{
    report.line();
    report.line(heading);
    report.line(kHyphenRule);
    try {
        // The file is read and decoded in full before a line is added, so a file with one invalid
        // UTF-8 byte yields just the error line under the heading, not part of its text. This is
        // stricter than addNewestLog(), which accepts such bytes.
        const QStringList lines = splitLines(decodeStrict(readAll(path)));
        for (const QString& line : lines) {
            report.line(line);
        }
    } catch (const std::exception& e) {
        report.line(QStringLiteral("Error reading %1: ").arg(name) + QString::fromUtf8(e.what()));
    }
}

// Each log is guarded inside addUpdaterLog(), so an unreadable update.log does not keep
// update_check.log out. A log that does not exist gets no heading at all.
void addUpdaterLogs(Report& report, const QString& executableDir)
{
    try {
        // QDir takes an empty path as the current directory, so logs from an unrelated folder
        // could be picked up without this check.
        if (executableDir.isEmpty()) {
            throw failure(QStringLiteral("the program's folder is unknown"));
        }
        const QDir dir(executableDir);
        const QString updateLog = dir.filePath(QStringLiteral("update.log"));
        const QString checkLog = dir.filePath(QStringLiteral("update_check.log"));
        if (QFileInfo::exists(updateLog)) {
            addUpdaterLog(report, updateLog, QStringLiteral("update.log"),
                          QStringLiteral("POWERSHELL UPDATE LOG (update.log):"));
        }
        if (QFileInfo::exists(checkLog)) {
            addUpdaterLog(report, checkLog, QStringLiteral("update_check.log"),
                          QStringLiteral("POWERSHELL UPDATE CHECK LOG (update_check.log):"));
        }
    } catch (const std::exception& e) {
        report.line(QStringLiteral("Error including PowerShell logs: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

DebugReportEnvironment DebugReportEnvironment::current()
{
    DebugReportEnvironment environment;
    environment.appName = QCoreApplication::applicationName();
    // Without an organization domain the lower-cased application name stands in for the package
    // name.
    environment.packageName = QCoreApplication::organizationDomain().isEmpty()
                                  ? QCoreApplication::applicationName().toLower()
                                  : QCoreApplication::organizationDomain();
    const QString version = QCoreApplication::applicationVersion();
    // Splits at the first plus sign: "1.4.2+37" gives version "1.4.2" and build number "37".
    // Without a plus sign the whole string is the version and the build number is empty.
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    environment.version = plus < 0 ? version : version.left(plus);
    environment.buildNumber = plus < 0 ? QString() : version.mid(plus + 1);
    environment.now = std::chrono::system_clock::now();
    environment.platformName = QSysInfo::kernelType();
    environment.osVersion = QSysInfo::prettyProductName();
    environment.hostName = QHostInfo::localHostName();
    environment.processorCount = QThread::idealThreadCount();
    environment.executableDir = QCoreApplication::applicationDirPath();
    environment.tempDir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return environment;
}

// The lister, the clearer and the platform are tested before use and may be missing; the
// environment provider is called without a test, so it has to be set.
LogExportService::LogExportService(PlatformService* platform, LogFileLister listLogFiles, LogClearer clearLogs,
                                   EnvironmentProvider environment, QObject* parent)
    : QObject(parent),
      m_platform(platform),
      m_listLogFiles(std::move(listLogFiles)),
      m_clearLogs(std::move(clearLogs)),
      m_environment(std::move(environment))
{
}

// Takes the environment as an argument instead of asking for it, so the header lines depend only
// on what is passed in; the log files are read from disk during the call. The first entry of
// logFiles must be the newest, as its content is the one copied in full.
QString LogExportService::createDebugReport(const DebugReportEnvironment& environment, const QStringList& logFiles)
{
    Report report;
    report.line(kEqualsRule);
    report.line(QStringLiteral("VARNHOLD DEBUG REPORT"));
    report.line(kEqualsRule);
    report.line();
    report.line(QStringLiteral("APP INFORMATION:"));
    report.line(QStringLiteral("- App Name: ") + environment.appName);
    report.line(QStringLiteral("- Package Name: ") + environment.packageName);
    report.line(QStringLiteral("- Version: ") + environment.version);
    report.line(QStringLiteral("- Build Number: ") + environment.buildNumber);
    report.line(QStringLiteral("- Report Generated: ") + formatLogTimestamp(environment.now));
    report.line();
    report.line(QStringLiteral("PLATFORM INFORMATION:"));
    report.line(QStringLiteral("- Platform: ") + environment.platformName);
    report.line(QStringLiteral("- OS Version: ") + environment.osVersion);
    report.line(QStringLiteral("- Local Hostname: ") + environment.hostName);
    report.line(QStringLiteral("- Number of Processors: ") + QString::number(environment.processorCount));
    report.line();
    report.line(QStringLiteral("LOG FILES SUMMARY:"));
    for (const QString& path : logFiles) {
        // Not guarded, unlike the updater's logs: a listed file that has disappeared by now throws
        // out of this function, and the export ends as Failed.
        report.line(QStringLiteral("- ") + QFileInfo(path).fileName() + QStringLiteral(": ") + sizeAndTime(path));
    }
    addUpdaterSummary(report, environment.executableDir);
    report.line();
    if (!logFiles.isEmpty()) {
        addNewestLog(report, logFiles.first());
    }
    addUpdaterLogs(report, environment.executableDir);
    report.line(QStringLiteral("ERROR SUMMARY:"));
    report.line(QStringLiteral("(This section would contain a summary of errors if implemented)"));
    report.line();
    report.line(kEqualsRule);
    report.line(QStringLiteral("END OF DEBUG REPORT"));
    report.line(kEqualsRule);
    return report.text;
}

QCoro::Task<LogExportResult> LogExportService::exportLogsForDeveloper()
{
    // The service may be destroyed while the coroutine is suspended. After each co_await this
    // pointer is tested before a member is used again.
    QPointer<LogExportService> self(this);
    QString error;
    UiLog::info(QStringLiteral("Starting log export for developer"));
    try {
        // Taken before the first wait, so the report's time is when the export began.
        const DebugReportEnvironment environment = m_environment();
        QStringList logFiles;
        if (m_listLogFiles) {
            logFiles = co_await m_listLogFiles();
        }
        if (!self) {
            co_return LogExportResult{LogExportResult::Cancelled, {}};
        }
        if (logFiles.isEmpty()) {
            UiLog::warning(QStringLiteral("No log files found to export"));
            co_return LogExportResult{LogExportResult::NothingToExport, {}};
        }
        const QString text = createDebugReport(environment, logFiles);
        const QString reportPath = QDir(environment.tempDir).filePath(kReportFileName);
        removeUnfinishedWrites(reportPath); // what a killed export left of this file
        // The result holds an error only when the write failed. The file is complete before it is
        // shared, and nothing here deletes it afterwards, so it remains in the temporary folder
        // even when the user cancels.
        if (const auto failed = writeFileWhole(reportPath, text.toUtf8())) {
            throw failure(failed->message);
        }
        if (!m_platform) {
            throw failure(QStringLiteral("no platform service"));
        }
        const QStringList files{reportPath};
        const QString defaultExtension = QString::fromLatin1(".pdf");
        const ShareOutcome outcome = co_await m_platform->shareFiles(files, defaultExtension);
        if (!self) {
            co_return LogExportResult{LogExportResult::Cancelled, {}};
        }
        // A cancelled or failed save is not a completed export.
        if (outcome == ShareOutcome::Cancelled) {
            co_return LogExportResult{LogExportResult::Cancelled, {}};
        }
        // Any outcome other than Saved and Cancelled counts as a failure, with the platform's last
        // error as the reason.
        if (outcome != ShareOutcome::Saved) {
            throw failure(QStringLiteral("Failed to save file: ") + m_platform->lastError());
        }
        UiLog::info(QStringLiteral("Log export completed successfully"));
        co_return LogExportResult{LogExportResult::Saved, {}};
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // From here on no member is used, so this also works when an awaited call threw after the
    // service was destroyed.
    UiLog::error(QStringLiteral("Error exporting logs: ") + error);
    co_return LogExportResult{LogExportResult::Failed, error};
}

// Without a clearer there is nothing to wait for and the result is still Cleared. No member is
// read after the co_await, so the QPointer test of the export is not needed here.
QCoro::Task<LogExportResult> LogExportService::clearAllLogs()
{
    QString error;
    try {
        if (m_clearLogs) {
            co_await m_clearLogs();
        }
        co_return LogExportResult{LogExportResult::Cleared, {}};
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    UiLog::error(QStringLiteral("Error clearing logs: ") + error);
    co_return LogExportResult{LogExportResult::Failed, error};
}

} // namespace varnhold
