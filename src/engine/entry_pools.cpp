/*
 * Gathers what a game system, a catalogue and its libraries define into flat pools, and finds
 * entries and groups in them by id. A rebuild resolves the root links, adds shared and nested
 * entries, then moves its working lists into the pools and indexes them by position. The order of
 * its steps decides which copy of an entry comes first, and lookups prefer the first. The cache in
 * front of the rebuild records the visibility answers that depend on modifiers, and rebuilds only
 * when a source, the engine or one of those answers has changed.
 */
#include "engine/entry_pools.h"

#include "engine/internal/constants.h"
#include "engine/internal/entry_links.h"
#include "engine/internal/engine_log.h"

#include <QSet>

#include <deque>
#include <variant>

namespace varnhold {

// Returns the entries in pool order. One id can occur several times, because the pool keeps a copy
// for each link it was reached through. The pointers lead into the pool's list and hold only until
// that list changes.
QList<const SelectionEntry*> EntryPools::entriesWithId(const QString& id) const
{
    QList<const SelectionEntry*> out;
    const auto it = entryPositions.constFind(TextKey{id});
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
    const auto it = entryPositions.constFind(TextKey{id});
    if (it == entryPositions.constEnd() || it->isEmpty()) {
        return nullptr;
    }
    return &sharedSelectionEntries.at(it->first());
}

// In a path, the section before an entry's id may be the id of the link that led to it. For
// sections "L1", "E1" and index 1, the copy of E1 whose entryLinkid is L1 is chosen; if there is
// none, the first E1 is. An index out of range, an empty section or an unknown id gives null.
const SelectionEntry* EntryPools::entryAtPathSegment(const QStringList& sections, qsizetype index) const
{
    if (index < 0 || index >= sections.size() || sections.at(index).isEmpty()) {
        return nullptr;
    }
    const QList<const SelectionEntry*> candidates = entriesWithId(sections.at(index));
    if (candidates.isEmpty()) {
        return nullptr;
    }
    if (index > 0 && !sections.at(index - 1).isEmpty()) {
        const QString& linkId = sections.at(index - 1);
        for (const SelectionEntry* candidate : candidates) {
            if (candidate->entryLinkid == linkId) {
                return candidate;
            }
        }
    }
    return candidates.first();
}

const SelectionEntry* EntryPools::firstEntryNamed(const QString& name) const
{
    // Names have no index, so this walks the pool until the first match; prefer the id lookups
    // where an id is known.
    for (const SelectionEntry& entry : sharedSelectionEntries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

const SelectionEntryGroup* EntryPools::firstGroupWithId(const QString& id) const
{
    const auto it = groupPositions.constFind(TextKey{id});
    return it == groupPositions.constEnd() ? nullptr : &sharedSelectionEntryGroups.at(*it);
}

// The indexes hold positions, not pointers, so this has to run after every change to either list,
// or lookups return the wrong item. Entry positions are appended in ascending order, which makes
// the first one the earliest copy in the pool.
void EntryPools::reindex()
{
    entryPositions.clear();
    entryPositions.reserve(sharedSelectionEntries.size());
    for (qsizetype i = 0; i < sharedSelectionEntries.size(); ++i) {
        entryPositions[TextKey{sharedSelectionEntries.at(i).id}].append(i);
    }
    groupPositions.clear();
    groupPositions.reserve(sharedSelectionEntryGroups.size());
    for (qsizetype i = 0; i < sharedSelectionEntryGroups.size(); ++i) {
        groupPositions.insert(TextKey{sharedSelectionEntryGroups.at(i).id}, i);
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
    // The key is the pair, not the id alone: E1 through link L1 and E1 through link L2 both stay,
    // while a second E1 through L1 goes. The key holds its own copies of both texts, so moving the
    // entry out afterwards doesn't disturb it.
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
        formatInvulnerableSavesInPlace(entry);
    }
}

// The library catalogues a catalogue imports root entries from, directly and through
// the libraries it imports; one visited set for the whole walk.
void collectLinkedLibraries(const Catalogue* catalogue, const Libraries& loaded,
                            QSet<QString>& visited, Libraries& out)
{
    // The visited set ends the walk when libraries import each other in a circle. A null catalogue
    // yields no libraries.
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
                // Stops at the first matching link, so two links to one library don't list it
                // twice at this level.
                break;
            }
        }
    }
    // Direct imports go in before the deeper ones. The visited set guards the descent and not this
    // list: if A imports B and C, and B imports C, the result is B, C, C. The repeated root
    // entries that follow from this are dropped by removeDuplicates.
    out.append(direct);
    for (const auto& library : direct) {
        collectLinkedLibraries(library.get(), loaded, visited, out);
    }
}

