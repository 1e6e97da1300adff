#pragma once

// Whether a server version holds the changes this installation made to a
// roster, told from the content alone: what its edits started from, what it
// last had accepted, and what the server holds now. Version numbers cannot
// tell this once a backend lost data and another installation wrote past it.

#include "core/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold::sync {

// The things of a roster an edit can change, one entry each: its name, notes,
// counters and limits; each force and selection there is; and a selection's
// name, count, notes, counters and deployment. Long values are kept as a digest.
using ContentFacts = QMap<QString, QString>;

// None when the text does not read as a roster.
std::optional<ContentFacts> contentFacts(const QByteArray& rosterXml);

// For each thing this installation changed since it last received (or
// created) the roster, the values it held before: what the start held and what
// each of its own accepted versions held before a later one changed it.
// Absence is a value too (`kAbsent`).
using EarlierValues = QMap<QString, QStringList>;
extern const QString kAbsent;

// What an accepted version `after` changed of `before`, added to `earlier`.
void noteChanges(EarlierValues& earlier, const ContentFacts& before, const ContentFacts& after);

enum class EditsOnServer {
    Held,       // the server's version holds this installation's changes (or a later change of the same things)
    Missing,    // it was made without at least one of them
    CannotTell, // nothing the facts show
};

struct EditsCheck {
    EditsOnServer verdict = EditsOnServer::CannotTell;
    QStringList missing; // the facts that show it, for the log
    bool insideRemoved = false; // a change made inside what the server's version lacks
    int exact = 0;              // changes the server's version holds as they were made here
    int changedAgain = 0;       // changes it holds with another value since
};

// A change is missing when the server holds, for that thing, a value it held
// before this installation changed it (its start, or an earlier value of its
// own), or still holds what this installation removed; a selection added here
// that the server lacks counts as missing too. Where another installation set
// a thing back to exactly what it held before (removed what was added here),
// that makes a copy no one needed: the price of never losing an edit to a
// backend that lost data. A selection that the server's version lacks says
// nothing of the changes made inside it.
EditsCheck editsOnServer(const EarlierValues& earlier, const ContentFacts& mine, const ContentFacts& server);
// The things changed from `start` to `mine` that the server's version does not
// hold as they are in `mine`: edits not yet accepted that it would undo.
QStringList changesNotOn(const ContentFacts& start, const ContentFacts& mine, const ContentFacts& server);

// The same over three roster texts: what this installation's edits started
// from, its version, and the server's. CannotTell when one does not read.
EditsCheck editsOnServer(const QByteArray& start, const QByteArray& mine, const QByteArray& server);

// Whether `outer` holds every fact of `inner` as it is there (and maybe more).
bool holdsAll(const ContentFacts& outer, const ContentFacts& inner);
// Whether `server` holds every fact of `mine` and, beyond them, only things
// `start` lacked: replacing `mine` by it undoes no removal made since `start`.
bool onlyAddsTo(const ContentFacts& start, const ContentFacts& mine, const ContentFacts& server);
// All but the roster's own name: what a kept copy shares with its roster.
ContentFacts withoutRosterName(ContentFacts facts);
Json factsToJson(const ContentFacts& facts);
std::optional<ContentFacts> factsFromJson(const Json& json); // none: not an object of texts
Json earlierToJson(const EarlierValues& earlier);
std::optional<EarlierValues> earlierFromJson(const Json& json); // none: not an object of text arrays

} // namespace varnhold::sync
