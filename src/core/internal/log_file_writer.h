#pragma once

#include "core/clock.h"
#include "core/log_record.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace varnhold {

// The one writer queue of the log file. Records are queued by append() and
// written in order by a thread of its own, so a logging call never waits for
// the disk. Each batch of queued records is written with one open-append-close;
// no handle stays open while the queue is idle. The first failed append turns
// the writer off for good.
class LogFileWriter {
public:
    // A file larger than this is rotated; one of exactly this size is not.
    static constexpr qint64 kRotationSize = 5'242'880;
    // The wait between a size check that finds the file too large and the rotation.
    static constexpr std::chrono::milliseconds kRotationDelay { 100 };

    // onFailure runs once, on the writer thread, after a failed append. The clock times
    // the rotation delay.
    explicit LogFileWriter(const QString& filePath, std::function<void()> onFailure = {},
                           std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    ~LogFileWriter(); // writes what is queued, then stops
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Queues the record; does nothing once the writer is off.
    void append(const LogRecord& record);
    // Blocks until every record queued so far has been written (or dropped).
    void waitUntilWritten();
    bool isOn() const;
    // The file written to; empty once the writer is off.
    QString currentFile() const;

private:
    void run();
    bool writeBatch(const QString& path, const std::vector<LogRecord>& batch);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QString m_path;
    std::vector<LogRecord> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::optional<std::chrono::steady_clock::time_point> m_rotationDue;
    std::function<void()> m_onFailure;
    std::shared_ptr<const Clock> m_clock;
    std::thread m_thread;
};

// Whether the file is larger than the rotation size (a missing file is not).
bool logFileNeedsRotation(const QString& filePath);

// Shifts varnhold_2.log to _3 and _1 to _2 (dropping the old _3), renames the
// file to _1 and starts it again empty. A failed rename is skipped; if the
// file itself cannot be renamed it stays and keeps growing.
void rotateLogFiles(const QString& filePath);

} // namespace varnhold
