/*
 * A builder turns catalogue entries into selections and fills them in recursively. It looks up a
 * root entry, makes a selection from it and walks the entry's children, links and groups, adding
 * whatever has a minimum; each added child is walked in the same way. Paths and group ids grow
 * from parent to child, so a parent must be complete before its children are added. Optional
 * choices are added afterwards by name, through the entry's links. The list of unit names at the
 * end serves as input for the builder.
 */
#pragma once

// A Space Marines roster of about 2,000 points built from the real wh40k-10e data,
// shared by the engine tests and the recalculation benchmark. Units are added with
// the minimum of every option the data requires (a simplified form of the
// building rules: enough to give each unit its models and default wargear).

#include "engine/internal/entry_links.h"
#include "engine/entry_pools.h"
#include "gamedata/army_list.h"
#include "real_data.h"


namespace varnhold::realdata {

using GameData = test::RealGameData;

// The game system, the Space Marines catalogue and every library it links; empty
// pointers when the folder lacks them.
inline GameData loadSpaceMarines(const QString& dir)
{
    return test::loadRealGameData(dir, QStringLiteral("Imperium - Space Marines"));
}

class DefaultRosterBuilder {
public:
    explicit DefaultRosterBuilder(const EntryPools& pools)
        : m_pools(pools)
        , m_resolver(pools)
    {
    }

    // The root entry offered under that name.
    const SelectionEntry* rootEntry(const QString& name) const
    {
        for (const auto& e : m_pools.selectionEntriesFromLinks) {
            if (e.name == name) {
                return &e;
            }
        }
        return nullptr;
    }

    // An unknown name gives null and leaves the force as it was, so callers should check the
    // result.
    SelectionPtr addUnit(Force& force, const QString& name)
    {
        const SelectionEntry* entry = rootEntry(name);
        if (!entry) {
            return nullptr;
        }
        // The unit gets a generated id because the same entry may be added twice. Its children use
        // their entry id instead, so those ids repeat between equal units.
        auto unit = makeSelection(*entry, entry->entryLinkid + QStringLiteral("::") + entry->id,
                                  generateUniqueId(), 1);
        addDefaults(*unit, *entry, 0);
        force.selections.append(unit);
        return unit;
    }

    // Adds the entry reached through the entry's link of that name (e.g. "Warlord").
    SelectionPtr addLinkedOption(Selection& parent, const SelectionEntry& entry, const QString& name)
    {
        for (const auto& link : orEmpty(entry.entryLinks)) {
            if (link.name != name) {
                continue;
            }
            // Groups are not allowed here, so the link has to lead to an entry. If it does not,
            // the search goes on with the next link of the same name.
            const auto resolved = m_resolver.getSelectionEntryFromEntryLink(link, false, false);
            if (const auto* e = std::get_if<SelectionEntry>(&resolved); e && !e->id.isEmpty()) {
                // Depth 1 lets "Warlord" through the check in addChild(), which refuses it at any
                // greater depth.
                return addChild(parent, *e, 1, {}, link.id, 1);
            }
        }
        return nullptr;
    }

    // Adds the first entry named `name` found in the groups reached from the entry's links.
    SelectionPtr addFromLinkedGroup(Selection& parent, const SelectionEntry& entry,
                                    const QString& name)
    {
        for (const auto& link : orEmpty(entry.entryLinks)) {
            const auto resolved = m_resolver.getSelectionEntryFromEntryLink(link, true, false);
            if (const auto* g = std::get_if<SelectionEntryGroup>(&resolved); g && !g->id.isEmpty()) {
                // Within a group its direct entries are tried before its links. The match ends the
                // search, so a later group with the same name in it is not looked at.
                for (const auto& e : g->selectionEntries) {
                    if (e.name == name) {
                        return addChild(parent, e, 1, g->id, {}, 1);
                    }
                }
                for (const auto& l : orEmpty(g->entryLinks)) {
                    if (l.name == name) {
                        const auto r = m_resolver.getSelectionEntryFromEntryLink(l, false, false);
                        if (const auto* e = std::get_if<SelectionEntry>(&r); e && !e->id.isEmpty()) {
                            // Both ids are passed on: the link becomes a segment of the path, the
                            // group goes into the child's group id.
                            return addChild(parent, *e, 1, g->id, l.id, 1);
                        }
                    }
                }
            }
        }
        return nullptr;
    }

private:
    // The largest matching minimum counts: minimums of 1 and 3 give 3. Limits of another type,
    // field or scope are ignored, and 0 means that nothing is required.
    static qint64 minimumOf(const OptList<Constraint>& constraints)
    {
        qint64 min = 0;
        for (const auto& c : orEmpty(constraints)) {
            if (c.type == u"min" && c.field == u"selections" && c.scope == u"parent") {
                min = std::max(min, c.value);
            }
        }
        return min;
    }

