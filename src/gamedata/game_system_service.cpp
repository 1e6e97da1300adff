/*
 * Manages the folders of the local library: lists them, clears leftovers and duplicates, tells
 * when one was last downloaded, deletes one and passes downloads on to the GitHub service. Listing
 * and clean-up both have set-aside folders restored before they read the library, and both treat
 * names ending in "_temp" as no part of it. The folder name links the pieces: systemKey reduces it
 * to a grouping key, and getLastDownloadedTime splits it into repository and branch to find the
 * stored record. Listing and clean-up log a failed path lookup and return, while deletion and
 * download let errors reach the caller.
 */
#include "gamedata/game_system_service.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "gamedata/github_names.h"
#include "gamedata/github_service.h"
#include "gamedata/internal/gamedata_log.h"
#include "gamedata/service_error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace varnhold {

GameSystemService::GameSystemService(std::shared_ptr<GitHubService> gitHubService)
    : m_gitHubService(std::move(gitHubService))
{
}

QCoro::Task<QString> GameSystemService::libraryPath()
{
    co_return (co_await getAppDataDirectory()) + QStringLiteral("/BSData");
}

namespace {

// Unsorted, so callers get the folders in the order the file system reports them.
QFileInfoList folders(const QString& path)
{
    return QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
}

} // namespace

QCoro::Task<QStringList> GameSystemService::getDownloadedGameSystems()
{
    QStringList result;
    QString path;
    {
        auto find = libraryPath();
        // settle hands an exception back as outcome.error, so the value may be read only after the
        // error check.
        auto outcome = co_await detail::settle(find);
        if (outcome.error) {
            kGamedataLog.error(QStringLiteral("Error getting downloaded game systems: ") + serviceErrorText(outcome.error));
            co_return result;
        }
        path = *outcome.value;
    }
    if (!QFileInfo(path).isDir()) {
        kGamedataLog.debug(QStringLiteral("Game systems directory does not exist"));
        co_return result;
    }
    // Has to run before the folders are read: a set-aside folder ends in "_temp", and the loop
    // below would leave its game system out of the list.
    GitHubService::restoreSetAsideGameSystems(path);
    for (const QFileInfo& entry : folders(path)) {
        const QString name = entry.fileName();
        if (name.endsWith(QLatin1String("_temp"))) {
            kGamedataLog.debug(QStringLiteral("Skipping temporary directory: ") + name);
            continue;
        }
        if (!result.contains(name)) {
            result << name;
        }
    }
    kGamedataLog.debug(QStringLiteral("Retrieved game systems: [") + result.join(QStringLiteral(", ")) + QLatin1Char(']'));
    co_return result;
}

// Cuts the last "_" part when it is a branch word or begins like a version. "rules_main" and
// "rules_v2.1" both give "rules" and so fall into one group in the clean-up, while "rules_v2"
// stays whole because the pattern wants a dot between digits.
QString GameSystemService::systemKey(const QString& name)
{
    static const QStringList branchWords = {QStringLiteral("main"),    QStringLiteral("master"), QStringLiteral("dev"),
                                            QStringLiteral("beta"),    QStringLiteral("alpha"),  QStringLiteral("release"),
                                            QStringLiteral("stable")};
    static const QRegularExpression version(QStringLiteral("^v?\\d+\\.\\d+"));
    // The version pattern is anchored only at its start, so without the suffix tests
    // "rules_1.2.gst" would lose "1.2.gst" and become "rules".
    if (!name.contains(QLatin1Char('_')) || name.endsWith(QLatin1String(".gst")) || name.endsWith(QLatin1String(".cat"))) {
        return name;
    }
    QStringList parts = name.split(QLatin1Char('_'));
    const QString last = parts.last().toLower();
    if (branchWords.contains(last) || version.match(last).hasMatch()) {
        parts.removeLast();
        return parts.join(QLatin1Char('_'));
    }
    return name;
}

