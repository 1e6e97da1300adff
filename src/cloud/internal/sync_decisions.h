#pragma once

// The sync engine's decision tables and its spacing of full syncs, kept free
// of I/O so that every row can be checked on its own.

#include "engine/folder.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace varnhold::sync {

// ---- One roster, synced on its own ----

enum class SingleListDecision {
    Create,           // the server does not hold it
    Timestamp,        // the server keeps no version: last writer wins
    AdoptTransition,  // no version agreed yet: the server copy is taken
    DiscardLocalDirty,// the server moved on while we edited: the server wins
    Adopt,            // the server moved on, nothing local to keep
    NoChange,
    Upload,           // edited on the agreed version
};

SingleListDecision decideSingleList(bool serverHolds, std::optional<qint64> serverVersion,
                                    std::optional<qint64> known, bool dirty);

// ---- Every roster, inside a full sync ----

enum class FullListDecision {
    SkipDeleted,
    SkipHandled,
    UploadNew,        // baseVersion 0 when the file exists
    NoOp,
    AdoptTransition,
    DiscardLocalDirty,
    Adopt,
    UploadAgreed,     // baseVersion = known when the file exists
};

FullListDecision decideFullList(bool deletedLocally, bool handledThisRun, bool serverHolds,
                                std::optional<qint64> serverVersion, std::optional<qint64> known,
                                bool dirty);

// ---- Folders ----

enum class FolderDecision {
    Legacy,
    AdoptTransition,             // fingerprints already equal: just agree
    UploadTransitionEmptyServer,
    AdoptServerCanonical,        // first versioned sync: the server's folders win
    MergeUpload,
    Adopt,
    Upload,
    AdoptSafety,                 // folders vanished without the user deleting them
    NoOp,
};

struct FolderDecisionInput {
    std::optional<qint64> serverVersion;
    std::optional<qint64> known;
    bool dirty = false;
    bool fingerprintsEqual = false; // local against remote
    int localCount = 0;
    int snapshotCount = 0;
    int remoteCount = 0;
    QStringList missingIds;         // snapshot ids the local folders lack
    QSet<QString> deletedByUser;
};

FolderDecision decideFolders(const FolderDecisionInput& in);
QString folderDecisionName(FolderDecision d);

enum class LegacyFolderDecision { NoOpNoKnownVersion, UploadEmpty, Adopt, Upload, NoOp };
LegacyFolderDecision decideLegacyFolders(std::optional<qint64> updatedAtMicros,
                                         std::optional<qint64> knownVersion, qint64 lastFolderUpdateMicros);
QString legacyFolderDecisionName(LegacyFolderDecision d);

// "empty", else the 31-bit rolling hash of the UTF-16 units as 8 hex digits.
QString shortFingerprint(const QString& text);

// Folder count, ids and names position by position; membership is not compared.
bool folderStructureChanged(const QList<FolderPtr>& before, const QList<FolderPtr>& after);

// ---- Spacing of full syncs ----

// At least 2 s after the previous completion, and 10 s after it once three
// or more completions came in a row; a pause over 10 s starts a new row.
class SyncBackoff {
public:
    using Clock = std::chrono::steady_clock;

    std::optional<std::chrono::milliseconds> delay(Clock::time_point now);
    void recordCompletion(Clock::time_point now);
    void reset() { m_count = 0; }
    int consecutive() const { return m_count; }

private:
    std::optional<Clock::time_point> m_last;
    int m_count = 0;
};

} // namespace varnhold::sync
