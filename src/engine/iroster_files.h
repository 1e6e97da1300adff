#pragma once

// The one writer of roster files. Every write and removal of army_lists/<id>.xml
// (editor saves, imports, renames, duplicates, deletions, and the sync engine's
// server copies and remote deletions) goes through it, so the writes of one
// roster are made in the order they were asked for, and each knows what it was
// based on.
//
// Two writers share a roster: the player (everything done on this device) and
// the sync engine (what another device did). Each change says how many changes
// of the other writer it had seen when it was decided. A change based on fewer
// than have been asked for since is stale: it never replaces the file, and its
// caller keeps it elsewhere (the player's edit as a copy beside the roster; the
// sync engine decides again at its next run). Decisions are made at once, on the
// calling (UI) thread; the files are written in that order off it.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class IRosterFiles {
public:
    enum class Writer { Player, Sync };

    // Changes of each writer asked for (and not refused) in this run of the app.
    struct Counts {
        quint64 player = 0;
        quint64 sync = 0;
    };

    struct Change {
        QString id;
        QString path;
        QByteArray bytes; // the whole file; ignored with `remove`
        bool remove = false;
        // With `remove`: the file is moved into unreadable/ beside it instead,
        // and only while it still does not read as a roster.
        bool setAside = false;
        Writer writer = Writer::Player;
        // The other writer's count this change was decided on; none: made over
        // whatever came before (a new roster, the player's own deletion).
        std::optional<quint64> basedOn;
        // Runs once the change is accepted and before anything is written: what
        // must change with the file (its "modified" mark) changes in the same step.
        std::function<void()> accepted;
        // Starts right after `accepted`: the file is written only once it
        // answers an empty text; any other text refuses the change with that
        // reason and leaves the file as it was (a save whose "modified" mark
        // could not be stored is not a save).
        std::function<QCoro::Task<QString>()> stored;

        static Change write(QString id, QString path, QByteArray bytes, Writer writer,
                            std::optional<quint64> basedOn = std::nullopt)
        {
            Change change;
            change.id = std::move(id);
            change.path = std::move(path);
            change.bytes = std::move(bytes);
            change.writer = writer;
            change.basedOn = basedOn;
            return change;
        }
        static Change removal(QString id, QString path, Writer writer, std::optional<quint64> basedOn = std::nullopt)
        {
            Change change;
            change.id = std::move(id);
            change.path = std::move(path);
            change.remove = true;
            change.writer = writer;
            change.basedOn = basedOn;
            return change;
        }
        static Change setAsideOf(QString id, QString path, Writer writer)
        {
            Change change = removal(std::move(id), std::move(path), writer);
            change.setAside = true;
            return change;
        }
    };

    enum class Outcome {
        Done,      // in the file
        Unchanged, // the file holds (or is about to hold) these very bytes: nothing written
        Stale,     // the other writer changed the roster since: nothing written
        Failed,    // accepted, but the file could not be written
    };
    struct Answer {
        Outcome outcome = Outcome::Done;
        QString failure; // with Failed
        QString movedTo; // with a set-aside made: where the file went
    };

    virtual ~IRosterFiles() = default;

    virtual Counts counts(const QString& id) const = 0;
    // True when the roster's file holds, or is about to hold, exactly these bytes.
    virtual bool holds(const QString& id, const QByteArray& bytes) const = 0;
    // Decided when called; the answer comes once the file is written.
    virtual QCoro::Task<Answer> apply(Change change) = 0;
    // The file's bytes once every change asked for before is made; none when
    // there is no file. Throws std::runtime_error when it cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString id, QString path) = 0;
    // Once every change asked for before of this file is made.
    virtual QCoro::Task<> settled(QString path) = 0;

    // Where the player's version of a roster was kept when another device's
    // change replaced or deleted it: a later edit based on the same version
    // (`basedOnSync`, the sync engine's changes it had seen) joins it there
    // instead of making one more copy.
    virtual void setKeptCopy(const QString& id, const QString& copyId, quint64 basedOnSync) = 0;
    virtual std::optional<QString> keptCopyOf(const QString& id, quint64 basedOnSync) const = 0;

    // Blocks until every accepted change is in its file (the app's quit).
    virtual void flush() = 0;
};

std::shared_ptr<IRosterFiles> makeRosterFiles();

// The name of a copy kept of the player's version of a roster: its own name,
// whose it is and when, unlike any name in `taken`. With the copy's id, a
// short mark of it follows the time: installations keeping copies of one
// roster in the same second cannot see each other's names.
QString keptCopyName(const QString& rosterName, const QDateTime& when, const QStringList& taken,
                     const QString& copyId = {});
// Whether `name` is one `keptCopyName` gives a copy of the roster named `rosterName`.
bool isKeptCopyName(const QString& name, const QString& rosterName);

// What the player is told when another device's change replaced or deleted a
// saved edit of theirs, kept as the copy named. `Differs`: the server's copy
// is not one this device synced (its data was lost and filled again, or it
// is another account's).
enum class OtherDeviceChange { Updated, Deleted, Differs };
QString keptEditMessage(const QString& rosterName, const QString& copyName,
                        OtherDeviceChange change = OtherDeviceChange::Updated);

// The roster XML with the root element's id and name replaced and everything
// else left byte for byte; none when the text has no roster element with an id.
std::optional<QByteArray> renamedRosterXml(const QByteArray& xml, const QString& newId, const QString& newName);

} // namespace varnhold
