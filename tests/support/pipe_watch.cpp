#include "support/pipe_watch.h"

#include <QFile>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace varnhold::test {

PipeWatch::PipeWatch(const QString& path)
    : m_path(QFile::encodeName(path))
    , m_thread([this] { watch(); })
{
}

PipeWatch::~PipeWatch()
{
    stop();
}

bool PipeWatch::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_reader >= 0) {
        ::close(m_reader);
        m_reader = -1;
    }
    return m_released;
}

void PipeWatch::watch()
{
    std::unique_lock lock(m_mutex);
    if (m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_stopped; })) {
        return;
    }
    // Kept open until the end, so that a waiting writer goes on and its lines
    // have somewhere to go.
    m_reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
    // Released again and again: what waited once may come back to the pipe.
    do {
        // Opens only while someone has the pipe open to read.
        const int writer = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            m_released = true;
            ::close(writer); // a waiting reader sees the end of the pipe
        }
        char bytes[4096];
        while (m_reader >= 0 && ::read(m_reader, bytes, sizeof bytes) > 0) {
            m_released = true; // someone wrote
        }
    } while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stopped; }));
}

} // namespace varnhold::test
