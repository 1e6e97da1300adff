/*
 * Resolves entry links into standalone copies of the entries or groups they point at, with the
 * link's own modifiers, constraints, costs and children merged in. The resolver looks targets up
 * in the pools, follows links nested in the link and may return a group; the free populate
 * functions merge a link with an entry from given candidates and leave nested links unresolved.
 * Both report a missing target as a hidden placeholder with an empty id, so callers must test the
 * id. The recursive child search builds on the resolver and turns to links last. Further helpers
 * flatten modifier groups and give invulnerable save profiles uniform names.
 */
#include "engine/internal/entry_links.h"

#include "engine/internal/constants.h"
#include "engine/entry_pools.h"
#include "engine/internal/engine_log.h"

#include <QRegularExpression>

#include <algorithm>

namespace varnhold {

namespace {

// Links can point back at their ancestors in broken data; stop long before the stack does.
constexpr int kMaxLinkDepth = 32;

// A missing list and an empty one both count as having no items.
template <typename T>
bool hasItems(const OptList<T>& list)
{
    return list && !list->isEmpty();
}

// Gives a plain list, so an optional field assigned from it ends up set, if only to an empty list,
// even when both inputs were missing.
template <typename T>
QList<T> concat(const OptList<T>& first, const OptList<T>& second)
{
    QList<T> out = orEmpty(first);
    out.append(orEmpty(second));
    return out;
}

// The target's category links, cleared of their primary flag when the link brings a
// primary one, followed by the link's.
OptList<CategoryLink> mergeCategoryLinks(const OptList<CategoryLink>& target,
                                         const OptList<CategoryLink>& link)
{
    // Handing back the target as it is also keeps a missing list missing.
    if (!hasItems(link)) {
        return target;
    }
    // Must be known before the target's links are copied. With A primary and B on the target and C
    // primary on the link, the result is A, B, C with only C primary.
    bool linkHasPrimary = false;
    for (const CategoryLink& category : *link) {
        linkHasPrimary = linkHasPrimary || category.primary;
    }
    QList<CategoryLink> out;
    out.reserve(orEmpty(target).size() + link->size());
    // Taken by value, since the flag is cleared on the copy and the target's list must stay as it
    // was.
    for (CategoryLink category : orEmpty(target)) {
        if (linkHasPrimary) {
            category.primary = false;
        }
        out.append(category);
    }
    out.append(*link);
    return out;
}

// A link cost replaces the target's cost of the same type.
OptList<Cost> mergeCosts(const OptList<Cost>& target, const OptList<Cost>& link)
{
    if (!hasItems(link)) {
        return target;
    }
    // With target costs X 100 and Y 1 and a link cost X 90, the result is Y 1, X 90: the target's
    // X is dropped and the link's costs go to the end.
    QSet<QString> linkTypes;
    for (const Cost& cost : *link) {
        linkTypes.insert(cost.typeId);
    }
    QList<Cost> out;
    for (const Cost& cost : orEmpty(target)) {
        if (!linkTypes.contains(cost.typeId)) {
            out.append(cost);
        }
    }
    out.append(*link);
    return out;
}

// Guards the merge in resolve: a link with none of these leaves the target's missing lists
// missing. A field newly merged there must be tested here too, or a link carrying only that field
// would lose it.
bool linkCarriesContent(const EntryLink& link)
{
    return !link.modifiers.isEmpty() || hasItems(link.categoryLinks) || hasItems(link.constraints)
        || hasItems(link.costs) || hasItems(link.profiles) || !link.modifierGroups.isEmpty()
        || hasItems(link.selectionEntryGroups) || hasItems(link.entryLinks);
}

bool isUnconditional(const Modifier& modifier)
{
    return !hasItems(modifier.conditions) && !hasItems(modifier.conditionGroups);
}

// A "set" of "name" without conditions renames what a link resolves to.
template <typename T>
void applyNameModifier(T& resolved)
{
    // Looks only at direct modifiers, not at those inside modifier groups. After a merge the
    // target's come before the link's, so when both rename, the target's name is the one used.
    for (const Modifier& modifier : orEmpty(resolved.modifiers)) {
        if (modifier.type == QLatin1String("set") && modifier.field == QLatin1String("name")
            && isUnconditional(modifier)) {
            // An empty value keeps the current name but still ends the search, so a later rename
            // has no effect.
            if (!modifier.value.isEmpty()) {
                resolved.name = modifier.value;
            }
            return;
        }
    }
}

// The answer points into the given list and is good only while that list lives unchanged.
// Subgroups are not searched.
const SelectionEntryGroup* firstGroupNamed(const OptList<SelectionEntryGroup>& groups, QLatin1StringView name)
{
    for (const SelectionEntryGroup& group : orEmpty(groups)) {
        if (group.name == name) {
            return &group;
        }
    }
    return nullptr;
}

// The Redemptor Dreadnought holds the only copy of its twin storm bolter.
std::optional<SelectionEntry> twinStormBolterFallback(const EntryPools& pools, const QString& targetId)
{
    // Walks down by name from the entry to its wargear group and on to the option group, then
    // accepts an entry there only if its id is the link's target. A missing step gives nullopt,
    // and resolve carries on with its placeholder.
    const SelectionEntry* dreadnought = pools.firstEntryNamed(gamekeys::kRedemptorDreadnought);
    if (!dreadnought) {
        return std::nullopt;
    }
    const SelectionEntryGroup* wargear = firstGroupNamed(dreadnought->selectionEntryGroups,
                                                         gamekeys::kWargearGroup);
    if (!wargear) {
        return std::nullopt;
    }
    const SelectionEntryGroup* option = firstGroupNamed(wargear->selectionEntryGroups,
                                                        gamekeys::kWeaponOption3Group);
    if (!option) {
        return std::nullopt;
    }
    for (const SelectionEntry& entry : option->selectionEntries) {
        if (entry.id == targetId) {
            return entry;
        }
    }
    return std::nullopt;
}

// Writes a child list only when the link adds to it, so the others keep their missing or shared
// state. resolve passes the same object as copy and target; that works because each new list is
// built in a local before it is assigned.
template <typename T>
void extendChildren(T& copy, const T& target, const EntryLink& link,
                    const QList<SelectionEntry>& extraEntries,
                    const QList<SelectionEntryGroup>& extraGroups)
{
    // Extra entries and groups come only from nested links, while the link's own groups can be
    // there without any.
    const bool nested = hasItems(link.entryLinks);
    if (nested) {
        QList<SelectionEntry> entries = orEmpty(target.selectionEntries);
        entries.append(extraEntries);
        copy.selectionEntries = entries;
    }
    if (nested || hasItems(link.selectionEntryGroups)) {
        QList<SelectionEntryGroup> groups = orEmpty(target.selectionEntryGroups);
        groups.append(extraGroups);
        groups.append(orEmpty(link.selectionEntryGroups));
        copy.selectionEntryGroups = groups;
    }
}

// Matches do not overlap: the save pattern counts 2 in "4+ or 5+".
int countMatches(const QRegularExpression& pattern, const QString& text)
{
    int count = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

// The id is left empty on purpose: isPlaceholder and the callers recognise a failed lookup by that
// alone, not by the name.
SelectionEntry placeholderEntry()
{
    SelectionEntry entry;
    entry.name = gamekeys::kDefaultEntryName;
    entry.hidden = true;
    return entry;
}

// The group form, which resolve starts from when only groups are wanted, so that a failed lookup
// still holds a group.
SelectionEntryGroup placeholderGroup()
{
    SelectionEntryGroup group;
    group.name = gamekeys::kDefaultEntryName;
    group.hidden = true;
    return group;
}

// The lambda's reference return type avoids returning a copy. The reference points into the given
// variant, so it must not outlive it or be kept across an assignment to it.
const QString& resolvedId(const ResolvedEntry& resolved)
{
    return std::visit([](const auto& item) -> const QString& { return item.id; }, resolved);
}

// Holds for an entry as well as a group, and stays true after a link's content was merged in,
// since merging does not touch the id.
bool isPlaceholder(const ResolvedEntry& resolved)
{
    return resolvedId(resolved).isEmpty();
}

// Gives one list in which each group modifier carries its group's conditions besides its own: a
// group with condition C and modifiers M1 (condition A) and M2 yields M1 with A, C and M2 with C.
// Direct modifiers come first.
QList<Modifier> flattenModifiers(const OptList<Modifier>& modifiers,
                                 const OptList<ModifierGroup>& modifierGroups)
{
    QList<Modifier> out = orEmpty(modifiers);
    for (const ModifierGroup& group : orEmpty(modifierGroups)) {
        // A missing or empty type counts as "and". Modifiers of a group with another type are left
        // out, as appending its conditions to each modifier cannot express a different way of
        // combining them.
        if (group.type && !group.type->isEmpty() && *group.type != QLatin1String("and")) {
            continue;
        }
        // Copied by value so that the group in the source keeps its own conditions.
        for (Modifier modifier : group.modifiers) {
            QList<Condition> conditions = orEmpty(modifier.conditions);
            conditions.append(group.conditions);
            modifier.conditions = conditions;
            QList<ConditionGroup> conditionGroups = orEmpty(modifier.conditionGroups);
            conditionGroups.append(group.conditionGroups);
            modifier.conditionGroups = conditionGroups;
            out.append(modifier);
        }
    }
    return out;
}

SelectionEntry poolCopy(const SelectionEntry& entry)
{
    SelectionEntry copy = entry;
    // Without groups and with a modifier list present, the copy goes on sharing that list. A
    // missing list is replaced by an empty one, so a pool copy has its modifiers set in either
    // case.
    if (!entry.modifierGroups.isEmpty() || !entry.modifiers) {
        copy.modifiers = flattenModifiers(entry.modifiers, entry.modifierGroups);
    }
    // The groups are now part of the modifier list; leaving them here would let a later flattening
    // add them a second time.
    copy.modifierGroups = {};
    return copy;
}

namespace {

// The profiles with their invulnerable saves formatted; nothing when none changes.
std::optional<QList<Profile>> formattedSaves(const QList<Profile>& given)
{
    // Most entries hold no such profile; leave their lists shared.
    const bool anySave = std::any_of(given.cbegin(), given.cend(), [](const Profile& p) {
        return p.name.contains(gamekeys::kInvulnerableSave);
    });
    if (!anySave) {
        return std::nullopt;
    }
    // One digit and a plus sign. The whole match is used for the name, so "4+" keeps its plus.
    static const QRegularExpression savePattern(QStringLiteral("(\\d)\\+"));
    static const QStringList qualifiers = {QStringLiteral("exclud"), QStringLiteral("cannot"),
                                           QStringLiteral("ranged"), QStringLiteral("melee")};

    QList<Profile> profiles = given;
    bool changed = false;
    for (Profile& profile : profiles) {
        if (!profile.name.contains(gamekeys::kInvulnerableSave)) {
            continue;
        }
        // Only the first description counts. Without one the text stays empty, the pattern finds
        // nothing and the profile is left alone.
        QString text;
        for (const Characteristic& characteristic : profile.characteristics) {
            if (characteristic.name == gamekeys::kDescriptionCharacteristic) {
                text = characteristic.value;
                break;
            }
        }
        const QRegularExpressionMatch match = savePattern.match(text);
        if (!match.hasMatch()) {
            continue;
        }
        const QString plainName = QStringLiteral("Invulnerable Save ") + match.captured(0);
        const QString lower = text.toLower();
        // A second value or one of the words marks a save with conditions. "4+ against ranged
        // attacks" becomes "Invulnerable Save 4+*", while "has a 4+ save" becomes "Invulnerable
        // Save 4+". The words are matched in lower case and as parts, so "exclud" covers
        // "excluding" and "excluded".
        bool qualified = countMatches(savePattern, text) > 1;
        for (const QString& word : qualifiers) {
            qualified = qualified || lower.contains(word);
        }
        if (qualified) {
            // Only the name changes here; the description has to stay because it holds the
            // conditions the star refers to.
            const QString name = plainName + QLatin1Char('*');
            if (profile.name != name) {
                profile.name = name;
                changed = true;
            }
            continue;
        }
        // Makes a repeated run a no-op: a profile this code has already rewritten does not count
        // as changed, so the caller can keep its shared list.
        const bool alreadyPlain = profile.name == plainName && profile.characteristics.size() == 1
            && profile.characteristics.first().name == gamekeys::kDescriptionCharacteristic
            && profile.characteristics.first().typeId == gamekeys::kDescriptionTypeId
            && profile.characteristics.first().value == plainName
            && !profile.characteristics.first().isModified;
        if (alreadyPlain) {
            continue;
        }
        profile.name = plainName;
        profile.characteristics = {Characteristic{QString(gamekeys::kDescriptionCharacteristic),
                                                  QString(gamekeys::kDescriptionTypeId), plainName,
                                                  false}};
        changed = true;
    }
    if (!changed) {
        return std::nullopt;
    }
    return profiles;
}

} // namespace

// Returns the entry itself as a copy when there is nothing to format, so a missing profile list
// stays missing.
SelectionEntry formatInvulnerableSaves(const SelectionEntry& entry)
{
    if (!entry.profiles) {
        return entry;
    }
    std::optional<QList<Profile>> profiles = formattedSaves(*entry.profiles);
    if (!profiles) {
        return entry;
    }
    SelectionEntry copy = entry;
    copy.profiles = std::move(*profiles);
    return copy;
}

// The same for an entry the caller owns, without copying it. True means that the profiles were
// replaced, so anything derived from them is out of date.
bool formatInvulnerableSavesInPlace(SelectionEntry& entry)
{
    if (!entry.profiles) {
        return false;
    }
    std::optional<QList<Profile>> profiles = formattedSaves(*entry.profiles);
    if (!profiles) {
        return false;
    }
    entry.profiles = std::move(*profiles);
    return true;
}

namespace {

// Merges a link with its target for the populate functions. Unlike resolve, it flattens the
// modifier groups of both sides, keeps nested links as links and leaves the name as it is.
SelectionEntry mergeRootLink(const EntryLink& link, const SelectionEntry& target)
{
    SelectionEntry copy = target;
    copy.categoryLinks = mergeCategoryLinks(target.categoryLinks, link.categoryLinks);
    QList<Modifier> modifiers = flattenModifiers(target.modifiers, target.modifierGroups);
    modifiers.append(flattenModifiers(link.modifiers, link.modifierGroups));
    copy.modifiers = modifiers;
    copy.modifierGroups = {};
    copy.constraints = concat(target.constraints, link.constraints);
    copy.entryLinks = concat(target.entryLinks, link.entryLinks);
    // Costs are joined here, not replaced by type: a target cost and a link cost of the same type
    // both remain.
    copy.costs = concat(target.costs, link.costs);
    copy.profiles = concat(target.profiles, link.profiles);
    // Records which link led here; makeUnitSelection puts this id before the entry's own in the
    // selection's id path.
    copy.entryLinkid = link.id;

    if (copy.name.isEmpty()) {
        qsizetype conditional = 0;
        for (const Modifier& modifier : modifiers) {
            conditional += hasItems(modifier.conditions) ? 1 : 0;
        }
        kEngineLog.debug(QStringLiteral("Empty-name entry resolved: %1 constraints, %2 profiles, "
                                        "%3 entries, %4 links, %5 conditional modifiers")
                             .arg(orEmpty(copy.constraints).size())
                             .arg(orEmpty(copy.profiles).size())
                             .arg(orEmpty(copy.selectionEntries).size())
                             .arg(orEmpty(copy.entryLinks).size())
                             .arg(conditional));
    }
    return copy;
}

} // namespace

// Scans in order, so the first candidate with the target id is used.
SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                   const QList<SelectionEntry>& candidates)
{
    for (const SelectionEntry& candidate : candidates) {
        if (candidate.id == link.targetId) {
            return mergeRootLink(link, candidate);
        }
    }
    return placeholderEntry();
}

// For callers that resolve many links against the same candidates: one hash lookup instead of a
// scan. The pointed-to entries must stay alive during the call; the result no longer depends on
// them.
SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                   const QHash<QString, const SelectionEntry*>& candidates)
{
    const SelectionEntry* target = candidates.value(link.targetId, nullptr);
    return target ? mergeRootLink(link, *target) : placeholderEntry();
}

// An entry is preferred over a group with the same id. allowGroups permits a group when no entry
// is found, and groupOnly skips entries altogether, so the caller must check which kind the
// variant holds.
ResolvedEntry EntryLinkResolver::getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                                bool groupOnly) const
{
    return resolve(link, allowGroups, groupOnly, 0);
}

