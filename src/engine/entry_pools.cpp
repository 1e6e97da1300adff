#include "engine/entry_pools.h"

#include "core/logging_service.h"
#include "engine/constants.h"
#include "engine/entry_links.h"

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
                LoggingService::debug(QStringLiteral("Removed Astartes Grenade Launcher from Sergeant options"));
                return;
            }
            return;
        }
        return;
    }
}

} // namespace

void rebuildEntryPools(EntryPools& pools, const PoolSources& sources)
{
    const GameSystem* gameSystem = sources.gameSystem;
    const Catalogue* catalogue = sources.catalogue;
    static const Libraries kNoLibraries;
    const Libraries& libraries = sources.libraries ? *sources.libraries : kNoLibraries;
    IRosterEngine& engine = sources.engine ? *sources.engine : plainRosterEngine();

    // 1. Working lists.
    QList<Profile> profiles;
    QList<InfoGroup> infoGroups;
    QList<Rule> rules;
    QList<CategoryEntry> categoryEntries;
    QList<SelectionEntry> allShared;
    if (catalogue) {
        allShared.append(catalogue->sharedSelectionEntries);
        appendAll(profiles, catalogue->sharedProfiles);
        appendAll(infoGroups, catalogue->sharedInfoGroups);
    }
    if (gameSystem) {
        allShared.append(gameSystem->sharedSelectionEntries);
        profiles.append(gameSystem->sharedProfiles);
        rules.append(gameSystem->sharedRules);
        categoryEntries.append(gameSystem->categoryEntries);
    }
    if (catalogue) {
        appendAll(rules, catalogue->sharedRules);
        appendAll(rules, catalogue->rules);
        appendAll(categoryEntries, catalogue->categoryEntries);
    }
    for (const auto& library : libraries) {
        if (!library) {
            continue;
        }
        allShared.append(library->sharedSelectionEntries);
        appendAll(profiles, library->sharedProfiles);
        appendAll(infoGroups, library->sharedInfoGroups);
        appendAll(categoryEntries, library->categoryEntries);
    }
    for (const auto& library : libraries) {
        if (library) {
            appendAll(rules, library->sharedRules);
        }
    }
    for (const auto& library : libraries) {
        if (library) {
            appendAll(rules, library->rules);
        }
    }

    QList<SelectionEntry> linkTargets;
    const OptList<SelectionEntry> allSharedOpt = allShared;
    const OptList<InfoGroup> infoGroupsOpt = infoGroups;
    const OptList<Rule> rulesOpt = rules;
    auto addResolved = [&](const QList<SelectionEntry>& entries) {
        for (const SelectionEntry& entry : entries) {
            linkTargets.append(entry.resolveProfiles(engine, profiles, allSharedOpt, infoGroupsOpt, rulesOpt));
        }
    };
    if (gameSystem) {
        linkTargets.append(gameSystem->sharedSelectionEntries);
    }
    if (catalogue) {
        addResolved(catalogue->sharedSelectionEntries);
    }
    for (const auto& library : libraries) {
        if (library) {
            addResolved(library->sharedSelectionEntries);
        }
    }
    QHash<QString, const SelectionEntry*> targetsById;
    targetsById.reserve(linkTargets.size());
    for (const SelectionEntry& target : linkTargets) {
        if (!targetsById.contains(target.id)) {
            targetsById.insert(target.id, &target);
        }
    }

    // 2. The catalogue's root links.
    QList<SelectionEntry> pool;
    if (catalogue) {
        for (const EntryLink& link : catalogue->entryLinks) {
            pool.append(populateSelectionEntryFromEntryLink(link, targetsById));
        }
    }

    // 3. Imported libraries, 4. their root links unless the catalogue links the same target.
    Libraries imported;
    QSet<QString> visited;
    collectLinkedLibraries(catalogue, libraries, visited, imported);
    QSet<QString> rootTargets;
    if (catalogue) {
        for (const EntryLink& link : catalogue->entryLinks) {
            rootTargets.insert(link.targetId);
        }
    }
    auto addLibraryRootLinks = [&](const Catalogue& library) {
        for (const EntryLink& link : library.entryLinks) {
            if (!rootTargets.contains(link.targetId)) {
                pool.append(populateSelectionEntryFromEntryLink(link, targetsById));
            }
        }
    };
    for (const auto& library : imported) {
        addLibraryRootLinks(*library);
    }

    // 5.-6.
    removeDuplicates(pool);
    formatAll(pool);

    // 7. Entries of the game system that every roster may hold.
    if (gameSystem) {
        QSet<QString> poolIds;
        for (const SelectionEntry& entry : pool) {
            poolIds.insert(entry.id);
        }
        for (const SelectionEntry& entry : gameSystem->sharedSelectionEntries) {
            const bool named = entry.name == gamekeys::kShowLegends || entry.name == gamekeys::kBattleSize
                || entry.name == gamekeys::kExperiencePoints;
            if (named && !poolIds.contains(entry.id)) {
                pool.append(entry);
                poolIds.insert(entry.id);
            }
        }
    }

    // 8. What a roster can start from.
    pools.selectionEntriesFromLinks = pool;

    // 9. Root links of libraries that are loaded but not imported.
    QSet<QString> importedIds;
    for (const auto& library : imported) {
        importedIds.insert(library->id);
    }
    for (const auto& library : libraries) {
        if (library && !importedIds.contains(library->id)) {
            addLibraryRootLinks(*library);
        }
    }

    // 10. Nested entries; the first source to reach an id wins.
    QSet<QString> seen;
    seen.reserve(pool.size() * 4);
    for (const SelectionEntry& entry : pool) {
        seen.insert(entry.id);
    }
    {
        NestedEntryCollector collector(pool, seen);
        if (catalogue) {
            for (const SelectionEntry& entry : catalogue->sharedSelectionEntries) {
                collector.addTop(entry);
            }
            for (const auto& library : libraries) {
                if (library) {
                    for (const SelectionEntry& entry : library->sharedSelectionEntries) {
                        collector.addTop(entry);
                    }
                }
            }
        }
        if (gameSystem) {
            for (const SelectionEntry& entry : gameSystem->sharedSelectionEntries) {
                collector.addTop(entry);
            }
        }
    }

    // 11.-12.
    applyHardCodedCases(pool);
    formatAll(pool);
    removeDuplicates(pool);

    // 13. Groups.
    QList<SelectionEntryGroup> groups;
    if (gameSystem) {
        appendAll(groups, gameSystem->sharedSelectionEntryGroups);
    }
    if (catalogue) {
        appendAll(groups, catalogue->sharedSelectionEntryGroups);
    }
    for (const auto& library : libraries) {
        if (library) {
            appendAll(groups, library->sharedSelectionEntryGroups);
        }
    }
    addNestedSelectionEntryGroups(groups, pool);

    pools.sharedSelectionEntries = std::move(pool);
    pools.sharedSelectionEntryGroups = std::move(groups);

    // 14.
    pools.sharedRules = std::move(rules);
    pools.sharedProfiles = std::move(profiles);
    pools.sharedInfoGroups = std::move(infoGroups);
    pools.sharedCategoryEntries = std::move(categoryEntries);
    pools.reindex();
}

} // namespace varnhold
