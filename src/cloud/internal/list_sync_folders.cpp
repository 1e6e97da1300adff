// The folders against the backend: version decision, three-way merge on
// conflict, and the safety rule that never uploads folders lost by accident.

#include "cloud/list_sync_service.h"

#include "cloud/internal/list_sync_shared.h"
#include "cloud/list_sync_api_service.h"
#include "cloud/sync_records.h"
#include "engine/folder_merge.h"

namespace varnhold {

using namespace syncdetail;

namespace {

// Keeps the order of the entries. An exception from one Folder::fromJson leaves the function and
// drops the whole list, so a caller gets all the folders or none; both callers catch
// std::exception and log it.
QList<FolderPtr> foldersOf(const std::vector<Json>& raw)
{
    QList<FolderPtr> out;
    for (const Json& j : raw) {
        out.append(std::make_shared<Folder>(Folder::fromJson(j)));
    }
    return out;
}

// The ids of the live folders but All Lists, in their order.
QStringList userFolderOrder(const QList<FolderPtr>& folders)
{
    QStringList ids;
    for (const FolderPtr& f : folders) {
        // Given A, All Lists, a tombstone B and C, the result is A, C. Moving only All Lists or a
        // tombstone therefore does not count as a change of order in markFoldersDirty.
        if (f->id != Folder::kAllId && !f->isTombstone()) {
            ids.append(f->id);
        }
    }
    return ids;
}

// Gives one line for the log, such as `{key: 2, other: 0}`, and `{}` when the map is empty.
QString statsText(const FolderMergeStats& s)
{
    QStringList parts;
    for (const auto& [k, v] : s.toMap()) {
        parts.append(QStringLiteral("%1: %2").arg(k).arg(v));
    }
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

} // namespace

// Takes over the host's folders at once but sends nothing yet. A further call while the timer runs
// starts the wait anew, so a burst of changes ends in one sync after the last of them.
void ListSyncService::triggerFolderSync()
{
    pullFoldersFromHost();
    m_folderSyncPending = true;
    m_folderTimer.start(m_config.timings.folderDebounce);
}

void ListSyncService::markFoldersDirty()
{
    // The fingerprint leaves out the order of the folders, which the player
    // sets on the home screen: a folder moved up or down is a change too.
    const bool dirty = foldersFingerprint(m_folders) != foldersFingerprint(m_foldersSnapshot)
                       || userFolderOrder(m_folders) != userFolderOrder(m_foldersSnapshot);
    // Only the step from clean to dirty is stored. Further edits while the flag is already up
    // would store the same state again, and a step back to clean changes just the member here.
    const bool turned = dirty && !m_foldersDirty;
    m_foldersDirty = dirty;
    if (turned) {
        // Runs on its own without being awaited. The service comes in as a parameter, not as a
        // capture: parameters are copied into the coroutine's frame, while captures would go with
        // the temporary lambda at the first suspension. The shared pointer keeps the service alive
        // until the save ends.
        [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
            auto save = s->saveFoldersOccState();
            co_await std::move(save);
        }(shared_from_this());
    }
}

// An id is needed for as long as the snapshot still names the folder, since only then can the
// folder count as missing. Deleted ids {A, B} with a snapshot of {B, C} leave {B}; an empty
// snapshot empties the set.
void ListSyncService::pruneIntentionallyDeletedFolderIds()
{
    auto& ids = m_config.process->deletedFolderIds;
    if (ids.isEmpty()) {
        return;
    }
    QSet<QString> inSnapshot;
    for (const auto& f : m_foldersSnapshot) {
        inSnapshot.insert(f->id);
    }
    for (auto it = ids.begin(); it != ids.end();) {
        // The set changes while it is walked, so the iterator moves on either by std::next or by
        // what erase returns, never both.
        it = inSnapshot.contains(*it) ? std::next(it) : ids.erase(it);
    }
}

QList<FolderPtr> ListSyncService::keepingAllListsFolder(QList<FolderPtr> incoming) const
{
    // The library stores its folders without All Lists and hands them back so
    // once it has read its file again: the engine keeps its own (else the one
    // last agreed), so that the folders it compares with the snapshot are the
    // ones it uploads and adopts.
    const auto isAll = [](const FolderPtr& f) { return f && f->id == Folder::kAllId; };
    if (std::any_of(incoming.cbegin(), incoming.cend(), isAll)) {
        return incoming;
    }
    for (const QList<FolderPtr>* source : {&m_folders, &m_foldersSnapshot}) {
        const auto it = std::find_if(source->cbegin(), source->cend(), isAll);
        if (it != source->cend()) {
            // The old position is kept as far as the new list reaches: All Lists at index 3 goes
            // to index 2 when only two folders came in. A new Folder is inserted, so the incoming
            // list does not share the object with m_folders or the snapshot.
            incoming.insert(std::min<qsizetype>(it - source->cbegin(), incoming.size()), std::make_shared<Folder>(**it));
            break;
        }
    }
    return incoming;
}

// Works in two steps: the ids go into the engine's own All Lists folder, and if at least one was
// new, the host gets its folders back with a copy of that one. The dirty flag is not touched here.
void ListSyncService::addListsToAllListsFolder(const QStringList& ids)
{
    FolderPtr all;
    for (const auto& f : std::as_const(m_folders)) {
        if (f->id == Folder::kAllId) {
            // `all` points at the object inside m_folders, so the ids appended below land there
            // without writing it back.
            all = f;
        }
    }
    if (!all) {
        all = std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"), QStringList());
        m_folders.append(all);
    }
    if (!all->armyListIds) {
        all->armyListIds = QStringList();
    }
    bool appended = false;
    for (const QString& id : ids) {
        // Ids already there are skipped, also when `ids` repeats one: [a, b, a] added to [b] gives
        // [b, a].
        if (!all->armyListIds->contains(id)) {
            all->armyListIds->append(id);
            appended = true;
        }
    }
    if (!appended || !m_config.host || !alive()) {
        return;
    }
    // Built from the host's folders and not from m_folders, so that only All Lists is replaced and
    // the other folders stay as the host has them.
    QList<FolderPtr> hostFolders = copyFolders(m_config.host->folders());
    bool replaced = false;
    for (auto& f : hostFolders) {
        if (f->id == Folder::kAllId) {
            f = std::make_shared<Folder>(*all);
            replaced = true;
        }
    }
    if (!replaced) {
        hostFolders.append(std::make_shared<Folder>(*all));
    }
    [](std::shared_ptr<ListSyncService> s, QList<FolderPtr> folders) -> QCoro::Task<> {
        auto task = s->m_config.host->replaceFolders(std::move(folders));
        auto outcome = co_await detail::settle(task);
        // A failure is only logged; the ids stay in m_folders.
        if (outcome.error) {
            err(QStringLiteral("Error updating AppController with folders: %1").arg(errorText(outcome.error)));
        }
    }(shared_from_this(), hostFolders);
}

// The host's folders are pulled and the dirty flag worked out before the manifest is asked for,
// because reconcileFolders decides by that flag. Time and version state are stored after it,
// whichever way it decided.
QCoro::Task<> ListSyncService::syncFolderStructureOnly()
{
    auto keep = shared_from_this();
    info(kTag + QStringLiteral("Folder sync start"));
    pullFoldersFromHost();
    markFoldersDirty();
    auto manifestTask = withTimeout(m_config.api->getManifest(), m_config.timings.manifestLimit);
    auto fetched = co_await detail::settle(manifestTask);
    if (!alive()) {
        co_return;
    }
    std::optional<SyncManifest> manifest;
    // Three things can go wrong, each in its own layer: the call threw (error), it did not end
    // within the limit (empty optional), or it ended with an error result. Only when none did is
    // there a manifest.
    if (!fetched.error && fetched.value->has_value() && fetched.value->value().ok()) {
        manifest = fetched.value->value().value();
    }
    if (!manifest) {
        err(kTag + QStringLiteral("Failed to fetch manifest for folder sync"));
        co_return;
    }
    auto reconcile = reconcileFolders(*manifest);
    co_await std::move(reconcile);
    auto stamp = saveFolderTimestamp();
    co_await std::move(stamp);
    auto occ = saveFoldersOccState();
    co_await std::move(occ);
}

// Moves the base of the next dirty check and the next three-way merge to what the server holds.
// Without a time the old m_lastFolderUpdate stays. The version is not set here: a caller that
// takes a new one sets m_foldersVersion itself.
void ListSyncService::agreeOnRemoteFolders(const QList<FolderPtr>& remote, std::optional<TimePoint> updatedAt)
{
    m_foldersSnapshot = copyFolders(remote);
    m_foldersDirty = false;
    if (updatedAt) {
        m_lastFolderUpdate = *updatedAt;
    }
}

// Parses everything before touching m_folders, so unreadable folders leave the local ones in place
// and give false. Snapshot, version and folder time are left to the caller, which may move them
// only on true.
QCoro::Task<bool> ListSyncService::adoptRemoteFolders(std::vector<Json> raw)
{
    QList<FolderPtr> remote;
    try {
        remote = foldersOf(raw);
    } catch (const std::exception& e) {
        err(kTag + QStringLiteral("Failed to adopt remote folders: %1").arg(errorText(e)));
        co_return false;
    }
    m_folders = remote;
    pushFoldersToHost();
    co_return true;
}

// Gathers what is known on both sides, handles a folder version that went back first, and leaves
// the rest to sync::decideFolders. Uploads record their own agreement in uploadFolders; adoptions
// record theirs in the branch. The folder state is stored by the caller.
QCoro::Task<> ListSyncService::reconcileFolders(SyncManifest manifest)
{
    QList<FolderPtr> remote;
    bool remoteReadable = true;
    try {
        remote = foldersOf(manifest.folders);
    } catch (const std::exception& e) {
        remoteReadable = false;
        err(kTag + QStringLiteral("Folder sync: unreadable remote folders: %1").arg(errorText(e)));
    }
    // Without a folder version the run goes on with an empty `remote`, since that path decides by
    // times; should it adopt, adoptRemoteFolders parses again and refuses the same entries.
    if (!remoteReadable && manifest.foldersVersion) {
        co_return; // nothing to agree on; the next sync tries again
    }
    const QString fp = sync::shortFingerprint(foldersFingerprint(m_folders));
    const int local = static_cast<int>(m_folders.size());
    const int remoteCount = static_cast<int>(remote.size());
    QSet<QString> localIds;
    for (const auto& f : m_folders) {
        localIds.insert(f->id);
    }
    sync::FolderDecisionInput in;
    in.serverVersion = manifest.foldersVersion;
    in.known = m_foldersVersion;
    in.dirty = m_foldersDirty;
    in.fingerprintsEqual = foldersFingerprint(m_folders) == foldersFingerprint(remote);
    in.localCount = local;
    in.snapshotCount = static_cast<int>(m_foldersSnapshot.size());
    in.remoteCount = remoteCount;
    // Folders agreed on earlier that are no longer here: a snapshot of {A, B, C} and local {A, C}
    // give [B]. Together with deletedByUser this tells a wanted deletion from a loss.
    for (const auto& f : m_foldersSnapshot) {
        if (!localIds.contains(f->id)) {
            in.missingIds.append(f->id);
        }
    }
    in.deletedByUser = m_config.process->deletedFolderIds;
    const QString common = QStringLiteral("platform=%1 version=%2").arg(m_config.platform)
                               .arg(manifest.foldersVersion ? QString::number(*manifest.foldersVersion) : QStringLiteral("null"));
    // A server whose folder version vanished or went back has lost the folders
    // this device agreed on: it is filled again from here, never believed.
    if (remoteReadable && m_foldersVersion
        && (!manifest.foldersVersion || *manifest.foldersVersion < *m_foldersVersion)) {
        // With 7 known, a manifest at 5 or without a version comes here; one at 7 or 9 goes on to
        // decideFolders.
        noteBackendLoss();
        auto marks = saveListMarks();
        co_await std::move(marks);
        auto refill = refillFolders(manifest, remote, common + QStringLiteral(" known=%1 local=%2 remote=%3 fp=%4")
                                                          .arg(*m_foldersVersion).arg(local).arg(remoteCount).arg(fp));
        co_await std::move(refill);
        co_return;
    }
    const auto decision = sync::decideFolders(in);
    const QString name = sync::folderDecisionName(decision);
    using D = sync::FolderDecision;
    switch (decision) {
    case D::Legacy: {
        const auto legacy = sync::decideLegacyFolders(
            manifest.foldersUpdatedAt ? std::optional<qint64>(toMicrosSinceEpoch(*manifest.foldersUpdatedAt)) : std::nullopt,
            m_foldersVersion, toMicrosSinceEpoch(m_lastFolderUpdate));
        switch (legacy) {
        case sync::LegacyFolderDecision::Adopt: {
            auto adopt = adoptRemoteFolders(manifest.folders);
            const bool ok = co_await std::move(adopt);
            // The folder time moves only with folders actually taken; else
            // the next sync would think this device already holds them.
            if (ok) {
                // The dereference relies on Adopt being chosen only when the manifest has a folder
                // time.
                m_lastFolderUpdate = *manifest.foldersUpdatedAt;
            }
            break;
        }
        case sync::LegacyFolderDecision::Upload:
        case sync::LegacyFolderDecision::UploadEmpty: {
            // Sent without a base version. If the server answers without one too, only the folder
            // time moves, and snapshot and dirty flag stay.
            auto up = uploadFolders(std::nullopt, 0);
            co_await std::move(up);
            break;
        }
        default:
            break;
        }
        info(kTag + QStringLiteral("folderSync decision=%1 (legacy-lww) platform=%2 local=%3 remote=%4 fp=%5")
                        .arg(sync::legacyFolderDecisionName(legacy), m_config.platform).arg(local).arg(remoteCount).arg(fp));
        break;
    }
    case D::AdoptTransition:
        info(kTag + QStringLiteral("folderSync decision=%1 %2 known=null dirty=%3 local=%4 remote=%5 fp=%6")
                        .arg(name, common, m_foldersDirty ? "true" : "false").arg(local).arg(remoteCount).arg(fp));
        // Only version and snapshot move; m_folders and the host are left as they are. Where
        // m_folders still differs from the snapshot, the next markFoldersDirty raises the flag
        // again.
        m_foldersVersion = manifest.foldersVersion;
        agreeOnRemoteFolders(remote, manifest.foldersUpdatedAt);
        break;
    case D::UploadTransitionEmptyServer: {
        info(kTag + QStringLiteral("folderSync decision=%1 %2 known=null dirty=%3 local=%4 remote=%5 fp=%6")
                        .arg(name, common, m_foldersDirty ? "true" : "false").arg(local).arg(remoteCount).arg(fp));
        auto up = uploadFolders(manifest.foldersVersion, 0);
        co_await std::move(up);
        break;
    }
    case D::AdoptServerCanonical: {
        QStringList entries;
        // Listed before the adoption replaces them, as id and number of lists, for example
        // `f1:3,f2:0`. A folder without a list of ids counts as 0.
        for (const auto& f : m_folders) {
            entries.append(QStringLiteral("%1:%2").arg(f->id).arg(f->armyListIds ? f->armyListIds->size() : 0));
        }
        info(kTag + QStringLiteral("folderSync decision=%1 (server-canonical-first-sync) %2 known=null dirty=%3 local=%4 remote=%5 fp=%6 preAdoptLocal=[%7]")
                        .arg(name, common, m_foldersDirty ? "true" : "false").arg(local).arg(remoteCount).arg(fp, entries.join(u',')));
        auto adopt = adoptRemoteFolders(manifest.folders);
        const bool ok = co_await std::move(adopt);
        // Leaving before the version is set keeps this device without a known version, so the next
        // sync comes to the same decision point again.
        if (!ok) {
            break;
        }
        m_foldersVersion = manifest.foldersVersion;
        agreeOnRemoteFolders(remote, manifest.foldersUpdatedAt);
        break;
    }
    case D::MergeUpload: {
        // The snapshot is the common base: what differs from it on one side is that side's change.
        // It stays the base until an upload is accepted, so a failed upload can be merged again
        // from the same start.
        const FolderMergeResult merged = mergeFolders(m_foldersSnapshot, copyFolders(m_folders), remote);
        info(kTag + QStringLiteral("folderSync decision=%1 %2 known=%3 dirty=true local=%4 remote=%5 mergedCount=%6 fp=%7")
                        .arg(name, common).arg(*m_foldersVersion).arg(local).arg(remoteCount).arg(merged.folders.size()).arg(fp));
        info(kTag + QStringLiteral("folderMerge stats=%1").arg(statsText(merged.stats)));
        if (merged.stats.conflicts > 0) {
            warn(kTag + QStringLiteral("folderMerge resolved %1 conflict(s) by preferring remote — review if data looks unexpected").arg(merged.stats.conflicts));
        }
        m_folders = merged.folders;
        pushFoldersToHost();
        // Goes up on the server's current version, not the one known here, because the merged
        // folders already include what that version holds.
        auto up = uploadFolders(manifest.foldersVersion, 0);
        co_await std::move(up);
        pruneIntentionallyDeletedFolderIds();
        break;
    }
    case D::Adopt: {
        info(kTag + QStringLiteral("folderSync decision=%1 %2 known=%3 dirty=false local=%4 remote=%5 fp=%6")
                        .arg(name, common).arg(*m_foldersVersion).arg(local).arg(remoteCount).arg(fp));
        auto adopt = adoptRemoteFolders(manifest.folders);
        const bool ok = co_await std::move(adopt);
        // Version and snapshot move together and only with folders really taken; a version alone
        // would make the next sync believe this device holds them.
        if (ok) {
            m_foldersVersion = manifest.foldersVersion;
            agreeOnRemoteFolders(remote, manifest.foldersUpdatedAt);
        }
        break;
    }
    case D::Upload: {
        if (!in.missingIds.isEmpty()) {
            info(kTag + QStringLiteral("folderSync adopt-safety suppressed — all %1 missing folder(s) were intentionally deleted by the user; uploading").arg(in.missingIds.size()));
        }
        info(kTag + QStringLiteral("folderSync decision=%1 %2 dirty=true local=%3 remote=%4 fp=%5")
                        .arg(name, common).arg(local).arg(remoteCount).arg(fp));
        auto up = uploadFolders(manifest.foldersVersion, 0);
        co_await std::move(up);
        // Comes after the upload because an accepted one replaces the snapshot. If it failed, the
        // old snapshot still names the deleted folders and their ids stay for the next try.
        pruneIntentionallyDeletedFolderIds();
        break;
    }
    case D::AdoptSafety: {
        QStringList intentional;
        // The ids the user did delete, picked out for the log only; the adoption takes the
        // server's folders whole.
        for (const QString& id : in.missingIds) {
            if (in.deletedByUser.contains(id)) {
                intentional.append(id);
            }
        }
        warn(kTag + QStringLiteral("folderSync decision=%1 %2 dirty=true local=%3 remote=%4 snapshot=%5 missing=%6 intentional=%7 fp=%8 — local appears to have lost folders since last sync; adopting server instead of uploading")
                        .arg(name, common).arg(local).arg(remoteCount).arg(in.snapshotCount)
                        .arg(in.missingIds.join(u','), intentional.join(u','), fp));
        auto adopt = adoptRemoteFolders(manifest.folders);
        const bool ok = co_await std::move(adopt);
        if (ok) {
            agreeOnRemoteFolders(remote, manifest.foldersUpdatedAt);
        }
        // The snapshot is now the server's list, so an id the user deleted stays in the set while
        // the server still holds that folder.
        pruneIntentionallyDeletedFolderIds();
        break;
    }
    case D::NoOp:
        info(kTag + QStringLiteral("folderSync decision=%1 %2 dirty=false local=%3 remote=%4 fp=%5")
                        .arg(name, common).arg(local).arg(remoteCount).arg(fp));
        break;
    }
}

QCoro::Task<> ListSyncService::refillFolders(SyncManifest manifest, QList<FolderPtr> remote, QString logValues)
{
    warn(kTag + QStringLiteral("folderSync decision=refill-after-reset %1 — the server no longer holds the folders last agreed; uploading this device's folders again").arg(logValues));
    // What the server holds now shares no history with the snapshot: merged
    // without a base, nothing on either side counts as deleted by the other,
    // so a device that filled the server first keeps its folders and so does
    // this one. The known version stays until an upload lands, so a failed
    // one is tried again as a refill.
    m_foldersSnapshot.clear();
    m_foldersDirty = true;
    if (!manifest.foldersVersion) {
        m_foldersVersion.reset(); // a server without folder versions: its own rules from now on
    }
    // With nothing on the server there is nothing to merge, and m_folders goes up as it is.
    if (!remote.isEmpty()) {
        const FolderMergeResult merged = mergeFolders({}, copyFolders(m_folders), remote);
        info(kTag + QStringLiteral("folderMerge stats=%1").arg(statsText(merged.stats)));
        m_folders = merged.folders;
        pushFoldersToHost();
    }
    // The base is the version the server has now, even though it is lower than the one known here;
    // a server without versions gets none.
    auto up = uploadFolders(manifest.foldersVersion, 0);
    co_await std::move(up);
    pruneIntentionallyDeletedFolderIds();
}

// Sends the whole list, not a difference, and handles three answers: none leaves everything for a
// later sync, a conflict merges and sends again, a success moves time, version and snapshot. The
// dirty flag falls only with a versioned success.
QCoro::Task<> ListSyncService::uploadFolders(std::optional<qint64> baseVersion, int retryCount)
{
    std::vector<Json> body;
    for (const auto& f : m_folders) {
        body.push_back(f->toJson());
    }
    auto task = m_config.api->updateFolders(std::move(body), baseVersion);
    const auto result = co_await std::move(task);
    if (!alive()) {
        co_return;
    }
    if (!result) {
        warn(kTag + QStringLiteral("Folder upload returned no result"));
        co_return;
    }
    if (const auto* conflict = std::get_if<FolderSyncConflict>(&*result)) {
        const FolderSyncConflict c = *conflict;
        // Counts retries, not sends: calls with 0, 1 and 2 may each lead to another, the call with
        // 3 gives up, so at most four uploads go out.
        if (retryCount >= 3) {
            err(kTag + QStringLiteral("Folder upload gave up after %1 retries (server version=%2)").arg(retryCount).arg(c.foldersVersion));
            co_return;
        }
        warn(kTag + QStringLiteral("Folder upload 409 — server at version=%1, re-merging and retrying (attempt %2/3)")
                        .arg(c.foldersVersion).arg(retryCount + 1));
        QList<FolderPtr> theirs;
        for (const Folder& f : c.folders) {
            theirs.append(std::make_shared<Folder>(f));
        }
        // Still merged from the old snapshot, as nothing has been agreed on since. The next try
        // names the version the conflict reported, which is the one these folders belong to.
        const FolderMergeResult merged = mergeFolders(m_foldersSnapshot, copyFolders(m_folders), theirs);
        info(kTag + QStringLiteral("folderMerge (retry) stats=%1").arg(statsText(merged.stats)));
        m_folders = merged.folders;
        pushFoldersToHost();
        auto again = uploadFolders(c.foldersVersion, retryCount + 1);
        co_await std::move(again);
        co_return;
    }
    const FolderSyncSuccess ok = std::get<FolderSyncSuccess>(*result);
    m_lastFolderUpdate = ok.foldersUpdatedAt;
    // Without a version in the answer only the folder time has moved; snapshot and dirty flag stay
    // for the path that decides by times.
    if (ok.foldersVersion) {
        m_foldersVersion = ok.foldersVersion;
        // What the server says it stored is the better base, should it differ from what was sent;
        // otherwise the local folders stand for it. m_folders itself is not replaced by the stored
        // ones.
        if (ok.folders) {
            QList<FolderPtr> stored;
            for (const Folder& f : *ok.folders) {
                stored.append(std::make_shared<Folder>(f));
            }
            m_foldersSnapshot = copyFolders(stored);
        } else {
            m_foldersSnapshot = copyFolders(m_folders);
        }
        m_foldersDirty = false;
    }
    pushFoldersToHost();
    info(kTag + QStringLiteral("Folders uploaded version=%1 ts=%2")
                    .arg(ok.foldersVersion ? QString::number(*ok.foldersVersion) : QStringLiteral("n/a"), iso(ok.foldersUpdatedAt)));
}

} // namespace varnhold
