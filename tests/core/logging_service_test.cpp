/*
 * Checks LoggingService together with the real log folder: attaching the file, rotating at
 * start-up, giving up after a failed append, and listing and clearing the files. initialize()
 * returns before the file is attached, so tests wait until currentLogFile() is no longer empty,
 * and they call waitUntilWritten() before reading from disk. The service's state is shared by the
 * whole process, so it is reset after each test. Two tests skip the attaching, to see what
 * clearing does on its own. The last test covers logExcerpt, which shortens long text.
 */
#include "support/qt_printers.h"
#include "core/internal/log_file_writer.h"
#include "core/logging_service.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace varnhold;
using varnhold::test::LogCapture;
using varnhold::test::TempDataDir;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text "a\nb\n" splits into "a", "b" and an empty piece, which is dropped, so the size is the
// number of lines. An empty or absent file gives an empty list.
QStringList linesOf(const QString& path)
{
    QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

class LoggingServiceTest : public ::testing::Test {
protected:
    TempDataDir data;

    QString logs(const QString& name = {}) const
    {
        return QDir(data.filePath(QStringLiteral("logs"))).filePath(name);
    }
    QString logFile() const { return logs(QStringLiteral("varnhold.log")); }

    // Runs before the temporary data folder is destroyed, so the service lets go of its file first
    // and the next test can initialize it again.
    void TearDown() override { LoggingService::resetForTesting(); }

    // Gives false if the file has not been attached within the time that waitUntil allows, so
    // callers can assert on it.
    static bool attach()
    {
        LoggingService::initialize();
        return test::waitUntil([] { return !LoggingService::currentLogFile().isEmpty(); });
    }
};

// Keeps a file from being deleted: the immutable flag where the file system
// and the rights allow it (a superuser deletes from read-only folders), else
// a read-only folder. Undone when it ends.
class UndeletableFile {
public:
    explicit UndeletableFile(const QString& path) : m_path(path), m_folder(QFileInfo(path).absolutePath())
    {
        // The flag is tried first because it also stops a superuser; the result decides which of
        // the two ways the destructor has to undo.
        m_flagged = setImmutable(true);
        if (!m_flagged) {
            // Deleting a file needs the right to write to its folder, not to the file itself, so
            // the folder is what loses that right.
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    ~UndeletableFile()
    {
        // Without this the temporary folder could not be removed after the test.
        if (m_flagged) {
            setImmutable(false);
        } else {
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

private:
    // Gives true only if the flags could be both read and written back. File systems without such
    // flags, or a process without the rights, end in false.
    bool setImmutable(bool on)
    {
        // Opened for reading only, because an immutable file cannot be opened for writing and the
        // flag could then never be taken off again.
        const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // Changes the one bit and keeps the file's other flags as they were read.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    QString m_folder;
    bool m_flagged = false;
};

} // namespace

TEST_F(LoggingServiceTest, RecordsBeforeTheSinkAttachesAreLostAndTheFirstLineIsItsOwn)
{
    LoggingService::initialize();
    // Logged before the file is attached, so it must not turn up among the lines counted below.
    LoggingService::info(QStringLiteral("App starting - linux"));
    ASSERT_TRUE(test::waitUntil([] { return !LoggingService::currentLogFile().isEmpty(); }));
    LoggingService::initialize(); // does nothing the second time
    LoggingService::debug(QStringLiteral("never written"));
    LoggingService::error(QStringLiteral("Save failed"), QStringLiteral("disk full"));
    LoggingService::waitUntilWritten();

    EXPECT_EQ(LoggingService::currentLogFile(), QDir(logs()).absoluteFilePath("varnhold.log"));
    const QStringList lines = linesOf(logFile());
    // One line for the attaching and two for the error record. A second attaching line from the
    // repeated initialize(), or the debug text, would raise the count.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // Group 1 is the optional three digits of microseconds, so the path is group 2.
    static const QRegularExpression first(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})? \\[INFO\\] "
                       "Varnhold: File logging initialized at: (.+)$"));
    const auto match = first.match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(match.captured(2), QDir::toNativeSeparators(LoggingService::currentLogFile()));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" [SEVERE] Varnhold: Save failed")));
    EXPECT_EQ(lines[2], QStringLiteral("Error: disk full"));
}

