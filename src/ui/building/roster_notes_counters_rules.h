#pragma once

// The checks shared by the note and counter dialogs of rosters and units: a
// name is stored sanitised, so a name that sanitises to nothing, or to the name
// of another note or counter, would drop or overwrite one. Both are refused.

#include <QString>
#include <QStringList>

namespace varnhold::notes_counters {

// The name as it would be stored.
QString storedName(const QString& typed);

// Why the typed name cannot replace `original` among `existing` (the stored
// names); empty when it can. `kind` is "Counter" or "Note". An empty original
// means a new one.
QString refusal(const QStringList& existing, const QString& original, const QString& typed, const QString& kind);

// The value field's text as a whole number: beyond the range it stops at the
// largest or smallest value; anything else is 0.
qint64 parseCounterValue(const QString& text);

} // namespace varnhold::notes_counters
