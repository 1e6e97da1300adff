#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <QList>

namespace varnhold {

class GameSystem;
class Catalogue;

// The local library of downloaded game systems, as the controller uses it.
class IGameSystemLibrary {
public:
    virtual ~IGameSystemLibrary() = default;
    // Folder names under BSData ("<repository>_<branch>"); empty on failure.
    virtual QCoro::Task<QStringList> getDownloadedGameSystems() = 0;
    // Removes leftover and duplicate game-system folders; never throws.
    virtual QCoro::Task<> cleanupDuplicateGameSystems() = 0;
};

// Reads a game system's files. The controller owns one; it remembers the library
// catalogues of the catalogue it loaded last.
class ICatalogueLoader {
public:
    virtual ~ICatalogueLoader() = default;
    // Throws std::runtime_error("No .gst file found") when the folder has none.
    virtual QCoro::Task<std::shared_ptr<GameSystem>> loadGameSystem(const QString& gameSystemId) = 0;
    // Names of the folder's .cat files without extension; empty when the folder is missing.
    virtual QCoro::Task<QStringList> loadCatalogues(const QString& gameSystemId) = 0;
    // Throws std::runtime_error("No .cat file found") when missing; refills libraries().
    virtual QCoro::Task<std::shared_ptr<Catalogue>> loadCatalogue(const QString& gameSystemId,
                                                                  const QString& catalogueName) = 0;
    virtual QList<std::shared_ptr<Catalogue>> libraries() const = 0;
};

// Result keys of an update run.
inline const QString kUpdatedKey = QStringLiteral("Updated");
inline const QString kAlreadyUpToDateKey = QStringLiteral("Already Up To Date");
inline const QString kRemovedBranchesKey = QStringLiteral("Removed Branches");

// Checks every downloaded repository against its branch and downloads what changed.
class IRepositoryUpdater {
public:
    virtual ~IRepositoryUpdater() = default;
    using Progress = std::function<void(const QString&)>;
    // A map with the keys "Updated", "Already Up To Date" and "Removed Branches".
    virtual QCoro::Task<QMap<QString, QStringList>> checkAndUpdateRepositories(Progress progress) = 0;
};

} // namespace varnhold
