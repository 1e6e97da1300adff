/*
 * Finds catalogue and game system files in the library, parses them and keeps the results for as
 * long as a file's stamp stays the same. loadCatalogue drives most of it: it resolves the folder,
 * finds the file, parses it through parsedCatalogueFile and then loads the linked libraries and
 * the libraries those link to. A library is tried by its name first and then searched for by id,
 * with hooks that let the search share the service's parsed files. m_parsedSinceLoad gathers the
 * files of the current load and takes the place of m_parsed when the load completes.
 */
#include "gamedata/catalogue_service.h"

#include "core/async.h"
#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"
#include "gamedata/game_system_service.h"
#include "gamedata/github_names.h"
#include "gamedata/internal/gamedata_log.h"
#include "gamedata/internal/xml_reading.h"
#include "gamedata/service_error.h"
#include "gamedata/xml_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <pugixml.hpp>

namespace varnhold {

namespace {

QFileInfoList entries(const QString& folder)
{
    // Unsorted, so a search that stops at the first match takes whichever file the system lists
    // first.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
}

// The extension as the file name shows it, with its dot (".cat").
QString extensionOf(const QFileInfo& info)
{
    // Only the part after the last dot counts: "a.b.cat" gives ".cat". A name without a suffix
    // gives an empty string, not a lone dot.
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    }
    return file.readAll();
}

// A name from game data or a roster that would lead out of its folder is
// refused and treated as a missing file.
QString checkedPath(const QString& folder, const QString& name, const QString& suffix = {})
{
    const QString path = checkedChildPath(folder, name, suffix);
    // A refusal travels on as an empty string, so callers test for that before they use the path.
    if (path.isEmpty()) {
        kGamedataLog.warning(QStringLiteral("Refusing the game-data name \"%1\": it leads outside %2")
                                 .arg(name, QDir::toNativeSeparators(folder)));
    }
    return path;
}

// A file found in the folder, unless a link takes it outside.
bool isInside(const QFileInfo& info, const QString& folder)
{
    if (staysInsideFolder(info.absoluteFilePath(), folder)) {
        return true;
    }
    kGamedataLog.warning(QStringLiteral("Refusing the game-data file \"%1\": it leads outside %2")
                             .arg(info.fileName(), QDir::toNativeSeparators(folder)));
    return false;
}

// The game system's folder in the library; empty when the name is refused.
QCoro::Task<QString> systemFolder(const QString& gameSystem)
{
    co_return checkedPath(co_await GameSystemService::libraryPath(), gameSystem);
}

} // namespace

CatalogueService::CatalogueService(QObject* parent) : QObject(parent) {}

