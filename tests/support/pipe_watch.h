#pragma once

// Watches a named pipe while a test uses it: an open or a read still waiting on
// it after a long while is released (its other end opened, then the writing end
// closed), and so is every one after it; the watch remembers that it had to. A
// test that waits on a pipe then fails instead of hanging.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnhold::test {

class PipeWatch {
public:
    explicit PipeWatch(const QString& path);
    ~PipeWatch();
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;

    // Ends the watch; whether something waited on the pipe until it was released.
    bool stop();

private:
    void watch();

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::atomic<bool> m_released = false;
    int m_reader = -1;
    std::thread m_thread;
};

} // namespace varnhold::test
