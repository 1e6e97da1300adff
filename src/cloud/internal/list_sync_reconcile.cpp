// One roster against the backend, and the full sync's list phase.

#include "cloud/list_sync_service.h"

#include "cloud/internal/list_sync_shared.h"
#include "cloud/internal/upload_journal.h"
#include "cloud/list_sync_api_service.h"
#include "cloud/sync_records.h"

#include <QFile>
#include <QScopeGuard>

namespace varnhold {

using namespace syncdetail;

namespace {

// The time of the edit itself goes before the server's time of storing it, so that m_lastModified
// holds the same moment on each device that takes this version, as far as the server passes it on.
TimePoint clientTime(const std::optional<TimePoint>& client, TimePoint updated)
{
    return client ? *client : updated;
}

QString versionText(std::optional<qint64> v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

} // namespace

// ---- One roster -----------------------------------------------------------------------------

QCoro::Task<SyncResult> ListSyncService::syncSingleListOnly(QString armyListId)
{
    // Holds the service while singleListSync is suspended; a member coroutine by itself has only
    // the bare `this`.
    auto keep = shared_from_this();
    auto run = singleListSync(armyListId);
    const SyncResult result = co_await std::move(run);
    co_return result;
}

// Goes through its gates first (no full sync, this roster's turn, online, automatic sync on), then
// asks the server for the roster and decides by version or, if the server gives none, by time.
// State is stored before the host and the user are told, so that neither hears of a copy that is
// taken back.
QCoro::Task<SyncResult> ListSyncService::singleListSync(QString armyListId)
{
    dbg(kTag + QStringLiteral("Single list sync: %1").arg(armyListId));
    if (m_config.process->locked) {
        dbg(kTag + QStringLiteral("Single-list sync skipped for %1 — full sync in progress").arg(armyListId));
        co_return SyncResult::noChange;
    }
    auto process = m_config.process;
    // Counted before the first suspension, with no co_await since the test of the lock: a full
    // sync that takes the lock later sees this run and waits for it. The guard counts it down
    // again on each way out and holds the process state itself, not the service.
    ++process->singleRuns;
    const auto ended = qScopeGuard([process] { process->endSingleRun(); });
    auto& turn = m_singleTurns[armyListId];
    if (!turn) {
        turn = std::make_shared<AsyncMutex>();
    }
    // Copied out because `turn` refers into the map, which another roster's run may grow while
    // this one waits. Runs of the same roster queue on the mutex, runs of different rosters do
    // not.
    const auto singleTurn = turn;
    const auto mine = co_await singleTurn->lock();
    if (process->locked) {
        // A full sync began meanwhile: it takes this roster with the rest.
        co_return SyncResult::noChange;
    }
    auto onlineTask = isOnline();
    const bool online = co_await std::move(onlineTask);
    if (!online) {
        info(kTag + QStringLiteral("singleListSync %1: skipped (offline)").arg(armyListId));
        co_return SyncResult::noChange;
    }
    if (!m_automaticSyncEnabled) {
        info(kTag + QStringLiteral("singleListSync %1: skipped (automatic sync disabled)").arg(armyListId));
        co_return SyncResult::noChange;
    }
    if (!alive()) {
        co_return SyncResult::failed;
    }
    // Counted, not flagged: overlapping runs of different rosters keep
    // isSyncing up until the last of them ends.
    beginActivity();
    setSyncCompleted(false);
    // The state is stored once, at the end (after an accepted upload, that is its acknowledgement).
    ++m_deferWrites;
    SyncResult result = SyncResult::failed;
    bool changed = false;
    auto detailTask = m_config.api->getListDetail(armyListId);
    auto detail = co_await std::move(detailTask);
    if (!alive()) {
        // This early way out has to undo both the deferral and the activity begun above, as the
        // end of the function does.
        --m_deferWrites;
        endActivity();
        co_return SyncResult::failed;
    }
    if (!detail && detail.error().kind != ErrorKind::NotFound) {
        // A failed request is not a roster the server lacks: creating it now
        // could race a copy that is there.
        warn(kTag + QStringLiteral("singleListSync %1 failed: %2").arg(armyListId, detail.error().message));
        result = SyncResult::failed;
    } else if (!detail || detail.value().listVersion) {
        // An empty detail stands for a roster the server does not hold; other errors have been
        // sorted out above. Both this case and a detail with a version are decided by
        // singleListOccDecision.
        std::optional<SyncedListDetail> d;
        if (detail) {
            d = detail.value();
        }
        auto occTask = singleListOccDecision(armyListId, d);
        const OccOutcome outcome = co_await std::move(occTask);
        result = outcome.result;
        changed = outcome.changed;
    } else {
        // The server holds the roster but gives it no version, so only the times can be compared.
        auto tsTask = singleListTimestampPath(armyListId, detail.value());
        result = co_await std::move(tsTask);
        changed = result == SyncResult::remoteDownloaded || result == SyncResult::localUploaded;
    }
    --m_deferWrites;
    if (!m_overwrittenListIds.isEmpty()) {
        auto overwritten = saveOverwritten();
        co_await std::move(overwritten);
    }
    auto stored = flushState();
    // Whether the state was stored goes into settleServerCopies, because a server copy may stay in
    // place only if the stored state knows of it.
    auto settling = settleServerCopies(co_await std::move(stored));
    if (co_await std::move(settling)) {
        result = SyncResult::failed; // taken back: the state that knew of it could not be stored
        changed = false;
    }
    // An upload by itself rewrites no roster file, so the host reloads only after a download or
    // while m_modifiedListIds names a roster changed here.
    if (changed && (result == SyncResult::remoteDownloaded || !m_modifiedListIds.isEmpty()) && m_config.host && alive()) {
        auto reload = m_config.host->rostersChanged();
        co_await detail::settle(reload);
    }
    if ((!m_overwrittenListIds.isEmpty() || !m_restoredMessages.isEmpty()) && alive()) {
        // Told right after the sync that replaced or deleted the edit.
        auto telling = tellOverwritten();
        co_await std::move(telling);
    }
    endActivity();
    if (changed && alive()) {
        setSyncCompleted(true);
    }
    auto copies = sendKeptCopies();
    co_await std::move(copies);
    tellJournalRefusal();
    co_return result;
}

// First puts right what is known of the roster (a lost version, a held one to restore), then lets
// sync::decideSingleList choose from four facts: on the server or not, its version, the known
// version, and the dirty mark. The first field of the outcome is false only for Timestamp. A
// version moves only with a copy written, an own upload recognised or an upload accepted.
QCoro::Task<ListSyncService::OccOutcome> ListSyncService::singleListOccDecision(
    QString armyListId, std::optional<SyncedListDetail> detail)
{
    // Has to come before `known` is read below: a version the server lost must not be compared
    // with the one it gives now.
    if (detail && detail->listVersion && forgetLostVersion(armyListId, *detail->listVersion, detail->updatedAt)) {
        auto marks = saveListMarks();
        co_await std::move(marks);
    }
    if (detail && detail->listVersion) {
        confirmKnownVersion(armyListId, *detail->listVersion, detail->updatedAt);
    }
    if (m_heldToRestore.contains(armyListId)) {
        auto restoring = restoreHeldVersions({armyListId});
        co_await std::move(restoring);
        if (!alive()) {
            co_return OccOutcome{true, false, SyncResult::failed};
        }
    }
    // Read only here, after the steps above may have changed it. `contains` keeps a roster never
    // agreed on apart from one known at version 0.
    const std::optional<qint64> known = m_listVersions.contains(armyListId)
        ? std::optional<qint64>(m_listVersions.value(armyListId)) : std::nullopt;
    const bool dirty = m_listsDirty.contains(armyListId);
    auto decision = sync::decideSingleList(detail.has_value(), detail ? detail->listVersion : std::nullopt,
                                           known, dirty);
    using D = sync::SingleListDecision;
    if ((decision == D::NoChange || decision == D::Upload) && detail && detail->listVersion
        && m_rewrittenElsewhere.contains(armyListId)) {
        // The file holds another account's version (and any edit made on it since, kept with it).
        info(kTag + QStringLiteral("singleListSync %1: adopt-own-account (occ) server=%2 (the file holds another "
                                   "account's version)").arg(armyListId, versionText(detail->listVersion)));
        decision = D::Adopt;
    }
    switch (decision) {
    case D::Timestamp:
        co_return OccOutcome{false, false, SyncResult::noChange};
    case D::NoChange:
        co_return OccOutcome{true, false, SyncResult::noChange};
    case D::AdoptTransition:
    case D::DiscardLocalDirty:
    case D::Adopt: {
        // The three decisions do the same work and differ in what they log; DiscardLocalDirty
        // warns because an edit made here gives way to the server's version.
        auto download = downloadFromDetail(armyListId, *detail);
        const Taken taken = co_await std::move(download);
        if (taken == Taken::OwnUpload && alive()) {
            // The server holds this device's own upload: agreed on it, and what was
            // edited since goes up on top of it.
            m_listVersions.insert(armyListId, *detail->listVersion);
            auto occ = saveListsOccState();
            co_await std::move(occ);
            // Decides once more with the same detail. The known version now equals the server's,
            // for example both 8, so what is left to decide hangs on the dirty mark.
            auto again = singleListOccDecision(armyListId, detail);
            const OccOutcome outcome = co_await std::move(again);
            co_return OccOutcome{true, true, outcome.result};
        }
        // A stale copy counts as no change and other refusals as a failure; in both cases no mark
        // has moved.
        if (taken != Taken::Written) {
            // Marks and known version stay: the next run decides again.
            co_return OccOutcome{true, false, taken == Taken::Stale ? SyncResult::noChange : SyncResult::failed};
        }
        if (detail->listVersion) {
            noteServerStamp(armyListId, *detail->listVersion, detail->updatedAt);
        }
        if (decision == D::DiscardLocalDirty) {
            warn(kTag + QStringLiteral("singleListSync %1: server-wins-discarded-local-dirty (occ) known=%2 server=%3")
                            .arg(armyListId, versionText(known), versionText(detail->listVersion)));
        } else if (decision == D::AdoptTransition) {
            info(kTag + QStringLiteral("singleListSync %1: adopt-transition (occ) serverVersion=%2 dirty=%3")
                            .arg(armyListId, versionText(detail->listVersion), dirty ? "true" : "false"));
        } else {
            info(kTag + QStringLiteral("singleListSync %1: adopt (occ) known=%2 server=%3")
                            .arg(armyListId, versionText(known), versionText(detail->listVersion)));
        }
        // downloadFromDetail has already set version and time. The dirty mark goes only now that
        // the file is written, and all of them are stored together.
        m_listsDirty.remove(armyListId);
        auto marks = saveListMarks();
        co_await std::move(marks);
        co_return OccOutcome{true, true, SyncResult::remoteDownloaded};
    }
    case D::Create:
    case D::Upload: {
        const bool create = decision == D::Create;
        bool waits = false;
        // Asked only for a roster synced before, gone from the server and not edited since: then
        // the file may hold nothing but a version of another account. With an edit on it, the
        // question is not put and the roster goes on to the steps below.
        if (create && known && !dirty) {
            auto waiting = waitsForOwnAccount(armyListId);
            waits = co_await std::move(waiting);
            if (!alive()) {
                co_return OccOutcome{true, false, SyncResult::failed};
            }
        }
        if (waits) {
            info(kTag + QStringLiteral("singleListSync %1: wait-own-account (occ) known=%2 (not on the server; the file "
                                       "holds another account's version)").arg(armyListId, versionText(known)));
            co_return OccOutcome{true, false, SyncResult::noChange};
        }
        if (create && known) {
            // Synced before and gone from the server. Only a deletion the server
            // recorded deletes it here; anything else (a server restored empty)
            // gets it back, as a full sync does.
            auto recordedTask = deletionRecorded(armyListId);
            // Three answers: none means the deletions could not be read and nothing may change
            // yet, true means the roster was deleted elsewhere, false means the server lost it and
            // it goes up again.
            const std::optional<bool> recorded = co_await std::move(recordedTask);
            if (!alive()) {
                co_return OccOutcome{true, false, SyncResult::failed};
            }
            if (!recorded) {
                warn(kTag + QStringLiteral("singleListSync %1: gone from the server and its deletions cannot be read - "
                                           "decided at the next sync").arg(armyListId));
                co_return OccOutcome{true, false, SyncResult::failed};
            }
            if (*recorded) {
                info(kTag + QStringLiteral("singleListSync %1: deleted on another device after version %2")
                                .arg(armyListId, versionText(known)));
                auto apply = applyDeletedListsLocally({armyListId});
                const QStringList removed = co_await std::move(apply);
                // The call returns the ids it really removed. If this one is not among them, the
                // local roster stays, and its marks have to stay with it.
                if (!removed.contains(armyListId)) {
                    co_return OccOutcome{true, false, SyncResult::noChange};
                }
                m_lastModified.remove(armyListId);
                m_listVersions.remove(armyListId);
                m_listsDirty.remove(armyListId);
                removePending(armyListId);
                // Marks the roster as changed here, which is what makes singleListSync ask the
                // host to reload.
                m_modifiedListIds.insert(armyListId);
                auto marks = saveListMarks();
                co_await std::move(marks);
                auto forget = forgetSending({armyListId});
                co_await std::move(forget);
                co_return OccOutcome{true, true, SyncResult::remoteDownloaded};
            }
            info(kTag + QStringLiteral("singleListSync %1: not on the server after version %2 and no deletion recorded - "
                                       "uploading it again").arg(armyListId, versionText(known)));
            noteBackendLoss();
            // From here the roster is handled like a new one. The local `known` still has its
            // value, but `create` is true and so the base below is 0.
            forgetServerVersion(armyListId);
            auto marks = saveListMarks();
            co_await std::move(marks);
        }
        auto pathTask = localListPath(armyListId);
        const auto path = co_await std::move(pathTask);
        if (!path) {
            // An upload without a file has nothing to send, and a mark left standing would ask for
            // it again at each sync. For a create no mark is touched.
            if (!create && m_listsDirty.remove(armyListId)) {
                auto occ = saveListsOccState();
                co_await std::move(occ);
            }
            co_return OccOutcome{true, false, SyncResult::noChange};
        }
        auto recordTask = buildListUploadData(armyListId);
        auto record = co_await std::move(recordTask);
        if (!record) {
            if (create || m_listsDirty.contains(armyListId)) { // else: unchanged, nothing to send
                warn(kTag + QStringLiteral("singleListSync %1: %2 branch but data missing (occ)")
                                .arg(armyListId, create ? "create" : "upload"));
            }
            co_return OccOutcome{true, false, SyncResult::noChange};
        }
        // The version this edit was made on, which the server compares with its own: with 5 known
        // the upload says 5 and is refused if the server has moved on to 6. A create says 0.
        // Upload relies on decideSingleList choosing it only with a known version.
        const qint64 base = create ? 0 : *known;
        (*record)["baseVersion"] = base;
        // Refers into the record, and is read again after the reply for noteUploaded, so the
        // record must not be moved or changed in between.
        const std::string& sent = (*record)["rosterData"].get_ref<const std::string&>();
        const std::string sentHash = UploadJournal::hashOf(QByteArrayView(sent.data(), qsizetype(sent.size())));
        // Written down before anything is sent: if the answer is lost, the hash lets a later run
        // recognise the server's version as this device's own upload. If it cannot be recorded,
        // nothing goes out.
        auto sending = recordSending({{armyListId, base, sentHash}});
        if (!co_await std::move(sending)) {
            co_return OccOutcome{true, false, SyncResult::failed};
        }
        auto upTask = m_config.api->upsertListWithOcc(armyListId, *record);
        const auto reply = co_await std::move(upTask);
        // Without a reply it is open whether the server took the roster. Version and dirty mark
        // stay, and the entry recorded above settles it later.
        if (!alive() || !reply) {
            co_return OccOutcome{true, false, SyncResult::failed};
        }
        // The server has another version than the base sent. Its copy replaces the local one,
        // unless takeServerCopy finds it is an upload of this device or does not write it.
        if (const auto* conflict = std::get_if<ListUpsertConflict>(&*reply)) {
            const ListUpsertConflict c = *conflict;
            auto overwrite = overwriteLocalFromConflict(armyListId, c);
            const Taken taken = co_await std::move(overwrite);
            if (taken == Taken::OwnUpload) {
                // An earlier upload of this device, its answer lost: agreed on it;
                // the roster stays dirty and goes up on top of it next time.
                m_listVersions.insert(armyListId, c.listVersion);
                auto occ = saveListsOccState();
                co_await std::move(occ);
                co_return OccOutcome{true, false, SyncResult::noChange};
            }
            if (taken != Taken::Written) {
                co_return OccOutcome{true, false, taken == Taken::Stale ? SyncResult::noChange : SyncResult::failed};
            }
            m_listsDirty.remove(armyListId);
            // A conflict that names no version above 0 leaves the known one as it was.
            if (c.listVersion > 0) {
                m_listVersions.insert(armyListId, c.listVersion);
            }
            warn(kTag + (create ? QStringLiteral("singleListSync %1: server-wins-on-create-race (occ) serverVersion=%2")
                                        .arg(armyListId).arg(c.listVersion)
                                : QStringLiteral("singleListSync %1: server-wins-on-upload (occ) serverVersion=%2 sentBaseVersion=%3")
                                        .arg(armyListId).arg(c.listVersion).arg(base)));
            auto marks = saveListMarks();
            co_await std::move(marks);
            co_return OccOutcome{true, true, SyncResult::remoteDownloaded};
        }
        const SyncUpsertResult ok = std::get<SyncUpsertResult>(*reply);
        // An edit made while the upload was in flight keeps its own time and
        // its dirty mark, so it goes up next.
        const auto sentAt = (*record).contains("clientModifiedAt")
            ? parseIsoString(QString::fromStdString((*record)["clientModifiedAt"].get<std::string>())) : std::nullopt;
        // An upload that was overtaken by an edit keeps its dirty mark but still gets its new
        // version below. With base 5 accepted as 6, the later edit then goes up on 6 and not on 5,
        // which the server would refuse.
        if (!editedSinceUpload(armyListId, sentAt)) {
            m_lastModified.insert(armyListId, clientTime(ok.clientModifiedAt, ok.updatedAt));
            m_listsDirty.remove(armyListId);
        }
        if (ok.listVersion) {
            m_listVersions.insert(armyListId, *ok.listVersion);
        }
        noteSynced(armyListId, ok.listVersion, sentHash);
        // The third argument is true only for a roster sent for the first time; one in
        // m_lostVersions was on the server before and is merely being put back.
        noteUploaded(armyListId, sentHash, create && !m_lostVersions.contains(armyListId),
                     QByteArray(sent.data(), qsizetype(sent.size())));
        // The server now holds this file as this account's own version.
        m_rewrittenElsewhere.remove(armyListId);
        m_receivedElsewhere.remove(armyListId);
        m_writtenElsewhere.remove(armyListId);
        if (ok.listVersion) {
            noteServerStamp(armyListId, *ok.listVersion, ok.updatedAt);
        }
        info(kTag + QStringLiteral("singleListSync %1: %2 (occ) newVersion=%3 bytes=%4")
                        .arg(armyListId, create ? "createdRemote" : "uploaded", versionText(ok.listVersion),
                             versionText(ok.r2Bytes)));
        auto marks = saveListMarks();
        co_await std::move(marks);
        co_return OccOutcome{true, true, create ? SyncResult::createdRemote : SyncResult::localUploaded};
    }
    }
    co_return OccOutcome{true, false, SyncResult::noChange};
}

// Fetches the file and hands it to takeServerCopy, which decides whether it may replace the local
// one. Time and version are set only on Written; the other results go up to the caller unchanged.
// The dirty mark is the caller's to clear.
QCoro::Task<ListSyncService::Taken> ListSyncService::downloadFromDetail(QString armyListId, SyncedListDetail detail)
{
    if (!detail.payloadUrl) {
        warn(kTag + QStringLiteral("singleListSync %1: download branch but no payload (occ)").arg(armyListId));
        co_return Taken::Failed;
    }
    auto dl = m_config.api->downloadRosterXml(*detail.payloadUrl);
    const auto xml = co_await std::move(dl);
    if (!xml || !alive()) {
        warn(kTag + QStringLiteral("singleListSync %1: payload download failed (occ)").arg(armyListId));
        co_return Taken::Failed;
    }
    auto take = takeServerCopy(armyListId, *xml, detail.listVersion);
    const Taken taken = co_await std::move(take);
    if (taken != Taken::Written) {
        co_return taken;
    }
    m_lastModified.insert(armyListId, clientTime(detail.clientModifiedAt, detail.updatedAt));
    if (detail.listVersion) {
        m_listVersions.insert(armyListId, *detail.listVersion);
    }
    m_modifiedListIds.insert(armyListId);
    co_return Taken::Written;
}

// Has two sources for the server's file: the address in the conflict, or a fresh detail. Sets the
// time and the changed mark but neither version nor dirty mark, since both callers treat those
// differently for an own upload and for a written copy.
QCoro::Task<ListSyncService::Taken> ListSyncService::overwriteLocalFromConflict(QString armyListId, ListUpsertConflict conflict)
{
    std::optional<QString> xml;
    if (conflict.payloadUrl) {
        auto dl = m_config.api->downloadRosterXml(*conflict.payloadUrl);
        xml = co_await std::move(dl);
    }
    // Reached both when the conflict came without an address and when the download from it failed.
    if (!xml && alive()) {
        auto detailTask = m_config.api->getListDetail(armyListId);
        const auto detail = co_await std::move(detailTask);
        if (detail && detail.value().payloadUrl) {
            auto dl = m_config.api->downloadRosterXml(*detail.value().payloadUrl);
            xml = co_await std::move(dl);
        }
    }
    if (!xml || !alive()) {
        warn(kTag + QStringLiteral("_overwriteLocalFromConflict(%1): could not fetch server XML").arg(armyListId));
        co_return Taken::Failed;
    }
    // A version of 0 or less is passed on as none, in line with the callers, which do not record
    // such a version either.
    auto take = takeServerCopy(armyListId, *xml,
                               conflict.listVersion > 0 ? std::optional<qint64>(conflict.listVersion) : std::nullopt);
    const Taken taken = co_await std::move(take);
    if (taken != Taken::Written) {
        co_return taken;
    }
    // Without a server time the old entry in m_lastModified stays.
    if (conflict.updatedAt) {
        m_lastModified.insert(armyListId, clientTime(conflict.clientModifiedAt, *conflict.updatedAt));
    }
    m_modifiedListIds.insert(armyListId);
    co_return Taken::Written;
}

// The later time wins. Local 10:00 against the server's 10:05 downloads, 10:05 against 10:00
// uploads, and equal times do nothing. A roster without a local time is downloaded.
QCoro::Task<SyncResult> ListSyncService::singleListTimestampPath(QString armyListId, SyncedListDetail detail)
{
    const auto local = lastModifiedTime(armyListId);
    if (!local || detail.updatedAt > *local) {
        std::optional<QString> xml;
        if (detail.payloadUrl) {
            auto dl = m_config.api->downloadRosterXml(*detail.payloadUrl);
            xml = co_await std::move(dl);
        }
        if (!xml) {
            warn(kTag + QStringLiteral("singleListSync %1: download branch but no payload").arg(armyListId));
            co_return SyncResult::noChange;
        }
        auto take = takeServerCopy(armyListId, *xml, std::nullopt);
        // Here each result but Written counts as failed, a stale copy too, and the marks stay as
        // they were.
        if (co_await std::move(take) != Taken::Written) {
            co_return SyncResult::failed;
        }
        m_lastModified.insert(armyListId, clientTime(detail.clientModifiedAt, detail.updatedAt));
        m_listsDirty.remove(armyListId);
        info(kTag + QStringLiteral("singleListSync %1: downloaded serverVersion=null").arg(armyListId));
        auto marks = saveListMarks();
        co_await std::move(marks);
        co_return SyncResult::remoteDownloaded;
    }
    if (*local > detail.updatedAt) {
        auto pathTask = localListPath(armyListId);
        const auto path = co_await std::move(pathTask);
        // File, record and reply can each be missing; the optionals carry this on to a single
        // test, and until that is passed neither time nor dirty mark moves.
        std::optional<Json> record;
        if (path) {
            auto recordTask = buildListUploadData(armyListId);
            record = co_await std::move(recordTask);
        }
        std::optional<SyncUpsertResult> result;
        if (record) {
            auto up = m_config.api->upsertList(armyListId, *record);
            result = co_await std::move(up);
        }
        if (!result) {
            warn(kTag + QStringLiteral("singleListSync %1: upload branch but file/data/result missing").arg(armyListId));
            co_return SyncResult::noChange;
        }
        m_lastModified.insert(armyListId, clientTime(result->clientModifiedAt, result->updatedAt));
        // A server that begins to give versions is followed from here on: the roster has a known
        // version for the next decision.
        if (result->listVersion) {
            m_listVersions.insert(armyListId, *result->listVersion);
        }
        m_listsDirty.remove(armyListId);
        auto marks = saveListMarks();
        co_await std::move(marks);
        co_return SyncResult::localUploaded;
    }
    info(kTag + QStringLiteral("singleListSync %1: noChange (timestamps equal local=%2 remote=%3)")
                    .arg(armyListId, iso(*local), iso(detail.updatedAt)));
    co_return SyncResult::noChange;
}

// ---- Full sync ------------------------------------------------------------------------------

QCoro::Task<> ListSyncService::syncAll()
{
    auto keep = shared_from_this();
    auto run = runFullSync(SyncKind::Automatic);
    // runFullSync throws when the token can be neither verified nor refreshed. Settled here, the
    // exception ends in the outcome and does not reach the caller of syncAll.
    co_await detail::settle(run); // logged inside
}

// Emptied in memory first, then signalled, then stored by a coroutine of its own, so the caller
// can go on at once. With nothing pending there is neither a signal nor a write.
void ListSyncService::clearPendingForAuthFailure(const QString& why)
{
    if (m_pendingSyncs.isEmpty()) {
        return;
    }
    warn(QStringLiteral("Clearing %1 pending syncs due to authentication failure%2").arg(m_pendingSyncs.size()).arg(why));
    m_pendingSyncs.clear();
    emit pendingSyncsChanged();
    [](std::shared_ptr<ListSyncService> s) -> QCoro::Task<> {
        auto save = s->savePendingSyncs();
        co_await std::move(save);
    }(shared_from_this());
}

// Runs in a fixed order: wait out the backoff, check the token, folders, lists, deletions, and
// folders once more if they moved meanwhile. A failed login is thrown, not returned; a service
// that is no longer alive returns early.
QCoro::Task<ListPhaseOutcome> ListSyncService::runFullSync(SyncKind kind)
{
    auto keep = shared_from_this();
    auto process = m_config.process;
    info(QStringLiteral("Sync started (%1)").arg(kind == SyncKind::Manual ? "manual"
                                                  : kind == SyncKind::Periodic ? "periodic" : "automatic"));
    if (auto wait = process->backoff.delay(m_config.clock->now())) {
        auto waitTask = m_config.wait(*wait);
        co_await std::move(waitTask);
    }
    if (!alive()) {
        co_return ListPhaseOutcome::Skipped;
    }
    // Taken before the first folder sync, to be compared with the folders at the end of the run.
    const QList<FolderPtr> before = copyFolders(m_folders);
    auto verifyTask = verifyTokenWithCache();
    bool tokenOk = co_await std::move(verifyTask);
    if (!tokenOk) {
        warn(QStringLiteral("Token verification failed, attempting refresh..."));
        auto refresh = refreshToken();
        // Settled so that a refresh that throws counts the same as one that answers false.
        auto refreshed = co_await detail::settle(refresh);
        tokenOk = !refreshed.error && *refreshed.value;
        if (tokenOk) {
            // A fresh token counts as just checked, since listPhase asks verifyTokenWithCache
            // again.
            m_lastTokenCheck = m_config.clock->now();
        }
    }
    if (!tokenOk) {
        err(QStringLiteral("Token verification and refresh both failed - aborting sync"));
        // With no login the queued rosters cannot go up, so the queue is dropped and the backoff
        // starts over. This is done before the throw, because nothing below it runs.
        clearPendingForAuthFailure(QString());
        process->backoff.reset();
        err(QStringLiteral("Comprehensive sync failed: Authentication failed: Unable to verify or refresh token"));
        setLastSyncFailed(true);
        throw std::runtime_error("Authentication failed: Unable to verify or refresh token");
    }
    // The folders go first, with a manifest of their own; listPhase reconciles them again with the
    // manifest it fetches for the lists.
    auto foldersTask = syncFolderStructureOnly();
    co_await std::move(foldersTask);
    if (!alive()) {
        co_return ListPhaseOutcome::Skipped;
    }
    auto listTask = listPhase(kind == SyncKind::Manual);
    const ListPhaseOutcome outcome = co_await std::move(listTask);
    if (!alive()) {
        co_return outcome;
    }
    // Runs after the list phase whatever its outcome, also when that was skipped, and sends the
    // deletions still in m_deletedLists.
    auto deletions = syncDeletedListsOnly();
    co_await std::move(deletions);
    const QList<FolderPtr> after = copyFolders(m_folders);
    // `before` dates from the start of the run, so folders this run itself adopted or merged count
    // as a change as well as edits made meanwhile. Either way the folders are synced once more
    // after a pause.
    if (alive() && sync::folderStructureChanged(before, after)) {
        warn(QStringLiteral("Folder sync race condition detected during sync"));
        auto waitTask = m_config.wait(m_config.timings.raceRecheck);
        co_await std::move(waitTask);
        auto again = syncFolderStructureOnly();
        co_await std::move(again);
    }
    process->backoff.recordCompletion(m_config.clock->now());
    info(QStringLiteral("Sync completed"));
    auto copies = sendKeptCopies();
    co_await std::move(copies);
    co_return outcome;
}

void ListSyncService::releaseLock()
{
    m_config.process->release();
}

// Waits until the process-wide lock is free, takes it and starts the watchdog. The caller has to
// see to it that it is released; listPhase does so through endListPhase.
QCoro::Task<> ListSyncService::waitForLock()
{
    auto process = m_config.process;
    // Tested again after each wake-up, because another waiter may have taken the lock first. No
    // suspension stands between the last test and setting the flag, so two waiters cannot both get
    // it.
    while (process->locked) {
        dbg(kTag + QStringLiteral("Sync locked, waiting..."));
        co_await LockReleased{process.get()};
    }
    process->locked = true;
    if (!process->watchdog) {
        process->watchdog = std::make_unique<QTimer>();
        process->watchdog->setSingleShot(true);
        // The timer belongs to the process state. A shared pointer in its handler would make the
        // two hold each other, and neither would be freed.
        std::weak_ptr<SyncProcessState> weak = process;
        QObject::connect(process->watchdog.get(), &QTimer::timeout, [weak] {
            if (auto p = weak.lock(); p && p->locked) {
                warn(kTag + QStringLiteral("Lock timeout, forcing unlock"));
                p->release();
            }
        });
    }
    // Starting it again resets the time, so each holder of the lock gets the full span even if the
    // timer still ran for the one before.
    process->watchdog->start(m_config.timings.lockWatchdog);
}

// Checks its gates, takes the lock, then applies the server's deletions before folders and lists,
// so that no deleted roster goes up as new. Once the lock is held, each return goes through
// endListPhase, which releases it and takes back the deferral; a new early return has to do the
// same.
QCoro::Task<ListPhaseOutcome> ListSyncService::listPhase(bool isManual)
{
    auto onlineTask = isOnline();
    const bool online = co_await std::move(onlineTask);
    if (!online) {
        info(kTag + QStringLiteral("Device is offline, skipping sync"));
        co_return ListPhaseOutcome::Skipped;
    }
    // An automatic run gives up when something is already syncing; a manual one goes on and waits
    // for the lock.
    if (isSyncing() && !isManual) {
        dbg(kTag + QStringLiteral("Sync already in progress, skipping"));
        co_return ListPhaseOutcome::Skipped;
    }
    if (!m_automaticSyncEnabled && !isManual) {
        dbg(kTag + QStringLiteral("Skipping sync (automatic sync disabled)"));
        co_return ListPhaseOutcome::Skipped;
    }
    // The lock comes before the wait for single runs: a new single run sees it and leaves, so the
    // number of those still running can only fall.
    auto lockTask = waitForLock();
    co_await std::move(lockTask);
    auto process = m_config.process;
    // Named, not a temporary of the co_await: g++ 12 destroys those twice.
    SingleRunsEnded singlesEnded{process};
    co_await singlesEnded;
    info(kTag + QStringLiteral("===== List sync started ====="));
    beginActivity();
    setSyncCompleted(false);
    // reconcileListsOcc passes over the rosters named here as already handled in this run. Ids
    // left from an earlier run would be skipped wrongly.
    m_modifiedListIds.clear();
    // Replaced lists not yet shown stay until they are.
    m_overwrittenShown = false;
    // The run's changes are held in memory and stored after each accepted
    // upload batch and once at its end.
    ++m_deferWrites;

    dbg(kTag + QStringLiteral("Verifying token..."));
    auto verify = withTimeout(verifyTokenWithCache(), m_config.timings.tokenLimit);
    auto verified = co_await detail::settle(verify);
    // True only if the check did not throw, ended within its limit and said yes.
    bool tokenOk = !verified.error && verified.value->has_value() && **verified.value;
    if (!tokenOk && alive()) {
        warn(kTag + QStringLiteral("Token verification failed, attempting refresh..."));
        auto refresh = withTimeout(refreshToken(), m_config.timings.tokenLimit);
        auto refreshed = co_await detail::settle(refresh);
        tokenOk = !refreshed.error && refreshed.value->has_value() && **refreshed.value;
    }
    if (!tokenOk || !alive()) {
        err(kTag + QStringLiteral("Auth failed - aborting sync"));
        co_return co_await endListPhase(ListPhaseOutcome::Failed);
    }

    info(kTag + QStringLiteral("Fetching manifest..."));
    auto manifestTask = withTimeout(m_config.api->getManifest(), m_config.timings.manifestLimit);
    auto manifestOutcome = co_await detail::settle(manifestTask);
    if (!alive()) {
        co_return co_await endListPhase(ListPhaseOutcome::Failed);
    }
    if (manifestOutcome.error || !manifestOutcome.value->has_value() || !manifestOutcome.value->value().ok()) {
        err(kTag + QStringLiteral("Failed to fetch manifest"));
        // A manifest that never came in time is no answer, as a refused connection is.
        const bool noAnswer = !manifestOutcome.error
            && (!manifestOutcome.value->has_value()
                || manifestOutcome.value->value().error().kind == ErrorKind::Network);
        co_return co_await endListPhase(noAnswer ? ListPhaseOutcome::Unreachable : ListPhaseOutcome::Failed);
    }
    const SyncManifest manifest = manifestOutcome.value->value().value();
    m_serverRosterNames.clear();
    for (const auto& [id, meta] : manifest.lists) {
        if (!manifest.deletedListIds.contains(id)) {
            m_serverRosterNames.append(meta.name);
        }
    }

    // Deletions made elsewhere, of rosters this device holds: tracked by time or
    // version, or only on disk (a run cut short after writing the file); never
    // sent up again as new.
    auto filesTask = localListIds();
    const QStringList onDisk = co_await std::move(filesTask);
    QStringList remoteDeleted;
    for (const QString& id : manifest.deletedListIds) {
        const bool held = m_lastModified.contains(id) || m_listVersions.contains(id) || onDisk.contains(id);
        // A deletion counts only for a roster with some trace here, and once even if the server
        // lists the id twice.
        if (held && !remoteDeleted.contains(id)) {
            remoteDeleted.append(id);
        }
    }
    if (!remoteDeleted.isEmpty()) {
        auto apply = applyDeletedListsLocally(remoteDeleted);
        // A roster saved while its deletion was applied stays, and is decided again next time.
        remoteDeleted = co_await std::move(apply);
        for (const QString& id : remoteDeleted) {
            m_lastModified.remove(id);
            m_listVersions.remove(id);
            m_listsDirty.remove(id);
            removePending(id);
            // The mark does two things: the host reloads at the end of the run, and the id counts
            // as handled when the lists are decided below.
            m_modifiedListIds.insert(id);
        }
        auto forget = forgetSending(remoteDeleted);
        co_await std::move(forget);
        info(kTag + QStringLiteral("Applied %1 remote deletions locally").arg(remoteDeleted.size()));
    }
    if (!alive()) {
        co_return co_await endListPhase(ListPhaseOutcome::Failed);
    }

    auto folderTask = reconcileFolders(manifest);
    co_await std::move(folderTask);
    auto folderSave = saveFoldersOccState();
    co_await std::move(folderSave);
    auto folderStored = flushState(); // folders the server took are acknowledged here
    co_await std::move(folderStored);

    // Only the path by versions can report a roster it failed to take; the path by times leaves
    // this true.
    bool allTaken = true;
    if (manifest.listVersions) {
        auto occ = reconcileListsOcc(manifest);
        allTaken = co_await std::move(occ);
    } else {
        auto legacy = reconcileListsLegacy(manifest);
        co_await std::move(legacy);
    }
    if (!alive()) {
        co_return co_await endListPhase(ListPhaseOutcome::Failed);
    }

    // Deletions made here: an id leaves the set only once the server took
    // it, or when the server never held it.
    QSet<QString> serverIds;
    for (const auto& [id, meta] : manifest.lists) {
        // Holds each id in the listing, including one that is also listed as deleted, so that the
        // deletion is sent for it again.
        serverIds.insert(id);
        if (manifest.deletedListIds.contains(id)) {
            // Live and deleted at once (created again after its deletion): the deletion decides.
            m_deletedLists.insert(id);
        }
    }
    // A list set aside that the server does not hold is not coming back: the
    // listing said where its file went.
    if (m_setAside.removeIf([&](const auto& aside) { return !serverIds.contains(aside.key()); }) > 0) {
        auto aside = saveSetAside();
        co_await std::move(aside);
    }
    QSet<QString> done;
    // Walks a copy, because deleteList suspends and a roster deleted meanwhile would change the
    // set.
    for (const QString& id : QStringList(m_deletedLists.begin(), m_deletedLists.end())) {
        if (!serverIds.contains(id)) {
            continue;
        }
        auto del = m_config.api->deleteList(id);
        const bool ok = co_await std::move(del);
        if (ok) {
            done.insert(id);
        } else {
            warn(kTag + QStringLiteral("Deletion of %1 not taken by the server - will retry next sync").arg(id));
        }
    }
    if (!alive()) {
        co_return co_await endListPhase(ListPhaseOutcome::Failed);
    }
    // The server has already recorded these deletions and no longer lists the rosters, so there is
    // nothing left to send.
    for (const QString& id : manifest.deletedListIds) {
        if (!serverIds.contains(id)) {
            done.insert(id);
        }
    }
    int legacy = 0;
    // With {A, B, C} deleted here, A and B still listed and only A's deletion taken, A leaves as
    // done, C leaves because the server does not name it, and B stays for the next sync.
    for (auto it = m_deletedLists.begin(); it != m_deletedLists.end();) {
        if (done.contains(*it) || !serverIds.contains(*it)) {
            if (!done.contains(*it)) {
                ++legacy;
            }
            it = m_deletedLists.erase(it);
        } else {
            ++it;
        }
    }
    if (legacy > 0) {
        info(kTag + QStringLiteral("Cleared %1 legacy deleted IDs not on server").arg(legacy));
    }

    const Json times = objectOf(m_lastModified, [](TimePoint t) { return Json(iso(t).toStdString()); });
    const Json versions = objectOf(m_listVersions, [](qint64 v) { return Json(v); });
    const QString now = iso(nowMicros());
    Json state{{"lastSyncTime", now.toStdString()},
               {"lastModifiedTimes", times},
               {"deletedLists", [&] {
                    Json a = Json::array();
                    for (const QString& id : m_deletedLists) {
                        a.push_back(id.toStdString());
                    }
                    return a;
                }()},
               {"lastFolderUpdate", iso(m_lastFolderUpdate).toStdString()},
               {"lastSyncedListVersions", versions},
               {"syncedListContent", syncedContentJson()},
               {"listsDirty", [&] {
                    Json a = Json::array();
                    for (const QString& id : m_listsDirty) {
                        a.push_back(id.toStdString());
                    }
                    return a;
                }()}};
    if (!allTaken) {
        state.erase("lastSyncTime"); // a failed run is not a sync
    }
    auto save = saveSyncStateToStorage(state);
    co_await std::move(save);
    if (!alive()) {
        co_return co_await endListPhase(ListPhaseOutcome::Failed);
    }
    if (!m_modifiedListIds.isEmpty() && m_config.host) {
        auto reload = m_config.host->rostersChanged();
        co_await detail::settle(reload);
    }
    const ListPhaseOutcome outcome = allTaken ? ListPhaseOutcome::Completed : ListPhaseOutcome::Failed;
    // The time shown is the one stored above, and it moves only when each roster was taken; the
    // stored state leaves it out in the other case.
    if (outcome == ListPhaseOutcome::Completed) {
        m_lastSyncTime = now;
        emit lastSyncTimeChanged();
    }
    info(kTag + QStringLiteral("===== List sync completed: %1 lists changed =====").arg(m_modifiedListIds.size()));
    // The only call that passes `tell`: the earlier ways out end without telling of replaced
    // rosters.
    auto ended = endListPhase(outcome, true);
    co_return co_await std::move(ended);
}

// The common end of a list phase. Stores what the run held back, settles the server copies by
// whether that worked, and only then releases the lock, so that the next run does not begin before
// this one's state is written.
QCoro::Task<ListPhaseOutcome> ListSyncService::endListPhase(ListPhaseOutcome outcome, bool tell)
{
    --m_deferWrites;
    auto overwritten = saveOverwritten();
    co_await std::move(overwritten);
    auto stored = flushState();
    // If the state could not be stored, the copies written on its account are taken back, and a
    // run that had completed becomes a failed one.
    auto settling = settleServerCopies(co_await std::move(stored));
    if (co_await std::move(settling)) {
        outcome = ListPhaseOutcome::Failed; // its server copies were taken back
    }
    if (tell) {
        // Told once the copies the run kept are known to stay.
        auto telling = tellOverwritten();
        co_await std::move(telling);
        tellJournalRefusal();
    }
    m_config.process->release();
    endActivity();
    // Unreachable counts as failed too; the second argument tells it apart.
    setLastSyncFailed(outcome == ListPhaseOutcome::Failed || outcome == ListPhaseOutcome::Unreachable,
                      outcome == ListPhaseOutcome::Unreachable);
    setSyncCompleted(outcome == ListPhaseOutcome::Completed);
    co_return outcome;
}

// Fetches detail and file for one roster of a full sync and lets takeServerCopy decide on it.
// Returns how that went and leaves the dirty mark to the caller.
QCoro::Task<ListSyncService::Taken> ListSyncService::adoptServerList(QString armyListId,
                                                                     std::optional<qint64> serverVersion)
{
    auto detailTask = m_config.api->getListDetail(armyListId);
    const auto fetched = co_await std::move(detailTask);
    if (!fetched || !fetched.value().payloadUrl) {
        warn(kTag + QStringLiteral("_adoptServerListFromManifest(%1): no detail/payloadUrl").arg(armyListId));
        co_return Taken::Failed;
    }
    const SyncedListDetail* detail = &fetched.value();
    auto dl = m_config.api->downloadRosterXml(*detail->payloadUrl);
    const auto xml = co_await std::move(dl);
    if (!xml || !alive()) {
        warn(kTag + QStringLiteral("_adoptServerListFromManifest(%1): download failed").arg(armyListId));
        co_return Taken::Failed;
    }
    // The detail is newer than the manifest. If the manifest said 7 and the detail says 8, the
    // file belongs to 8 and has to be taken under that number.
    const std::optional<qint64> version = detail->listVersion ? detail->listVersion : serverVersion;
    auto take = takeServerCopy(armyListId, *xml, version);
    const Taken taken = co_await std::move(take);
    // The server's version is this device's own upload: the version is agreed on, but the file,
    // its time and its dirty mark stay, since the file may have been edited since.
    if (taken == Taken::OwnUpload && version) {
        m_listVersions.insert(armyListId, *version);
    }
    if (taken != Taken::Written) {
        co_return taken;
    }
    if (detail->listVersion) {
        m_listVersions.insert(armyListId, *detail->listVersion);
    }
    m_lastModified.insert(armyListId, clientTime(detail->clientModifiedAt, detail->updatedAt));
    m_modifiedListIds.insert(armyListId);
    co_return Taken::Written;
}

// Works in passes: collect the candidates, find versions the server lost, decide each roster and
// fetch what is needed, send the uploads in batches, and note the server's times. Needs a manifest
// with list versions. False makes the run count as failed; a roster left for a later run because
// of the fetch limit does not.
QCoro::Task<bool> ListSyncService::reconcileListsOcc(SyncManifest manifest)
{
    auto localTask = localListIds();
    const QStringList files = co_await std::move(localTask);
    QStringList candidates;
    QSet<QString> inManifest;
    const QSet<QString> deletedOnServer(manifest.deletedListIds.begin(), manifest.deletedListIds.end());
    for (const auto& [id, meta] : manifest.lists) {
        if (deletedOnServer.contains(id)) {
            continue; // a deletion decides, once and for all
        }
        candidates.append(id);
        inManifest.insert(id);
    }
    // Files the server does not list are candidates too, as new rosters or as ones it lost, unless
    // they were deleted here.
    for (const QString& id : files) {
        if (!m_deletedLists.contains(id) && !inManifest.contains(id)) {
            candidates.append(id);
        }
    }
    const QSet<QString> localFiles(files.begin(), files.end());
    bool lostVersions = false;
    for (const auto& [id, meta] : manifest.lists) {
        if (const auto v = manifest.listVersions->constFind(id); v != manifest.listVersions->constEnd()
            && !deletedOnServer.contains(id) && forgetLostVersion(id, *v, meta.updatedAt)) {
            lostVersions = true;
        }
    }
    if (!m_heldToRestore.isEmpty()) {
        auto restoring = restoreHeldVersions(m_heldToRestore.keys());
        co_await std::move(restoring);
        if (!alive()) {
            co_return false;
        }
    }
    // A roster synced here and gone from the server with no deletion recorded:
    // known before any roster is decided, as it tells of a loss too.
    for (const QString& id : files) {
        if (m_listVersions.contains(id) && !inManifest.contains(id) && !deletedOnServer.contains(id)
            && !m_deletedLists.contains(id)) {
            noteBackendLoss();
            lostVersions = true;
            break;
        }
    }
    // Comes after both checks for a loss, so that versions are confirmed with a loss found in this
    // run already noted.
    for (const auto& [id, meta] : manifest.lists) {
        if (const auto v = manifest.listVersions->constFind(id); v != manifest.listVersions->constEnd()) {
            confirmKnownVersion(id, *v, meta.updatedAt);
        }
    }
    if (lostVersions) {
        auto marks = saveListMarks();
        co_await std::move(marks);
    }
    bool allTaken = true;
    int noOp = 0, adopt = 0, adoptTransition = 0, discarded = 0;
    struct Upload {
        QString id;
        Json record;
        qint64 base;
        std::optional<TimePoint> sentAt{};
        std::string hash{};
        std::optional<QByteArray> bytes{}; // what went up
    };
    std::vector<Upload> uploads;
    int fetches = 0;
    int fetchesLeft = 0;
    int fetchesWanted = 0;
    // Counts the downloads ahead for the progress text only; the decisions are made in the next
    // loop. -1 stands for a roster without a known version. With 40 rosters to fetch and a limit
    // of 25 the text reads `1 of 25`.
    for (const QString& id : candidates) {
        const auto server = manifest.listVersions->constFind(id);
        if (server != manifest.listVersions->constEnd() && !m_deletedLists.contains(id)
            && !m_modifiedListIds.contains(id) && m_listVersions.value(id, -1) != *server) {
            ++fetchesWanted;
        }
    }
    fetchesWanted = std::min(fetchesWanted, m_config.fetchLimit);
    for (const QString& id : candidates) {
        if (!alive()) {
            co_return false;
        }
        const std::optional<qint64> server = manifest.listVersions->contains(id)
            ? std::optional<qint64>(manifest.listVersions->value(id)) : std::nullopt;
        // Read inside the loop and not up front, because the awaits of earlier rounds let edits
        // and other changes in.
        const std::optional<qint64> known = m_listVersions.contains(id)
            ? std::optional<qint64>(m_listVersions.value(id)) : std::nullopt;
        const bool dirty = m_listsDirty.contains(id);
        using D = sync::FullListDecision;
        D d = sync::decideFullList(m_deletedLists.contains(id), m_modifiedListIds.contains(id),
                                   inManifest.contains(id), server, known, dirty);
        // An edit made on the file since is kept with it, not sent on top of the other account's version.
        if ((d == D::NoOp || d == D::UploadAgreed) && server && m_rewrittenElsewhere.contains(id)) {
            info(kTag + QStringLiteral("listSync decision=adopt-own-account listId=%1 server=%2 (the file holds "
                                       "another account's version)").arg(id, versionText(server)));
            d = D::Adopt;
        }
        switch (d) {
        case D::SkipDeleted:
        case D::SkipHandled:
            break;
        case D::NoOp:
            ++noOp;
            break;
        case D::AdoptTransition:
        case D::DiscardLocalDirty:
        case D::Adopt: {
            // Limits the downloads of one run. A roster left over keeps its marks, so the next run
            // finds the same difference again.
            if (fetches >= m_config.fetchLimit) {
                ++fetchesLeft; // the next run goes on with it
                break;
            }
            ++fetches;
            if (m_manualOpen) {
                setManual(true, QStringLiteral("Downloading remote lists... %1 of %2").arg(fetches).arg(fetchesWanted));
            }
            auto adoptTask = adoptServerList(id, server);
            const Taken taken = co_await std::move(adoptTask);
            if (taken == Taken::OwnUpload) {
                // Agreed on this device's own upload; edits made since go up on top of it.
                if (m_listsDirty.contains(id) && localFiles.contains(id)) {
                    // The marks are looked at again after the download, as an edit may have come
                    // in during it. Without a file or a record nothing is queued, and the dirty
                    // mark waits for the next run.
                    auto pathTask = localListPath(id);
                    const auto path = co_await std::move(pathTask);
                    std::optional<Json> record;
                    if (path) {
                        auto recordTask = buildListUploadData(id);
                        record = co_await std::move(recordTask);
                    }
                    if (record && server) {
                        (*record)["baseVersion"] = *server;
                        // Queued with the manifest's version as its base and sent by the batches
                        // below, in the same run.
                        uploads.push_back(Upload{id, std::move(*record), *server});
                    }
                }
                break;
            }
            if (taken != Taken::Written) {
                // Known version and dirty mark stay; the run reports the failure.
                // A refused copy is logged and left: the local roster stays as it is.
                allTaken = allTaken && (taken == Taken::Refused || taken == Taken::Stale);
                break;
            }
            if (d == D::AdoptTransition) {
                ++adoptTransition;
                info(kTag + QStringLiteral("listSync decision=adopt-transition platform=%1 listId=%2 serverVersion=%3 dirty=%4")
                                .arg(m_config.platform, id, versionText(server), dirty ? "true" : "false"));
            } else if (d == D::DiscardLocalDirty) {
                ++discarded;
                warn(kTag + QStringLiteral("listSync decision=server-wins-discarded-local-dirty platform=%1 listId=%2 known=%3 server=%4")
                                .arg(m_config.platform, id, versionText(known), versionText(server)));
            } else {
                ++adopt;
                if (adopt <= 3) {
                    info(kTag + QStringLiteral("listSync decision=adopt platform=%1 listId=%2 known=%3 server=%4")
                                    .arg(m_config.platform, id, versionText(known), versionText(server)));
                }
            }
            // Cleared only after the copy was written; adoptServerList has set version and time by
            // then.
            m_listsDirty.remove(id);
            break;
        }
        case D::UploadNew:
        case D::UploadAgreed: {
            bool waits = false;
            if (d == D::UploadNew && known && !dirty) {
                auto waiting = waitsForOwnAccount(id);
                waits = co_await std::move(waiting);
                if (!alive()) {
                    co_return false;
                }
            }
            if (waits) {
                // Gone from the server with this account's version: the file holds
                // only a version another account's syncs wrote here, which that
                // account's server holds, and which never goes up as this account's.
                info(kTag + QStringLiteral("listSync decision=wait-own-account listId=%1 known=%2 (not on the server; "
                                           "the file holds another account's version)").arg(id, versionText(known)));
                break;
            }
            if (!localFiles.contains(id)) {
                // Agreed on and marked as edited, but without a file there is nothing to send; the
                // mark would ask for it again at each run.
                if (d == D::UploadAgreed && m_listsDirty.remove(id)) {
                    auto occ = saveListsOccState();
                    co_await std::move(occ);
                }
                break;
            }
            auto pathTask = localListPath(id);
            const auto path = co_await std::move(pathTask);
            if (!path) {
                break;
            }
            auto recordTask = buildListUploadData(id);
            auto record = co_await std::move(recordTask);
            if (!record) {
                break;
            }
            // 0 tells the server the roster is new to it; otherwise the upload names the version
            // the edit was made on. UploadAgreed relies on a known version.
            const qint64 base = d == D::UploadNew ? 0 : *known;
            if (d == D::UploadNew && known) {
                info(kTag + QStringLiteral("listSync decision=upload-again listId=%1 known=%2 (not on the server, no deletion recorded)")
                                .arg(id, versionText(known)));
                // The upload goes as a new roster, so the old version number must not be compared
                // with those the server gives from now on.
                forgetServerVersion(id);
            }
            (*record)["baseVersion"] = base;
            uploads.push_back(Upload{id, std::move(*record), base});
            break;
        }
        }
    }
    if (adopt > 3) {
        info(kTag + QStringLiteral("listSync adopt count=%1 (only first 3 logged)").arg(adopt));
    }
    if (fetchesLeft > 0) {
        info(kTag + QStringLiteral("listSync fetched %1 lists; %2 wait for the next sync").arg(fetches).arg(fetchesLeft));
    }
    if (adopt + adoptTransition + discarded > 0 && alive()) {
        // Times with versions: a run cut short must not leave a roster known by version alone.
        auto marks = saveListMarks();
        co_await std::move(marks);
    }
    if (noOp + adoptTransition + discarded > 0) {
        info(kTag + QStringLiteral("listSync summary noOp=%1 adopt=%2 adoptTransition=%3 discarded=%4 pendingUploads=%5")
                        .arg(noOp).arg(adopt).arg(adoptTransition).arg(discarded).arg(uploads.size()));
    }
    // Set one interval back, so that the first batch is stored as soon as it is done and the
    // spacing begins with the second.
    auto lastWrite = std::chrono::steady_clock::now() - m_config.timings.stateWriteInterval;
    // Ten rosters to a batch: 23 uploads go as 10, 10 and 3.
    for (size_t start = 0; start < uploads.size(); start += 10) {
        if (!alive()) {
            co_return false;
        }
        std::vector<Json> batch;
        std::vector<SentUpload> sending;
        const size_t end = std::min(uploads.size(), start + 10);
        for (size_t i = start; i < end; ++i) {
            Upload& up = uploads[i];
            // Hash, bytes and time are taken out here because the record is moved into the batch
            // at the end of this round and `sent` refers into it. The bytes are a copy of their
            // own.
            const std::string& sent = up.record["rosterData"].get_ref<const std::string&>();
            up.hash = UploadJournal::hashOf(QByteArrayView(sent.data(), qsizetype(sent.size())));
            sending.push_back({up.id, up.base, up.hash});
            up.bytes = QByteArray(sent.data(), qsizetype(sent.size()));
            if (const auto at = up.record.find("clientModifiedAt"); at != up.record.end() && at->is_string()) {
                up.sentAt = parseIsoString(QString::fromStdString(at->get<std::string>()));
            }
            batch.push_back(std::move(up.record)); // sent once; only its time is needed after
        }
        // As with a single roster, the uploads are written down before they are sent; if that
        // fails the whole batch stays here and the run counts as failed.
        auto recording = recordSending(std::move(sending));
        if (!co_await std::move(recording)) {
            allTaken = false; // stays dirty: sent by the next sync
            continue;
        }
        auto upTask = m_config.api->batchUpsertWithOcc(std::move(batch));
        const auto results = co_await std::move(upTask);
        if (!alive()) {
            co_return false;
        }
        // Answers are matched by id, not by position. A conflict without an id cannot be matched,
        // so its roster counts as one without an answer and keeps its dirty mark.
        QHash<QString, ListUpsertResult> byId;
        for (const auto& r : results) {
            if (const auto* ok = std::get_if<SyncUpsertResult>(&r)) {
                byId.insert(ok->id, r);
            } else if (const auto* c = std::get_if<ListUpsertConflict>(&r); c && c->id) {
                byId.insert(*c->id, r);
            }
        }
        for (size_t i = start; i < end; ++i) {
            const Upload& up = uploads[i];
            const auto it = byId.constFind(up.id);
            if (it == byId.constEnd()) {
                warn(kTag + QStringLiteral("listSync upload result missing for %1 — will retry next sync").arg(up.id));
                continue;
            }
            if (const auto* c = std::get_if<ListUpsertConflict>(&*it)) {
                // The conflict is copied because the next call suspends and takes it by value.
                const ListUpsertConflict conflict = *c;
                auto overwrite = overwriteLocalFromConflict(up.id, conflict);
                const Taken taken = co_await std::move(overwrite);
                if (taken == Taken::OwnUpload) {
                    m_listVersions.insert(up.id, conflict.listVersion); // dirty: goes up next time
                    continue;
                }
                if (taken != Taken::Written) {
                    // A refused or stale copy leaves the local roster in place without failing the
                    // run; a failed download fails it.
                    allTaken = allTaken && (taken == Taken::Refused || taken == Taken::Stale);
                    continue;
                }
                m_listsDirty.remove(up.id);
                if (conflict.listVersion > 0) {
                    m_listVersions.insert(up.id, conflict.listVersion);
                }
                warn(kTag + QStringLiteral("listSync decision=server-wins-on-upload listId=%1 serverVersion=%2 sentBaseVersion=%3 snackbar=%4")
                                .arg(up.id).arg(conflict.listVersion).arg(up.base).arg(up.base != 0 ? "true" : "false"));
                continue;
            }
            const SyncUpsertResult ok = std::get<SyncUpsertResult>(*it);
            // Set even when the roster was edited during the upload, so that the edit goes up on
            // the version just accepted.
            if (ok.listVersion) {
                m_listVersions.insert(up.id, *ok.listVersion);
            }
            noteSynced(up.id, ok.listVersion, up.hash);
            // Base 0 means sent as new; one the server lost and gets back is not counted as a
            // first upload.
            noteUploaded(up.id, up.hash, up.base == 0 && !m_lostVersions.contains(up.id), up.bytes);
            // The server now holds this file as this account's own version.
            m_rewrittenElsewhere.remove(up.id);
            m_receivedElsewhere.remove(up.id);
            m_writtenElsewhere.remove(up.id);
            if (ok.listVersion) {
                noteServerStamp(up.id, *ok.listVersion, ok.updatedAt);
            }
            // Time and dirty mark move only if nothing was edited after the moment sent with the
            // roster.
            if (!editedSinceUpload(up.id, up.sentAt)) {
                m_listsDirty.remove(up.id);
                m_lastModified.insert(up.id, clientTime(ok.clientModifiedAt, ok.updatedAt));
            }
            m_modifiedListIds.insert(up.id);
            info(kTag + QStringLiteral("listSync decision=upload-ok listId=%1 newVersion=%2 bytes=%3")
                            .arg(up.id, versionText(ok.listVersion), versionText(ok.r2Bytes)));
        }
        // The acknowledgement of this batch, stored before the next is sent.
        QStringList batchIds;
        // Takes in the whole batch, also rosters that met a conflict or got no answer; for those
        // the entries are stored as they now stand.
        for (size_t i = start; i < end; ++i) {
            batchIds.append(uploads[i].id);
        }
        auto entries = saveListEntries(batchIds);
        co_await std::move(entries);
        // Stored at most once a second while batches follow each other: an
        // acknowledgement lost with a kill is found again in the upload journal.
        if (std::chrono::steady_clock::now() - lastWrite >= m_config.timings.stateWriteInterval) {
            auto stored = flushState();
            co_await std::move(stored);
            lastWrite = std::chrono::steady_clock::now();
        }
    }
    // The server's time of each version agreed on: the same number over
    // another time later means the server lost what it held.
    bool stamped = false;
    for (const auto& [id, meta] : manifest.lists) {
        if (const auto v = manifest.listVersions->constFind(id); v != manifest.listVersions->constEnd()) {
            // The call stands before the `||`: the other way round, the first true would keep the
            // remaining times from being noted.
            stamped = noteServerStamp(id, *v, meta.updatedAt) || stamped;
        }
    }
    if (stamped && alive()) {
        auto marks = saveListMarks();
        co_await std::move(marks);
    }
    co_return allTaken;
}

// For a server without list versions: the later time wins for each roster. Downloads come first
// and mark what they took, then the local files that are newer or unknown to the server go up in
// batches.
QCoro::Task<> ListSyncService::reconcileListsLegacy(SyncManifest manifest)
{
    int downloads = 0;
    int skipped = 0;
    int fetches = 0;
    for (const auto& [id, meta] : manifest.lists) {
        if (m_deletedLists.contains(id) || !alive()) {
            continue;
        }
        const auto local = lastModifiedTime(id);
        // Equal times count as the same content, so only a server time later than the local one,
        // or a roster without a local time, is fetched.
        if (local && *local >= meta.updatedAt) {
            ++skipped;
            continue;
        }
        // Counts each attempt, also one that fails. With a limit of 25 the attempts numbered 0 to
        // 24 go through.
        if (fetches++ >= m_config.fetchLimit) {
            continue; // the next run goes on with it
        }
        auto adoptTask = adoptServerList(id, std::nullopt);
        // A written copy also puts the id into m_modifiedListIds, which keeps the upload loop
        // below from sending it back.
        if (co_await std::move(adoptTask) == Taken::Written) {
            ++downloads;
        }
    }
    if (downloads > 0) {
        info(kTag + QStringLiteral("(legacy-lww) Downloaded %1 lists, skipped %2").arg(downloads).arg(skipped));
        auto times = saveLastModifiedTimes();
        co_await std::move(times);
    }
    QHash<QString, TimePoint> server;
    for (const auto& [id, meta] : manifest.lists) {
        server.insert(id, meta.updatedAt);
    }
    auto localTask = localListIds();
    const QStringList files = co_await std::move(localTask);
    std::vector<Json> records;
    for (const QString& id : files) {
        if (m_deletedLists.contains(id) || m_modifiedListIds.contains(id)) {
            continue;
        }
        const auto local = lastModifiedTime(id);
        // A roster the server does not list goes up, and so does one with a local time later than
        // the server's. One it lists at the same or a later time, or that has no local time,
        // stays.
        if (server.contains(id) && !(local && server.value(id) < *local)) {
            continue;
        }
        auto pathTask = localListPath(id);
        const auto path = co_await std::move(pathTask);
        if (!path) {
            continue;
        }
        auto recordTask = buildListUploadData(id);
        auto record = co_await std::move(recordTask);
        if (record) {
            records.push_back(std::move(*record));
        }
    }
    for (size_t start = 0; start < records.size() && alive(); start += 10) {
        std::vector<Json> batch(records.begin() + start, records.begin() + std::min(records.size(), start + 10));
        auto up = m_config.api->batchUpsert(std::move(batch));
        const auto results = co_await std::move(up);
        // Only rosters named in the answer are marked as stored. The others keep time and dirty
        // mark and are compared again at the next sync.
        for (const auto& r : results) {
            m_lastModified.insert(r.id, clientTime(r.clientModifiedAt, r.updatedAt));
            m_listsDirty.remove(r.id);
            m_modifiedListIds.insert(r.id);
            info(kTag + QStringLiteral("(legacy-lww) Uploaded list: %1 (%2 bytes)").arg(r.id, versionText(r.r2Bytes)));
        }
        // Stored after each batch, so a run cut short does not send the earlier batches again.
        auto times = saveLastModifiedTimes();
        co_await std::move(times);
    }
}

// ---- Deletions ------------------------------------------------------------------------------

QCoro::Task<> ListSyncService::markListDeleted(QString armyListId)
{
    // The marks in memory all change before the first suspension, so a sync that runs in between
    // already finds the roster deleted and does not send it or fetch it again.
    auto keep = shared_from_this();
    dbg(QStringLiteral("Marking list as deleted: %1").arg(armyListId));
    removePending(armyListId);
    m_deletedLists.insert(armyListId);
    m_lastModified.remove(armyListId);
    m_listVersions.remove(armyListId);
    m_listsDirty.remove(armyListId);
    // A list without a timer gives a null pointer. A running timer is stopped, as it would start
    // an upload of the deleted roster.
    if (QTimer* t = m_listTimers.value(armyListId)) {
        t->stop();
    }
    const Json times = objectOf(m_lastModified, [](TimePoint t) { return Json(iso(t).toStdString()); });
    Json deleted = Json::array();
    for (const QString& id : m_deletedLists) {
        deleted.push_back(id.toStdString());
    }
    Json pending = Json::array();
    for (const QString& id : m_pendingSyncs) {
        pending.push_back(id.toStdString());
    }
    const Json versions = objectOf(m_listVersions, [](qint64 v) { return Json(v); });
    Json dirty = Json::array();
    for (const QString& id : m_listsDirty) {
        dirty.push_back(id.toStdString());
    }
    // The deletion is on disk before the server is asked, so that it survives a program that ends
    // before the timer fires.
    auto save = saveSyncStateToStorage(Json{{"lastSyncTime", iso(nowMicros()).toStdString()},
                                            {"lastModifiedTimes", times},
                                            {"deletedLists", deleted},
                                            {"pendingSyncs", pending},
                                            {"lastSyncedListVersions", versions},
                                            {"listsDirty", dirty}});
    co_await std::move(save);
    auto stored = flushState();
    co_await std::move(stored);
    auto forget = forgetSending({armyListId});
    co_await std::move(forget);
    dbg(QStringLiteral("Completed cleanup for deleted list: %1").arg(armyListId));
    if (!alive()) {
        co_return;
    }
    // Folders and deletions are both marked as waiting, but only the deletion timer runs: the
    // folder timer is stopped so that it does not start a sync of its own first. Further deletions
    // restart the wait and go together.
    m_deletionSyncPending = true;
    m_folderSyncPending = true;
    m_folderTimer.stop();
    m_deletionTimer.start(m_config.timings.deletionDebounce);
}

// Sends each deletion still noted but takes no id out of m_deletedLists; that is done in
// listPhase, which also reads the server's answer.
QCoro::Task<> ListSyncService::syncDeletedListsOnly()
{
    auto keep = shared_from_this();
    info(kTag + QStringLiteral("Deleted lists sync start"));
    auto onlineTask = isOnline();
    const bool online = co_await std::move(onlineTask);
    if (!online) {
        co_return;
    }
    // A copy, since the set may change while deleteList is awaited.
    const QStringList ids(m_deletedLists.begin(), m_deletedLists.end());
    for (const QString& id : ids) {
        if (!alive()) {
            co_return;
        }
        auto del = m_config.api->deleteList(id);
        // The answer is not looked at: the id stays in the set, and the next list phase sends it
        // again if the server still lists the roster.
        co_await std::move(del);
    }
    if (!ids.isEmpty()) {
        info(kTag + QStringLiteral("Synced %1 deletions to server").arg(ids.size()));
    }
}

} // namespace varnhold
