#pragma once

// Finds and reads the game-data files of one downloaded game system.

#include "gamedata/catalogue.h"
#include "gamedata/file_stamp.h"
#include "gamedata/game_system.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>

namespace varnhold {

// "<folder>/<name><suffix>" for a name taken from game data or a roster; empty, and
// logged, when the name would lead outside the folder. Every file a name from data
// points at is found through here.
QString gameDataFilePath(const QString& folder, const QString& name, const QString& suffix = {});
// What a search of the folder by catalogue id knows of its files, and learns.
struct CatalogueSearchHooks {
    // The id the search would find in a file, known without parsing it (the
    // file read or searched before and unchanged since): none when unknown; an
    // empty inner value for a file without a `catalogue` element.
    std::function<std::optional<std::optional<QString>>(const QString& path)> knownId;
    // Each file the search parsed: its id, and the catalogue read from that same
    // parse when the file is the one looked for and a library is being read.
    std::function<void(const QString& path, const std::optional<QString>& id,
                       const std::shared_ptr<Catalogue>& catalogue)>
        parsed;
};
// The folder's catalogue whose id is `targetId`; files that links take outside are passed over.
std::optional<QString> catalogueFileWithId(const QString& folderPath, const QString& targetId,
                                           const CatalogueSearchHooks& hooks = {});
// Reads one catalogue file; throws on a file that cannot be read.
using CatalogueFileReader = std::function<std::shared_ptr<Catalogue>(const QString& path)>;
// The library a catalogue links to: the file the link names, through the check above,
// else the folder's catalogue with the link's target id, read with `read` (a plain
// parse when not given) unless the search already read it. Never fails: an empty
// catalogue stands for a library that cannot be found or read.
std::shared_ptr<Catalogue> readLibraryCatalogue(const QString& folder, const QString& libraryName,
                                                const QString& targetId, const CatalogueFileReader& read = {},
                                                const CatalogueSearchHooks& hooks = {});

class CatalogueService : public QObject {
    Q_OBJECT

public:
    using CataloguePtr = std::shared_ptr<Catalogue>;

    explicit CatalogueService(QObject* parent = nullptr);

    // The library catalogues of the catalogue loaded last; librariesChanged
    // fires after each one is added, so views see the list grow.
    QList<CataloguePtr> libraries() const { return m_libraries; }

    // Throws FileSystemError("No .gst file found") when the folder has none.
    QCoro::Task<std::shared_ptr<GameSystem>> loadGameSystem(QString gameSystem);
    // Names of the folder's ".cat" files without extension; empty when the folder is missing.
    QCoro::Task<QStringList> loadCatalogues(QString gameSystem);
    // Throws FileSystemError("No .cat file found") when missing; refills libraries().
    QCoro::Task<CataloguePtr> loadCatalogue(QString gameSystem, QString catalogueName);
    // Never fails: an empty catalogue stands for a library that cannot be loaded.
    QCoro::Task<CataloguePtr> loadLibrary(QString gameSystem, QString libraryName, QString targetId);
    QCoro::Task<std::optional<QString>> findCatalogueFileByTargetId(QString targetId, QString folderPath);

    QCoro::Task<std::optional<QString>> _findFileWithExtension(QString folderPath, QString extension);
    QCoro::Task<std::optional<QString>> _findFileWithNameAndExtension(QString folderPath, QString fileName,
                                                                       QString extension);
    // Throws FileSystemError("File not found") when the file is missing.
    QCoro::Task<CataloguePtr> _loadCatalogue(QString filePath);

signals:
    void librariesChanged();

private:
    void appendLibrary(CataloguePtr library);
    // The file parsed, or the catalogue parsed from it before when the file is
    // unchanged since (same size and modification time).
    CataloguePtr parsedCatalogueFile(const QString& path);

    QList<CataloguePtr> m_libraries;
    struct ParsedFile {
        FileStamp stamp;
        CataloguePtr catalogue;
        // The id a search by id finds in the file.
        std::optional<QString> searchId;
    };
    // The search by id told what this service has read and searched.
    CatalogueSearchHooks searchHooks();

    // The files of the catalogue loaded last and its libraries, and those parsed since.
    QHash<QString, ParsedFile> m_parsed;
    QHash<QString, ParsedFile> m_parsedSinceLoad;
    // Files a search by id parsed without reading them, with the id it found.
    QHash<QString, ParsedFile> m_searched;
    // The game-system file parsed last.
    QString m_gameSystemPath;
    FileStamp m_gameSystemStamp;
    std::shared_ptr<GameSystem> m_gameSystem;
};

} // namespace varnhold
