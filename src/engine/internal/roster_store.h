#pragma once

// Roster files on disk: army_lists/<id>.xml under the application data folder.
// Writes are whole or nothing (writeFileWhole): an interrupted write leaves the previous file,
// at most with a "<id>.xml.XXXXXX" beside it that the listing removes. Files that
// cannot be read go to army_lists/unreadable/, out of the listing.

#include "core/atomic_file.h"
#include "core/time_utils.h"
#include "gamedata/army_list.h"
#include "gamedata/army_list_parser.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace varnhold {

// True for ids of the shape generateUniqueId makes ("<base36>-xx-xx"): the only
// ids from outside that may name a file.
bool isValidRosterId(const QString& id);

// Stored files are regular files of the folder itself: the readers below throw
// UnreadableRosterFile for a symbolic link (whatever it leads to) or any other
// entry that is not a regular file, and a write over a link replaces the link.

// Writes the whole file or nothing; throws KindedError with the reason in the
// player's words (a full disk says so).
// `interrupt`, when given, runs after half of the bytes are written (tests use
// it to stand in for a process killed mid-write).
void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void()>& interrupt = {});

QByteArray readWholeFile(const QString& path); // throws std::runtime_error
std::optional<TimePoint> fileModifiedUtc(const QString& path);

// True when the folder holds an entry of that name, a link leading nowhere included.
bool entryExists(const QString& path);

// The entries of a roster folder that may stand for rosters: files, links of
// every kind and other entries that are not folders.
QFileInfoList rosterFolderEntries(const QString& dir);

// The roster id a stored file stands for: "<id>.xml" with an id of the safe
// shape. Nothing for any other name, the temporary files of a save among them.
std::optional<QString> rosterIdOfFileName(const QString& fileName);

// A file an interrupted save left beside "<id>.xml" ("<id>.xml.XXXXXX").
bool isInterruptedSaveFile(const QString& fileName);

// Removes what interrupted saves left in the folder; returns how many went.
int removeInterruptedSaves(const QString& dir);

// The same for what is written into "unreadable/" inside the folder: the
// copies kept there ("<name>.xml.XXXXXX") and the record of the files set
// aside ("set_aside.json.XXXXXX").
int removeInterruptedCopies(const QString& dir);

// The record of the roster files set aside before a sync engine was told of
// them, in "unreadable/".
inline const QString kSetAsideRecordName = QStringLiteral("set_aside.json");

// A roster file that is cut short or is not a roster document.
class UnreadableRosterFile : public std::runtime_error {
public:
    UnreadableRosterFile(const std::string& reason, bool cutShort)
        : std::runtime_error(reason), m_cutShort(cutShort)
    {
    }
    // The file ends before the roster's closing tag.
    bool cutShort() const { return m_cutShort; }

private:
    bool m_cutShort;
};

// The summary of a stored roster, read from the head of its file (the rest is
// never held in memory). Throws UnreadableRosterFile when the file does not end
// with the roster's closing tag or its head is not a roster document, and
// std::runtime_error when it cannot be opened.
ArmyListMetadata readRosterSummary(const QString& path, ArmyListParser::SummaryForm form);

// The summary the listing makes of a stored roster (SummaryForm::Stored) and
// the file's modification time (as fileModifiedUtc), from one read of the whole
// file and one look at what it is. Throws as readRosterSummary.
struct StoredRosterSummary {
    ArmyListMetadata summary;
    std::optional<TimePoint> modified;
};
StoredRosterSummary readStoredRosterSummary(const QString& path);

// Moves a roster file that cannot be read into "unreadable/" beside it, under a
// name not yet taken there, so that the listing no longer sees it and nothing is
// lost; returns the new path. Throws std::runtime_error when it cannot be moved.
QString setAsideUnreadable(const QString& path);

// Reads a roster file in chunks up to and including its closing roster tag;
// nothing when the file ends without one. Throws when the file cannot be read.
std::optional<QByteArray> readUpToRosterEnd(const QString& path, qsizetype chunkSize = 16 * 1024);

// Which file holds which roster. A file found in the listing is used for the
// roster id inside it even when its name differs; an id seen nowhere names
// "<id>.xml" only when it has the safe shape.
class RosterFileIndex {
public:
    static QString armyListsDir(const QString& dataDir);

    // Throws std::invalid_argument for an unknown id that could leave the folder.
    QString pathFor(const QString& dataDir, const QString& rosterId) const;
    void remember(const QString& rosterId, const QString& filePath);
    void forget(const QString& rosterId);
    void clear() { m_paths.clear(); }

private:
    QHash<QString, QString> m_paths;
};

} // namespace varnhold
