#pragma once

// An entry link turned into what it points at, and the pure functions over
// entries that callers outside the engine use.

#include "gamedata/catalogue.h"

#include <QHash>

#include <variant>

namespace varnhold {

using ResolvedEntry = std::variant<SelectionEntry, SelectionEntryGroup>;

// The lookups' answer instead of a failure: named "Default Entry", hidden, empty id.
SelectionEntry placeholderEntry();
SelectionEntryGroup placeholderGroup();
bool isPlaceholder(const ResolvedEntry& resolved);
const QString& resolvedId(const ResolvedEntry& resolved);

// The modifiers, followed by those of every group of type "and" (or without a type),
// each carrying its group's conditions and condition groups. Pure.
QList<Modifier> flattenModifiers(const OptList<Modifier>& modifiers,
                                 const OptList<ModifierGroup>& modifierGroups);

// The entry as the pools keep it: modifier groups flattened into its modifiers.
SelectionEntry poolCopy(const SelectionEntry& entry);

// Invulnerable-save profiles named and described uniformly; unchanged entries are returned as given.
SelectionEntry formatInvulnerableSaves(const SelectionEntry& entry);
// The same on the entry itself, which is touched only when a save changes; true then.
bool formatInvulnerableSavesInPlace(SelectionEntry& entry);

// The merge used for the root links of catalogues: the first candidate with the
// link's target id, with the link's content appended and entryLinkid set.
SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                   const QList<SelectionEntry>& candidates);
// The same against an index of candidates by id (first candidate per id).
SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                   const QHash<QString, const SelectionEntry*>& candidates);

} // namespace varnhold
