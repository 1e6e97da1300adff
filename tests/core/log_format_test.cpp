/*
 * Checks the text of a log line and the records that the logging calls produce. The LogFormat
 * tests build records by hand at a fixed instant and compare the formatted line with the exact
 * text. The LoggingFacade tests log through LoggingService and LogCategory while a LogCapture
 * listens, then check the level, error, category and sequence number of what it received. Nothing
 * here reads a log file.
 */
#include "support/qt_printers.h"
#include "core/internal/core_log.h"
#include "core/logging_service.h"
#include "support/log_capture.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace varnhold;
using namespace std::chrono;

namespace {

system_clock::time_point at(qint64 msecs, int micros)
{
    return system_clock::time_point(milliseconds(msecs) + microseconds(micros));
}

// The instant is fixed, so a line can be compared in full. Error, stack trace and category stay
// unset unless a test fills them.
LogRecord record(LogLevel level, const QString& message)
{
    LogRecord r;
    r.level = level;
    r.message = message;
    r.loggerName = QStringLiteral("Varnhold");
    r.time = at(1740820542318, 507);
    return r;
}

} // namespace

TEST(LogFormat, TimestampIsLocalWithMillisecondsAndMicrosecondsOnlyWhenNonZero)
{
    const qint64 ms = 1740820542318; // some instant in 2025
    // Qt builds the expected text in local time as well, so the test holds in whatever time zone
    // it runs.
    const QString local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    struct Case {
        int micros;
        QString expected;
    };
    // Microseconds follow the milliseconds directly and are padded to three digits: 318 ms and 1
    // µs end in "318001". With 0 µs nothing is added and the text ends in "318".
    const Case cases[] = {
        { 0, local },
        { 507, local + QStringLiteral("507") },
        { 1, local + QStringLiteral("001") },
        { 999, local + QStringLiteral("999") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLogTimestamp(at(ms, c.micros)), c.expected) << c.micros;
    }
    // A whole second keeps its ".000".
    EXPECT_TRUE(formatLogTimestamp(at(1740820542000, 0)).endsWith(QStringLiteral(".000")));
}

TEST(LogFormat, LinesOfEachLevel)
{
    const QString ts = formatLogTimestamp(at(1740820542318, 507));
    struct Case {
        LogLevel level;
        const char* name;
    };
    const Case cases[] = { { LogLevel::Fine, "FINE" },
                           { LogLevel::Info, "INFO" },
                           { LogLevel::Warning, "WARNING" },
                           { LogLevel::Severe, "SEVERE" } };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLogLine(record(c.level, QStringLiteral("Loading all preferences..."))),
                  ts + QStringLiteral(" [") + QLatin1String(c.name)
                      + QStringLiteral("] Varnhold: Loading all preferences...\n"));
    }
}

TEST(LogFormat, ErrorObjectGoesOnAFurtherLineAndMessageLineBreaksStay)
{
    const QString ts = formatLogTimestamp(at(1740820542318, 507));
    auto r = record(LogLevel::Severe, QStringLiteral("Save failed"));
    r.error = QStringLiteral("disk full");
    // The error gets a line of its own without timestamp or level, so one record can take up
    // several lines in the file.
    EXPECT_EQ(formatLogLine(r), ts + QStringLiteral(" [SEVERE] Varnhold: Save failed\nError: disk full\n"));

    auto multi = record(LogLevel::Info, QStringLiteral("a\nb"));
    // A line break in the message is written as it is, neither escaped nor indented.
    EXPECT_EQ(formatLogLine(multi), ts + QStringLiteral(" [INFO] Varnhold: a\nb\n"));

    auto traced = record(LogLevel::Severe, QStringLiteral("x"));
    traced.error = QStringLiteral("e");
    // The stack trace comes last, after the error.
    traced.stackTrace = QStringLiteral("#0 main");
    EXPECT_EQ(formatLogLine(traced), ts + QStringLiteral(" [SEVERE] Varnhold: x\nError: e\nStackTrace: #0 main\n"));
}

TEST(LoggingFacade, DebugIsDroppedAndTakesNoSequenceNumber)
{
    // Must exist before the first call, since it can only hold records that are logged while it
    // listens.
    test::LogCapture capture;
    LoggingService::info(QStringLiteral("one"));
    LoggingService::debug(QStringLiteral("hidden"));
    LoggingService::warning(QStringLiteral("two"));
    // The error is given as an exception here; the record keeps its what() text, "boom".
    LoggingService::error(QStringLiteral("three"), std::runtime_error("boom"));
    LoggingService::error(QStringLiteral("four"));

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(capture.messages(), (QStringList { "one", "two", "three", "four" }));
    // Only the steps between neighbours are compared, because earlier logging in the same process
    // may have moved the counter. A number spent on the hidden debug call would show as a step of
    // 2 between "one" and "two".
    for (int i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].sequenceNumber, records[i - 1].sequenceNumber + 1);
    }
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[1].level, LogLevel::Warning);
    // A call without an error leaves the field unset, which is not the same as an empty text.
    EXPECT_FALSE(records[1].error.has_value());
    EXPECT_EQ(records[2].level, LogLevel::Severe);
    EXPECT_EQ(records[2].error, QStringLiteral("boom"));
    EXPECT_FALSE(records[3].error.has_value());
    EXPECT_EQ(records[0].loggerName, QStringLiteral("Varnhold"));
    EXPECT_TRUE(capture.lines()[2].endsWith(QStringLiteral("] Varnhold: three\nError: boom\n")));
}

// A library's category rides on the record for listeners; the file line is the
// one LoggingService writes for the same call.
TEST(LoggingFacade, CategoryTagsTheRecordAndLeavesTheFileLineAsItWas)
{
    test::LogCapture capture;
    kCoreLog.info(QStringLiteral("one"));
    kCoreLog.debug(QStringLiteral("hidden"));
    // A warning can carry an error too, and it is written on an "Error:" line just as for the
    // severe level.
    kCoreLog.warning(QStringLiteral("two"), QStringLiteral("why"));
    kCoreLog.error(QStringLiteral("three"), std::runtime_error("boom"));
    const LogCategory other("varnhold.other");
    other.error(QStringLiteral("four"));
    LoggingService::info(QStringLiteral("five"));

    const auto records = capture.records();
    const QStringList lines = capture.lines();
    // Five of the six calls give a record. The loop below indexes the table by record number, so
    // the count has to match before it starts.
    ASSERT_EQ(records.size(), 5);
    struct Case {
        QString category;
        QString lineEnd;
    };
    const Case cases[] = {
        {"varnhold.core", " [INFO] Varnhold: one\n"},
        {"varnhold.core", " [WARNING] Varnhold: two\nError: why\n"},
        {"varnhold.core", " [SEVERE] Varnhold: three\nError: boom\n"},
        {"varnhold.other", " [SEVERE] Varnhold: four\n"},
        {"", " [INFO] Varnhold: five\n"},
    };
    for (int i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].category, cases[i].category) << i;
        EXPECT_EQ(records[i].loggerName, QStringLiteral("Varnhold")) << i;
        EXPECT_TRUE(lines[i].endsWith(cases[i].lineEnd)) << lines[i].toStdString();
        // The timestamp, and nothing else, comes before the level.
        EXPECT_EQ(lines[i], formatLogTimestamp(records[i].time) + cases[i].lineEnd) << i;
    }
    EXPECT_FALSE(records[3].error.has_value());
}
