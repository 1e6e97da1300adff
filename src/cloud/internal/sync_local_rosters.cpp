/*
 * Carries out the sync engine's reads, writes and removals of roster files. Changes to army_lists/
 * are described as a Change marked as coming from sync and applied through IRosterFiles, which
 * answers whether they took place. A caller takes a snapshot, decides on it, and passes the
 * snapshot's player count to replace() or remove(), so that a later edit by the player is noticed.
 * Before a player's version is overwritten, keepPlayerVersion() can save it as a new roster or,
 * failing that, as a plain file beside the others set aside.
 */
#include "cloud/internal/sync_local_rosters.h"

#include "cloud/internal/list_sync_shared.h"
#include "core/atomic_file.h"
#include "gamedata/army_list.h"
#include "gamedata/army_list_parser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace varnhold {

using namespace syncdetail;

SyncLocalRosters::SyncLocalRosters(std::shared_ptr<IRosterFiles> files, QString dataDir)
    : m_files(std::move(files)), m_dataDir(std::move(dataDir))
{
}

QString SyncLocalRosters::pathOf(const QString& armyListId) const
{
    return QDir(m_dataDir).filePath(QStringLiteral("army_lists/%1.xml").arg(armyListId));
}

// Creates the folder as a side effect. The time in milliseconds gives files of one roster set
// aside at different moments their own names.
QString SyncLocalRosters::asidePath(const QString& armyListId) const
{
    // The one folder of files set aside, that of the rosters that cannot be read.
    const QString folder = QDir(m_dataDir).filePath(QStringLiteral("army_lists/unreadable"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(
        QStringLiteral("%1-%2.xml").arg(armyListId).arg(QDateTime::currentMSecsSinceEpoch()));
}

quint64 SyncLocalRosters::playerChanges(const QString& armyListId) const
{
    return m_files->counts(armyListId).player;
}

QStringList SyncLocalRosters::ids() const
{
    QStringList ids;
    const QDir folder(QDir(m_dataDir).filePath(QStringLiteral("army_lists")));
    if (!folder.exists()) {
        return ids;
    }
    // Lists only files directly in the folder, sorted by name, so those in army_lists/unreadable/
    // stay out.
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (info.fileName().endsWith(QStringLiteral(".xml"))) {
            // Only the last suffix is cut: "a.b.xml" gives the id "a.b".
            const QString id = info.completeBaseName();
            if (!id.isEmpty()) {
                ids.append(id);
            }
        }
    }
    return ids;
}

QCoro::Task<std::optional<QByteArray>> SyncLocalRosters::read(QString armyListId)
{
    auto files = m_files;
    auto readTask = files->read(armyListId, pathOf(armyListId));
    co_return co_await std::move(readTask);
}

QCoro::Task<std::optional<SyncLocalRosters::Snapshot>> SyncLocalRosters::snapshot(QString armyListId)
{
    Snapshot taken;
    // Counted before the read starts. Counted afterwards, it could include an edit that the bytes
    // lack, and a replace based on it would overwrite that edit.
    taken.playerChanges = playerChanges(armyListId);
    try {
        auto readTask = read(armyListId);
        taken.bytes = co_await std::move(readTask);
    } catch (const std::exception& e) {
        warn(kTag + QStringLiteral("Local copy of %1 cannot be read: %2").arg(armyListId, errorText(e)));
        // An empty result means the read failed; a roster without a file gives a snapshot whose
        // bytes are empty.
        co_return std::nullopt;
    }
    co_return taken;
}

QCoro::Task<bool> SyncLocalRosters::exists(QString armyListId)
{
    auto files = m_files;
    const QString path = pathOf(armyListId);
    // Without this wait, a roster whose first save is still pending would look as if it had no
    // file.
    auto settling = files->settled(path);
    co_await std::move(settling);
    co_return QFileInfo(path).isFile();
}

QCoro::Task<IRosterFiles::Answer> SyncLocalRosters::replace(QString armyListId, QByteArray bytes,
                                                            quint64 basedOnPlayer)
{
    QDir().mkpath(QDir(m_dataDir).filePath(QStringLiteral("army_lists")));
    auto files = m_files;
    // If the snapshot counted 4 player changes and another save makes it 5, this write still
    // carries 4 and is answered as Stale.
    auto change = IRosterFiles::Change::write(armyListId, pathOf(armyListId), std::move(bytes),
                                              IRosterFiles::Writer::Sync, basedOnPlayer);
    auto applying = files->apply(std::move(change));
    co_return co_await std::move(applying);
}

QCoro::Task<IRosterFiles::Answer> SyncLocalRosters::remove(QString armyListId, std::optional<quint64> basedOnPlayer)
{
    auto files = m_files;
    auto change =
        IRosterFiles::Change::removal(armyListId, pathOf(armyListId), IRosterFiles::Writer::Sync, basedOnPlayer);
    auto applying = files->apply(std::move(change));
    co_return co_await std::move(applying);
}

namespace {

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    // A value here is the error; an empty result means the file was written.
    if (const auto failed = writeFileWhole(path, bytes)) {
        warn(kTag + failed->message);
        return false;
    }
    return true;
}

} // namespace

