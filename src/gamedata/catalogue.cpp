/*
 * Copies the game data records with chosen fields replaced, and builds versions of entries and
 * groups whose linked profiles and rules are held by value. An entry follows its info links into
 * the shared pools passed by the caller, asks the roster engine what is hidden, then merges its
 * own, linked and grouped items, where the first of a duplicate wins. Entries recurse into their
 * child entries; groups recurse into their entries and nested groups, passing the same engine and
 * pools down. Source records are const throughout, so each result is a new value.
 */
#include "gamedata/catalogue.h"

#include "gamedata/irosterengine.h"

#include <QSet>

namespace varnhold {

// Expects locals named changes and out where it is used. A field without a value leaves out
// untouched; one holding an empty string, false or an empty list still overwrites. An optional
// member can therefore be replaced here but not turned back to absent.
#define VARNHOLD_TAKE(field)                                                                      \
    if (changes.field) {                                                                          \
        out.field = *changes.field;                                                               \
    }

EntryLink EntryLink::copyWith() const
{
    return *this;
}

// Starts from a full copy, so a field missing from the list below keeps its old value even when
// the caller sets it in Changes. A new field needs a line here as well as its two declarations.
EntryLink EntryLink::copyWith(const Changes& changes) const
{
    EntryLink out = *this;
    VARNHOLD_TAKE(id)
    VARNHOLD_TAKE(name)
    VARNHOLD_TAKE(hidden)
    VARNHOLD_TAKE(collective)
    VARNHOLD_TAKE(import)
    VARNHOLD_TAKE(targetId)
    VARNHOLD_TAKE(type)
    VARNHOLD_TAKE(categoryLinks)
    VARNHOLD_TAKE(modifiers)
    VARNHOLD_TAKE(modifierGroups)
    VARNHOLD_TAKE(constraints)
    VARNHOLD_TAKE(cost)
    VARNHOLD_TAKE(number)
    VARNHOLD_TAKE(entryLinks)
    VARNHOLD_TAKE(costs)
    VARNHOLD_TAKE(profiles)
    VARNHOLD_TAKE(selectionEntryGroups)
    return out;
}

SelectionEntry SelectionEntry::copyWith() const
{
    return *this;
}

// Works as the link's version does: replacing selectionEntries swaps the whole list and does not
// merge it with the old children.
SelectionEntry SelectionEntry::copyWith(const Changes& changes) const
{
    SelectionEntry out = *this;
    VARNHOLD_TAKE(id)
    VARNHOLD_TAKE(name)
    VARNHOLD_TAKE(hidden)
    VARNHOLD_TAKE(type)
    VARNHOLD_TAKE(categoryLinks)
    VARNHOLD_TAKE(selectionEntries)
    VARNHOLD_TAKE(selectionEntryGroups)
    VARNHOLD_TAKE(costs)
    VARNHOLD_TAKE(publicationId)
    VARNHOLD_TAKE(page)
    VARNHOLD_TAKE(infoLinks)
    VARNHOLD_TAKE(infoGroups)
    VARNHOLD_TAKE(profiles)
    VARNHOLD_TAKE(entryLinks)
    VARNHOLD_TAKE(constraints)
    VARNHOLD_TAKE(rules)
    VARNHOLD_TAKE(modifiers)
    VARNHOLD_TAKE(modifierGroups)
    VARNHOLD_TAKE(entryLinkid)
    return out;
}

SelectionEntryGroup SelectionEntryGroup::copyWith() const
{
    return *this;
}

// For example, Changes with only hidden set to true gives a group equal to this one except for
// that flag.
SelectionEntryGroup SelectionEntryGroup::copyWith(const Changes& changes) const
{
    SelectionEntryGroup out = *this;
    VARNHOLD_TAKE(id)
    VARNHOLD_TAKE(name)
    VARNHOLD_TAKE(hidden)
    VARNHOLD_TAKE(selectionEntries)
    VARNHOLD_TAKE(selectionEntryGroups)
    VARNHOLD_TAKE(constraints)
    VARNHOLD_TAKE(entryLinks)
    VARNHOLD_TAKE(defaultSelectionEntryId)
    VARNHOLD_TAKE(modifiers)
    VARNHOLD_TAKE(modifierGroups)
    VARNHOLD_TAKE(categoryLinks)
    return out;
}

#undef VARNHOLD_TAKE

// ---- profiles and rules of an entry ----

namespace {

// Linear search that returns the first match, or null when the id is not in the pool. The pointer
// leads into the pool itself, so it is valid only while that list lives and is not changed.
template <typename T>
const T* findById(const QList<T>& pool, const QString& id)
{
    for (const T& item : pool) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// A group's own profiles before those of its nested groups, depth first.
void collectInfoGroupProfiles(const InfoGroup& group, QList<Profile>& out)
{
    out += group.profiles;
    for (const InfoGroup& nested : orEmpty(group.infoGroups)) {
        collectInfoGroupProfiles(nested, out);
    }
}

// Gives the rule a link stands for, by value, so the name change below never reaches the shared
// rule. A target that is not found yields a placeholder with the link's id, name and hidden flag.
Rule linkedRule(const InfoLink& link, const OptList<Rule>& sharedRules)
{
    Rule rule;
    if (const Rule* found = findById(orEmpty(sharedRules), link.targetId)) {
        rule = *found;
    } else {
        rule.id = link.id;
        rule.name = link.name;
        rule.description = QStringLiteral("...");
        rule.hidden = link.hidden;
    }
    for (const Modifier& m : link.modifiers) {
        // Only a modifier without conditions counts, since no condition is evaluated here. With
        // rule name "Scouts" and value "6", the result is named "Scouts 6".
        if (m.type == u"append" && m.field == u"name" && (!m.conditions || m.conditions->isEmpty())) {
            if (!m.value.isEmpty()) {
                rule = rule.copyWith({.name = rule.name + u' ' + m.value});
            }
            // The first modifier that fits ends the search, even when its value is empty, so at
            // most one suffix is added.
            break;
        }
    }
    return rule;
}

} // namespace

// Gathers linked profiles and rules first, then group profiles, then merges everything in a fixed
// order that decides which duplicate survives. The links and info groups stay on the result beside
// the resolved lists.
SelectionEntry SelectionEntry::resolveProfiles(IRosterEngine& engine,
                                               const QList<Profile>& sharedProfiles,
                                               const OptList<SelectionEntry>& sharedSelectionEntries,
                                               const OptList<InfoGroup>& sharedInfoGroups,
                                               const OptList<Rule>& sharedRules) const
{
    QList<Profile> linkedProfiles;
    QList<Rule> linkedRules;

    for (const InfoLink& link : orEmpty(infoLinks)) {
        if (link.type == u"profile") {
            // A hidden link adds nothing, not even the placeholder used for a target that is not
            // found.
            if (engine.isEntryHidden(link)) {
                continue;
            }
            if (const Profile* found = findById(sharedProfiles, link.targetId)) {
                linkedProfiles.append(*found);
            } else {
                // The placeholder carries the link's id, not the target's. Two links with
                // different ids to the same missing target therefore both survive the merge by id
                // below.
                Profile standBy;
                standBy.name = link.name;
                standBy.id = link.id;
                standBy.hidden = link.hidden;
                linkedProfiles.append(standBy);
            }
        } else if (link.type == u"rule") {
            linkedRules.append(linkedRule(link, sharedRules));
        } else if (link.type == u"infoGroup") {
            // Stands in for a target that is not found, so the code below needs no null check; its
            // profile list is empty and adds nothing.
            static const InfoGroup kEmptyGroup;
            const InfoGroup* found = findById(orEmpty(sharedInfoGroups), link.targetId);
            const InfoGroup& group = found ? *found : kEmptyGroup;
            // Hiding works on three levels here: a hidden group or link drops the whole group,
            // while a hidden profile drops only itself.
            if (!engine.isEntryHidden(group) && !engine.isEntryHidden(link)) {
                for (const Profile& p : group.profiles) {
                    if (!engine.isEntryHidden(p)) {
                        linkedProfiles.append(p);
                    }
                }
            }
        }
    }

    QList<Profile> groupProfiles;
    for (const InfoGroup& group : orEmpty(infoGroups)) {
        collectInfoGroupProfiles(group, groupProfiles);
    }

    QList<Rule> resolvedRules;
    {
        QSet<QString> seen;
        // Rules are told apart by name, not id, and seen spans both calls, so the entry's own rule
        // beats a linked one of the same name. The suffix from linkedRule is part of that name:
        // "Scouts" and "Scouts 6" both stay.
        auto take = [&](const QList<Rule>& list) {
            for (const Rule& r : list) {
                if (r.name == u"Leader" || seen.contains(r.name)) {
                    continue;
                }
                seen.insert(r.name);
                resolvedRules.append(r);
            }
        };
        take(orEmpty(rules));
        take(linkedRules);
    }

    OptList<SelectionEntry> resolvedChildren;
    // An absent child list stays absent, and a present but empty one stays present.
    if (selectionEntries) {
        QList<SelectionEntry> children;
        children.reserve(selectionEntries->size());
        for (const SelectionEntry& child : *selectionEntries) {
            children.append(child.resolveProfiles(engine, sharedProfiles, sharedSelectionEntries,
                                                  sharedInfoGroups, sharedRules));
        }
        resolvedChildren = std::move(children);
    }

    QList<Profile> resolvedProfiles;
    {
        QSet<QString> seen;
        // Profiles are told apart by id, in the order own, linked, grouped. Those with an empty id
        // count as duplicates of each other, so only the first of them is kept.
        auto take = [&](const QList<Profile>& list) {
            for (const Profile& p : list) {
                if (seen.contains(p.id)) {
                    continue;
                }
                seen.insert(p.id);
                Profile copy = p;
                // Replaces the modifier list with what the engine makes of the profile's modifiers
                // and groups together. It is set on the copy because p belongs to the source list.
                copy.modifiers = engine.processModifiers(p.modifiers, p.modifierGroups);
                resolvedProfiles.append(std::move(copy));
            }
        };
        take(orEmpty(profiles));
        take(linkedProfiles);
        take(groupProfiles);
    }

    SelectionEntry out = *this;
    // Profiles and rules are always present after this, if only as empty lists, even when the
    // source entry had none.
    out.profiles = std::move(resolvedProfiles);
    out.rules = std::move(resolvedRules);
    out.selectionEntries = std::move(resolvedChildren);
    return out;
}

SelectionEntryGroup SelectionEntryGroup::resolveProfiles(
    IRosterEngine& engine, const QList<Profile>& sharedProfiles, const OptList<SelectionEntry>& sharedSelectionEntries,
    const OptList<InfoGroup>& sharedInfoGroups, const OptList<Rule>& sharedRules) const
{
    // Built field by field from an empty group, not from a copy of this one as for an entry, so a
    // new field reaches the result only through a line here.
    SelectionEntryGroup out;
    out.id = id;
    out.name = name;
    out.hidden = hidden;
    out.constraints = constraints;
    out.entryLinks = entryLinks;
    out.defaultSelectionEntryId = defaultSelectionEntryId;
    out.modifiers = modifiers;
    out.modifierGroups = modifierGroups;
    out.selectionEntries.reserve(selectionEntries.size());
    for (const SelectionEntry& e : selectionEntries) {
        out.selectionEntries.append(
            e.resolveProfiles(engine, sharedProfiles, sharedSelectionEntries, sharedInfoGroups, sharedRules));
    }
    // Nested groups go through this same method, so the entries at every depth below are resolved;
    // an absent list stays absent.
    if (selectionEntryGroups) {
        QList<SelectionEntryGroup> nested;
        nested.reserve(selectionEntryGroups->size());
        for (const SelectionEntryGroup& g : *selectionEntryGroups) {
            nested.append(
                g.resolveProfiles(engine, sharedProfiles, sharedSelectionEntries, sharedInfoGroups, sharedRules));
        }
        out.selectionEntryGroups = std::move(nested);
    }
    return out;
}

} // namespace varnhold