    SelectionPtr makeSelection(const SelectionEntry& entry, const QString& path, const QString& id,
                               qint64 number) const
    {
        auto s = Selection::create(path, id, entry.name, number);
        s->type = entry.type;
        // Set to an empty list, not left unset, because addChild() appends through this optional
        // without checking it.
        s->selections = QList<SelectionPtr>();
        s->profiles = orEmpty(entry.profiles);
        s->costs = orEmpty(entry.costs);
        s->categories = QList<Category>();
        for (const auto& link : orEmpty(entry.categoryLinks)) {
            s->categories->append(Category::fromCategoryLink(link));
        }
        return s;
    }

    SelectionPtr addChild(Selection& parent, const SelectionEntry& entry, qint64 number,
                          const QString& groupId, const QString& linkId, int depth)
    {
        // Defaults arrive here with a depth of at least 0 + 2 = 2, so a required Warlord is never
        // added by itself. Only addLinkedOption() and addFromLinkedGroup(), which pass 1, can add
        // it.
        if (entry.name == u"Warlord" && depth > 1) {
            return nullptr;
        }
        // With the parent at "L::U", link "K" and entry "E" the path is "L::U::K::E". Without a
        // link it is "L::U::E".
        QString path = parent.entryId + QStringLiteral("::");
        if (!linkId.isEmpty()) {
            path += linkId + QStringLiteral("::");
        }
        path += entry.id;
        auto child = makeSelection(entry, path, entry.id, number);
        if (!groupId.isEmpty()) {
            // Group ids are chained like paths: below a parent in group "A", a child from group
            // "B" gets "A::B". A parent without a group leaves just "B".
            child->entryGroupId = parent.entryGroupId ? *parent.entryGroupId + QStringLiteral("::") + groupId
                                                      : groupId;
        }
        parent.selections->append(child);
        addDefaults(*child, entry, depth);
        return child;
    }

    void addDefaults(Selection& selection, const SelectionEntry& entry, int depth)
    {
        // Ends the recursion even if links lead back to an entry above. Each level adds 2, so from
        // a unit at 0 defaults are filled at 0, 2, 4 and 6, and selections at depth 8 are still
        // added but stay bare.
        if (depth > 6) {
            return;
        }
        // Options of a model are needed once for each model: 5 models with a minimum of 1 weapon
        // get 5. Selections of other types use their minimum as it is.
        const qint64 scale = selection.type && *selection.type == u"model" ? selection.number : 1;
        for (const auto& child : orEmpty(entry.selectionEntries)) {
            if (const qint64 n = minimumOf(child.constraints); n > 0) {
                addChild(selection, child, n * scale, {}, {}, depth + 2);
            }
        }
        for (const auto& link : orEmpty(entry.entryLinks)) {
            const auto resolved = m_resolver.getSelectionEntryFromEntryLink(link, true, false);
            if (const auto* e = std::get_if<SelectionEntry>(&resolved); e && !e->id.isEmpty()) {
                if (const qint64 n = minimumOf(e->constraints); n > 0) {
                    addChild(selection, *e, n * scale, {}, link.id, depth + 2);
                }
            } else if (const auto* g = std::get_if<SelectionEntryGroup>(&resolved);
                       g && !g->id.isEmpty()) {
                // Entries of a linked group are recorded under the group's id, and the id of the
                // link that led here does not enter their path.
                fillGroup(selection, *g, scale, depth);
            }
        }
        for (const auto& group : orEmpty(entry.selectionEntryGroups)) {
            fillGroup(selection, group, scale, depth);
        }
    }

