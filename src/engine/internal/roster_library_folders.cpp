// Folder operations of the roster library: folders.json, the sync engine's copy,
// add, rename, delete, filing a roster and taking it out.

#include "engine/internal/roster_library.h"
#include "core/error.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "core/atomic_file.h"
#include "engine/iapplifecycle.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/internal/roster_store.h"
#include "engine/internal/engine_log.h"
#include "engine/iusernotifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

namespace varnhold {

namespace {

// Formats roster ids for the log. An absent list and an empty one both print as "[]", so the log
// cannot tell them apart; the ids a and b print as "[a, b]".
QString idsText(const std::optional<QStringList>& ids)
{
    return QStringLiteral("[") + (ids ? ids->join(QStringLiteral(", ")) : QString()) + QStringLiteral("]");
}

// Failure to remove the file is only logged at debug level, so neither a load nor a save of the
// folders fails because of it. The caller supplies the success message, which shows in the log
// whether a load or a save removed the file.
void removeOldOrderFile(const QString& dataDir, const QString& removedMessage)
{
    const QString path = QDir(dataDir).filePath(QStringLiteral("all_lists_order.json"));
    if (!QFile::exists(path)) {
        return;
    }
    if (QFile::remove(path)) {
        kEngineLog.debug(removedMessage);
    } else {
        kEngineLog.debug(QStringLiteral("Could not remove old All Lists order file: could not remove"));
    }
}

} // namespace

// Does nothing while there is no sync engine. saveFoldersImpl triggers a folder sync as well, so
// the editing methods that call this after their save ask a running engine a second time.
void RosterLibrary::ensureFolderSync()
{
    if (auto* engine = sync()) {
        engine->triggerFolderSync();
        kEngineLog.info(QStringLiteral("Folder sync triggered for modification"));
    }
}

// Wraps saveFoldersImpl so that a failure is logged and recorded with setError before it is thrown
// on. Callers that must clean up after a failed save, or survive it, settle this task instead of
// awaiting it directly.
QCoro::Task<> RosterLibrary::saveFolders(bool updateTimestamp)
{
    // The library can be destroyed while the coroutine is suspended. The QPointer lives in the
    // coroutine frame and turns null then, so it has to be tested after an await before any member
    // is touched.
    QPointer<RosterLibrary> self(this);
    auto task = saveFoldersImpl(updateTimestamp);
    auto outcome = co_await detail::settle(task);
    // If the library is gone the error is dropped and the task ends normally, so a caller cannot
    // take a normal return as proof that the library still exists.
    if (self && outcome.error) {
        const QString text = errorText(outcome.error);
        kEngineLog.error(QStringLiteral("Error saving folders: %1").arg(text));
        kEngineLog.error(QStringLiteral("Stack trace: "));
        setError(QStringLiteral("Failed to save folders: %1").arg(text));
        std::rethrow_exception(outcome.error);
    }
}

QCoro::Task<> RosterLibrary::saveFoldersImpl(bool updateTimestamp)
{
    QPointer<RosterLibrary> self(this);
    // A failure to find the directory throws from here, before anything is written or handed to
    // the engine; saveFolders records it.
    const QString dataDir = co_await dataDirectory();
    if (!self) {
        co_return;
    }
    // Serialised after the await, so the file gets the folders as they stand now, including edits
    // made while the directory was being looked up. There is no further await before the engine
    // gets its list, so file and engine are given the same state.
    const QByteArray bytes = QByteArray::fromStdString(foldersToJson(m_folders).dump());
    try {
        writeFileAtomically(QDir(dataDir).filePath(QStringLiteral("folders.json")), bytes);
    } catch (const std::exception& e) {
        kEngineLog.error(QStringLiteral("Error writing folders to file: %1").arg(QString::fromUtf8(e.what())));
        // Thrown on so that the engine is not handed folders that never reached the disk.
        throw;
    }
    removeOldOrderFile(dataDir, QStringLiteral("Removed old All Lists order file"));
    if (auto* engine = sync()) {
        // FolderPtr is a shared pointer and the filing methods edit folders in place, so passing
        // m_folders itself would hand over the very objects they change.
        engine->setFolders(copyFolders(m_folders));
        // loadFolders passes false when it writes back folders that came from the engine, so that
        // they are not stamped as a local change. The sync below is triggered either way.
        if (updateTimestamp) {
            engine->setLastLocalFolderChange(nowMicros());
            kEngineLog.info(QStringLiteral("Sync service folders updated: %1").arg(m_folders.size()));
        }
        engine->triggerFolderSync();
    }
}

// loadFolders calls this before it turns to the engine, because folders found there are saved to
// the same path. An empty result from setAsideDamagedFile means the file could not be moved, and
// the player is then told only that it could not be read.
void RosterLibrary::setAsideDamagedFolders(const QString& path)
{
    const QString aside = setAsideDamagedFile(path);
    const QString name = QFileInfo(path).fileName();
    QString said;
    if (aside.isEmpty()) {
        kEngineLog.error(QStringLiteral("Could not set aside the damaged %1").arg(name));
        said = QStringLiteral("Your folders could not be read from %1.").arg(name);
    } else {
        kEngineLog.warning(QStringLiteral("The damaged %1 was set aside as %2").arg(name, QFileInfo(aside).fileName()));
        said = QStringLiteral("Your folders could not be read; the file was kept as %1.").arg(QFileInfo(aside).fileName());
    }
    if (m_services.notifier) {
        m_services.notifier->showSnackbar(QStringLiteral("Error"), said, 6000, IUserNotifier::Placement::Bottom);
    }
}

// Tries folders.json first and the sync engine second. setFolders is called only with a list that
// holds at least one folder; when neither source has one, the error is recorded and the method
// returns without calling it.
QCoro::Task<> RosterLibrary::loadFolders()
{
    QPointer<RosterLibrary> self(this);
    auto dirTask = dataDirectory();
    auto dir = co_await detail::settle(dirTask);
    if (!self) {
        co_return;
    }
    // Not knowing the directory only rules out the file; the engine is still asked further down.
    if (dir.error) {
        const QString text = errorText(dir.error);
        kEngineLog.error(QStringLiteral("Error loading folders from file: %1").arg(text));
        setError(QStringLiteral("Failed to load folders from file: %1").arg(text));
    } else {
        const QString dataDir = *dir.value;
        const QString path = QDir(dataDir).filePath(QStringLiteral("folders.json"));
        removeOldOrderFile(dataDir, QStringLiteral("Removed old All Lists order file during load"));
        // A link is there to be refused, even one that leads nowhere.
        if (!QFile::exists(path) && !QFileInfo(path).isSymLink()) {
            kEngineLog.warning(QStringLiteral("folders.json not found, will try fallback methods"));
        } else {
            // A link that leads nowhere gets here too: QFile::exists follows the link and reports
            // false, but isSymLink reports true.
            QString readError;
            QByteArray text;
            try {
                text = readWholeFile(path);
            } catch (const std::exception& e) {
                readError = QString::fromUtf8(e.what());
            }
            if (!readError.isEmpty()) {
                kEngineLog.error(QStringLiteral("Error loading folders from file: %1").arg(readError));
                setError(QStringLiteral("Failed to load folders from file: %1").arg(readError));
                // As a file that does not decode: the next save of the folders
                // would replace what could not be read.
                setAsideDamagedFolders(path);
            } else if (text.trimmed().isEmpty()) {
                // A file with nothing but whitespace holds nothing worth keeping, so it is not set
                // aside as damaged.
                kEngineLog.warning(QStringLiteral("Folders.json is empty, skipping file load"));
            } else {
                // Stays without a value when decoding fails, which keeps a damaged file apart from
                // a valid one that lists no folders. Both go on to the engine.
                std::optional<QList<FolderPtr>> loaded;
                try {
                    loaded = foldersFromJson(Json::parse(text.toStdString()));
                } catch (const std::exception& e) {
                    kEngineLog.error(QStringLiteral("Error decoding folders.json: %1")
                                         .arg(QString::fromUtf8(e.what())));
                    // The next save of the folders would replace the player's folders for good.
                    setAsideDamagedFolders(path);
                }
                if (loaded && loaded->isEmpty()) {
                    kEngineLog.warning(QStringLiteral("No folders found in file"));
                } else if (loaded) {
                    kEngineLog.info(QStringLiteral("Folders loaded from local file: %1").arg(loaded->size()));
                    setFolders(std::move(*loaded));
                    // Folders from the file win: the engine is not asked, and nothing is saved
                    // back.
                    co_return;
                }
            }
        }
    }

    if (!sync() && m_services.syncSource) {
        kEngineLog.debug(QStringLiteral("ListSyncService not registered, initializing it first"));
        // Not settled, so an exception from the start of the sync service leaves loadFolders,
        // unlike a failure to find the directory. sync() is asked again afterwards, since there
        // may be an engine now.
        co_await m_services.syncSource->initializeSyncServiceIfNeeded();
        if (!self) {
            co_return;
        }
    }
    if (auto* engine = sync()) {
        const QList<FolderPtr> fromEngine = copyFolders(engine->folders());
        kEngineLog.debug(QStringLiteral("Loading folders from ListSyncService: %1 folders").arg(fromEngine.size()));
        if (!fromEngine.isEmpty()) {
            setFolders(fromEngine);
            kEngineLog.debug(QStringLiteral("Loaded %1 folders from ListSyncService").arg(fromEngine.size()));
            // An engine list that holds only the kAllId folder is used but not written to disk.
            // With one other folder beside it, the whole list is saved.
            const bool anyReal = std::any_of(fromEngine.begin(), fromEngine.end(),
                                             [](const FolderPtr& f) { return f->id != Folder::kAllId; });
            if (anyReal) {
                auto save = saveFolders(false);
                // A failed save does not undo the load: the folders taken from the engine stay in
                // use.
                co_await detail::settle(save); // logged and recorded by saveFolders
            }
            co_return;
        }
    } else {
        kEngineLog.error(QStringLiteral("Error getting folders from ListSyncService: not registered"));
        setError(QStringLiteral("Failed to load folders from sync service: not registered"));
    }
    kEngineLog.warning(QStringLiteral("No folders found, creating default folder structure"));
    setError(QStringLiteral("Could not load existing folder structure. Using default folder structure."));
}

QCoro::Task<> RosterLibrary::addFolder(QString name)
{
    QPointer<RosterLibrary> self(this);
    kEngineLog.debug(QStringLiteral("Adding new folder: %1").arg(name));
    const FolderPtr added = std::make_shared<Folder>(generateUniqueId(), name, QStringList());
    // Appended before the save because saveFoldersImpl writes m_folders as it stands.
    m_folders.append(added);
    auto save = saveFolders();
    auto saved = co_await detail::settle(save);
    if (!self) {
        co_return;
    }
    if (saved.error) {
        // A folder the player was refused is not there to come back beside the next one.
        m_folders.removeIf([&](const FolderPtr& f) { return f == added; });
        std::rethrow_exception(saved.error);
    }
    ensureFolderSync();
    emit foldersChanged();
}

// An unknown id ends the call with no save and no signal. Otherwise the entry is replaced by a new
// Folder with the same id, so anyone still holding the old pointer keeps seeing the old name.
QCoro::Task<> RosterLibrary::renameFolder(QString folderId, QString newName)
{
    QPointer<RosterLibrary> self(this);
    const auto it = std::find_if(m_folders.begin(), m_folders.end(),
                                 [&](const FolderPtr& f) { return f->id == folderId; });
    if (it == m_folders.end()) {
        co_return;
    }
    // An absent id list becomes an empty one in the renamed folder.
    const QStringList ids = (*it)->armyListIds.value_or(QStringList());
    *it = std::make_shared<Folder>(folderId, newName, ids);
    kEngineLog.debug(QStringLiteral("Renaming folder - preserved armyListIds: %1").arg(idsText(ids)));
    auto save = saveFolders();
    auto saved = co_await detail::settle(save);
    if (!self) {
        co_return;
    }
    if (saved.error) {
        kEngineLog.error(QStringLiteral("Error renaming folder: %1").arg(errorText(saved.error)));
        std::rethrow_exception(saved.error);
    }
    ensureFolderSync();
    // Reads back the file that was just saved, so the signal below goes out after the reload. The
    // reload suspends too, hence the second check of self.
    co_await loadFolders();
    if (!self) {
        co_return;
    }
    emit foldersChanged();
}

// The engine handles the deletion before the shorter list is saved and synced. If it throws, the
// folder is still in m_folders and nothing has been written.
QCoro::Task<> RosterLibrary::deleteFolder(QString folderId)
{
    QPointer<RosterLibrary> self(this);
    if (auto* engine = sync()) {
        co_await engine->handleFolderDeletion(folderId);
        if (!self) {
            co_return;
        }
    }
    m_folders.removeIf([&](const FolderPtr& f) { return f->id == folderId; });
    // Awaited directly: a failed save, already recorded by saveFolders, leaves this method before
    // the sync and the signal.
    co_await saveFolders();
    if (!self) {
        co_return;
    }
    ensureFolderSync();
    emit foldersChanged();
}

// Files the roster in the given folder, which must not be null. The Folder object passed in is
// changed in place, and no other folder is touched, so a roster filed elsewhere stays there as
// well.
QCoro::Task<> RosterLibrary::moveArmyListToFolder(ArmyListMetadata list, FolderPtr folder)
{
    QPointer<RosterLibrary> self(this);
    kEngineLog.debug(QStringLiteral("=== MOVING LIST TO FOLDER ==="));
    kEngineLog.debug(QStringLiteral("List: %1 (%2)").arg(list.name, list.id));
    kEngineLog.debug(QStringLiteral("Folder: %1 (%2)").arg(folder->name, folder->id));
    kEngineLog.debug(QStringLiteral("Current folder armyListIds: %1 items")
                         .arg(folder->armyListIds ? folder->armyListIds->size() : 0));
    if (!folder->armyListIds) {
        folder->armyListIds = QStringList();
    }
    // Keeps an id from being listed twice in one folder. Nothing is saved or synced then, but
    // foldersChanged is still emitted.
    if (folder->armyListIds->contains(list.id)) {
        kEngineLog.debug(QStringLiteral("List already in folder, skipping"));
        emit foldersChanged();
        co_return;
    }
    kEngineLog.debug(QStringLiteral("List not in folder, adding..."));
    folder->armyListIds->append(list.id);
    kEngineLog.debug(QStringLiteral("Added list to end of folder array"));
    // Matched by id, not by pointer: the caller may hold an older object for this folder, for
    // instance one that renameFolder has since replaced. The entry is then set to the caller's
    // object, which carries the new id.
    const auto it = std::find_if(m_folders.begin(), m_folders.end(),
                                 [&](const FolderPtr& f) { return f->id == folder->id; });
    if (it == m_folders.end()) {
        kEngineLog.warning(QStringLiteral("Folder not found in folders list!"));
    } else {
        kEngineLog.debug(QStringLiteral("Updating folder at index: %1").arg(it - m_folders.begin()));
        *it = folder;
    }
    kEngineLog.debug(QStringLiteral("Saving folders..."));
    auto save = saveFolders();
    auto saved = co_await detail::settle(save);
    if (!self) {
        co_return;
    }
    if (saved.error) {
        kEngineLog.error(QStringLiteral("Error moving army list to folder: %1").arg(errorText(saved.error)));
        std::rethrow_exception(saved.error);
    }
    ensureFolderSync();
    kEngineLog.debug(QStringLiteral("=== LIST MOVED TO FOLDER COMPLETE ==="));
    emit foldersChanged();
}

// Unlike the other edits, a failed save is not thrown to the caller: it is logged, stays recorded
// through setError, and no signal goes out.
QCoro::Task<> RosterLibrary::removeArmyListFromFolder(QString armyListId, QString folderId)
{
    QPointer<RosterLibrary> self(this);
    kEngineLog.debug(QStringLiteral("REMOVE FROM FOLDER - START"));
    kEngineLog.debug(QStringLiteral("Attempting to remove list %1 from folder %2").arg(armyListId, folderId));
    FolderPtr folder;
    for (const auto& f : m_folders) {
        if (f->id == folderId) {
            folder = f;
            break;
        }
    }
    if (!folder) {
        kEngineLog.error(QStringLiteral("ERROR: Folder not found with ID %1").arg(folderId));
        // An empty folder that is not part of m_folders lets the steps below run without null
        // checks; the removal then changes none of the real folders.
        folder = std::make_shared<Folder>(QString(), QString(), QStringList());
    }
    kEngineLog.debug(QStringLiteral("Found folder: %1 with lists: %2").arg(folder->name, idsText(folder->armyListIds)));
    // The pointer is shared with m_folders, so the removal already changes the entry that is saved
    // next. A folder without an id list has nothing to remove.
    if (folder->armyListIds) {
        folder->removeArmyListId(armyListId);
        kEngineLog.debug(QStringLiteral("After removal - folder lists: %1").arg(idsText(folder->armyListIds)));
    }
    auto save = saveFolders();
    auto saved = co_await detail::settle(save);
    if (!self) {
        co_return;
    }
    if (saved.error) {
        kEngineLog.error(QStringLiteral("ERROR in removeArmyListFromFolder: %1").arg(errorText(saved.error)));
        co_return;
    }
    kEngineLog.debug(QStringLiteral("Folders saved"));
    ensureFolderSync();
    emit foldersChanged();
    emit armyListMetadataChanged();
    kEngineLog.debug(QStringLiteral("REMOVE FROM FOLDER - COMPLETE"));
}

} // namespace varnhold
