/*
 * Checks the log file's rotation functions and the LogFileWriter that appends records in the
 * background. Tests append records, call waitUntilWritten() and only then read the file, since
 * append() alone does not promise that anything is on disk. A manual clock drives the rotation
 * delay, so no test has to sit through it. Every test has its own temporary folder.
 */
#include "support/qt_printers.h"
#include "support/manual_clock.h"
#include "core/internal/log_file_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace varnhold;

namespace {

LogRecord record(std::uint64_t sequence, const QString& message)
{
    LogRecord r;
    r.level = LogLevel::Info;
    r.message = message;
    r.loggerName = QStringLiteral("Varnhold");
    r.time = std::chrono::system_clock::now();
    r.sequenceNumber = sequence;
    return r;
}

// Returns void because ASSERT_TRUE leaves the function with a bare return. The file is closed when
// f goes out of scope, so its size is final for the caller.
void writeBytes(const QString& path, qint64 size, char fill = 'x')
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, fill));
}

// A file that cannot be opened reads as empty, so a comparison with non-empty text also fails when
// the file is absent.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks up to 500 times with 10 ms between, about five seconds in all, then gives the result of
// one last look.
bool waitFor(const std::function<bool()>& pred)
{
    for (int i = 0; i < 500 && !pred(); ++i) {
        QThread::msleep(10);
    }
    return pred();
}

class LogFileWriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString logPath(const QString& name = QStringLiteral("varnhold.log")) const
    {
        return dir.filePath(QStringLiteral("logs/") + name);
    }
    // writeBytes does not create folders, so "logs" has to exist before a test starts.
    void SetUp() override { ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("logs"))); }
};

} // namespace

TEST_F(LogFileWriterTest, SizeBoundary)
{
    struct Case {
        qint64 size;
        bool rotate;
    };
    // The limit is 5 * 1024 * 1024 = 5242880 bytes. A file of exactly that size stays; one byte
    // more asks for rotation.
    const Case cases[] = { { 0, false }, { 5'242'880, false }, { 5'242'881, true } };
    for (const auto& c : cases) {
        writeBytes(logPath(), c.size);
        EXPECT_EQ(logFileNeedsRotation(logPath()), c.rotate) << c.size;
    }
    EXPECT_FALSE(logFileNeedsRotation(logPath(QStringLiteral("missing.log"))));
}

TEST_F(LogFileWriterTest, RotationShiftsCopiesAndDropsTheOldest)
{
    writeBytes(logPath(), 4, 'c');
    rotateLogFiles(logPath());
    EXPECT_EQ(readAll(logPath(QStringLiteral("varnhold_1.log"))), "cccc");
    EXPECT_TRUE(QFile::exists(logPath()));
    EXPECT_EQ(QFileInfo(logPath()).size(), 0);
    EXPECT_FALSE(QFile::exists(logPath(QStringLiteral("varnhold_2.log"))));

    // With all three copies present the old _3 goes first.
    writeBytes(logPath(QStringLiteral("varnhold_1.log")), 1, '1');
    writeBytes(logPath(QStringLiteral("varnhold_2.log")), 2, '2');
    writeBytes(logPath(QStringLiteral("varnhold_3.log")), 3, '3');
    writeBytes(logPath(), 5, 'c');
    // The sizes and fill characters show where each file went: "333" is dropped, "22" moves from
    // _2 to _3, "1" from _1 to _2, and "ccccc" becomes _1, with an empty current file left behind.
    rotateLogFiles(logPath());
    EXPECT_EQ(readAll(logPath(QStringLiteral("varnhold_1.log"))), "ccccc");
    EXPECT_EQ(readAll(logPath(QStringLiteral("varnhold_2.log"))), "1");
    EXPECT_EQ(readAll(logPath(QStringLiteral("varnhold_3.log"))), "22");
    EXPECT_EQ(QFileInfo(logPath()).size(), 0);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("logs"))).entryList(QDir::Files).size(), 4);
}

