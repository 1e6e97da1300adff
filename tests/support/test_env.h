#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QCoroTask>

#include <chrono>

namespace varnhold::test {

// The folder of the real wh40k-10e game data, or an empty string when it is missing.
QString bsdataDir();

// A temporary application data folder, set as VARNHOLD_DATA_DIR for its lifetime.
class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Runs the event loop until the task finishes and returns its result.
template <typename T>
T run(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
}

// Spins the event loop until pred() holds or the time runs out; returns pred().
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace varnhold::test
