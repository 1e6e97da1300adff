#pragma once

// The flat pools of game data that every lookup of the roster engine reads,
// rebuilt wholesale from the game system, the current catalogue and its libraries.

#include "core/text_key.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"
#include "gamedata/irosterengine.h"

#include <QHash>
#include <QList>

#include <memory>

namespace varnhold {

struct EntryPools {
    QList<SelectionEntry> sharedSelectionEntries;
    QList<SelectionEntry> selectionEntriesFromLinks;
    QList<SelectionEntryGroup> sharedSelectionEntryGroups;
    QList<Rule> sharedRules;
    QList<Profile> sharedProfiles;
    QList<InfoGroup> sharedInfoGroups;
    QList<CategoryEntry> sharedCategoryEntries;

    // Positions in sharedSelectionEntries by id, in pool order; first group position by id.
    QHash<TextKey, QList<qsizetype>> entryPositions;
    QHash<TextKey, qsizetype> groupPositions;

    // The pool entries with that id, in pool order.
    QList<const SelectionEntry*> entriesWithId(const QString& id) const;
    const SelectionEntry* firstEntryWithId(const QString& id) const;
    // The entry named by a selection's id path at `index`; among entries linked
    // from several places, the one reached through the link before it.
    const SelectionEntry* entryAtPathSegment(const QStringList& sections, qsizetype index) const;
    const SelectionEntry* firstEntryNamed(const QString& name) const;
    const SelectionEntryGroup* firstGroupWithId(const QString& id) const;

    void reindex();
};

struct PoolSources {
    const GameSystem* gameSystem = nullptr;
    const Catalogue* catalogue = nullptr;
    const QList<std::shared_ptr<Catalogue>>* libraries = nullptr;
    // Asked what is hidden while link targets are resolved; the plain stand-in when absent.
    IRosterEngine* engine = nullptr;
};

// Rebuilds every pool from the sources; absent sources and lists count as empty.
void rebuildEntryPools(EntryPools& pools, const PoolSources& sources);

// Keeps the pools built from one set of sources. The pools depend on the game
// data alone, except where the engine is asked whether something is hidden:
// those answers are kept and asked again, and the pools are rebuilt when one of
// them changes, when another source is handed in, or after invalidate().
// Game data is never changed in place; a new game system, catalogue or library
// arrives as a new object.
class EntryPoolCache {
public:
    EntryPoolCache();
    ~EntryPoolCache();
    EntryPoolCache(const EntryPoolCache&) = delete;
    EntryPoolCache& operator=(const EntryPoolCache&) = delete;

    // Rebuilds the pools unless the kept ones still hold for the sources; true when it rebuilt.
    bool refresh(EntryPools& pools, const PoolSources& sources);
    void invalidate();

private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
};

} // namespace varnhold