TEST_F(LogFileWriterTest, SizeIsCheckedOnlyAfterEveryHundredthRecord)
{
    // Too large from the start, so the first size check that takes place is bound to ask for a
    // rotation.
    writeBytes(logPath(), LogFileWriter::kRotationSize + 1);
    auto clock = std::make_shared<test::ManualClock>();
    LogFileWriter writer(logPath(), {}, clock);
    for (std::uint64_t seq = 1; seq < 100; ++seq) {
        writer.append(record(seq, QStringLiteral("r%1").arg(seq)));
    }
    writer.waitUntilWritten();
    // Had one of the first 99 records asked for a rotation, it would be overdue now.
    clock->advance(2 * LogFileWriter::kRotationDelay);
    writer.append(record(99, QStringLiteral("r99 again"))); // wakes the writer to look at the clock
    writer.waitUntilWritten();
    EXPECT_FALSE(QFile::exists(logPath(QStringLiteral("varnhold_1.log"))));

    // The hundredth record finds the file too large; the rotation waits for its delay.
    writer.append(record(100, QStringLiteral("r100")));
    writer.waitUntilWritten();
    EXPECT_FALSE(QFile::exists(logPath(QStringLiteral("varnhold_1.log"))));
    clock->advance(LogFileWriter::kRotationDelay);
    // No record follows the clock's move, so waitUntilWritten() has nothing to wait for; the copy
    // is polled for instead.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(logPath(QStringLiteral("varnhold_1.log"))); }));
    writer.append(record(101, QStringLiteral("after rotation")));
    writer.waitUntilWritten();

    const QByteArray old = readAll(logPath(QStringLiteral("varnhold_1.log")));
    // The record that set off the rotation still belongs to the old file; only the one after it
    // starts the new file.
    EXPECT_TRUE(old.endsWith("] Varnhold: r100\n"));
    const QByteArray fresh = readAll(logPath());
    EXPECT_TRUE(fresh.endsWith("] Varnhold: after rotation\n"));
    EXPECT_EQ(fresh.count('\n'), 1);
}

TEST_F(LogFileWriterTest, KeepsOrderAndRecreatesAClearedFile)
{
    LogFileWriter writer(logPath());
    for (std::uint64_t seq = 1; seq <= 2000; ++seq) {
        writer.append(record(seq, QStringLiteral("record %1").arg(seq)));
    }
    writer.waitUntilWritten();
    const QList<QByteArray> lines = readAll(logPath()).split('\n');
    // 2000 records end in 2000 line breaks, and splitting there gives 2001 pieces.
    ASSERT_EQ(lines.size(), 2001); // the last one is empty
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(lines[i].endsWith(" [INFO] Varnhold: record " + QByteArray::number(i + 1)))
            << lines[i].constData();
    }

    // Logs cleared while writing: the next record starts the file and its folder again.
    QDir(dir.filePath(QStringLiteral("logs"))).removeRecursively();
    writer.append(record(2001, QStringLiteral("again")));
    writer.waitUntilWritten();
    EXPECT_TRUE(readAll(logPath()).endsWith("] Varnhold: again\n"));
    EXPECT_TRUE(writer.isOn());
}

TEST_F(LogFileWriterTest, AFailedAppendTurnsTheWriterOffForGood)
{
    // Atomic because the callback may be called from the thread that writes.
    std::atomic<int> failures = 0;
    LogFileWriter writer(logPath(), [&] { ++failures; });
    writer.append(record(1, QStringLiteral("first")));
    writer.waitUntilWritten();

    // A folder in the file's place makes the append fail.
    ASSERT_TRUE(QFile::remove(logPath()));
    ASSERT_TRUE(QDir().mkdir(logPath()));
    writer.append(record(2, QStringLiteral("lost")));
    writer.waitUntilWritten();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_FALSE(writer.isOn());
    EXPECT_TRUE(writer.currentFile().isEmpty());

    // The cause goes away; nothing more is written in this run.
    ASSERT_TRUE(QDir().rmdir(logPath()));
    writer.append(record(3, QStringLiteral("later")));
    writer.waitUntilWritten();
    EXPECT_FALSE(QFile::exists(logPath()));
    // Still one: the callback reports the switch to off, not each record dropped afterwards.
    EXPECT_EQ(failures.load(), 1);
}