TEST_F(LoggingServiceTest, SizeCheckAtStartUpRotatesOnlyAboveTheLimit)
{
    struct Case {
        qint64 size;
        bool rotated;
    };
    // The start-up check uses the same strict limit as the writer: a file of exactly kRotationSize
    // is continued, one byte more is moved to _1.
    for (const Case c : { Case { LogFileWriter::kRotationSize, false },
                          Case { LogFileWriter::kRotationSize + 1, true } }) {
        // Removes the copy and the log of the round before, which would otherwise be mistaken for
        // this round's result.
        QDir(logs()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(logs()));
        {
            // The inner block closes the file, so all its bytes are on disk before attach() has
            // the size checked.
            QFile f(logFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(c.size, 'x'));
        }
        ASSERT_TRUE(attach());
        LoggingService::waitUntilWritten();
        const QString copy = logs(QStringLiteral("varnhold_1.log"));
        EXPECT_EQ(QFile::exists(copy), c.rotated) << c.size;
        if (c.rotated) {
            EXPECT_EQ(QFileInfo(copy).size(), c.size);
            const QStringList lines = linesOf(logFile());
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].contains(QStringLiteral("File logging initialized at: ")));
        } else {
            // The file grew by the attaching line and still begins with the old bytes, so it was
            // appended to and not replaced.
            EXPECT_GT(QFileInfo(logFile()).size(), c.size);
            EXPECT_TRUE(readAll(logFile()).startsWith(QByteArray(16, 'x')));
        }
        // Needed inside the loop as well: a second initialize() does nothing, so without a reset
        // the next round would never check its file.
        LoggingService::resetForTesting();
    }
}

TEST_F(LoggingServiceTest, AFailedAppendEndsFileLoggingForTheRun)
{
    ASSERT_TRUE(attach());
    LoggingService::waitUntilWritten();
    ASSERT_TRUE(QFile::remove(logFile()));
    ASSERT_TRUE(QDir().mkdir(logFile())); // a folder where the file should be
    LoggingService::info(QStringLiteral("lost"));
    LoggingService::waitUntilWritten();
    // An empty path is how the service shows that it no longer writes to a file.
    EXPECT_TRUE(LoggingService::currentLogFile().isEmpty());

    // The obstacle is gone, yet the next record must not bring the file back.
    ASSERT_TRUE(QDir().rmdir(logFile()));
    LoggingService::info(QStringLiteral("later"));
    LoggingService::waitUntilWritten();
    EXPECT_FALSE(QFile::exists(logFile()));
}

TEST_F(LoggingServiceTest, ListingAndClearing)
{
    ASSERT_TRUE(attach());
    LoggingService::waitUntilWritten();
    const auto write = [](const QString& path, const QDateTime& modified) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
        // Flushed before the time is set, since data written out later, on closing, would move the
        // modification time to the present.
        f.flush();
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    const QDateTime now = QDateTime::currentDateTime();
    // The times are an hour apart, so the expected order, newest first, does not depend on how
    // fast the test runs.
    write(logs(QStringLiteral("varnhold_2.log")), now.addSecs(-7200));
    write(logs(QStringLiteral("varnhold_1.log")), now.addSecs(-3600));
    write(logs(QStringLiteral("other.LOG")), now);
    write(logs(QStringLiteral("notes.txt")), now);
    ASSERT_TRUE(QDir().mkpath(logs(QStringLiteral("sub"))));
    write(logs(QStringLiteral("sub/deep.log")), now);

    const QStringList listed = test::run(LoggingService::exportLogFiles());
    // The list leaves out "other.LOG" for its upper-case ending, "notes.txt" for its type, and
    // "deep.log" because subfolders are not searched.
    EXPECT_EQ(listed, (QStringList { QDir(logs()).absoluteFilePath("varnhold.log"),
                                     QDir(logs()).absoluteFilePath("varnhold_1.log"),
                                     QDir(logs()).absoluteFilePath("varnhold_2.log") }));

    LogCapture capture;
    test::run(LoggingService::clearLogs());
    EXPECT_TRUE(capture.contains(QStringLiteral("All log files cleared")));
    LoggingService::waitUntilWritten();
    // Logging goes on: the record lands in a new file.
    const QStringList lines = linesOf(logFile());
    // The attaching line went away with the old file, so the only line is the record that reports
    // the clearing.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[INFO] Varnhold: All log files cleared")));
    EXPECT_FALSE(QFile::exists(logs(QStringLiteral("varnhold_1.log"))));
    EXPECT_FALSE(QFile::exists(logs(QStringLiteral("varnhold_2.log"))));
    // What the listing passed over, the clearing leaves alone too.
    EXPECT_TRUE(QFile::exists(logs(QStringLiteral("other.LOG"))));
    EXPECT_TRUE(QFile::exists(logs(QStringLiteral("sub/deep.log"))));
}

