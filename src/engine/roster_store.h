#pragma once

// Roster files on disk: army_lists/<id>.xml under the application data folder.
// Writes are atomic (QSaveFile): an interrupted write leaves the previous file.

#include "core/time_utils.h"
#include "gamedata/army_list.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QSaveFile;

namespace varnhold {

// True for ids of the shape generateUniqueId makes ("<base36>-xx-xx"): the only
// ids from outside that may name a file.
bool isValidRosterId(const QString& id);

// Writes the whole file or nothing; throws std::runtime_error with the reason.
// `interrupt`, when given, runs after half of the bytes are written (tests use
// it to stand in for a process killed mid-write).
void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void()>& interrupt = {});

QByteArray readWholeFile(const QString& path); // throws std::runtime_error
std::optional<TimePoint> fileModifiedUtc(const QString& path);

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
