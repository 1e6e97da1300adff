#pragma once

// Roster files written off the UI thread by one worker, one file at a time.
// Quick successive saves of a file share one write: bytes queued while an
// earlier state of the same file still waits take its place, and everyone who
// asked for either state is answered by the write of the newest. The bytes are
// made by the caller (the roster tree belongs to the UI thread); the worker
// only touches them. Destroying the writer first writes everything queued.

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

template <typename T>
class QPromise;

namespace varnhold {

class RosterFileWriter {
public:
    // Writes the whole file or throws std::exception with the reason.
    using WriteFunction = std::function<void(const QString& path, const QByteArray& bytes)>;

    // How a failed write is tried again: up to `attempts` tries, waiting
    // `baseDelayMs` after the first failure and twice as long after each next.
    struct Request {
        QString path;
        QByteArray bytes;
        QString label; // names the file in the log
        WriteFunction write;
        int attempts = 3;
        int baseDelayMs = 100;
    };

    RosterFileWriter();
    ~RosterFileWriter();
    RosterFileWriter(const RosterFileWriter&) = delete;
    RosterFileWriter& operator=(const RosterFileWriter&) = delete;

    // Gives an empty text once these bytes, or bytes queued after them for the
    // same file, are in the file; else the reason the last try failed.
    QFuture<QString> write(Request request);

    // Finishes once nothing queued before this call for the file is left to
    // write (at once when nothing is); its text is that of the last write.
    QFuture<QString> settled(const QString& path);

    // True while a write of the file waits or is being made.
    bool hasPending(const QString& path) const;

    // Blocks until every queued write has been made.
    void flush();

    // Writes made (tries that failed included), for the tests of coalescing.
    int writesMade() const;

private:
    using Promise = std::shared_ptr<QPromise<QString>>;
    struct Job {
        Request request;
        std::vector<Promise> waiting;
    };

    void run();
    QString writeWithRetries(Job& job);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<QString> m_order;          // paths with a job waiting, oldest first
    QHash<QString, Job> m_queued;         // the newest job of each waiting path
    QHash<QString, std::vector<Promise>*> m_busy; // who waits on the write being made
    bool m_stopping = false;
    int m_writesMade = 0;
    std::thread m_worker; // last: starts once the rest is ready
};

} // namespace varnhold
