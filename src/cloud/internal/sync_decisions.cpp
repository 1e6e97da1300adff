/*
 * Turns the facts of a sync, such as versions, dirty flags and folder counts, into a named action
 * that the caller carries out. The decision functions keep no state and test their cases from the
 * top, so each row relies on the ones above having been ruled out. The name functions give the
 * text for a decision, and two helpers fingerprint a text and compare folder lists. SyncBackoff
 * alone remembers anything: the last completion and the length of the current row, from which it
 * works out how long the next full sync must wait.
 */
#include "cloud/internal/sync_decisions.h"

#include "core/logging_service.h"

namespace varnhold::sync {

// Any difference between the versions counts as a change on the server, even a lower number there.
// With known 5 and server 6, a dirty list gives DiscardLocalDirty and an unedited one Adopt; with
// 5 on both sides, dirty gives Upload.
SingleListDecision decideSingleList(bool serverHolds, std::optional<qint64> serverVersion,
                                    std::optional<qint64> known, bool dirty)
{
    if (!serverHolds) {
        return SingleListDecision::Create;
    }
    if (!serverVersion) {
        return SingleListDecision::Timestamp;
    }
    if (!known) {
        return SingleListDecision::AdoptTransition;
    }
    if (*known != *serverVersion) {
        return dirty ? SingleListDecision::DiscardLocalDirty : SingleListDecision::Adopt;
    }
    return dirty ? SingleListDecision::Upload : SingleListDecision::NoChange;
}

// Deletion and earlier handling outrank all version checks, so such a list is skipped even when
// the server has a newer copy. Unlike decideSingleList(), a server copy without a version is
// treated like an absent one.
FullListDecision decideFullList(bool deletedLocally, bool handledThisRun, bool serverHolds,
                                std::optional<qint64> serverVersion, std::optional<qint64> known,
                                bool dirty)
{
    if (deletedLocally) {
        return FullListDecision::SkipDeleted;
    }
    if (handledThisRun) {
        return FullListDecision::SkipHandled;
    }
    if (!serverHolds || !serverVersion) {
        return FullListDecision::UploadNew;
    }
    // The server version is set by now, so an empty known version never matches and falls through
    // to AdoptTransition.
    if (known == serverVersion) {
        return dirty ? FullListDecision::UploadAgreed : FullListDecision::NoOp;
    }
    if (!known) {
        return FullListDecision::AdoptTransition;
    }
    return dirty ? FullListDecision::DiscardLocalDirty : FullListDecision::Adopt;
}

FolderDecision decideFolders(const FolderDecisionInput& in)
{
    if (!in.serverVersion) {
        return FolderDecision::Legacy;
    }
    if (!in.known) {
        if (in.fingerprintsEqual) {
            return FolderDecision::AdoptTransition;
        }
        // No version was agreed and the folders differ: local folders go up only when the server
        // has none to lose.
        if (in.remoteCount == 0) {
            return FolderDecision::UploadTransitionEmptyServer;
        }
        return FolderDecision::AdoptServerCanonical;
    }
    if (*in.known != *in.serverVersion) {
        return in.dirty ? FolderDecision::MergeUpload : FolderDecision::Adopt;
    }
    if (!in.dirty) {
        return FolderDecision::NoOp;
    }
    // With 5 folders in the snapshot, 3 here and 5 on the server, two were lost locally. Had the
    // server only 4, this would be false and the local folders would be uploaded.
    const bool lost = in.localCount < in.snapshotCount && in.remoteCount >= in.snapshotCount;
    if (!lost) {
        return FolderDecision::Upload;
    }
    // The empty check matters because all_of is true for an empty list, which would pass an
    // unexplained loss off as the user's deletion.
    const bool allByUser = !in.missingIds.isEmpty()
        && std::all_of(in.missingIds.begin(), in.missingIds.end(),
                       [&](const QString& id) { return in.deletedByUser.contains(id); });
    return allByUser ? FolderDecision::Upload : FolderDecision::AdoptSafety;
}

QString folderDecisionName(FolderDecision d)
{
    switch (d) {
    case FolderDecision::Legacy: return QStringLiteral("legacy");
    case FolderDecision::AdoptTransition: return QStringLiteral("adopt-transition");
    case FolderDecision::UploadTransitionEmptyServer: return QStringLiteral("upload-transition-empty-server");
    case FolderDecision::AdoptServerCanonical: return QStringLiteral("adopt-transition");
    case FolderDecision::MergeUpload: return QStringLiteral("merge-upload");
    case FolderDecision::Adopt: return QStringLiteral("adopt");
    case FolderDecision::Upload: return QStringLiteral("upload");
    case FolderDecision::AdoptSafety: return QStringLiteral("adopt-safety");
    case FolderDecision::NoOp: return QStringLiteral("no-op");
    }
    return {};
}

// Without versions the later time wins, in microseconds on both sides, and equal times change
// nothing. When the server gives no time, only an earlier known version leads to an upload.
LegacyFolderDecision decideLegacyFolders(std::optional<qint64> updatedAtMicros,
                                         std::optional<qint64> knownVersion, qint64 lastFolderUpdateMicros)
{
    if (!updatedAtMicros) {
        return knownVersion ? LegacyFolderDecision::UploadEmpty : LegacyFolderDecision::NoOpNoKnownVersion;
    }
    if (*updatedAtMicros > lastFolderUpdateMicros) {
        return LegacyFolderDecision::Adopt;
    }
    if (*updatedAtMicros < lastFolderUpdateMicros) {
        return LegacyFolderDecision::Upload;
    }
    return LegacyFolderDecision::NoOp;
}

QString legacyFolderDecisionName(LegacyFolderDecision d)
{
    switch (d) {
    case LegacyFolderDecision::NoOpNoKnownVersion: return QStringLiteral("no-op-legacy-no-known-version");
    case LegacyFolderDecision::UploadEmpty: return QStringLiteral("upload-legacy-empty");
    case LegacyFolderDecision::Adopt: return QStringLiteral("adopt-legacy");
    case LegacyFolderDecision::Upload: return QStringLiteral("upload-legacy");
    case LegacyFolderDecision::NoOp: return QStringLiteral("no-op-legacy");
    }
    return {};
}

QString shortFingerprint(const QString& text)
{
    if (text.isEmpty()) {
        return QStringLiteral("empty");
    }
    quint64 h = 0;
    for (const QChar c : text) {
        // The mask keeps the value below 2^31, so the multiplication cannot overflow 64 bits. "ab"
        // gives 97, then 97 * 31 + 98 = 3105, returned as "00000c21".
        h = (h * 31 + c.unicode()) & 0x7fffffffULL;
    }
    return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

bool folderStructureChanged(const QList<FolderPtr>& before, const QList<FolderPtr>& after)
{
    if (before.size() != after.size()) {
        LoggingService::info(QStringLiteral("Folder count changed: %1 -> %2").arg(before.size()).arg(after.size()));
        return true;
    }
    QSet<QString> a;
    QSet<QString> b;
    for (const auto& f : before) {
        a.insert(f->id);
    }
    for (const auto& f : after) {
        b.insert(f->id);
    }
    // Ids are compared as sets, so their order does not matter here.
    if (a != b) {
        return true;
    }
    // Names are compared by position, so swapping two folders with different names counts as a
    // change, while swapping two with the same name does not. The equal sizes checked above keep
    // the index valid in both lists.
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i]->name != after[i]->name) {
            return true;
        }
    }
    return false;
}

