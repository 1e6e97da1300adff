#pragma once

// Turning entry links into self-contained entries or groups, and finding entries
// and links again from the id paths that selections keep.

#include "gamedata/catalogue.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <variant>

namespace varnhold {

struct EntryPools;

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

// The merge used for the root links of catalogues: the first candidate with the
// link's target id, with the link's content appended and entryLinkid set.
SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                   const QList<SelectionEntry>& candidates);
// The same against an index of candidates by id (first candidate per id).
SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                   const QHash<QString, const SelectionEntry*>& candidates);

// Resolves links against the entry pools; reads them, never changes them.
class EntryLinkResolver {
public:
    explicit EntryLinkResolver(const EntryPools& pools) : m_pools(pools) {}

    ResolvedEntry getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups = false,
                                                 bool groupOnly = false) const;
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry, const QString& linkId) const;
    std::optional<SelectionEntry> findChildEntryRecursively(const SelectionEntry& entry,
                                                            const QString& entryId) const;

private:
    ResolvedEntry resolve(const EntryLink& link, bool allowGroups, bool groupOnly, int depth) const;
    std::optional<SelectionEntry> findChild(const SelectionEntry& entry, const QString& entryId,
                                            QSet<QString>& path) const;

    const EntryPools& m_pools;
};

} // namespace varnhold