ResolvedEntry EntryLinkResolver::resolve(const EntryLink& link, bool allowGroups, bool groupOnly,
                                         int depth) const
{
    // Copied once, straight from the pool; a placeholder only when nothing is found.
    const SelectionEntry* entry =
        !groupOnly && !link.targetId.isEmpty() ? m_pools.firstEntryWithId(link.targetId) : nullptr;
    ResolvedEntry target = entry       ? ResolvedEntry(*entry)
                         : groupOnly   ? ResolvedEntry(placeholderGroup())
                                       : ResolvedEntry(placeholderEntry());
    // The lookups run from entry to fallback to group, each only while the target is still a
    // placeholder. An id that was found is therefore never replaced.
    if (!groupOnly && isPlaceholder(target) && link.name == gamekeys::kTwinStormBolter) {
        if (auto found = twinStormBolterFallback(m_pools, link.targetId)) {
            target = *found;
        }
    }
    if (isPlaceholder(target) && (allowGroups || groupOnly) && !link.targetId.isEmpty()) {
        if (const SelectionEntryGroup* group = m_pools.firstGroupWithId(link.targetId)) {
            target = *group;
        }
    }

    if (linkCarriesContent(link)) {
        QList<SelectionEntry> extraEntries;
        QList<SelectionEntryGroup> extraGroups;
        // Follows only links nested in this link; the target's own entry links stay links in the
        // copy. Links at depth 0 to 31 follow their nested links, one at depth 32 is still
        // resolved but goes no deeper.
        if (hasItems(link.entryLinks) && depth < kMaxLinkDepth) {
            for (const EntryLink& nested : *link.entryLinks) {
                ResolvedEntry child = resolve(nested, true, false, depth + 1);
                // A nested link without a target adds no child, rather than a hidden dummy.
                if (isPlaceholder(child)) {
                    continue;
                }
                if (auto* entry = std::get_if<SelectionEntry>(&child)) {
                    extraEntries.append(std::move(*entry));
                } else {
                    extraGroups.append(std::get<SelectionEntryGroup>(std::move(child)));
                }
            }
        }

        std::visit(
            // The target is a copy already: the link's content goes into it in place.
            [&](auto& item) {
                using T = std::decay_t<decltype(item)>;
                QList<Modifier> modifiers = orEmpty(item.modifiers);
                modifiers.append(link.modifiers);
                item.modifiers = std::move(modifiers);
                item.modifierGroups.append(link.modifierGroups);
                item.categoryLinks = mergeCategoryLinks(item.categoryLinks, link.categoryLinks);
                item.constraints = concat(item.constraints, link.constraints);
                if constexpr (std::is_same_v<T, SelectionEntry>) {
                    item.costs = mergeCosts(item.costs, link.costs);
                    // concat would turn a missing profile list into an empty one, so it runs only
                    // when the link brings profiles.
                    if (hasItems(link.profiles)) {
                        item.profiles = concat(item.profiles, link.profiles);
                    }
                    extendChildren(item, item, link, extraEntries, extraGroups);
                } else {
                    // A group takes children only; the link's costs and profiles are not merged
                    // into it.
                    if (hasItems(link.entryLinks)) {
                        item.selectionEntries = item.selectionEntries + extraEntries;
                    }
                    if (hasItems(link.entryLinks) || hasItems(link.selectionEntryGroups)) {
                        QList<SelectionEntryGroup> childGroups = orEmpty(item.selectionEntryGroups);
                        childGroups.append(extraGroups);
                        childGroups.append(orEmpty(link.selectionEntryGroups));
                        item.selectionEntryGroups = std::move(childGroups);
                    }
                }
            },
            target);
    }

    // Comes after the merge so that a rename carried by the link counts too. It also runs for
    // links without content, whose target may rename itself.
    std::visit([](auto& item) { applyNameModifier(item); }, target);
    return target;
}