    void fillGroup(Selection& selection, const SelectionEntryGroup& group, qint64 scale, int depth)
    {
        qint64 added = 0;
        for (const auto& e : group.selectionEntries) {
            if (const qint64 n = minimumOf(e.constraints); n > 0) {
                addChild(selection, e, n * scale, group.id, {}, depth + 2);
                // Counted without the scale, since the group's minimum is compared unscaled too.
                // With a scale of 5, a group minimum of 2 and one required entry of 1, that entry
                // gets 5, `added` is 1 and (2 - 1) * 5 = 5 are missing.
                added += n;
            }
        }
        const qint64 groupMin = minimumOf(group.constraints);
        const QString defaultId = group.defaultSelectionEntryId.value_or(QString());
        // "none": the user must choose (the detachment); the tests choose themselves.
        if (added < groupMin && defaultId != u"none") {
            const qint64 missing = (groupMin - added) * scale;
            bool done = false;
            // One entry takes the whole missing number. The default is sought among the direct
            // entries, then among the links; failing that, the first direct entry is used, and
            // last the first link that leads to an entry. `done` keeps a later step from adding a
            // second one.
            for (const auto& e : group.selectionEntries) {
                if (!done && e.id == defaultId) {
                    addChild(selection, e, missing, group.id, {}, depth + 2);
                    done = true;
                }
            }
            for (const auto& l : orEmpty(group.entryLinks)) {
                // The default may name either the link itself or the entry it points to, so both
                // ids are compared.
                if (done || (l.id != defaultId && l.targetId != defaultId)) {
                    continue;
                }
                // A default link that does not lead to an entry leaves `done` false, and the
                // choice falls through to the steps below.
                const auto r = m_resolver.getSelectionEntryFromEntryLink(l, false, false);
                if (const auto* e = std::get_if<SelectionEntry>(&r); e && !e->id.isEmpty()) {
                    addChild(selection, *e, missing, group.id, l.id, depth + 2);
                    done = true;
                }
            }
            if (!done && !group.selectionEntries.isEmpty()) {
                addChild(selection, group.selectionEntries.constFirst(), missing, group.id, {},
                         depth + 2);
                done = true;
            }
            for (const auto& l : orEmpty(group.entryLinks)) {
                if (done) {
                    break;
                }
                const auto r = m_resolver.getSelectionEntryFromEntryLink(l, false, false);
                if (const auto* e = std::get_if<SelectionEntry>(&r); e && !e->id.isEmpty()) {
                    addChild(selection, *e, missing, group.id, l.id, depth + 2);
                    done = true;
                }
            }
        }
        for (const auto& nested : orEmpty(group.selectionEntryGroups)) {
            // A nested group is filled by its own minimum. The depth stays the same, because no
            // selection comes between the two groups.
            fillGroup(selection, nested, scale, depth);
        }
    }

    // Held by reference, so the pools must outlive the builder.
    const EntryPools& m_pools;
    EntryLinkResolver m_resolver;
};

// The units of the roster, about 2,000 points at their minimum sizes.
inline const QStringList& spaceMarineUnits()
{
    // Built on the first call and shared afterwards. The Intercessor Squad is listed twice on
    // purpose of size, one unit for each mention, so the names are not unique keys.
    static const QStringList units = {
        QStringLiteral("Captain"), QStringLiteral("Lieutenant"), QStringLiteral("Librarian"),
        QStringLiteral("Intercessor Squad"), QStringLiteral("Intercessor Squad"),
        QStringLiteral("Assault Intercessor Squad"), QStringLiteral("Hellblaster Squad"),
        QStringLiteral("Terminator Squad"), QStringLiteral("Bladeguard Veteran Squad"),
        QStringLiteral("Aggressor Squad"), QStringLiteral("Eliminator Squad"),
        QStringLiteral("Redemptor Dreadnought"), QStringLiteral("Ballistus Dreadnought"),
        QStringLiteral("Land Raider"), QStringLiteral("Repulsor Executioner"),
        QStringLiteral("Gladiator Lancer"), QStringLiteral("Outrider Squad"),
    };
    return units;
}

} // namespace varnhold::realdata