// Copies entries and everything nested in them into a pool, depth first, at most once per id. Pool
// and seen set belong to the caller, who must fill the set with the ids already in the pool. The
// entries passed in must not live in that same pool, since appending may move its storage while
// they are still being read.
class NestedEntryCollector {
public:
    NestedEntryCollector(QList<SelectionEntry>& pool, QSet<QString>& seen) : m_pool(pool), m_seen(seen) {}

    void addTop(const SelectionEntry& entry)
    {
        // A top entry whose id is already known is not added again, but its children are still
        // visited: the pool may hold it from a root link without its nested entries having been
        // collected.
        if (!m_seen.contains(entry.id)) {
            m_pool.append(poolCopy(entry));
            m_seen.insert(entry.id);
        }
        addChildren(entry);
    }

    void addNested(const SelectionEntry& entry)
    {
        // Here a known id ends the descent as well, because whoever added it as a nested entry
        // also went through its children.
        if (m_seen.contains(entry.id)) {
            return;
        }
        m_pool.append(poolCopy(entry));
        m_seen.insert(entry.id);
        addChildren(entry);
    }

    void addFromGroup(const SelectionEntryGroup& group)
    {
        // Only the entries of a group are collected; the group itself goes into no pool here.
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
    // Works on a copy, one nesting level per round, because the group pool grows during the first
    // round.
    QList<SelectionEntryGroup> current = groupPool;
    bool firstRun = true;
    // The collector keeps the set up to date with every entry it adds.
    QSet<QString> seenEntries;
    seenEntries.reserve(entryPool.size());
    for (const SelectionEntry& entry : entryPool) {
        seenEntries.insert(entry.id);
    }
    while (!current.isEmpty()) {
        // Starts anew each round with the ids of the current level, so a sub-group is dropped if
        // it repeats one of this level or one already collected from it, but not one from an
        // earlier round.
        QSet<QString> seenGroups;
        for (const SelectionEntryGroup& group : current) {
            seenGroups.insert(group.id);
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
        // Only the first round extends the group pool. If G holds H and H holds K, H joins the
        // pool, while K is merely walked so that its entries reach the entry pool.
        if (firstRun) {
            groupPool.append(collected);
            firstRun = false;
        }
        // The sub-groups become the next level; the loop ends once a level brings no new ones.
        current = std::move(collected);
    }
}

// The Intercessor Sergeant must not offer the grenade launcher; the change stays in
// the pool's copy of the squad.
void applyHardCodedCases(QList<SelectionEntry>& pool)
{
    // The names are matched from squad to group to sergeant, and each return ends the whole
    // search. So only the first squad of that name is looked at, and in it the first matching
    // group and sergeant.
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
    // The library list is held by reference, so the sources must outlive this object. A missing
    // list is replaced by the static empty one, which gives the reference something lasting to
    // bind to, and a missing engine by the plain one.
    explicit PoolRebuild(const PoolSources& sources)
        : m_gameSystem(sources.gameSystem)
        , m_catalogue(sources.catalogue)
        , m_libraries(sources.libraries ? *sources.libraries : kNoLibraries)
        , m_engine(sources.engine ? *sources.engine : plainRosterEngine())
    {
    }

    void into(EntryPools& pools)
    {
        // The working lists come first because resolving a link target reads the profiles, info
        // groups and rules, and the targets must be indexed before the first root link is
        // followed.
        collectWorkingLists();
        indexLinkTargets();
        addCatalogueRootLinks();
        addImportedLibraryLinks();
        removeDuplicates(m_pool);
        formatAll(m_pool);
        addGameSystemEntries();
        // The copy has to be taken at this point: the steps below add entries of unimported
        // libraries and nested entries, which must not be offered as a starting point.
        pools.selectionEntriesFromLinks = m_pool; // what a roster can start from
        addUnimportedLibraryLinks();
        addNestedEntries();
        applyHardCodedCases(m_pool);
        // Formatting and removing duplicates run a second time for the entries added since the
        // first pass.
        formatAll(m_pool);
        removeDuplicates(m_pool);
        collectGroups();
        moveInto(pools);
    }

private:
    inline static const Libraries kNoLibraries;

    // Profiles, info groups, rules and category entries of the sources.
    void collectWorkingLists()
    {
        // The order of these appends is the order the pools end up with, and it differs by kind:
        // profiles start with the catalogue, rules and category entries with the game system.
        // Nothing is deduplicated here.
        if (m_catalogue) {
            appendAll(m_profiles, m_catalogue->sharedProfiles);
            appendAll(m_infoGroups, m_catalogue->sharedInfoGroups);
        }
        if (m_gameSystem) {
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
            appendAll(m_profiles, library->sharedProfiles);
            appendAll(m_infoGroups, library->sharedInfoGroups);
            appendAll(m_categoryEntries, library->categoryEntries);
        }
        // The shared rules of all libraries come before the plain rules of any of them, hence two
        // loops instead of one.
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
        // resolveProfiles takes optional lists. They are wrapped once here, after the last append,
        // instead of for every link.
        m_infoGroupsOpt = m_infoGroups;
        m_rulesOpt = m_rules;
    }

    // What entry links may point at, by id (the first with an id wins). Only the
    // targets links reach are resolved, each once.
    void indexLinkTargets()
    {
        // Called for the game system, the catalogue and the libraries in that order, so a game
        // system entry wins over one with the same id elsewhere. Only pointers into the source
        // lists are stored; those lists must stay unchanged during the rebuild.
        auto add = [&](const QList<SelectionEntry>& entries, bool resolve) {
            for (const SelectionEntry& entry : entries) {
                if (!m_targetSources.contains(entry.id)) {
                    m_targetSources.insert(entry.id, TargetSource{&entry, resolve});
                }
            }
        };
        if (m_gameSystem) {
            add(m_gameSystem->sharedSelectionEntries, false);
        }
        if (m_catalogue) {
            add(m_catalogue->sharedSelectionEntries, true);
        }
        for (const auto& library : m_libraries) {
            if (library) {
                add(library->sharedSelectionEntries, true);
            }
        }
        m_targetsById.reserve(m_targetSources.size());
    }

    // The link's entry, its target's profiles resolved (the game system's are taken as they are).
    SelectionEntry fromRootLink(const EntryLink& link)
    {
        // The first link to a target resolves it and later links reuse the result. A target that
        // no source defines is not put into the index, so the merge below finds no candidate for
        // it.
        if (!m_targetsById.contains(link.targetId)) {
            const auto source = m_targetSources.constFind(link.targetId);
            if (source != m_targetSources.constEnd()) {
                const SelectionEntry* target = source->entry;
                if (source->resolve) {
                    // The shared entries are not read while profiles resolve.
                    m_resolvedTargets.push_back(target->resolveProfiles(
                        m_engine, m_profiles, OptList<SelectionEntry>(), m_infoGroupsOpt, m_rulesOpt));
                    target = &m_resolvedTargets.back();
                }
                m_targetsById.insert(link.targetId, target);
            }
        }
        return populateSelectionEntryFromEntryLink(link, m_targetsById);
    }

    void addCatalogueRootLinks()
    {
        if (m_catalogue) {
            for (const EntryLink& link : m_catalogue->entryLinks) {
                m_pool.append(fromRootLink(link));
                // Remembered so that library links to the same target are skipped later; the
                // catalogue's own link takes precedence.
                m_rootTargets.insert(link.targetId);
            }
        }
    }

    // The root links of the libraries the catalogue imports.
    void addImportedLibraryLinks()
    {
        // Without a catalogue the walk returns at once and m_imported stays empty, so every
        // library later counts as unimported.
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
            // Checks the catalogue's targets only. If two libraries link the same entry through
            // different links, both copies stay, as their link ids differ.
            if (!m_rootTargets.contains(link.targetId)) {
                m_pool.append(fromRootLink(link));
            }
        }
    }

    // Entries of the game system that every roster may hold.
    void addGameSystemEntries()
    {
        if (!m_gameSystem) {
            return;
        }
        // Compares ids alone, so an entry already present through a link is not added a second
        // time without one.
        QSet<QString> poolIds;
        for (const SelectionEntry& entry : m_pool) {
            poolIds.insert(entry.id);
        }
        for (const SelectionEntry& entry : m_gameSystem->sharedSelectionEntries) {
            // These entries are picked by name and copied as they are, without resolving their
            // profiles.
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
        // Libraries are told apart by id, not by pointer. Their root links join the pool after the
        // starting entries were copied, so they can be looked up but are not among those.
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
        // Filled with the ids of the pool so far, so entries that came through root links stay
        // ahead of the plain shared ones. The factor 4 only reserves space.
        QSet<QString> seen;
        seen.reserve(m_pool.size() * 4);
        for (const SelectionEntry& entry : m_pool) {
            seen.insert(entry.id);
        }
        NestedEntryCollector collector(m_pool, seen);
        // The catalogue's shared entries come before those of the libraries, and the game system's
        // come last. Library entries are visited only when there is a catalogue.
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

    // Gathers the shared groups of the sources, then adds entries that occur only inside such
    // groups. It needs the pool as completed by the steps before, since ids already in it are left
    // out.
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

    // Empties the working lists, so one object serves a single rebuild. The reindexing comes last
    // because positions are valid only for the lists in their final place.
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
    // Where a link target was found, and whether its profiles still need resolving; the flag is
    // false for game system entries.
    struct TargetSource {
        const SelectionEntry* entry;
        bool resolve;
    };
    QHash<QString, TargetSource> m_targetSources;
    // A deque, because push_back leaves its existing elements where they are. m_targetsById points
    // at them, and a list that moves its storage while growing would leave those pointers
    // dangling.
    std::deque<SelectionEntry> m_resolvedTargets;
    QHash<QString, const SelectionEntry*> m_targetsById;
    OptList<InfoGroup> m_infoGroupsOpt;
    OptList<Rule> m_rulesOpt;

    QList<SelectionEntry> m_pool;
    QSet<QString> m_rootTargets;
    Libraries m_imported;
    QList<SelectionEntryGroup> m_groups;
};

} // namespace

// Always does the full work; EntryPoolCache::refresh is the way to skip it when nothing has
// changed.
void rebuildEntryPools(EntryPools& pools, const PoolSources& sources)
{
    PoolRebuild(sources).into(pools);
}

namespace {

// Passes the rebuild's questions on and keeps those whose answer may change with
// the roster: only a modifier can make that so, an item without one is hidden by
// its own flag alone.
class AnswerRecorder : public IRosterEngine {
public:
    using Question = std::variant<InfoLink, InfoGroup, Profile>;
    // The item is stored as a copy, so the question can be put again later without the rebuild's
    // temporary objects.
    struct Answer {
        Question question;
        bool hidden;
    };

    explicit AnswerRecorder(IRosterEngine& engine) : m_engine(engine) {}

    bool isEntryHidden(const InfoLink& link) override { return ask(link, !link.modifiers.isEmpty()); }
    bool isEntryHidden(const InfoGroup& group) override
    {
        return ask(group, group.modifiers && !group.modifiers->isEmpty());
    }
    bool isEntryHidden(const Profile& profile) override { return ask(profile, !profile.modifiers.isEmpty()); }
    QList<Modifier> processModifiers(const OptList<Modifier>& modifiers,
                                     const OptList<ModifierGroup>& modifierGroups) override
    {
        return m_engine.processModifiers(modifiers, modifierGroups);
    }

    // Hands the answers over and leaves none behind, so it is called once, after the rebuild.
    QList<Answer> takeAnswers() { return std::move(m_answers); }

    // True when the engine answers every kept question as before.
    static bool stillHold(IRosterEngine& engine, const QList<Answer>& answers)
    {
        // Stops at the first answer that differs. With no kept questions the result is true, as
        // nothing then depended on the roster.
        for (const Answer& answer : answers) {
            const bool hidden = std::visit([&](const auto& item) { return engine.isEntryHidden(item); },
                                           answer.question);
            if (hidden != answer.hidden) {
                return false;
            }
        }
        return true;
    }

private:
    template <typename Item>
    bool ask(const Item& item, bool mayChange)
    {
        // The engine's answer is returned unchanged, so a recorded rebuild gives the same pools as
        // one that uses the engine directly.
        const bool hidden = m_engine.isEntryHidden(item);
        if (mayChange) {
            m_answers.append(Answer{Question(item), hidden});
        }
        return hidden;
    }

    IRosterEngine& m_engine;
    QList<Answer> m_answers;
};

} // namespace

// What the last rebuild was made from. Game system, catalogue and engine are compared by address
// alone, so a change inside one of the first two goes unnoticed until invalidate() is called. The
// libraries are held as shared pointers, which keeps their addresses from being reused while they
// are compared.
struct EntryPoolCache::Kept {
    const GameSystem* gameSystem = nullptr;
    const Catalogue* catalogue = nullptr;
    QList<std::shared_ptr<Catalogue>> libraries;
    IRosterEngine* engine = nullptr;
    QList<AnswerRecorder::Answer> answers;
};

// Constructor and destructor are defaulted here because Kept is a complete type only from this
// point on.
EntryPoolCache::EntryPoolCache() = default;
EntryPoolCache::~EntryPoolCache() = default;

// Forgets the sources and leaves the pools alone; the next refresh then rebuilds whatever it is
// given.
void EntryPoolCache::invalidate()
{
    m_kept.reset();
}

// Returns true after a rebuild and false when the pools were left as they are. The pools
// themselves are not compared, so the caller must pass the same object each time or call
// invalidate() first.
bool EntryPoolCache::refresh(EntryPools& pools, const PoolSources& sources)
{
    IRosterEngine& engine = sources.engine ? *sources.engine : plainRosterEngine();
    const QList<std::shared_ptr<Catalogue>> libraries = sources.libraries ? *sources.libraries : Libraries{};
    // The cheap comparisons come first, and the engine is asked again only if they all match.
    // Library lists must agree in order too, since the order decides which entry wins.
    if (m_kept && m_kept->gameSystem == sources.gameSystem && m_kept->catalogue == sources.catalogue
        && m_kept->libraries == libraries && m_kept->engine == &engine
        && AnswerRecorder::stillHold(engine, m_kept->answers)) {
        return false;
    }
    // Dropped before the rebuild starts: if that throws, no old record can vouch for half-filled
    // pools.
    m_kept.reset();
    AnswerRecorder recorder(engine);
    // The rebuild gets a copy of the sources with the recorder in the engine's place, so its
    // visibility questions pass through the recorder.
    PoolSources recorded = sources;
    recorded.engine = &recorder;
    rebuildEntryPools(pools, recorded);
    auto kept = std::make_unique<Kept>();
    kept->gameSystem = sources.gameSystem;
    kept->catalogue = sources.catalogue;
    kept->libraries = libraries;
    // Keeps the real engine and not the recorder, which ends with this call.
    kept->engine = &engine;
    kept->answers = recorder.takeAnswers();
    m_kept = std::move(kept);
    return true;
}

} // namespace varnhold