// Searches the entry's own links, then those of its groups and their subgroups, then does the same
// for each child entry. No link is resolved on the way, and children are held by value, so the
// recursion ends without a depth guard.
std::optional<EntryLink> EntryLinkResolver::findEntryLinkById(const SelectionEntry& entry,
                                                              const QString& linkId) const
{
    for (const EntryLink& link : orEmpty(entry.entryLinks)) {
        if (link.id == linkId) {
            return link;
        }
    }
    for (const SelectionEntryGroup& group : orEmpty(entry.selectionEntryGroups)) {
        for (const EntryLink& link : orEmpty(group.entryLinks)) {
            if (link.id == linkId) {
                return link;
            }
        }
        for (const SelectionEntryGroup& subGroup : orEmpty(group.selectionEntryGroups)) {
            for (const EntryLink& link : orEmpty(subGroup.entryLinks)) {
                if (link.id == linkId) {
                    return link;
                }
            }
        }
    }
    for (const SelectionEntry& child : orEmpty(entry.selectionEntries)) {
        if (auto found = findEntryLinkById(child, linkId)) {
            return found;
        }
    }
    return std::nullopt;
}

// The given entry itself is not compared with the id, only what lies below it.
std::optional<SelectionEntry> EntryLinkResolver::findChildEntryRecursively(const SelectionEntry& entry,
                                                                           const QString& entryId) const
{
    QSet<QString> path;
    return findChild(entry, entryId, path);
}

