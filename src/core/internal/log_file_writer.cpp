/*
 * Moves log records from the calling threads into a file through one background thread, and
 * rotates that file when it grows too large. append() queues a record and wakes run(), which takes
 * the whole queue under the mutex, writes it unlocked through writeBatch() and may schedule
 * rotateLogFiles() for a later pass. The mutex guards the path, the queue, the flags and the
 * rotation time. An empty path means that the writer is off.
 */
#include "core/internal/log_file_writer.h"

#include "core/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace varnhold {

namespace {

// Only the last suffix goes behind the number: "a.b.log" with n = 2 gives "a.b_2.log", and a name
// without a suffix just gets "_2".
QString numberedCopy(const QFileInfo& file, int n)
{
    // varnhold.log → varnhold_<n>.log
    const QString suffix = file.suffix();
    QString name = file.completeBaseName() + QLatin1Char('_') + QString::number(n);
    if (!suffix.isEmpty()) {
        name += QLatin1Char('.') + suffix;
    }
    return file.dir().filePath(name);
}

} // namespace

bool logFileNeedsRotation(const QString& filePath)
{
    const QFileInfo info(filePath);
    return info.exists() && info.size() > LogFileWriter::kRotationSize;
}

void rotateLogFiles(const QString& filePath)
{
    if (filePath.isEmpty()) {
        return;
    }
    const QFileInfo current(filePath);
    const QString third = numberedCopy(current, 3);
    if (QFile::exists(third) && !QFile::remove(third)) {
        return; // abandoned; the next size check tries again
    }
    // Counts down so that each target name is free: _2 moves to _3 before _1 moves to _2.
    // QFile::rename() does not overwrite an existing file.
    for (int n = 2; n >= 1; --n) {
        const QString from = numberedCopy(current, n);
        if (QFile::exists(from)) {
            QFile::rename(from, numberedCopy(current, n + 1));
        }
    }
    // If _1 is still in place because its own move failed, this rename fails too and the current
    // file keeps its content.
    if (QFile::rename(filePath, numberedCopy(current, 1))) {
        QFile fresh(filePath);
        if (fresh.open(QIODevice::WriteOnly)) {
            fresh.close();
        }
    }
}

LogFileWriter::LogFileWriter(const QString& filePath, std::function<void()> onFailure,
                             std::shared_ptr<const Clock> clock)
    : m_path(filePath)
    , m_onFailure(std::move(onFailure))
    , m_clock(std::move(clock))
{
    m_thread = std::thread([this] { run(); });
}

LogFileWriter::~LogFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LogFileWriter::append(const LogRecord& record)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_path.isEmpty()) {
            return;
        }
        m_queue.push_back(record);
    }
    m_wake.notify_one();
}

void LogFileWriter::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    // The queue is already empty while its batch is still being written, so the busy flag has to
    // be checked as well.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

bool LogFileWriter::isOn() const
{
    std::lock_guard lock(m_mutex);
    return !m_path.isEmpty();
}

QString LogFileWriter::currentFile() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

void LogFileWriter::run()
{
    std::vector<LogRecord> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_rotationDue && m_clock->now() >= *m_rotationDue) {
            // Between batches, so no append is cut in two by the rename.
            m_rotationDue.reset();
            const QString path = m_path;
            m_busy = true;
            lock.unlock();
            rotateLogFiles(path);
            lock.lock();
            m_busy = false;
            continue;
        }
        if (!m_queue.empty()) {
            batch.clear();
            // Takes all waiting records at once and leaves the queue empty, so callers can go on
            // appending during the write.
            batch.swap(m_queue);
            const QString path = m_path;
            m_busy = true;
            lock.unlock();

            const bool written = !path.isEmpty() && writeBatch(path, batch);
            bool checkSize = false;
            for (const auto& record : batch) {
                // The size is looked up only after a batch that holds a sequence number divisible
                // by 100, such as 0, 100 or 200.
                checkSize = checkSize || record.sequenceNumber % 100 == 0;
            }
            const bool tooLarge = written && checkSize && logFileNeedsRotation(path);

            lock.lock();
            m_busy = false;
            if (!written && !m_path.isEmpty()) {
                // Off for the rest of the run, even when the cause goes away.
                m_path.clear();
                m_queue.clear();
                m_rotationDue.reset();
                // The callback runs unlocked, so it can call isOn() or currentFile() without
                // blocking on the mutex.
                lock.unlock();
                if (m_onFailure) {
                    m_onFailure();
                }
                lock.lock();
            } else if (tooLarge && !m_rotationDue) {
                // A rotation already scheduled keeps its time, so steady logging cannot keep
                // pushing it back.
                m_rotationDue = m_clock->now() + kRotationDelay;
            }
            m_idle.notify_all();
            continue;
        }
        m_idle.notify_all();
        // Checked only once the queue is empty, so records queued before the stop are still
        // written. A rotation not yet due is dropped.
        if (m_stop) {
            return;
        }
        if (m_rotationDue) {
            // At most one delay at a time, so that a clock moved by hand is read again soon.
            m_wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                      *m_rotationDue - m_clock->now(), kRotationDelay));
        } else {
            // The mutex is held from the queue check until the wait begins, so an append or stop
            // cannot slip in unnoticed. After a spurious wake the loop just checks everything
            // again.
            m_wake.wait(lock);
        }
    }
}

bool LogFileWriter::writeBatch(const QString& path, const std::vector<LogRecord>& batch)
{
    QString text;
    for (const auto& record : batch) {
        text += formatLogLine(record);
    }
    const QByteArray bytes = text.toUtf8();

    QFile file(path);
    if (!file.exists()) {
        // Cleared logs: the next write starts the file (and its folder) again.
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    if (!openRegularFile(file, QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    const bool complete = file.write(bytes) == bytes.size();
    file.close();
    // close() flushes buffered bytes, so the error is read after it to catch a write that fails
    // only then.
    return complete && file.error() == QFileDevice::NoError;
}

} // namespace varnhold
