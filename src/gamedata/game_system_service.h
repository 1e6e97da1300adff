#pragma once

// The local library of downloaded game systems: BSData/<repository>_<branch>
// in the application data folder.

#include "gamedata/igame_system_downloads.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace varnhold {

class GitHubService;

class GameSystemService : public IGameSystemDownloads {
public:
    explicit GameSystemService(std::shared_ptr<GitHubService> gitHubService);

    std::shared_ptr<GitHubService> gitHubService() const { return m_gitHubService; }

    // Folder names of BSData, "_temp" folders left out; never fails.
    QCoro::Task<QStringList> getDownloadedGameSystems() override;
    // Deletes "_temp" folders and all but the newest folder of each system; never fails.
    QCoro::Task<> cleanupDuplicateGameSystems();
    // "7 Mar 2025 09:05", "Never" or "Unknown"; never fails.
    QCoro::Task<QString> getLastDownloadedTime(QString gameSystem);
    // Throws ServiceError("Game system directory not found") for a missing folder.
    QCoro::Task<> deleteGameSystem(QString gameSystem);
    QCoro::Task<> downloadGameSystem(QString repositoryPath, QString branch, Progress progress) override;

    // The grouping key of a library folder in the clean-up.
    static QString systemKey(const QString& folderName);

    static QCoro::Task<QString> libraryPath();

private:
    std::shared_ptr<GitHubService> m_gitHubService;
};

} // namespace varnhold