std::optional<SelectionEntry> EntryLinkResolver::findChild(const SelectionEntry& entry,
                                                           const QString& entryId,
                                                           QSet<QString>& path) const
{
    // Entries reached through links may lead back to an entry being searched.
    if (path.contains(entry.id) || path.size() > kMaxLinkDepth) {
        return std::nullopt;
    }
    // Only reached past the check above, so the removal at the end takes out just what this call
    // put in and never an ancestor's id.
    path.insert(entry.id);
    auto searchIn = [&](const SelectionEntry& child) -> std::optional<SelectionEntry> {
        // Compared before descending, so a child is found even when the depth limit would stop a
        // search inside it.
        if (child.id == entryId) {
            return child;
        }
        return findChild(child, entryId, path);
    };

    std::optional<SelectionEntry> found;
    // The search goes depth first: a match deep inside the first child wins over a later direct
    // child. Groups come next, down to one level of subgroups.
    for (const SelectionEntry& child : orEmpty(entry.selectionEntries)) {
        if ((found = searchIn(child))) {
            break;
        }
    }
    if (!found) {
        for (const SelectionEntryGroup& group : orEmpty(entry.selectionEntryGroups)) {
            for (const SelectionEntry& child : group.selectionEntries) {
                if ((found = searchIn(child))) {
                    break;
                }
            }
            if (found) {
                break;
            }
            for (const SelectionEntryGroup& subGroup : orEmpty(group.selectionEntryGroups)) {
                for (const SelectionEntry& child : subGroup.selectionEntries) {
                    if ((found = searchIn(child))) {
                        break;
                    }
                }
                if (found) {
                    break;
                }
            }
            if (found) {
                break;
            }
        }
    }
    if (!found) {
        // Links come last, as each one costs a lookup and a merged copy. Groups are not allowed in
        // this call, so a link to a group gives a placeholder and is skipped.
        for (const EntryLink& link : orEmpty(entry.entryLinks)) {
            ResolvedEntry resolved = getSelectionEntryFromEntryLink(link);
            const auto* resolvedEntry = std::get_if<SelectionEntry>(&resolved);
            if (!resolvedEntry || resolvedEntry->id.isEmpty()) {
                continue;
            }
            if ((found = searchIn(*resolvedEntry))) {
                break;
            }
        }
    }
    // The set holds only the ancestors of the current branch. Without this removal an entry used
    // in two branches would be searched in the first one only.
    path.remove(entry.id);
    return found;
}

} // namespace varnhold
