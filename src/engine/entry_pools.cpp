#include "engine/entry_pools.h"

#include "engine/internal/constants.h"
#include "engine/internal/entry_links.h"
#include "engine/internal/engine_log.h"

#include <QSet>

namespace varnhold {

QList<const SelectionEntry*> EntryPools::entriesWithId(const QString& id) const
{
    QList<const SelectionEntry*> out;
    const auto it = entryPositions.constFind(id);
    if (it != entryPositions.constEnd()) {
        out.reserve(it->size());
        for (qsizetype position : *it) {
            out.append(&sharedSelectionEntries.at(position));
        }
    }
    return out;
}

const SelectionEntry* EntryPools::firstEntryWithId(const QString& id) const
{
    const auto it = entryPositions.constFind(id);
    if (it == entryPositions.constEnd() || it->isEmpty()) {
        return nullptr;
    }
    return &sharedSelectionEntries.at(it->first());
}

const SelectionEntry* EntryPools::firstEntryNamed(const QString& name) const
{
    for (const SelectionEntry& entry : sharedSelectionEntries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

const SelectionEntryGroup* EntryPools::firstGroupWithId(const QString& id) const
{
    const auto it = groupPositions.constFind(id);
    return it == groupPositions.constEnd() ? nullptr : &sharedSelectionEntryGroups.at(*it);
}

void EntryPools::reindex()
{
    entryPositions.clear();
    entryPositions.reserve(sharedSelectionEntries.size());
    for (qsizetype i = 0; i < sharedSelectionEntries.size(); ++i) {
        entryPositions[sharedSelectionEntries.at(i).id].append(i);
    }
    groupPositions.clear();
    groupPositions.reserve(sharedSelectionEntryGroups.size());
    for (qsizetype i = 0; i < sharedSelectionEntryGroups.size(); ++i) {
        groupPositions.insert(sharedSelectionEntryGroups.at(i).id, i);
    }
}

namespace {

using Libraries = QList<std::shared_ptr<Catalogue>>;

template <typename T>
void appendAll(QList<T>& out, const OptList<T>& list)
{
    if (list) {
        out.append(*list);
    }
}

// Walking in order, keeps an entry unless an earlier kept one has the same id and link id.
void removeDuplicates(QList<SelectionEntry>& pool)
{
    QSet<std::pair<QString, QString>> seen;
    seen.reserve(pool.size());
    QList<SelectionEntry> kept;
    kept.reserve(pool.size());
    for (SelectionEntry& entry : pool) {
        std::pair<QString, QString> key{entry.id, entry.entryLinkid};
        if (!seen.contains(key)) {
            seen.insert(std::move(key));
            kept.append(std::move(entry));
        }
    }
    pool = std::move(kept);
}

void formatAll(QList<SelectionEntry>& pool)
{
    for (SelectionEntry& entry : pool) {
        if (entry.profiles) {
            entry = formatInvulnerableSaves(entry);
        }
    }
}

// The library catalogues a catalogue imports root entries from, directly and through
// the libraries it imports; one visited set for the whole walk.
void collectLinkedLibraries(const Catalogue* catalogue, const Libraries& loaded,
                            QSet<QString>& visited, Libraries& out)
{
    if (!catalogue || visited.contains(catalogue->id)) {
        return;
    }
    visited.insert(catalogue->id);
    Libraries direct;
    for (const auto& library : loaded) {
        if (!library) {
            continue;
        }
        for (const CatalogueLink& link : catalogue->catalogueLinks) {
            if (link.targetId == library->id && link.importRootEntries) {
                direct.append(library);
                break;
            }
        }
    }
    out.append(direct);
    for (const auto& library : direct) {
        collectLinkedLibraries(library.get(), loaded, visited, out);
    }
}

class NestedEntryCollector {
public:
    NestedEntryCollector(QList<SelectionEntry>& pool, QSet<QString>& seen) : m_pool(pool), m_seen(seen) {}

    void addTop(const SelectionEntry& entry)
    {
        if (!m_seen.contains(entry.id)) {
            m_pool.append(poolCopy(entry));
            m_seen.insert(entry.id);
        }
        addChildren(entry);
    }

    void addNested(const SelectionEntry& entry)
    {
        if (m_seen.contains(entry.id)) {
            return;
        }
        m_pool.append(poolCopy(entry));
        m_seen.insert(entry.id);
        addChildren(entry);
    }

    void addFromGroup(const SelectionEntryGroup& group)
    {
        for (const SelectionEntry& entry : group.selectionEntries) {
            addNested(entry);
        }
        for (const SelectionEntryGroup& subGroup : orEmpty(group.selectionEntryGroups)) {
            addFromGroup(subGroup);
        }
    }

private:
    void addChildren(const SelectionEntry& entry)
    {
        for (const SelectionEntry& child : orEmpty(entry.selectionEntries)) {
            addNested(child);
        }
        for (const SelectionEntryGroup& group : orEmpty(entry.selectionEntryGroups)) {
            addFromGroup(group);
        }
    }

    QList<SelectionEntry>& m_pool;
    QSet<QString>& m_seen;
};

// Completes the group pool with the first level of sub-groups and adds the entries of
// every group, at any depth, to the entry pool.
void addNestedSelectionEntryGroups(QList<SelectionEntryGroup>& groupPool, QList<SelectionEntry>& entryPool)
{
    QList<SelectionEntryGroup> current = groupPool;
    bool firstRun = true;
    while (!current.isEmpty()) {
        QSet<QString> seenGroups;
        for (const SelectionEntryGroup& group : current) {
            seenGroups.insert(group.id);
        }
        QSet<QString> seenEntries;
        seenEntries.reserve(entryPool.size());
        for (const SelectionEntry& entry : entryPool) {
            seenEntries.insert(entry.id);
        }
        NestedEntryCollector collector(entryPool, seenEntries);
        QList<SelectionEntryGroup> collected;
        for (const SelectionEntryGroup& group : current) {
            for (const SelectionEntry& entry : group.selectionEntries) {
                collector.addNested(entry);
            }
            for (const SelectionEntryGroup& subGroup : orEmpty(group.selectionEntryGroups)) {
                if (!seenGroups.contains(subGroup.id)) {
                    seenGroups.insert(subGroup.id);
                    collected.append(subGroup);
                }
            }
        }
        if (firstRun) {
            groupPool.append(collected);
            firstRun = false;
        }
        current = std::move(collected);
    }
}

// The Intercessor Sergeant must not offer the grenade launcher; the change stays in
// the pool's copy of the squad.
void applyHardCodedCases(QList<SelectionEntry>& pool)
{
    for (SelectionEntry& squad : pool) {
        if (squad.name != gamekeys::kIntercessorSquad) {
            continue;
        }
        if (!squad.selectionEntryGroups) {
            return;
        }
        for (SelectionEntryGroup& group : *squad.selectionEntryGroups) {
            if (group.name != gamekeys::kIntercessorsGroup) {
                continue;
            }
            for (SelectionEntry& sergeant : group.selectionEntries) {
                if (sergeant.name != gamekeys::kIntercessorSergeant) {
                    continue;
                }
                if (sergeant.entryLinks) {
                    sergeant.entryLinks->removeIf([](const EntryLink& link) {
                        return link.name == gamekeys::kAstartesGrenadeLauncher;
                    });
                }
                kEngineLog.debug(QStringLiteral("Removed Astartes Grenade Launcher from Sergeant options"));
                return;
            }
            return;
        }
        return;
    }
}

// One rebuild of the pools: the steps share the working lists of the sources
// and the pool being assembled, in the order the steps below run.
class PoolRebuild {
public:
    explicit PoolRebuild(const PoolSources& sources)
        : m_gameSystem(sources.gameSystem)
        , m_catalogue(sources.catalogue)
        , m_libraries(sources.libraries ? *sources.libraries : kNoLibraries)
        , m_engine(sources.engine ? *sources.engine : plainRosterEngine())
    {
    }

    void into(EntryPools& pools)
    {
        collectWorkingLists();
        resolveLinkTargets();
        addCatalogueRootLinks();
        addImportedLibraryLinks();
        removeDuplicates(m_pool);
        formatAll(m_pool);
        addGameSystemEntries();
        pools.selectionEntriesFromLinks = m_pool; // what a roster can start from
        addUnimportedLibraryLinks();
        addNestedEntries();
        applyHardCodedCases(m_pool);
        formatAll(m_pool);
        removeDuplicates(m_pool);
        collectGroups();
        moveInto(pools);
    }

private:
    inline static const Libraries kNoLibraries;

    // Profiles, info groups, rules, category entries and every shared entry of the sources.
    void collectWorkingLists()
    {
        if (m_catalogue) {
            m_allShared.append(m_catalogue->sharedSelectionEntries);
            appendAll(m_profiles, m_catalogue->sharedProfiles);
            appendAll(m_infoGroups, m_catalogue->sharedInfoGroups);
        }
        if (m_gameSystem) {
            m_allShared.append(m_gameSystem->sharedSelectionEntries);
            m_profiles.append(m_gameSystem->sharedProfiles);
            m_rules.append(m_gameSystem->sharedRules);
            m_categoryEntries.append(m_gameSystem->categoryEntries);
        }
        if (m_catalogue) {
            appendAll(m_rules, m_catalogue->sharedRules);
            appendAll(m_rules, m_catalogue->rules);
            appendAll(m_categoryEntries, m_catalogue->categoryEntries);
        }
        for (const auto& library : m_libraries) {
            if (!library) {
                continue;
            }
            m_allShared.append(library->sharedSelectionEntries);
            appendAll(m_profiles, library->sharedProfiles);
            appendAll(m_infoGroups, library->sharedInfoGroups);
            appendAll(m_categoryEntries, library->categoryEntries);
        }
        for (const auto& library : m_libraries) {
            if (library) {
                appendAll(m_rules, library->sharedRules);
            }
        }
        for (const auto& library : m_libraries) {
            if (library) {
                appendAll(m_rules, library->rules);
            }
        }
    }

    // What entry links point at, profiles resolved, found by id (the first with an id wins).
    void resolveLinkTargets()
    {
        const OptList<SelectionEntry> allSharedOpt = m_allShared;
        const OptList<InfoGroup> infoGroupsOpt = m_infoGroups;
        const OptList<Rule> rulesOpt = m_rules;
        auto addResolved = [&](const QList<SelectionEntry>& entries) {
            for (const SelectionEntry& entry : entries) {
                m_linkTargets.append(
                    entry.resolveProfiles(m_engine, m_profiles, allSharedOpt, infoGroupsOpt, rulesOpt));
            }
        };
        if (m_gameSystem) {
            m_linkTargets.append(m_gameSystem->sharedSelectionEntries);
        }
        if (m_catalogue) {
            addResolved(m_catalogue->sharedSelectionEntries);
        }
        for (const auto& library : m_libraries) {
            if (library) {
                addResolved(library->sharedSelectionEntries);
            }
        }
        m_targetsById.reserve(m_linkTargets.size());
        for (const SelectionEntry& target : m_linkTargets) {
            if (!m_targetsById.contains(target.id)) {
                m_targetsById.insert(target.id, &target);
            }
        }
    }

    void addCatalogueRootLinks()
    {
        if (m_catalogue) {
            for (const EntryLink& link : m_catalogue->entryLinks) {
                m_pool.append(populateSelectionEntryFromEntryLink(link, m_targetsById));
                m_rootTargets.insert(link.targetId);
            }
        }
    }

    // The root links of the libraries the catalogue imports.
    void addImportedLibraryLinks()
    {
        QSet<QString> visited;
        collectLinkedLibraries(m_catalogue, m_libraries, visited, m_imported);
        for (const auto& library : m_imported) {
            addLibraryRootLinks(*library);
        }
    }

    // A library's root links, unless the catalogue links the same target.
    void addLibraryRootLinks(const Catalogue& library)
    {
        for (const EntryLink& link : library.entryLinks) {
            if (!m_rootTargets.contains(link.targetId)) {
                m_pool.append(populateSelectionEntryFromEntryLink(link, m_targetsById));
            }
        }
    }

    // Entries of the game system that every roster may hold.
    void addGameSystemEntries()
    {
        if (!m_gameSystem) {
            return;
        }
        QSet<QString> poolIds;
        for (const SelectionEntry& entry : m_pool) {
            poolIds.insert(entry.id);
        }
        for (const SelectionEntry& entry : m_gameSystem->sharedSelectionEntries) {
            const bool named = entry.name == gamekeys::kShowLegends || entry.name == gamekeys::kBattleSize
                || entry.name == gamekeys::kExperiencePoints;
            if (named && !poolIds.contains(entry.id)) {
                m_pool.append(entry);
                poolIds.insert(entry.id);
            }
        }
    }

    // Root links of libraries that are loaded but not imported.
    void addUnimportedLibraryLinks()
    {
        QSet<QString> importedIds;
        for (const auto& library : m_imported) {
            importedIds.insert(library->id);
        }
        for (const auto& library : m_libraries) {
            if (library && !importedIds.contains(library->id)) {
                addLibraryRootLinks(*library);
            }
        }
    }

    // Nested entries; the first source to reach an id wins.
    void addNestedEntries()
    {
        QSet<QString> seen;
        seen.reserve(m_pool.size() * 4);
        for (const SelectionEntry& entry : m_pool) {
            seen.insert(entry.id);
        }
        NestedEntryCollector collector(m_pool, seen);
        if (m_catalogue) {
            for (const SelectionEntry& entry : m_catalogue->sharedSelectionEntries) {
                collector.addTop(entry);
            }
            for (const auto& library : m_libraries) {
                if (library) {
                    for (const SelectionEntry& entry : library->sharedSelectionEntries) {
                        collector.addTop(entry);
                    }
                }
            }
        }
        if (m_gameSystem) {
            for (const SelectionEntry& entry : m_gameSystem->sharedSelectionEntries) {
                collector.addTop(entry);
            }
        }
    }

    void collectGroups()
    {
        if (m_gameSystem) {
            appendAll(m_groups, m_gameSystem->sharedSelectionEntryGroups);
        }
        if (m_catalogue) {
            appendAll(m_groups, m_catalogue->sharedSelectionEntryGroups);
        }
        for (const auto& library : m_libraries) {
            if (library) {
                appendAll(m_groups, library->sharedSelectionEntryGroups);
            }
        }
        addNestedSelectionEntryGroups(m_groups, m_pool);
    }

    void moveInto(EntryPools& pools)
    {
        pools.sharedSelectionEntries = std::move(m_pool);
        pools.sharedSelectionEntryGroups = std::move(m_groups);
        pools.sharedRules = std::move(m_rules);
        pools.sharedProfiles = std::move(m_profiles);
        pools.sharedInfoGroups = std::move(m_infoGroups);
        pools.sharedCategoryEntries = std::move(m_categoryEntries);
        pools.reindex();
    }

    const GameSystem* m_gameSystem;
    const Catalogue* m_catalogue;
    const Libraries& m_libraries;
    IRosterEngine& m_engine;

    QList<Profile> m_profiles;
    QList<InfoGroup> m_infoGroups;
    QList<Rule> m_rules;
    QList<CategoryEntry> m_categoryEntries;
    QList<SelectionEntry> m_allShared;
    QList<SelectionEntry> m_linkTargets;
    QHash<QString, const SelectionEntry*> m_targetsById;

    QList<SelectionEntry> m_pool;
    QSet<QString> m_rootTargets;
    Libraries m_imported;
    QList<SelectionEntryGroup> m_groups;
};

} // namespace

void rebuildEntryPools(EntryPools& pools, const PoolSources& sources)
{
    PoolRebuild(sources).into(pools);
}

} // namespace varnhold