QCoro::Task<std::optional<QString>> CatalogueService::_findFileWithExtension(QString folderPath, QString extension)
{
    if (!QFileInfo(folderPath).isDir()) {
        co_return std::nullopt;
    }
    for (const QFileInfo& info : entries(folderPath)) {
        // isInside comes last because it logs a warning, which is wanted only for a file that
        // would otherwise have matched.
        if (info.isFile() && extensionOf(info).toLower() == extension.toLower()
            && isInside(info, folderPath)) {
            co_return info.absoluteFilePath();
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CatalogueService::_findFileWithNameAndExtension(QString folderPath, QString fileName,
                                                                                     QString extension)
{
    if (!QFileInfo(folderPath).isDir()) {
        co_return std::nullopt;
    }
    for (const QFileInfo& info : entries(folderPath)) {
        // The name must match exactly while the extension matches in any case: for "Red Host" and
        // ".cat", "Red Host.CAT" is found but "red host.cat" is not. The complete base name keeps
        // inner dots, so "a.b.cat" is found as "a.b".
        if (info.isFile() && info.completeBaseName() == fileName && extensionOf(info).toLower() == extension.toLower()
            && isInside(info, folderPath)) {
            co_return info.absoluteFilePath();
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<GameSystem>> CatalogueService::loadGameSystem(QString gameSystem)
{
    const QString folder = co_await systemFolder(gameSystem);
    std::optional<QString> file;
    if (!folder.isEmpty()) {
        file = co_await _findFileWithExtension(folder, QStringLiteral(".gst"));
    }
    // A refused folder name ends here as well, with the same error as a folder that holds no such
    // file.
    if (!file) {
        throw FileSystemError(QStringLiteral("No .gst file found"), folder);
    }
    // An unchanged file gives the game system parsed from it before.
    const FileStamp stamp = FileStamp::of(*file);
    // The path is compared too, because one game system is kept at a time and the call may ask for
    // another.
    if (m_gameSystem && *file == m_gameSystemPath && stamp == m_gameSystemStamp) {
        // A copy: the task's promise moves what it is given.
        std::shared_ptr<GameSystem> kept = m_gameSystem;
        co_return kept;
    }
    kGamedataLog.debug(QStringLiteral("Game System File for parsing: ") + *file);
    auto parsed = std::make_shared<GameSystem>(GameSystemParser::parseGameSystem(readAll(*file)));
    // Set only after the parse has succeeded, so a throw leaves the former game system with its
    // own path and stamp.
    m_gameSystemPath = *file;
    m_gameSystemStamp = stamp;
    m_gameSystem = parsed;
    co_return parsed;
}

// Lists names without opening any file. A refused name or a missing folder gives an empty list
// here, where loadGameSystem throws.
QCoro::Task<QStringList> CatalogueService::loadCatalogues(QString gameSystem)
{
    const QString folder = co_await systemFolder(gameSystem);
    QStringList names;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        co_return names;
    }
    for (const QFileInfo& info : entries(folder)) {
        if (info.isFile() && info.fileName().endsWith(QLatin1String(".cat"))) {
            // Drops the 4 characters of ".cat", so "Red Host.cat" is listed as "Red Host", the
            // form loadCatalogue takes as its catalogue name.
            names << info.fileName().chopped(4);
        }
    }
    co_return names;
}

QCoro::Task<CatalogueService::CataloguePtr> CatalogueService::_loadCatalogue(QString filePath)
{
    if (!QFileInfo(filePath).isFile()) {
        throw FileSystemError(QStringLiteral("File not found"), filePath);
    }
    co_return parsedCatalogueFile(filePath);
}

// Looks first among the files of the current load, then among those of the last completed one, and
// reads the disk only when neither has the path with the same stamp. The maps and the callers
// share one object, so a change made through the returned pointer shows in later results.
CatalogueService::CataloguePtr CatalogueService::parsedCatalogueFile(const QString& path)
{
    // Taken before the file is read: if the file changes during the read, the older stamp is
    // stored, and the next call sees a difference and reads again.
    const FileStamp stamp = FileStamp::of(path);
    // A library linked from several catalogues of one load is read once in it.
    if (const auto it = m_parsedSinceLoad.constFind(path); it != m_parsedSinceLoad.cend() && it->stamp == stamp) {
        return it->catalogue;
    }
    if (const auto it = m_parsed.constFind(path); it != m_parsed.cend() && it->stamp == stamp) {
        // Carried over so that the entry survives the end of loadCatalogue, where m_parsed is
        // replaced by this map.
        m_parsedSinceLoad.insert(path, *it);
        return it->catalogue;
    }
    // The id a search would find is noted from the same parse, so that a search
    // by id never parses a file read before.
    CatalogueLookup read = CatalogueParser::lookUpCatalogue(readAll(path), [](const auto&) { return true; });
    // The lookup above accepts every id, so the catalogue is set whenever the call returns, and it
    // can be dereferenced unchecked.
    auto catalogue = std::make_shared<Catalogue>(std::move(*read.catalogue));
    m_parsedSinceLoad.insert(path, ParsedFile{stamp, catalogue, read.id});
    return catalogue;
}

// Both hooks capture `this`, so they must not be called once the service is gone.
CatalogueSearchHooks CatalogueService::searchHooks()
{
    CatalogueSearchHooks hooks;
    // The two optionals mean different things. An empty outer one says the file is not known at
    // this stamp and must be parsed; an empty inner one says it was parsed and has no catalogue
    // id, so it can be skipped.
    hooks.knownId = [this](const QString& path) -> std::optional<std::optional<QString>> {
        const FileStamp stamp = FileStamp::of(path);
        for (const QHash<QString, ParsedFile>* known : {&m_parsedSinceLoad, &m_parsed, &m_searched}) {
            if (const auto it = known->constFind(path); it != known->cend() && it->stamp == stamp) {
                return it->searchId;
            }
        }
        return std::nullopt;
    };
    hooks.parsed = [this](const QString& path, const std::optional<QString>& id, const CataloguePtr& catalogue) {
        const ParsedFile file{FileStamp::of(path), catalogue, id};
        // A file read only for its id is kept apart in m_searched. parsedCatalogueFile returns
        // what it finds in the other two maps without a null check, so an entry without a
        // catalogue must not get into them.
        if (catalogue) {
            m_parsedSinceLoad.insert(path, file);
        } else {
            m_searched.insert(path, file);
        }
    };
    return hooks;
}

namespace {

// The id the search finds in a file that does not parse lean, parsed as the
// search always has; throws for a file that is not well-formed.
std::optional<QString> plainCatalogueId(const QByteArray& bytes, const QString& fileName)
{
    pugi::xml_document doc;
    const auto parsed = xml::loadPlain(doc, bytes);
    if (!parsed) {
        throw XmlError(QStringLiteral("%1 in %2").arg(QString::fromUtf8(parsed.description()), fileName));
    }
    // Keeps the distinction lookUpCatalogue makes: no `catalogue` element gives an empty optional,
    // an element without an id gives an empty string.
    const pugi::xml_node root = doc.child("catalogue");
    if (!root) {
        return std::nullopt;
    }
    return QString::fromUtf8(root.attribute("id").value());
}

// A null catalogue is not a failure: the path is still the match, and the caller has to parse it.
struct FoundCatalogue {
    QString path;
    // Read from the parse that found it, when asked for.
    std::shared_ptr<Catalogue> catalogue;
};

// The search of catalogueFileWithId; with `readMatch` the file looked for is read
// from the parse that finds it, instead of parsed again.
std::optional<FoundCatalogue> searchById(const QString& folderPath, const QString& targetId,
                                         const CatalogueSearchHooks& hooks, bool readMatch)
{
    // Covers the whole loop, so an error that leaves one file's turn ends the search; it is logged
    // and the caller gets an empty result instead of an exception.
    try {
        if (!QFileInfo(folderPath).isDir()) {
            throw FileSystemError(QStringLiteral("Directory listing failed"), folderPath);
        }
        for (const QFileInfo& info : entries(folderPath)) {
            if (!info.absoluteFilePath().endsWith(QLatin1String(".cat"))
                || !isInside(info, folderPath)) {
                continue;
            }
            const QString path = info.absoluteFilePath();
            if (hooks.knownId) {
                if (const auto known = hooks.knownId(path)) {
                    // A known file without an id holds an empty optional, which equals no string,
                    // so it is passed over like any other mismatch.
                    if (*known == targetId) {
                        return FoundCatalogue{path, nullptr};
                    }
                    continue;
                }
            }
            const QByteArray bytes = readAll(path);
            CatalogueLookup found;
            try {
                // Without readMatch the predicate refuses every id, so each file costs a parse but
                // no model.
                found = CatalogueParser::lookUpCatalogue(
                    bytes, [&](const std::optional<QString>& id) { return readMatch && id == targetId; });
            } catch (const XmlError&) {
                // A wanted catalogue that nests too deep also arrives here, and its id can still
                // be found this way, leaving the match without a catalogue. If the plain parse
                // fails as well, its error goes to the outer handler and not to the one below.
                found.id = plainCatalogueId(bytes, info.fileName());
            } catch (const std::exception&) {
                // Only the catalogue looked for is read: its reader's own error
                // comes again when it is read on its own.
                if (!readMatch) {
                    throw;
                }
                found.id = targetId;
            }
            std::shared_ptr<Catalogue> catalogue;
            if (found.catalogue) {
                catalogue = std::make_shared<Catalogue>(std::move(*found.catalogue));
            }
            if (hooks.parsed) {
                // Reported before the comparison, so that the ids of files that do not match are
                // noted too and a later search need not parse them.
                hooks.parsed(path, found.id, catalogue);
            }
            if (found.id == targetId) {
                return FoundCatalogue{path, catalogue};
            }
        }
    } catch (const std::exception& e) {
        kGamedataLog.error(QStringLiteral("Error searching catalogues: ") + serviceErrorText(e));
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> catalogueFileWithId(const QString& folderPath, const QString& targetId,
                                           const CatalogueSearchHooks& hooks)
{
    // Only the path is wanted, so the search is told not to build the catalogue it finds.
    if (auto found = searchById(folderPath, targetId, hooks, false)) {
        return found->path;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> CatalogueService::findCatalogueFileByTargetId(QString targetId, QString folderPath)
{
    co_return catalogueFileWithId(folderPath, targetId, searchHooks());
}

QString gameDataFilePath(const QString& folder, const QString& name, const QString& suffix)
{
    return checkedPath(folder, name, suffix);
}

// Tries the file named after the library, then the search by id. When both fail, the error is
// logged and an empty Catalogue is returned in place of an exception or a null pointer.
std::shared_ptr<Catalogue> readLibraryCatalogue(const QString& folder, const QString& libraryName,
                                                const QString& targetId, const CatalogueFileReader& read,
                                                const CatalogueSearchHooks& hooks)
{
    // Without a reader from the caller, each call parses the file afresh from disk.
    const CatalogueFileReader parse = read ? read : [](const QString& path) {
        return std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(readAll(path)));
    };
    // A refused link name goes the way of a missing file: on to the search by id.
    const QString firstPath = checkedPath(folder, libraryName, QStringLiteral(".cat"));
    if (!firstPath.isEmpty() && QFileInfo(firstPath).isFile()) {
        kGamedataLog.debug(QStringLiteral("Library path to load attempt 1: ") + firstPath);
        try {
            // A file that parses here is taken by its name; targetId counts only in the search
            // below.
            return parse(firstPath);
        } catch (const std::exception&) {
            // On to the search by id, as for a missing file.
        }
    }
    kGamedataLog.debug(QStringLiteral("Searching for library by targetId: ") + targetId);
    QString failure = QStringLiteral("Library not found");
    if (const auto found = searchById(folder, targetId, hooks, true)) {
        try {
            // The search gives no catalogue when the id was already known through the hooks or
            // when the model could not be built. In the second case this parse raises the reader's
            // own error, which the handler turns into the logged text.
            return found->catalogue ? found->catalogue : parse(found->path);
        } catch (const std::exception& e) {
            failure = serviceErrorText(e);
        }
    } else {
        // Built only for its text and never thrown, so that this message has the same form as the
        // others.
        failure = serviceErrorText(FileSystemError(failure, QString()));
    }
    kGamedataLog.error(QStringLiteral("Error loading library: ") + failure);
    return std::make_shared<Catalogue>();
}

// The arguments are taken by value because they are used after a co_await, when a caller's own
// strings may be gone.
QCoro::Task<CatalogueService::CataloguePtr> CatalogueService::loadLibrary(QString gameSystem, QString libraryName,
                                                                          QString targetId)
{
    QPointer<CatalogueService> self(this);
    const QString folder = co_await systemFolder(gameSystem);
    if (folder.isEmpty()) {
        kGamedataLog.error(QStringLiteral("Error loading library: ")
                           + serviceErrorText(FileSystemError(QStringLiteral("Library not found"), QString())));
        co_return std::make_shared<Catalogue>();
    }
    // Files read before and unchanged since are handed back as they were read.
    CatalogueFileReader read;
    CatalogueSearchHooks hooks;
    // If the service went away during the wait, both stay empty, and the library is read straight
    // from disk without touching a member. Nothing suspends between this check and the end of the
    // call below, so the captured `this` stays valid while the hooks run.
    if (self) {
        read = [this](const QString& path) { return parsedCatalogueFile(path); };
        hooks = searchHooks();
    }
    co_return readLibraryCatalogue(folder, libraryName, targetId, read, hooks);
}

void CatalogueService::appendLibrary(CataloguePtr library)
{
    // Listeners are told after each library, so they see the list grow in the course of a load.
    m_libraries.append(std::move(library));
    emit librariesChanged();
}

QCoro::Task<CatalogueService::CataloguePtr> CatalogueService::loadCatalogue(QString gameSystem, QString catalogueName)
{
    // A service gone meanwhile keeps no libraries: the catalogue alone is returned.
    QPointer<CatalogueService> self(this);
    const QString folder = co_await systemFolder(gameSystem);
    std::optional<QString> file;
    // The path serves only as a check on the name. The file itself is found by listing the folder,
    // which also accepts the extension in another case.
    if (!folder.isEmpty() && !checkedPath(folder, catalogueName, QStringLiteral(".cat")).isEmpty()) {
        file = co_await _findFileWithNameAndExtension(folder, catalogueName, QStringLiteral(".cat"));
    }
    if (!file) {
        throw FileSystemError(QStringLiteral("No .cat file found"), folder);
    }
    kGamedataLog.debug(QStringLiteral("Parsing: ") + *file);
    // Only the files of this load stay kept, so memory holds one catalogue's set.
    m_parsedSinceLoad.clear();
    auto catalogue = parsedCatalogueFile(*file);
    if (!self) {
        co_return catalogue;
    }

    m_libraries.clear();
    emit librariesChanged();
    // The local `catalogue` pointer keeps these links alive while the loop waits for each library.
    for (const CatalogueLink& link : catalogue->catalogueLinks) {
        kGamedataLog.debug(QStringLiteral("Importing library: %1 with targetId: %2").arg(link.name, link.targetId));
        auto library = co_await loadLibrary(gameSystem, link.name, link.targetId);
        // Checked after each wait, because the members below belong to a service that may have
        // been destroyed in the meantime.
        if (!self) {
            co_return catalogue;
        }
        appendLibrary(library);
        kGamedataLog.debug(QStringLiteral("Library %1 loaded successfully").arg(link.name));
        // The links of `inner` are not followed, so loading stops two levels below the catalogue.
        for (const CatalogueLink& nested : library->catalogueLinks) {
            kGamedataLog.debug(
                QStringLiteral("Importing nested library: %1 with targetId: %2").arg(nested.name, nested.targetId));
            auto inner = co_await loadLibrary(gameSystem, nested.name, nested.targetId);
            if (!self) {
                co_return catalogue;
            }
            // Two libraries may link to the same third one: it is appended under the first, then
            // recognised by its id under the second and skipped.
            const bool present = std::any_of(m_libraries.begin(), m_libraries.end(),
                                             [&](const CataloguePtr& c) { return c->id == inner->id; });
            if (present) {
                continue;
            }
            appendLibrary(inner);
            kGamedataLog.debug(QStringLiteral("Nested library %1 loaded successfully").arg(nested.name));
        }
    }
    const auto marines = std::find_if(m_libraries.begin(), m_libraries.end(), [](const CataloguePtr& c) {
        return c->name.contains(QLatin1String("Space Marines"));
    });
    // Moves the first match to the front and keeps the others in order: [A, M, B] with M matching
    // becomes [M, A, B]. A match already in front needs no move and no signal.
    if (marines != m_libraries.end() && marines != m_libraries.begin()) {
        // Copied before the erase, which invalidates the iterator and drops the list's own
        // reference.
        CataloguePtr first = *marines;
        m_libraries.erase(marines);
        m_libraries.prepend(first);
        emit librariesChanged();
    }
    // Only a completed load gets this far; one that throws leaves m_parsed as it was. If the last
    // load kept X and Y and this one used Y and Z, then Y and Z remain and X is dropped.
    m_parsed = std::exchange(m_parsedSinceLoad, {});
    co_return catalogue;
}

} // namespace varnhold
