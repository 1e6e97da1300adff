/*
 * Exercises the debug report and the export of logs, from the report text itself up to the saved
 * copy and the log lines left behind. Some tests call createDebugReport directly with a list of
 * paths; the others build a service whose file list, clearing step and environment are supplied as
 * lambdas, then run its tasks to the end. Fixed times, a fixed environment and a forced UTC zone
 * make the report repeatable. Log files must be written before the call that reads them, and a log
 * capture must exist before the run it observes.
 */
#include "support/test_env.h"
#include "ui/settings/log_export_service.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"
#include "ui_log_capture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

using namespace varnhold;
using namespace std::chrono;

namespace {

class AnsweringDialog : public ISaveFileDialog {
public:
    // No value stands for a player who closes the dialog without choosing, and is the default.
    std::optional<QString> path;
    bool fail = false;
    // Failure is tested first, so it wins over any path. Because the body is a coroutine, the
    // exception is stored in the task and reaches the caller at its co_await, not at the call.
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString, QString) override
    {
        if (fail) {
            throw std::runtime_error("dialog unavailable");
        }
        co_return path;
    }
};

// Creates missing parent folders, so a test can write into the logs folder without preparing it. A
// failed ASSERT leaves only this helper, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes, system_clock::time_point modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The time is set after the close, since a later flush of buffered bytes would replace it with
    // the current time.
    std::filesystem::last_write_time(path.toStdString(), std::chrono::file_clock::from_sys(modified));
}

// An unreadable or missing file gives the same empty array as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The report's times are local; the golden text is written for UTC.
class UtcZone {
public:
    // Both members are filled before the variable is overwritten. The flag is needed because
    // qgetenv gives an empty array for an unset variable and for one set to nothing.
    UtcZone() : m_previous(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "UTC");
        // The C library keeps its own copy of the zone, which changes only once tzset reads the
        // variable again.
        tzset();
    }
    ~UtcZone()
    {
        if (m_had) {
            qputenv("TZ", m_previous);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_had;
};

const system_clock::time_point kNow = system_clock::time_point(seconds(1767225600)) + milliseconds(318); // 2026-01-01
// One hour before kNow, 2025-12-31 23:00:00.005123 in UTC. The small fraction shows that
// microseconds are padded with zeros to six digits.
const system_clock::time_point kLogTime = system_clock::time_point(seconds(1767222000)) + microseconds(5123);

class LogExportTest : public ::testing::Test {
protected:
    // The logs folder is only named here, not created; writeFile makes it when a test needs it.
    void SetUp() override
    {
        m_logs = m_dir.filePath("logs");
        m_exe = m_dir.filePath("bin");
        m_temp = m_dir.filePath("tmp");
        QDir().mkpath(m_exe);
        QDir().mkpath(m_temp);
    }

    DebugReportEnvironment environment() const
    {
        DebugReportEnvironment e;
        e.appName = QStringLiteral("Varnhold");
        e.packageName = QStringLiteral("varnhold");
        e.version = QStringLiteral("1.0.0");
        e.buildNumber = QStringLiteral("42");
        e.now = kNow;
        e.platformName = QStringLiteral("linux");
        e.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        e.hostName = QStringLiteral("table-1");
        e.processorCount = 8;
        e.executableDir = m_exe;
        e.tempDir = m_temp;
        return e;
    }

    // The list is copied into the lambda, but a coroutine lambda reads its captures through the
    // closure, which must therefore outlive the task. The service also keeps pointers into this
    // fixture and must not outlive it.
    LogExportService service(QStringList files)
    {
        return LogExportService(
            &m_platform, [files]() -> QCoro::Task<QStringList> { co_return files; },
            []() -> QCoro::Task<> { co_return; }, [this]() { return environment(); });
    }

    // Declaration order matters: the zone is switched before any other member exists and restored
    // after they are gone, and the dialog and notifier precede the platform service that takes
    // their addresses.
    UtcZone m_utc;
    test::TempDataDir m_dir;
    QString m_logs;
    QString m_exe;
    QString m_temp;
    AnsweringDialog m_dialog;
    Notifier m_notifier;
    PlatformService m_platform{&m_dialog, &m_notifier};
};

} // namespace