QCoro::Task<> GameSystemService::cleanupDuplicateGameSystems()
{
    QString path;
    {
        auto find = libraryPath();
        auto outcome = co_await detail::settle(find);
        if (outcome.error) {
            kGamedataLog.error(QStringLiteral("Error during game system cleanup: ") + serviceErrorText(outcome.error));
            co_return;
        }
        path = *outcome.value;
    }
    if (!QFileInfo(path).isDir()) {
        co_return;
    }
    // The installed version an interrupted update set aside goes back first:
    // it is the only copy of its game system, never a leftover.
    GitHubService::restoreSetAsideGameSystems(path);
    // QHash has no fixed order, so the keys are also kept in the order they were first met.
    QStringList keys;
    QHash<QString, QFileInfoList> groups;
    for (const QFileInfo& entry : folders(path)) {
        const QString name = entry.fileName();
        if (name.endsWith(QLatin1String("_temp"))) {
            // Taken from the service's own naming function, so that this test and the code that
            // sets folders aside agree on the suffix.
            static const QString asideSuffix = GitHubService::setAsideFolderName(QString());
            // If the restore above could not put a folder back, its plain name is still missing.
            // The folder is then kept; once the plain name exists, the set-aside one is a leftover
            // and is deleted.
            if (name.endsWith(asideSuffix)
                && !QFileInfo::exists(QDir(path).filePath(name.chopped(asideSuffix.size())))) {
                kGamedataLog.warning(QStringLiteral("Keeping the only copy of a game system: ") + name);
                continue;
            }
            kGamedataLog.info(QStringLiteral("Cleaning up temporary directory: ") + name);
            // A failed deletion is only logged, so one folder in use does not stop the rest of the
            // clean-up.
            if (!QDir(entry.absoluteFilePath()).removeRecursively()) {
                kGamedataLog.warning(QStringLiteral("Failed to delete temporary directory ") + name
                                     + QStringLiteral(": Deletion failed"));
            }
            continue;
        }
        const QString key = systemKey(name);
        if (!groups.contains(key)) {
            keys << key;
        }
        groups[key] << entry;
    }
    for (const QString& key : keys) {
        QFileInfoList group = groups.value(key);
        if (group.size() < 2) {
            continue;
        }
        kGamedataLog.warning(QStringLiteral("Found %1 directories for system: %2").arg(group.size()).arg(key));
        // Puts the newest folder at index 0, the one the loop below leaves alone. The stable sort
        // keeps folders with equal times in listing order.
        std::stable_sort(group.begin(), group.end(), [](const QFileInfo& a, const QFileInfo& b) {
            const QDateTime ta = a.lastModified();
            const QDateTime tb = b.lastModified();
            if (!ta.isValid() || !tb.isValid()) {
                return false;
            }
            return ta > tb;
        });
        // Starts at 1 to spare the newest. Of three folders sharing a key, those at index 1 and 2
        // are removed.
        for (qsizetype i = 1; i < group.size(); ++i) {
            const QString name = group.at(i).fileName();
            kGamedataLog.info(QStringLiteral("Removing duplicate directory: ") + name);
            if (!QDir(group.at(i).absoluteFilePath()).removeRecursively()) {
                kGamedataLog.warning(QStringLiteral("Failed to delete duplicate directory ") + name
                                     + QStringLiteral(": Deletion failed"));
            }
        }
    }
    kGamedataLog.info(QStringLiteral("Game system cleanup completed"));
}

// The name is taken by value because the coroutine still reads it after waiting for the records.
// "Unknown" means there is no service to ask, "Never" that no record matches.
QCoro::Task<QString> GameSystemService::getLastDownloadedTime(QString gameSystem)
{
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!m_gitHubService) {
        co_return QStringLiteral("Unknown");
    }
    const QList<RepositoryInfo> records = co_await m_gitHubService->getStoredRepositories();
    // "Rules_Dev" gives repository "rules" and branch "dev"; a name without "_" is looked up with
    // branch "main". Both sides are lowered before they are compared.
    const QStringList parts = gameSystem.split(QLatin1Char('_'));
    const QString repository = parts.first().toLower();
    const QString branch = (parts.size() > 1 ? parts.at(1) : QStringLiteral("main")).toLower();
    for (const RepositoryInfo& r : records) {
        if (r.url.toLower().contains(QLatin1Char('/') + repository) && r.branch.toLower() == branch) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(toMillisSinceEpoch(r.lastDownloaded)).toLocalTime();
            const QDate d = when.date();
            // The month comes from the fixed English table, so the text does not change with the
            // user's locale. month() counts from 1, hence the minus one.
            co_return QStringLiteral("%1 %2 %3 %4")
                .arg(d.day())
                .arg(QLatin1String(months[d.month() - 1]))
                .arg(d.year())
                .arg(when.time().toString(QStringLiteral("HH:mm")));
        }
    }
    co_return QStringLiteral("Never");
}

QCoro::Task<> GameSystemService::deleteGameSystem(QString gameSystem)
{
    // A name with a separator, or a link leading out of the library, yields an empty path and ends
    // in the same error as a missing folder. The empty path must stop here because QDir takes it
    // for the current directory.
    const QString path = checkedChildPath(co_await libraryPath(), gameSystem);
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        throw ServiceError(QStringLiteral("Game system directory not found"));
    }
    // removeRecursively goes on after a file it cannot delete, so when this throws the folder may
    // already be partly emptied.
    if (!QDir(path).removeRecursively()) {
        throw FileSystemError(QStringLiteral("Deletion failed"), path);
    }
    kGamedataLog.debug(QStringLiteral("Deleted game system: ") + gameSystem);
}

QCoro::Task<> GameSystemService::downloadGameSystem(QString repositoryPath, QString branch, Progress progress)
{
    // Expects "owner/repository". value() gives an empty string for a missing part where at()
    // would assert, and further parts are ignored.
    const QStringList parts = repositoryPath.split(QLatin1Char('/'));
    const QString owner = parts.value(0);
    const QString repository = parts.value(1);
    co_await m_gitHubService->downloadAndCacheRepository(owner, repository, std::move(progress), branch);
}

} // namespace varnhold
