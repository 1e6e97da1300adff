#pragma once

// What the "Add Game System" dialog needs of the local library.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace varnhold {

class IGameSystemDownloads {
public:
    using Progress = std::function<void(const QString&)>;
    virtual ~IGameSystemDownloads() = default;
    // Never fails.
    virtual QCoro::Task<QStringList> getDownloadedGameSystems() = 0;
    // repositoryPath is "owner/repository"; fails with the download's error.
    virtual QCoro::Task<> downloadGameSystem(QString repositoryPath, QString branch, Progress progress) = 0;
};

} // namespace varnhold