TEST_F(LogExportTest, ReportMatchesTheGoldenText)
{
    // 1536 bytes with mixed line breaks, a malformed byte and a final break.
    QByteArray newest = "first line\r\nsecond \xff line\rthird line\n";
    // The three lines above take 37 bytes, so 1498 filler bytes and one line break bring the file
    // to 1536, exactly 1.5 KB.
    newest += QByteArray(1536 - newest.size() - 1, 'x') + "\n";
    ASSERT_EQ(newest.size(), 1536);
    writeFile(m_logs + "/varnhold.log", newest, kLogTime);
    writeFile(m_logs + "/varnhold_1.log", QByteArray(100, 'y'), kLogTime - hours(1));
    // This file is not in the list passed below; the report finds it through the executable folder
    // in the environment.
    writeFile(m_exe + "/update_check.log", "check started\r\ncheck done\r\n", kLogTime - hours(2));

    const QString report =
        LogExportService::createDebugReport(environment(), {m_logs + "/varnhold.log", m_logs + "/varnhold_1.log"});
    const QString goldenPath = QStringLiteral(VARNHOLD_TEST_FIXTURES "/debug_report_golden.txt");
    // With the variable set, the report replaces the golden file and is then compared with itself,
    // so only a run without it can detect a change. The block's end closes the file before it is
    // read back.
    if (qEnvironmentVariableIsSet("VARNHOLD_UPDATE_GOLDEN")) {
        QFile out(goldenPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(report.toUtf8());
    }
    const QString golden = QString::fromUtf8(readFile(goldenPath));
    EXPECT_EQ(report.toStdString(), golden.toStdString());
}

TEST_F(LogExportTest, UpdaterLogsAndTheirFailures)
{
    writeFile(m_logs + "/varnhold.log", "only line", kLogTime);
    const QStringList files{m_logs + "/varnhold.log"};

    QString report = LogExportService::createDebugReport(environment(), files);
    // The executable folder exists but is empty here, which gives the notice in place of a file
    // entry.
    EXPECT_TRUE(report.contains(QStringLiteral("\n- No PowerShell update logs found\n\nCOMPLETE LOG ENTRIES")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nonly line\n\nERROR SUMMARY:\n")));
    EXPECT_FALSE(report.contains(QStringLiteral("POWERSHELL UPDATE")));

    // An updater log that is not valid UTF-8 gives its error line instead of its content.
    writeFile(m_exe + "/update.log", "bad \xc3\x28 bytes\n", kLogTime);
    report = LogExportService::createDebugReport(environment(), files);
    // The file has 13 bytes, and 13 / 1024 is 0.0127, shown as 0.01. The byte 0xC3 opens a
    // two-byte sequence that 0x28 cannot continue, which makes the content invalid.
    EXPECT_TRUE(report.contains(QStringLiteral("- update.log (PowerShell Update): 0.01 KB, Last modified: 2025-12-31T23:00:00.005123\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\nPOWERSHELL UPDATE LOG (update.log):\n") + QString(80, QLatin1Char('-'))
                                + QStringLiteral("\nError reading update.log: the file is not valid UTF-8\nERROR SUMMARY:\n")));

    // With no log files at all, no log section appears.
    report = LogExportService::createDebugReport(environment(), {});
    EXPECT_FALSE(report.contains(QStringLiteral("COMPLETE LOG ENTRIES")));
}

TEST_F(LogExportTest, UnreadableNewestLogIsNotedInTheReport)
{
    writeFile(m_logs + "/varnhold.log", "x", kLogTime);
    QFile::setPermissions(m_logs + "/varnhold.log", QFileDevice::WriteOwner);
    // Permission bits do not stop a privileged user, so the test first tries to open the file and
    // skips if that succeeds.
    if (QFile(m_logs + "/varnhold.log").open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "running with rights that read any file";
    }
    const QString report = LogExportService::createDebugReport(environment(), {m_logs + "/varnhold.log"});
    // The path is still listed although the content cannot be read; the failure becomes a line in
    // the report and does not abort it.
    EXPECT_TRUE(report.contains(QStringLiteral("\nLog file path: ") + m_logs + QStringLiteral("/varnhold.log\n\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Error reading log entries: ")));
}

TEST_F(LogExportTest, ExportWritesTheReportAndOffersIt)
{
    writeFile(m_logs + "/varnhold.log", "a line\n", kLogTime);
    m_dialog.path = m_dir.filePath("saved_report.txt");
    test::UiLogCapture log;
    auto exporter = service({m_logs + "/varnhold.log"});
    EXPECT_EQ(test::run(exporter.exportLogsForDeveloper()).outcome, LogExportResult::Saved);
    const QByteArray written = readFile(m_temp + "/varnhold_debug_report.txt");
    EXPECT_TRUE(written.startsWith(QByteArray(80, '=') + "\nVARNHOLD DEBUG REPORT\n"));
    // The saved copy must equal the temporary report byte for byte.
    EXPECT_EQ(readFile(m_dir.filePath("saved_report.txt")), written);
    EXPECT_EQ(log.lines().first(), QStringLiteral("INFO Starting log export for developer"));
    EXPECT_EQ(log.lines().last(), QStringLiteral("INFO Log export completed successfully"));
}

TEST_F(LogExportTest, CancelledOrFailedSaveIsNotACompletedExport)
{
    writeFile(m_logs + "/varnhold.log", "a line\n", kLogTime);
    auto exporter = service({m_logs + "/varnhold.log"});
    {
        // A fresh capture in each block keeps the lines of one run from satisfying the checks of
        // the other.
        test::UiLogCapture log;
        m_dialog.path = std::nullopt;
        EXPECT_EQ(test::run(exporter.exportLogsForDeveloper()).outcome, LogExportResult::Cancelled);
        EXPECT_FALSE(log.contains(QStringLiteral("INFO Log export completed successfully")));
    }
    {
        test::UiLogCapture log;
        m_dialog.fail = true;
        const LogExportResult result = test::run(exporter.exportLogsForDeveloper());
        EXPECT_TRUE(result.failed());
        // The error carries the dialog's exception text behind a save prefix, and the log line
        // below puts its own prefix in front of that.
        EXPECT_EQ(result.error, QStringLiteral("Failed to save file: dialog unavailable"));
        EXPECT_FALSE(log.contains(QStringLiteral("INFO Log export completed successfully")));
        EXPECT_TRUE(log.contains(QStringLiteral("SEVERE Error exporting logs: Failed to save file: dialog unavailable")));
        EXPECT_EQ(m_notifier.currentTitle(), QStringLiteral("Error"));
    }
}

TEST_F(LogExportTest, NoLogFilesEndsWithoutAReport)
{
    test::UiLogCapture log;
    auto exporter = service({});
    EXPECT_EQ(test::run(exporter.exportLogsForDeveloper()).outcome, LogExportResult::NothingToExport);
    // An empty list ends the run before the temporary report is written.
    EXPECT_FALSE(QFile::exists(m_temp + "/varnhold_debug_report.txt"));
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING No log files found to export")));
}

TEST_F(LogExportTest, AListedLogThatVanishedFailsTheExport)
{
    // The list is not empty, so the run gets past the check for having nothing to export and fails
    // on the missing file instead.
    auto exporter = service({m_logs + "/gone.log"});
    test::UiLogCapture log;
    EXPECT_TRUE(test::run(exporter.exportLogsForDeveloper()).failed());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("SEVERE Error exporting logs: ")));
}

TEST_F(LogExportTest, ClearingFailuresArePublishedAndPassedOn)
{
    LogExportService exporter(
        &m_platform, []() -> QCoro::Task<QStringList> { co_return QStringList(); },
        []() -> QCoro::Task<> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the exception would escape from the call itself instead of travelling
            // through the task.
            throw std::runtime_error("disk gone");
            co_return;
        },
        [this]() { return environment(); });
    test::UiLogCapture log;
    EXPECT_TRUE(test::run(exporter.clearAllLogs()).failed());
    EXPECT_TRUE(log.contains(QStringLiteral("SEVERE Error clearing logs: disk gone")));
}