// An empty result means the sync may start now. Asking can also end the current row by setting the
// count to zero.
std::optional<std::chrono::milliseconds> SyncBackoff::delay(Clock::time_point now)
{
    using namespace std::chrono;
    if (!m_last) {
        m_count = 0;
        return std::nullopt;
    }
    const auto elapsed = duration_cast<microseconds>(now - *m_last);
    if (elapsed > seconds(10)) {
        m_count = 0;
        return std::nullopt;
    }
    // Tested before the 2 s rule, since the longer wait must win. Asked 4 s after a third
    // completion, this returns 6 s; elapsed is at most 10 s here, so the wait is never negative.
    if (m_count >= 3) {
        const auto wait = duration_cast<milliseconds>(seconds(10) - elapsed);
        LoggingService::warning(QStringLiteral("SYNC BACKOFF: Too many consecutive syncs (%1), delaying for %2s")
                                    .arg(m_count).arg(duration_cast<seconds>(wait).count()));
        return wait;
    }
    // Asked 0.5 s after a first completion, this returns 1500 ms, though the log shows 1 s because
    // the cast drops the fraction.
    if (elapsed < seconds(2)) {
        const auto wait = duration_cast<milliseconds>(seconds(2) - elapsed);
        LoggingService::info(QStringLiteral("⏳ SYNC BACKOFF: Minimum interval not met, delaying for %1s")
                                 .arg(duration_cast<seconds>(wait).count()));
        return wait;
    }
    return std::nullopt;
}

// The count only grows here; delay() and reset() clear it. As reset() keeps the last completion
// time, the 2 s minimum still applies after it.
void SyncBackoff::recordCompletion(Clock::time_point now)
{
    m_last = now;
    ++m_count;
    LoggingService::debug(QStringLiteral("Sync completion recorded (consecutive: %1)").arg(m_count));
}

} // namespace varnhold::sync
