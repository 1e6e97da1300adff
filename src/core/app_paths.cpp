/*
 * Finds and creates the application data folder, with one delayed second attempt in the coroutine
 * variant.
 */
#include "core/app_paths.h"
#include "core/internal/core_log.h"


#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <stdexcept>

namespace varnhold {

QString requestAppDataDirectory()
{
    // A variable set to an empty string counts as unset and falls through to the platform's
    // folder.
    QString path = qEnvironmentVariable("VARNHOLD_DATA_DIR");
    if (path.isEmpty()) {
        path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    if (path.isEmpty()) {
        throw std::runtime_error("No application data location is available");
    }
    // A relative path is resolved against the current working directory, so callers get an
    // absolute one.
    const QString absolute = QDir(path).absolutePath();
    if (!QDir().mkpath(absolute) || !QFileInfo(absolute).isDir()) {
        throw std::runtime_error(
            QStringLiteral("Cannot create folder %1").arg(absolute).toStdString());
    }
    return absolute;
}

QCoro::Task<QString> getAppDataDirectory()
{
    // The message is copied out because co_await is not allowed inside a catch block, so the wait
    // must come after it.
    QString firstError;
    try {
        co_return requestAppDataDirectory();
    } catch (const std::exception& e) {
        firstError = QString::fromUtf8(e.what());
    }
    kCoreLog.error(QStringLiteral("Error getting app data directory: ") + firstError);
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));

    QString secondError;
    try {
        // Only this second error reaches the caller; the first is just logged.
        co_return requestAppDataDirectory();
    } catch (const std::exception& e) {
        secondError = QString::fromUtf8(e.what());
    }
    kCoreLog.error(QStringLiteral("Retry failed: ") + secondError);
    throw std::runtime_error(
        (QStringLiteral("Failed to get application directory after retry. This may be a "
                        "platform channel issue. Error: ")
         + secondError)
            .toStdString());
}

} // namespace varnhold
