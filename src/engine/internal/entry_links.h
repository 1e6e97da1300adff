#pragma once

// Turning entry links into self-contained entries or groups, and finding entries
// and links again from the id paths that selections keep.

#include "engine/resolved_entry.h"
#include "gamedata/catalogue.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <variant>

namespace varnhold {

struct EntryPools;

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