TEST_F(LoggingServiceTest, WithoutALogFolderNothingIsListedAndClearingStillReports)
{
    // attach() is not called, so no log folder has been made; an absent folder counts as nothing
    // to do, not as an error.
    LogCapture capture;
    EXPECT_TRUE(test::run(LoggingService::exportLogFiles()).isEmpty());
    test::run(LoggingService::clearLogs());
    EXPECT_EQ(capture.messages(LogLevel::Info), QStringList { QStringLiteral("All log files cleared") });
    EXPECT_EQ(capture.count(LogLevel::Severe), 0);
}

TEST_F(LoggingServiceTest, AFileThatCannotBeDeletedFailsTheClearing)
{
    ASSERT_TRUE(QDir().mkpath(logs()));
    QFile stuck(logs(QStringLiteral("varnhold_1.log")));
    ASSERT_TRUE(stuck.open(QIODevice::WriteOnly));
    stuck.write("old\n");
    stuck.close();
    LogCapture capture;
    {
        // Ends with this block, on the skip path too, so the file can be deleted again before the
        // data folder is cleaned up.
        UndeletableFile pinned(stuck.fileName());
        bool failed = false;
        // The failure reaches the caller as an exception out of the awaited task, not as a return
        // value.
        try {
            test::run(LoggingService::clearLogs());
        } catch (const std::runtime_error&) {
            failed = true;
        }
        // If the file is gone, neither way of pinning it worked on this machine, and the test has
        // nothing to say about a failed deletion.
        if (!stuck.exists()) {
            GTEST_SKIP() << "no way to keep a file from being deleted here";
        }
        EXPECT_TRUE(failed);
    }
    EXPECT_FALSE(capture.contains(QStringLiteral("All log files cleared")));
    // The failure is logged once as severe, and the message about success must not appear beside
    // it.
    EXPECT_EQ(capture.count(LogLevel::Severe), 1);
}

TEST(LogExcerpt, KeepsTheBeginningOfLongTextAndSaysHowLongItWas)
{
    struct Case {
        QString text;
        qsizetype keep;
        QString logged;
    };
    const QString pair = QStringLiteral("\U0001F600"); // one character in two halves
    // A text of exactly 200 is left whole; one of 201 is cut to 200 and followed by its full
    // length. In the last row the text has 4 UTF-16 units, and a cut after 2 would split the pair,
    // so only "a" is kept while the count still says 4.
    const Case cases[] = {
        {QStringLiteral("code42"), 200, QStringLiteral("code42")},
        {QString(200, u'a'), 200, QString(200, u'a')},
        {QString(201, u'a'), 200, QString(200, u'a') + QStringLiteral("\u2026 (201 characters)")},
        // A "%1" in the text is not a place for the count.
        {QStringLiteral("%1%2%3"), 2, QStringLiteral("%1\u2026 (6 characters)")},
        {QStringLiteral("a") + pair + QStringLiteral("b"), 2, QStringLiteral("a\u2026 (4 characters)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logExcerpt(c.text, c.keep), c.logged);
    }
    // Called without a length, so the default applies: 200 units are kept and the note is added
    // after them.
    EXPECT_EQ(logExcerpt(QString(3'500'000, u'x')).size(), 200 + QStringLiteral("\u2026 (3500000 characters)").size());
}
