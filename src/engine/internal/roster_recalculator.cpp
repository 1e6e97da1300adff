/*
 * Recomputes a roster after a load or an edit: selections are put back to their catalogue state
 * where needed, modifiers are applied down each selection tree, and then points, metadata and
 * constraint violations are derived and a save is started. updateArmyList drives this, and
 * updateSelectedSelection is both the way in for an edit and the reset step of a full
 * recalculation. The order matters, because conditions count over the whole roster and totals
 * depend on modified costs. The helpers share one evaluator, which must be told when the tree
 * changes shape.
 */
#include "engine/internal/roster_recalculator.h"
#include "engine/internal/constants.h"

#include "engine/internal/id_path.h"
#include "engine/internal/saturating.h"
#include "engine/internal/engine_log.h"

#include <optional>

namespace varnhold {

namespace {

// Doubles as a modifier's field: a modifier whose field equals this cost type id changes points.
constexpr auto kPointsTypeId = gamekeys::kPointsCostTypeId;

// Matches "profiles." only at the start or after a dot: "profiles.Unit" and "self.profiles.Unit"
// match, while "myprofiles.Unit" and a bare "profiles" do not. A modifier without affects never
// matches.
bool isProfileTargeting(const Modifier& m)
{
    return m.affects
        && (m.affects->startsWith(u"profiles.") || m.affects->contains(u".profiles."));
}

// The address tells apart selections that share an id, but it identifies them only while the
// objects live, so these keys must not outlast a pass.
QString selectionIdentity(const Selection& s)
{
    return QString::number(quintptr(&s), 16) + u'/' + s.id;
}

// Copies field by field and clears the isModified marks on the profile and its characteristics. A
// field added to Profile has to be added here too, or a reset will lose it.
Profile catalogueCopy(const Profile& p)
{
    Profile copy;
    copy.name = p.name;
    copy.typeId = p.typeId;
    copy.typeName = p.typeName;
    copy.hidden = p.hidden;
    copy.id = p.id;
    copy.characteristics = p.characteristics;
    for (auto& c : copy.characteristics) {
        c.isModified = false;
    }
    copy.modifiers = p.modifiers;
    copy.modifierGroups = p.modifierGroups;
    copy.isModified = false;
    return copy;
}

} // namespace

// The helpers all take m_evaluator, so it should stay declared ahead of them: members are built in
// the order of their declaration, not of this list.
RosterRecalculator::RosterRecalculator(RosterEngineContext& context)
    : m_context(context)
    , m_evaluator(context)
    , m_effects(m_evaluator)
    , m_profiles(m_evaluator)
    , m_pruner(m_evaluator)
    , m_constraints(m_evaluator)
{
}

// An entry with an empty id is how the index reports a miss. The fallback then searches by the
// last section of the path; for the sections a, b, c that is c. The result is a value of its own,
// which handleModifiers keeps across its recursion.
std::optional<SelectionEntry> RosterRecalculator::catalogueEntryFor(const Selection& selection)
{
    const SelectionEntry& entry = m_evaluator.entryIndex().forEntryIdPath(selection.entryId);
    if (!entry.id.isEmpty()) {
        return entry;
    }
    return m_context.findSelectionEntryWithFallback(
        selection, idpath::lastSection(selection.entryId).toString());
}

// Resolves on a copy, so the catalogue entry itself stays as it was. An entry without profiles
// gives an empty list.
QList<Profile> RosterRecalculator::resolvedProfiles(const SelectionEntry& entry)
{
    // Only the entry's own profiles are wanted: leave its children unresolved.
    SelectionEntry shallow = entry;
    shallow.selectionEntries.reset();
    const SelectionEntry resolved = shallow.resolveProfiles(
        m_context.modelQueries(), m_context.sharedProfiles(), OptList<SelectionEntry>(m_context.sharedSelectionEntries()),
        OptList<InfoGroup>(m_context.sharedInfoGroups()), OptList<Rule>(m_context.sharedRules()));
    return orEmpty(resolved.profiles);
}

// ---- the pipeline -------------------------------------------------------------

void RosterRecalculator::updateArmyList(const ArmyListPtr& roster, bool isReload,
                                        bool reassessHidden, bool recalculate)
{
    // Without a roster nothing is computed, saved or announced.
    if (!roster) {
        return;
    }
    kEngineLog.debug(
        QStringLiteral("updateArmyList: %1 (%2 forces)").arg(roster->name).arg(roster->forceCount()));
    // The shared entries have to be in place before the index is built over them, and the index
    // before catalogueEntryFor uses it below.
    m_context.populateSharedSelectionEntries();
    // Kept pools keep their index; a rebuilt pool is a new list and is indexed again.
    m_evaluator.entryIndex();
    // Must come before the passes: handleModifiers takes the forces for profile modifiers from the
    // context's current roster.
    m_context.setCurrentArmyList(roster);

    const QList<ForcePtr> forces = roster->forces();
    const auto eachTop = [&](const auto& action) {
        for (const auto& force : forces) {
            if (!force) {
                continue;
            }
            // Looping over a copy keeps the iteration valid if an action changes the force's own
            // list.
            const QList<SelectionPtr> tops = force->selections;
            for (const auto& top : tops) {
                if (top) {
                    action(*top);
                }
            }
        }
    };

    // Counts over the roster are shared by every condition, repeat and
    // constraint below; what changes them says so.
    std::optional<ConditionEvaluator::CountingPass> pass;
    if (recalculate) {
        // All resets come before the first modifier, since they can merge split selections and so
        // change what conditions count. The final true marks a running recalculation; without it
        // the call would come back into updateArmyList without end.
        eachTop([&](Selection& top) { updateSelectedSelection(top, &top, true, false, true); });
        pass.emplace(m_evaluator);
        m_profiles.clearAppliedModifiers();
        eachTop([&](Selection& top) { handleModifiers(top, top, true); });
        if (reassessHidden) {
            // Runs only once all selections have their modifiers, so hiding is judged on the
            // finished roster. The partial update below instead judges each top selection right
            // after its own modifiers.
            eachTop([&](Selection& top) { m_pruner.assessHidden(top); });
        }
    } else if (m_context.currentCatalogue() && m_context.currentGameSystem()) {
        // Nothing is reset up front here; handleModifiers resets a top selection itself when it
        // meets a modifier that targets profiles. Without a catalogue and game system both passes
        // are skipped, but points and violations are still worked out.
        kEngineLog.debug(QStringLiteral("Updating modifiers only for all selections"));
        pass.emplace(m_evaluator);
        m_profiles.clearAppliedModifiers();
        eachTop([&](Selection& top) {
            handleModifiers(top, top, false);
            if (reassessHidden) {
                m_pruner.assessHidden(top);
            }
        });
    }

    qint64 points = 0;
    // Summed after the passes, which may change costs: top selections of 100 and 85 points give
    // 185.
    eachTop([&](Selection& top) { points = sat::add(points, m_context.calculateSelectionPoints(top)); });
    roster->points = points;
    m_context.setTotalPoints(points);
    m_context.refreshArmyListMetadata(*roster);
    m_context.setConstraintViolations(m_constraints.validateArmyList(*roster));
    m_context.setCurrentArmyList(roster);
    // Started last, so that the roster already carries its new points.
    m_context.startSave(roster, isReload);
}

// With rebuild, the whole top-level selection is reset, not just the edited one; without a
// top-level selection the reset is skipped. The notification goes out during a recalculation as
// well, once for each top selection.
void RosterRecalculator::updateSelectedSelection(Selection& edited, Selection* topLevelSelection,
                                                 bool rebuild, bool isReload, bool isRecalculating)
{
    const bool isDetachment = edited.name.contains(gamekeys::kDetachment);
    if (rebuild && topLevelSelection) {
        resetSelectionToCatalogState(*topLevelSelection);
    }
    if (!isRecalculating) {
        // isDetachment is passed as recalculate: an edit to a selection whose name contains the
        // detachment key rebuilds the whole roster, any other edit gets the partial update. Hidden
        // entries are reassessed in both cases.
        updateArmyList(m_context.currentArmyList(), isReload, true, isDetachment);
    }
    m_context.notifySelectedSelectionChanged();
}

// ---- reset ----------------------------------------------------------------------

void RosterRecalculator::resetSelectionToCatalogState(Selection& selection)
{
    // A selection with no catalogue entry is left as it is, and its children are not visited
    // either.
    const auto entry = catalogueEntryFor(selection);
    if (!entry) {
        return;
    }

    QList<Profile> profiles = orEmpty(entry->profiles);
    if (profiles.isEmpty()) {
        profiles = resolvedProfiles(*entry);
    }
    // Profiles are replaced only where the selection already has some and the catalogue offers
    // some. Those hidden for this selection are left out, so the new list can end up empty.
    if (selection.profiles && !profiles.isEmpty()) {
        QList<Profile> copies;
        copies.reserve(profiles.size());
        for (const auto& p : profiles) {
            if (!m_evaluator.isEntryHidden(p, &selection)) {
                copies.append(catalogueCopy(p));
            }
        }
        selection.profiles = copies;
    }

    // The first cost of each type wins: 90 and then 100 under one typeId leaves 90. An entry
    // without costs leaves the selection's own costs alone.
    if (entry->costs) {
        QList<Cost> costs;
        for (const auto& cost : *entry->costs) {
            bool duplicate = false;
            for (const auto& kept : costs) {
                if (kept.typeId == cost.typeId) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) {
                kEngineLog.warning(
                    QStringLiteral("Duplicate cost detected in catalogue for %1: typeId=%2, deduplicating")
                        .arg(selection.name, cost.typeId));
                continue;
            }
            costs.append(cost.copyWith());
        }
        selection.costs = costs;
    }

    if (selection.selections) {
        auto& children = *selection.selections;
        // Merge the parts of a split back into one selection.
        QHash<QString, qsizetype> firstByKey;
        QList<SelectionPtr> kept;
        kept.reserve(children.size());
        for (const auto& child : children) {
            if (!child) {
                continue;
            }
            // The group is part of the key, so one entry chosen in two groups stays two
            // selections. Parts of 3 and 2 with the same key become one selection of 5; the first
            // part's object survives and the later one is dropped.
            const QString key = child->entryId + u'|' + child->entryGroupId.value_or(QString());
            const auto it = firstByKey.constFind(key);
            if (it != firstByKey.cend()) {
                Selection& first = *kept[*it];
                first.number = sat::add(first.number, child->number);
                continue;
            }
            firstByKey.insert(key, kept.size());
            kept.append(child);
        }
        // The sizes differ when parts were merged or null children skipped. The evaluator is told
        // because its counts over the roster may rest on the old list.
        if (kept.size() != children.size()) {
            children = kept;
            m_evaluator.rosterChanged();
        }
        // No null check is needed in the loop: nulls were skipped above, and had there been one,
        // the sizes would have differed and the list been replaced.
        const QList<SelectionPtr> remaining = children;
        for (const auto& child : remaining) {
            resetSelectionToCatalogState(*child);
        }
    }
}

// ---- modifiers of one selection ------------------------------------------------

const SelectionEntryGroup* RosterRecalculator::parentGroupOf(
    const Selection& selection, const OptList<SelectionEntryGroup>& parentGroups)
{
    // Searches the given parent groups first, then the shared groups, then the groups nested in
    // one shared group. A group matches when the selection's group path ends with its id; null
    // means no match or no group.
    if (!selection.entryGroupId) {
        return nullptr;
    }
    const QString& path = *selection.entryGroupId;
    const auto endsPath = [&](const SelectionEntryGroup& g) { return path.endsWith(g.id); };
    for (const auto& g : orEmpty(parentGroups)) {
        if (endsPath(g)) {
            return &g;
        }
    }
    const auto& shared = m_context.sharedSelectionEntryGroups();
    for (const auto& g : shared) {
        if (endsPath(g)) {
            return &g;
        }
    }
    for (const auto& g : shared) {
        if (g.name.contains(u"Enhancement")) {
            for (const auto& nested : orEmpty(g.selectionEntryGroups)) {
                if (endsPath(nested)) {
                    return &nested;
                }
            }
            // Only the first shared group with such a name is searched, even if nothing in it
            // matches.
            break;
        }
    }
    return nullptr;
}

// The order is the order in which handleModifiers applies them: the entry's own, then the link's,
// then the group's.
QList<Modifier> RosterRecalculator::collectModifiers(const Selection& selection,
                                                     const SelectionEntry& entry,
                                                     const OptList<SelectionEntryGroup>& parentGroups)
{
    QList<Modifier> modifiers = entry.modifierGroups.isEmpty()
        ? orEmpty(entry.modifiers)
        : ConditionEvaluator::flattenModifiers(entry.modifiers, entry.modifierGroups);

    const QStringList sections = idpath::split(selection.entryId);
    // With three or more sections, the first names the outer entry and the second to last the
    // link: a, b, c looks for link b in entry a. Modifiers on that link are not part of the entry
    // itself and have to be added here.
    if (sections.size() >= 3) {
        if (const SelectionEntry* first = m_evaluator.entryIndex().firstWithId(sections.constFirst())) {
            const auto link = m_context.findEntryLinkById(*first, sections[sections.size() - 2]);
            if (link && (!link->modifiers.isEmpty() || !link->modifierGroups.isEmpty())) {
                modifiers.append(ConditionEvaluator::flattenModifiers(link->modifiers,
                                                                      link->modifierGroups));
            }
        }
    }

    if (const SelectionEntryGroup* group = parentGroupOf(selection, parentGroups)) {
        for (const auto& m : orEmpty(group->modifiers)) {
            // Of the group's modifiers only those that hide are taken over; its others are not
            // applied to the selection.
            if (m.type == u"set" && m.field == u"hidden" && m.value == u"true") {
                modifiers.append(m);
            }
        }
    }
    return modifiers;
}

void RosterRecalculator::handleModifiers(Selection& selection, Selection& top, bool rebuild)
{
    // A fresh state for each top selection: the applied modifiers and resets it remembers hold for
    // one walk of that tree.
    PassState state;
    handleModifiers(selection, top, std::nullopt, rebuild, state);
}

void RosterRecalculator::handleModifiers(Selection& selection, Selection& top,
                                         const OptList<SelectionEntryGroup>& parentGroups,
                                         bool rebuild, PassState& state)
{
    const auto found = catalogueEntryFor(selection);
    if (!found) {
        return;
    }
    const SelectionEntry& entry = *found;
    const QList<Modifier> modifiers = collectModifiers(selection, entry, parentGroups);

    const Cost* entryPoints = ModifierEffects::pointsCost(entry.costs);
    // Puts the points back to the catalogue value first, so that modifiers do not pile up from
    // pass to pass. With 100 in the catalogue and an increment of 10 the result stays 110;
    // starting from the last result would give 120.
    if (Cost* own = ModifierEffects::pointsCost(selection.costs);
        entryPoints && own && !own->value.isEmpty()) {
        own->value = entryPoints->value;
    }

    const Subject subject = Subject::of(selection);
    bool pointsModifierApplied = false;
    for (const auto& m : modifiers) {
        if (isProfileTargeting(m)) {
            // A partial update starts from profiles that may still carry earlier changes, so the
            // first such modifier resets the whole top selection and walks it again from the top.
            // Recording top.id before the nested call is what stops this from repeating, and the
            // return gives up the walk that the new one replaces.
            if (!rebuild && !state.profileTargetingResets.contains(top.id)) {
                kEngineLog.debug(
                    QStringLiteral("Partial update: resetting selection tree before profile-targeting "
                                   "modifiers for %1 (%2)")
                        .arg(top.name, top.id));
                resetSelectionToCatalogState(top);
                m_profiles.clearAppliedModifiers();
                // The keys stand for changes the reset has just undone; left in place, they would
                // keep those modifiers from being applied again.
                state.processedModifiers.clear();
                state.profileTargetingResets.insert(top.id);
                handleModifiers(top, top, std::nullopt, rebuild, state);
                return;
            }
            // Keyed by the selection object: two selections with one entry path
            // (two units of a datasheet, two parts of a split) are kept apart.
            const QString key = selectionIdentity(selection) + u'_' + m.type + u'_' + m.field + u'_'
                + m.value + u'_' + m.affects.value_or(QString());
            if (state.processedModifiers.contains(key)) {
                continue;
            }
            if (!m_evaluator.evaluateModifier(m, subject, top)) {
                continue;
            }
            Modifier applied = m;
            if (m.repeats) {
                const qint64 r = m_evaluator.evaluateRepeat(m, subject, Subject::of(top));
                if (r < 1) {
                    continue;
                }
                // Only increments and decrements scale with the repeat count: a value of 2
                // repeated 3 times becomes 6. Other types are applied once with their value
                // unchanged.
                if (r > 1 && (m.type == u"increment" || m.type == u"decrement")) {
                    applied.value = QString::number(sat::mul(sat::intOrZero(m.value), r));
                }
            }
            const auto roster = m_context.currentArmyList();
            m_profiles.handleProfileModifier(selection, applied,
                                             roster ? roster->forces() : QList<ForcePtr>(), top);
            // Recorded only after it was applied, so a modifier whose condition or repeat failed
            // can still be tried if the selection is visited again.
            state.processedModifiers.insert(key);
            continue;
        }

        const bool isPoints = m.field == kPointsTypeId;
        EvalOptions options;
        options.countLastIdSectionOnly = isPoints;
        if (!m_evaluator.evaluateModifier(m, subject, top, options)) {
            continue;
        }
        if (m.repeats) {
            const qint64 r = m_evaluator.evaluateRepeat(m, subject, Subject::of(top));
            // A repeat count below one also leaves pointsModifierApplied unset, so such a points
            // modifier does not prevent the default cost below.
            if (r < 1) {
                continue;
            }
            m_effects.applyModifierWithRepeats(selection, m, r, top);
        } else {
            m_effects.applyModifierEffect(selection, m, top);
        }
        if (isPoints) {
            pointsModifierApplied = true;
        }
    }

    if (!pointsModifierApplied) {
        // Gives resetToDefaultCost something to write to when the selection has no points cost;
        // the result is thrown away and the selection gains no cost.
        Cost detached;
        Cost* own = ModifierEffects::pointsCost(selection.costs);
        ModifierEffects::resetToDefaultCost(&entry, own ? own : &detached);
    }

    // The profiles' own modifiers come after those of the entry, and only for a selection that
    // shows profiles.
    if (selection.profiles && !selection.profiles->isEmpty()) {
        for (const auto& profile : resolvedProfiles(entry)) {
            m_profiles.applyProfileLocalModifiersToSelection(profile, selection, top);
        }
    }

    if (selection.selections) {
        // A nested restart may merge children while this loop runs, so it works on a copy of the
        // list.
        const QList<SelectionPtr> children = *selection.selections;
        for (const auto& child : children) {
            if (child) {
                // This entry's groups are passed down so that parentGroupOf can look there first
                // for the child's group. The state is shared by the whole tree, so a reset made
                // for one child also counts for its siblings.
                handleModifiers(*child, top, entry.selectionEntryGroups, rebuild, state);
            }
        }
    }
}

} // namespace varnhold