// Tries to make a renamed copy under the new id, and falls back to setting the original bytes
// aside. An empty result means neither was written, so the caller must not treat the player's
// version as kept.
QCoro::Task<std::optional<SyncLocalRosters::KeptCopy>> SyncLocalRosters::keepPlayerVersion(QString armyListId,
                                                                                          QByteArray bytes,
                                                                                          QString copyName,
                                                                                          QString copyId)
{
    std::optional<QByteArray> copy = renamedRosterXml(bytes, copyId, copyName);
    if (copy) {
        try {
            // The copy is read back before use: unless it parses and carries the new id, it would
            // not be listed as the roster the caller is told about.
            if (ArmyListParser::parseMetadataOnly(QString::fromUtf8(*copy)).id != copyId) {
                copy.reset();
            }
        } catch (const std::exception& e) {
            warn(kTag + QStringLiteral("Local version of %1 does not read as a roster (%2)").arg(armyListId, errorText(e)));
            copy.reset();
        }
    }
    if (!copy) {
        // Kept for the player outside army_lists/, as an unreadable file is.
        const QString target = asidePath(armyListId);
        // Writes the bytes as they came, not the renamed copy, and returns the path in place of a
        // name, with an empty id.
        if (!writeAtomically(target, bytes)) {
            co_return std::nullopt;
        }
        co_return KeptCopy{QString(), target};
    }
    QDir().mkpath(QDir(m_dataDir).filePath(QStringLiteral("army_lists")));
    auto files = m_files;
    // Edits based on the version kept here join this copy.
    const quint64 keptFrom = files->counts(armyListId).sync;
    // No player count is passed, as this writes the copy's own id and not the roster the player
    // may be editing.
    auto change = IRosterFiles::Change::write(copyId, pathOf(copyId), std::move(*copy), IRosterFiles::Writer::Sync);
    auto applying = files->apply(std::move(change));
    const IRosterFiles::Answer written = co_await std::move(applying);
    if (written.outcome != IRosterFiles::Outcome::Done) {
        warn(kTag + QStringLiteral("Could not keep the local version of %1 as a copy: %2").arg(armyListId, written.failure));
        co_return std::nullopt;
    }
    // Linked only after the copy is written, so later edits are never pointed at a roster that
    // does not exist. The sync count was taken before the write was awaited, and so belongs to the
    // version kept.
    files->setKeptCopy(armyListId, copyId, keptFrom);
    co_return KeptCopy{copyId, copyName};
}

QCoro::Task<std::optional<QString>> SyncLocalRosters::setAside(QString armyListId)
{
    auto files = m_files;
    auto change = IRosterFiles::Change::setAsideOf(armyListId, pathOf(armyListId), IRosterFiles::Writer::Sync);
    auto applying = files->apply(std::move(change));
    const IRosterFiles::Answer moved = co_await std::move(applying);
    // Any outcome but Done means the file did not move, including when it turned out to be
    // readable after all.
    if (moved.outcome != IRosterFiles::Outcome::Done) {
        co_return std::nullopt;
    }
    co_return moved.movedTo;
}

} // namespace varnhold
