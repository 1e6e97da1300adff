/*
 * Turns a roster into a list of violations. Each force is first tested for its Warlord count, then
 * the game-data entry behind each top-level selection is walked down through child entries,
 * groups, entry links and category links. At each step a holder selection is looked up, the
 * constraints are adjusted by their modifiers, a count is taken in the constraint's scope, and a
 * failed comparison appends a violation. The walk fills caches for resolved links, hidden answers
 * and force counts; they are keyed by addresses, so they are valid for one run only and are
 * emptied before the result is returned.
 */
#include "engine/internal/constraints_service.h"
#include "engine/internal/constants.h"

#include "engine/internal/id_path.h"
#include "engine/internal/saturating.h"
#include "engine/internal/engine_log.h"

namespace varnhold {

namespace {

// Fixed ids of the main game's data that validation treats specially.
constexpr auto kSkippedConstraintId = gamekeys::kSkippedConstraintId;
constexpr auto kSkippedConstraintField = gamekeys::kSkippedConstraintField;
constexpr auto kPointsTypeId = gamekeys::kPointsCostTypeId;
constexpr auto kHolderNumberConstraintId = gamekeys::kHolderNumberConstraintId;

// Builds a constraint that has no counterpart in the game data, so that findings made by code can
// be reported in the same form as broken data constraints. The scope is fixed to "force".
Constraint syntheticConstraint(const QString& type, qint64 value, const QString& field,
                               const QString& id, std::optional<bool> includeChildSelections)
{
    Constraint c;
    c.type = type;
    c.value = value;
    c.field = field;
    c.scope = QStringLiteral("force");
    c.shared = false;
    c.id = id;
    c.includeChildSelections = includeChildSelections;
    return c;
}

// A matching selection contributes its number and ends the descent, so a Warlord nested below
// another Warlord is not counted again. The whole name must match, ignoring case.
qint64 countWarlords(const Selection& selection)
{
    if (selection.name.compare(u"warlord", Qt::CaseInsensitive) == 0) {
        return selection.number;
    }
    qint64 count = 0;
    for (const auto& child : orEmpty(selection.selections)) {
        if (child) {
            count = sat::add(count, countWarlords(*child));
        }
    }
    return count;
}

// Lets the walk avoid writing the same name or id twice in a row; an empty list counts as not
// ending with the value.
bool endsWithList(const QStringList& list, const QString& value)
{
    return !list.isEmpty() && list.constLast() == value;
}

// Tests a selection before its children, so the outermost match on the first matching branch wins.
// The result points into the given tree and lives no longer than it does.
template <typename Pred>
const Selection* findDepthFirst(const Selection& root, const Pred& pred)
{
    if (pred(root)) {
        return &root;
    }
    for (const auto& child : orEmpty(root.selections)) {
        if (child) {
            if (const auto* hit = findDepthFirst(*child, pred)) {
                return hit;
            }
        }
    }
    return nullptr;
}

// Adds up numbers at every depth and goes on below a match: a selection of number 2 in the group
// with a child of number 3 in the same group gives 5. The group id may stand anywhere inside
// entryGroupId.
qint64 sumGroupNumbers(const Selection& selection, QStringView groupId)
{
    qint64 total = 0;
    if (selection.entryGroupId && selection.entryGroupId->contains(groupId)) {
        total = selection.number;
    }
    for (const auto& child : orEmpty(selection.selections)) {
        if (child) {
            total = sat::add(total, sumGroupNumbers(*child, groupId));
        }
    }
    return total;
}

} // namespace

// ---- sources ----------------------------------------------------------------

ConstraintSource ConstraintSource::of(const SelectionEntry& entry)
{
    // Flattening is needed only when there are modifier groups; otherwise the entry's own list
    // already holds all its modifiers.
    return {Kind::Entry, entry.id, entry.name,
            entry.modifierGroups.isEmpty()
                ? orEmpty(entry.modifiers)
                : ConditionEvaluator::flattenModifiers(entry.modifiers, entry.modifierGroups)};
}

ConstraintSource ConstraintSource::of(const SelectionEntryGroup& group)
{
    return {Kind::Group, group.id, group.name,
            group.modifierGroups.isEmpty()
                ? orEmpty(group.modifiers)
                : ConditionEvaluator::flattenModifiers(group.modifiers, group.modifierGroups)};
}

ConstraintSource ConstraintSource::of(const EntryLink& link)
{
    return {Kind::EntryLink, link.id, link.name, link.modifiers};
}

ConstraintSource ConstraintSource::of(const CategoryEntry& category)
{
    return {Kind::CategoryEntry, category.id, category.name, orEmpty(category.modifiers)};
}

// ---- the walk -----------------------------------------------------------------

struct ConstraintsService::Walk {
    // Kept next to the plain reference because violations store the pointer. The fields up to out
    // are references, so a Walk must not outlive the force or the output list, and their order
    // must match the brace initialisation in validateForce.
    const SelectionPtr& unitPtr;
    const Selection& unit;
    const Force& force;
    QList<ConstraintViolation>& out;
    // Ids of the entries and groups being walked, outermost first: links that lead
    // back to one of them would otherwise walk on until the stack runs out.
    QStringList path;
};

namespace {

// Also the only stop for entries with an empty id, which the check for repeated ids lets through.
constexpr qsizetype kMaxWalkDepth = 64;

// Enters an entry or group unless it is already being walked (or the walk is far
// deeper than real data goes); leaves it again at the end of the scope.
class WalkStep {
public:
    // With the path [A, B], entering A again is refused, while entering C makes it [A, B, C].
    // Empty ids are appended too, so that they count towards the depth. Callers must test
    // entered() and turn back when it is false.
    WalkStep(QStringList& path, const QString& id, const QString& name)
        : m_path(path)
        , m_entered((id.isEmpty() || !path.contains(id)) && path.size() < kMaxWalkDepth)
    {
        if (m_entered) {
            path.append(id);
        } else {
            kEngineLog.warning(QStringLiteral("Entry %1 leads back to itself through its links, not validated again")
                                   .arg(name));
        }
    }
    // Removing the last element is right only because steps are nested scopes that end in reverse
    // order; a refused step added nothing and so must remove nothing.
    ~WalkStep()
    {
        if (m_entered) {
            m_path.removeLast();
        }
    }
    // A copy would take the same id off the path a second time.
    WalkStep(const WalkStep&) = delete;
    WalkStep& operator=(const WalkStep&) = delete;
    bool entered() const { return m_entered; }

private:
    QStringList& m_path;
    const bool m_entered;
};

} // namespace

ConstraintsService::ConstraintsService(ConditionEvaluator& evaluator)
    : m_evaluator(evaluator)
{
}

QList<ConstraintViolation> ConstraintsService::validateArmyList(const ArmyList& roster)
{
    QList<ConstraintViolation> out;
    // Held in a local so that it spans the checks of all forces and ends on return.
    const ConditionEvaluator::CountingPass pass(m_evaluator);
    for (const auto& force : roster.forces()) {
        if (force) {
            validateForce(*force, out);
        }
    }
    // The keys contain addresses of links, selections and forces. After this call those objects
    // may change or be freed and their addresses reused, so an entry kept for the next run could
    // answer for a different object.
    m_hidden.clear();
    m_forceCounts.clear();
    m_entryLinks.clear();
    m_groupLinks.clear();
    return out;
}

// The same link can resolve differently with and without groupOnly, hence two caches. Each result
// sits in its own heap object, so the returned reference stays valid while the walk descends into
// it and adds more links to the map.
const EntryOrGroup& ConstraintsService::resolveLink(const EntryLink& link, bool groupOnly)
{
    auto& cache = groupOnly ? m_groupLinks : m_entryLinks;
    auto it = cache.find(&link);
    if (it == cache.end()) {
        auto resolved = std::make_unique<EntryOrGroup>(
            m_evaluator.context().getSelectionEntryFromEntryLink(link, false, groupOnly));
        it = cache.emplace(&link, std::move(resolved)).first;
    }
    return *it->second;
}

bool ConstraintsService::isHidden(const SelectionEntry& entry, const Selection& top)
{
    // A record hidden by its own flag needs no evaluation and no cache entry.
    if (entry.hidden) {
        return true;
    }
    // The modifier lists are compared by address, not by content. The top selection belongs to the
    // key because the evaluator is asked about the entry in the context of that unit.
    const HiddenKey key{orEmpty(entry.modifiers).constData(), entry.modifierGroups.constData(), &top,
                        entry.id, entry.name, entry.hidden};
    if (const auto it = m_hidden.constFind(key); it != m_hidden.cend()) {
        return *it;
    }
    const bool hidden = m_evaluator.isEntryHidden(entry, &top);
    m_hidden.insert(key, hidden);
    return hidden;
}

// Same steps as for entries, sharing the m_hidden table with them.
bool ConstraintsService::isHidden(const SelectionEntryGroup& group, const Selection& top)
{
    if (group.hidden) {
        return true;
    }
    const HiddenKey key{orEmpty(group.modifiers).constData(), group.modifierGroups.constData(), &top,
                        group.id, group.name, group.hidden};
    if (const auto it = m_hidden.constFind(key); it != m_hidden.cend()) {
        return *it;
    }
    const bool hidden = m_evaluator.isEntryHidden(group, &top);
    m_hidden.insert(key, hidden);
    return hidden;
}

void ConstraintsService::validateForce(const Force& force, QList<ConstraintViolation>& out)
{
    qint64 warlords = 0;
    for (const auto& top : force.selections) {
        if (top) {
            warlords = sat::add(warlords, countWarlords(*top));
        }
    }
    // Warlord violations concern the whole force but are attached to its first selection. For an
    // empty force this pointer is null, so readers of the result must be ready for a violation
    // without a selection.
    const SelectionPtr first = force.selections.isEmpty() ? SelectionPtr() : force.selections.first();
    if (warlords > 1) {
        out.append({first,
                    syntheticConstraint(QStringLiteral("max"), 1, QString(), QString(), std::nullopt),
                    QStringLiteral("Force must have exactly one Warlord, but has %1").arg(warlords)});
    } else if (warlords < 1) {
        out.append({first,
                    syntheticConstraint(QStringLiteral("min"), 1, QString(), QString(), std::nullopt),
                    QStringLiteral("Force must have exactly one Warlord, but has none")});
    }

    const EntryIndex& index = m_evaluator.entryIndex();
    for (const auto& top : force.selections) {
        if (!top) {
            continue;
        }
        const SelectionEntry& entry = index.forEntryIdPath(top->entryId);
        // An empty id marks an entry that was not found; such a selection is left out of the walk,
        // though it was still counted for the Warlord rule.
        if (entry.id.isEmpty()) {
            continue;
        }
        // Each unit starts with an empty path, so an entry used by two units is walked for both.
        Walk walk{top, *top, force, out, {}};
        validateEntryRecursive(entry, walk, {}, {});
    }
}

// The parameter order is names, then ids, while the group, link and parent lookup methods take ids
// first. Both are QStringList, so swapped arguments would compile unnoticed.
void ConstraintsService::validateEntryRecursive(const SelectionEntry& entry, Walk& walk,
                                                const QStringList& names, const QStringList& ids)
{
    const WalkStep step(walk.path, entry.id, entry.name);
    if (!step.entered()) {
        return;
    }
    const Selection& unit = walk.unit;
    // Returning here leaves out the whole subtree, not just the constraints of this entry.
    if (isHidden(entry, unit)) {
        return;
    }
    // The path grows only when the last name differs: [Squad] stays as it is for an entry named
    // Squad and becomes [Squad, Sergeant] for one named Sergeant. The ids below follow the same
    // rule.
    QStringList names2 = names;
    if (!endsWithList(names, entry.name)) {
        names2.append(entry.name);
    }
    QStringList ids2 = ids;
    if (!endsWithList(ids, entry.id)) {
        ids2.append(entry.id);
    }

    // Only the first call for a unit passes empty names, so the unit's own entry has no parent and
    // a parent number of 1 is used for it.
    const Selection* parent = nullptr;
    if (!names.isEmpty()) {
        parent = &findParentSelection(unit, entry.id, entry.name, ids2, names2, false);
    }

    // entryId is a path of ids joined by "::", so its tail is compared instead of the whole text.
    const bool unitIsEntry = unit.entryId.endsWith(entry.id);
    const Selection* holder = nullptr;
    if (unitIsEntry) {
        holder = &unit;
    } else if (parent && parent->selections) {
        // Direct children of the parent come first; the unit's direct children are tried only if
        // none fits. The order matters when the same entry is selected in both places.
        for (const auto& child : *parent->selections) {
            if (child && child->entryId.endsWith(entry.id)) {
                holder = child.get();
                break;
            }
        }
        if (!holder) {
            for (const auto& child : orEmpty(unit.selections)) {
                if (child && child->entryId.endsWith(entry.id)) {
                    holder = child.get();
                    break;
                }
            }
        }
    }
    if (!holder) {
        holder = &ConditionEvaluator::emptySelection();
    }

    if (holder->id.isEmpty() && !unitIsEntry) {
        // Nothing of this entry is selected: only a Warlord bound to its parent is checked.
        bool parentScoped = false;
        for (const auto& c : orEmpty(entry.constraints)) {
            if (c.scope == u"parent") {
                parentScoped = true;
                break;
            }
        }
        // Returning also skips the child entries, groups and links, since an unselected entry has
        // nothing below it to count. The one exception goes on with the empty selection as holder
        // and needs a real parent selection.
        if (!(entry.name == gamekeys::kWarlord && parentScoped && parent && !parent->id.isEmpty())) {
            return;
        }
    }

    if (entry.constraints && !entry.constraints->isEmpty()) {
        // The parent's number is handed on because parent-scoped limits are multiplied by it.
        checkConstraints(*entry.constraints, walk, *holder, ConstraintSource::of(entry), false,
                         names2, nullptr, parent ? parent->number : 1);
    } else if (!entry.modifiers || entry.modifiers->isEmpty()) {
        // Nothing to check and no error modifiers.
    } else {
        // The empty constraint list skips the counting, but checkConstraints still goes through
        // the source's modifiers that add errors.
        checkConstraints({}, walk, *holder, ConstraintSource::of(entry), false, names2, nullptr,
                         parent ? parent->number : 1);
    }

    for (const auto& child : orEmpty(entry.selectionEntries)) {
        validateEntryRecursive(child, walk, names2, ids2);
    }
    for (const auto& group : orEmpty(entry.selectionEntryGroups)) {
        validateGroupRecursive(group, walk, ids2, names2);
    }
    validateEntryLinks(orEmpty(entry.entryLinks), walk, ids2, names2);
    validateCategoryLinks(orEmpty(entry.categoryLinks), walk, names2);
}

// A group adds neither its id nor its name to the lists handed down, so entries inside it look for
// the same parent selection as the group. With ids [U, M], group G searches for "U::M"; an entry E
// inside it gets [U, M, E], drops the last id and also searches for "U::M".
void ConstraintsService::validateGroupRecursive(const SelectionEntryGroup& group, Walk& walk,
                                                const QStringList& ids, const QStringList& names)
{
    const WalkStep step(walk.path, group.id, group.name);
    if (!step.entered()) {
        return;
    }
    const Selection& unit = walk.unit;
    if (isHidden(group, unit)) {
        return;
    }
    const Selection& parent = findParentSelection(unit, group.id, group.name, ids, names, true);
    const ConstraintSource source = ConstraintSource::of(group);
    // Modifiers alone are enough reason to check, as they may add errors without any constraint
    // being present.
    if ((group.constraints && !group.constraints->isEmpty()) || !source.modifiers.isEmpty()) {
        checkConstraints(orEmpty(group.constraints), walk, parent, source, true, names, &group,
                         parent.number);
    }
    for (const auto& entry : group.selectionEntries) {
        validateEntryRecursive(entry, walk, names, ids);
    }
    for (const auto& nested : orEmpty(group.selectionEntryGroups)) {
        validateGroupRecursive(nested, walk, ids, names);
    }
    validateEntryLinks(orEmpty(group.entryLinks), walk, ids, names);
}

// Each link is tried as an entry first and as a group only if that gives no entry with an id. A
// link that yields neither is passed over silently.
void ConstraintsService::validateEntryLinks(const QList<EntryLink>& links, Walk& walk,
                                            const QStringList& ids, const QStringList& names)
{
    for (const auto& link : links) {
        const EntryOrGroup& resolved = resolveLink(link, false);
        if (const auto* entry = std::get_if<SelectionEntry>(&resolved); entry && !entry->id.isEmpty()) {
            validateEntryRecursive(*entry, walk, names, ids);
            continue;
        }
        const EntryOrGroup& group = resolveLink(link, true);
        if (const auto* g = std::get_if<SelectionEntryGroup>(&group); g && !g->id.isEmpty()) {
            validateGroupRecursive(*g, walk, ids, names);
        }
    }
}

// Category constraints are checked with the whole unit as holder and a parent number of 1, so
// their limits are not scaled. The category name is added to a copy of the path for the message.
void ConstraintsService::validateCategoryLinks(const QList<CategoryLink>& links, Walk& walk,
                                               const QStringList& names)
{
    if (links.isEmpty()) {
        return;
    }
    const auto& categories = m_evaluator.context().sharedCategoryEntries();
    for (const auto& link : links) {
        const CategoryEntry* category = nullptr;
        for (const auto& c : categories) {
            if (c.id == link.targetId) {
                category = &c;
                break;
            }
        }
        // A link whose target is not among the shared categories, or whose category has no
        // constraints, is skipped.
        if (!category || !category->constraints || category->constraints->isEmpty()) {
            continue;
        }
        QStringList path = names;
        path.append(category->name);
        checkConstraints(*category->constraints, walk, walk.unit, ConstraintSource::of(*category),
                         false, path, nullptr, 1);
    }
}

// Looks for the parent in steps of falling precision: by id path, by the name of a direct child,
// then by a selection that holds the source and whose name is on the path. The unit itself is the
// last resort, so callers get a usable reference in every case.
const Selection& ConstraintsService::findParentSelection(const Selection& unit,
                                                         const QString& sourceId,
                                                         const QString& sourceName,
                                                         const QStringList& ids,
                                                         const QStringList& names, bool groupMode)
{
    QString key;
    if (groupMode) {
        key = ids.join(QStringLiteral("::"));
    } else if (!ids.isEmpty()) {
        // For an entry the list ends with the entry's own id, which is dropped to leave the
        // parent's path: [U, M, E] becomes "U::M". For a group the last id is already the
        // parent's, so all of them are joined.
        key = ids.mid(0, ids.size() - 1).join(QStringLiteral("::"));
    }
    if (const auto* hit = findDepthFirst(unit, [&](const Selection& s) {
            return s.entryId.endsWith(key);
        })) {
        return *hit;
    }
    kEngineLog.debug(QStringLiteral("No parent found for %1 and entry %2, using fallback")
                         .arg(unit.name, sourceName));
    if (!names.isEmpty()) {
        // For an entry the last name is usually its own, so the one before it is the parent's:
        // Sergeant in [Squad, Sergeant, Sword].
        const QString& name = names.size() >= 2 ? names[names.size() - 2] : names.constLast();
        for (const auto& child : orEmpty(unit.selections)) {
            if (!child || child->name != name) {
                continue;
            }
            // A child that is itself the source cannot be its own parent, so the search moves on
            // to the next child of that name.
            if (idpath::lastSection(child->entryId) == sourceId
                || (child->entryGroupId && idpath::lastSection(*child->entryGroupId) == sourceId)) {
                continue;
            }
            if (!child->id.isEmpty()) {
                for (const auto& grandchild : orEmpty(child->selections)) {
                    if (grandchild && idpath::lastSection(grandchild->entryId) == sourceId) {
                        return *child;
                    }
                }
            }
            // Only the first remaining child with the name is examined; if the source is not
            // directly below it, the name search ends.
            break;
        }
    }
    // Looks at direct children only, but accepts the source id anywhere in their entry or group
    // path.
    const auto holdsSource = [&](const Selection& s) {
        for (const auto& child : orEmpty(s.selections)) {
            if (child
                && (child->entryId.contains(sourceId)
                    || (child->entryGroupId && child->entryGroupId->contains(sourceId)))) {
                return true;
            }
        }
        return false;
    };
    // The name condition keeps a selection from being taken as parent merely because it holds the
    // same entry on another branch of the game data.
    if (holdsSource(unit) && names.contains(unit.name)) {
        return unit;
    }
    for (const auto& child : orEmpty(unit.selections)) {
        if (!child) {
            continue;
        }
        if (const auto* hit = findDepthFirst(*child, [&](const Selection& s) {
                return holdsSource(s) && names.contains(s.name);
            })) {
            return *hit;
        }
    }
    return unit;
}

void ConstraintsService::checkConstraints(const QList<Constraint>& constraints, Walk& walk,
                                          const Selection& holder, const ConstraintSource& source,
                                          bool isGroup, const QStringList& names,
                                          const SelectionEntryGroup* currentGroup,
                                          qint64 parentNumber)
{
    const Selection& unit = walk.unit;
    // Modifiers must be applied before counting, since the violation test and the message both use
    // the changed values.
    const QList<Constraint> effective =
        processConstraintModifiers(constraints, holder, source, unit);
    for (const auto& original : effective) {
        if (original.id == kSkippedConstraintId || original.field == kSkippedConstraintField) {
            continue;
        }
        // Copied because the value may be scaled below, and the scaled copy is what the violation
        // carries.
        Constraint c = original;
        const bool points = c.field == kPointsTypeId;
        qint64 count = 0;
        const QString& scope = c.scope;
        if (scope == u"parent" || scope == u"self") {
            // A group has no selection of its own, so its count is the sum over the holder's
            // direct children in that group: numbers 5 and 3 give 8. For an entry the holder's
            // number is the count.
            if (isGroup && currentGroup) {
                for (const auto& child : orEmpty(holder.selections)) {
                    if (child && child->entryGroupId
                        && child->entryGroupId->contains(currentGroup->id)) {
                        count = sat::add(count, child->number);
                    }
                }
            } else {
                count = holder.number;
            }
        } else if (scope == u"force" || scope == u"roster") {
            // Both scopes count within the force being walked. Points are read only here; in the
            // other scopes selection numbers are counted.
            count = countSelectionsInForce(holder, walk.force, source,
                                           c.includeChildSelections.value_or(false), points);
        } else if (scope == u"unit") {
            count = countMatchingSubselections(unit, idpath::lastSection(holder.entryId));
        } else {
            // Any other scope is taken as an id, which must be the last section of the unit's
            // entry path or the first non-empty section of the holder's group path. Otherwise the
            // count stays 0 and is still compared.
            const bool applies = scope == idpath::lastSection(unit.entryId)
                || (holder.entryGroupId
                    && scope == idpath::firstNonEmptySection(*holder.entryGroupId));
            if (applies) {
                if (isGroup && currentGroup) {
                    count = sumGroupNumbers(unit, currentGroup->id);
                } else {
                    count = countMatchingSubselections(unit, idpath::lastSection(holder.entryId));
                }
            }
        }
        // Overrides whatever the scope produced, so it has to come after the scope branches.
        if (c.id == kHolderNumberConstraintId) {
            count = holder.number;
        }
        if (scope == u"parent") {
            // A limit per parent grows with the number of parents: at most 2 each with a parent
            // number of 5 allows 10. The message then shows 10.
            c.value = sat::mul(c.value, parentNumber);
        }
        if (!isConstraintSatisfied(c, count)) {
            walk.out.append({walk.unitPtr, c,
                             generateViolationMessage(c, names, count, isGroup ? currentGroup : nullptr)});
        }
    }

    for (const auto& m : source.modifiers) {
        if (m.type != u"add" || m.field != u"error") {
            continue;
        }
        const bool hasConditions = (m.conditions && !m.conditions->isEmpty())
            || (m.conditionGroups && !m.conditionGroups->isEmpty());
        // Error modifiers without conditions are not reported here.
        if (!hasConditions) {
            continue;
        }
        EvalOptions options;
        options.countLastIdSectionOnly = true;
        // Chosen by the exact wording of the game data, so this branch stops applying if the text
        // changes there.
        if (m.value == u"Squad size must be 10") {
            options.countLastIdSectionOnly = false;
            options.modelsOnly = true;
        }
        if (m_evaluator.evaluateModifier(m, Subject::of(holder), unit, options)) {
            QString text = m.value;
            // The placeholder is filled only in the displayed text; the synthetic id below keeps
            // the raw value and is therefore the same for all sources with that text.
            text.replace(QStringLiteral("{this}"), source.name);
            walk.out.append({walk.unitPtr,
                             syntheticConstraint(QStringLiteral("add"), 0, QStringLiteral("error"),
                                                 QStringLiteral("add-error-") + m.value, false),
                             names.join(QStringLiteral(" > ")) + QStringLiteral(" > ") + text});
        }
    }
}

qint64 ConstraintsService::countSelectionsInForce(const Selection& holder, const Force& force,
                                                  const ConstraintSource& source,
                                                  bool includeChildren, bool pointsCount)
{
    const QStringView holderLast = idpath::lastSection(holder.entryId);
    // A holder without an id has nothing to match on, so the answer is 1 without a search.
    if (holderLast.isEmpty()) {
        return 1;
    }
    // The key must contain everything countSelectionsInForceOnce reads; a new input there has to
    // be added here, or different questions would share an answer. The limit and type are left out
    // on purpose of sharing: a min and a max on the same entry use one count.
    QString key = QString::number(quintptr(&force), 16) + u'|' + QString::number(int(source.kind)) + u'|'
        + source.id + u'|';
    key.append(holderLast);
    key.append(QChar(includeChildren ? u'c' : u'-'));
    key.append(QChar(pointsCount ? u'p' : u'-'));
    if (const auto it = m_forceCounts.constFind(key); it != m_forceCounts.cend()) {
        return *it;
    }
    const qint64 count = countSelectionsInForceOnce(holderLast, force, source, includeChildren, pointsCount);
    m_forceCounts.insert(key, count);
    return count;
}

qint64 ConstraintsService::countSelectionsInForceOnce(QStringView holderLast, const Force& force,
                                                      const ConstraintSource& source,
                                                      bool includeChildren, bool pointsCount)
{
    // Categories match by the selection's category list. A group matches by group path only when
    // children are included and points are not counted; the remaining cases compare the tail of
    // the entry path with the holder's id.
    const auto matches = [&](const Selection& s, bool forPoints) {
        if (source.kind == ConstraintSource::Kind::CategoryEntry) {
            for (const auto& c : orEmpty(s.categories)) {
                if (c.entryId == source.id) {
                    return true;
                }
            }
            return false;
        }
        if (!forPoints && source.kind == ConstraintSource::Kind::Group && includeChildren) {
            return s.entryGroupId && s.entryGroupId->contains(source.id);
        }
        return s.entryId.endsWith(holderLast);
    };
    // Points are summed over matching top-level selections only, whatever includeChildren says.
    // Costs are not multiplied by number: two matches at 90 and one at 100 give 280.
    if (pointsCount) {
        qint64 total = 0;
        for (const auto& top : force.selections) {
            if (!top || !matches(*top, true)) {
                continue;
            }
            for (const auto& cost : orEmpty(top->costs)) {
                if (cost.name == u"pts") {
                    total = sat::add(total, sat::intOrZero(cost.value));
                    // Only the first "pts" cost of a selection is used.
                    break;
                }
            }
        }
        return total;
    }
    // A std::function is used because the lambda has to call itself by name.
    std::function<qint64(const QList<SelectionPtr>&)> countList =
        [&](const QList<SelectionPtr>& list) -> qint64 {
        qint64 total = 0;
        for (const auto& s : list) {
            if (!s) {
                continue;
            }
            if (matches(*s, false)) {
                total = sat::add(total, s->number);
            }
            // The descent does not depend on whether the selection matched. A match of number 1
            // with a matching child of number 2 gives 3 with children included and 1 without.
            if (includeChildren && s->selections) {
                total = sat::add(total, countList(*s->selections));
            }
        }
        return total;
    };
    return countList(force.selections);
}

// Compares the whole last section, not a suffix. With "a::b" of number 1 holding "a::b::c" of
// number 5, the id b gives 1 and c gives 5; numbers are not multiplied by those of their parents.
qint64 ConstraintsService::countMatchingSubselections(const Selection& selection, QStringView id)
{
    qint64 total = idpath::lastSection(selection.entryId) == id ? selection.number : 0;
    for (const auto& child : orEmpty(selection.selections)) {
        if (child) {
            total = sat::add(total, countMatchingSubselections(*child, id));
        }
    }
    return total;
}

bool ConstraintsService::isConstraintSatisfied(const Constraint& c, qint64 count)
{
    // A negative value means no limit, for each type. An unknown type also counts as satisfied, so
    // it cannot produce a violation.
    if (c.value < 0) {
        return true;
    }
    if (c.type == u"min") {
        return count >= c.value;
    }
    if (c.type == u"max") {
        return count <= c.value;
    }
    if (c.type == u"exactly") {
        return count == c.value;
    }
    return true;
}

// Gives, for example, "Squad (in force) > Weapons: requires max of 1, but has 2". The group name
// is added here because groups are not part of the path.
QString ConstraintsService::generateViolationMessage(const Constraint& c, const QStringList& path,
                                                     qint64 count, const SelectionEntryGroup* group)
{
    QString message = path.join(QStringLiteral(" > "));
    if (c.scope == u"force") {
        message += QStringLiteral(" (in force)");
    }
    if (group) {
        message += QStringLiteral(" > ") + group->name;
    }
    message += QStringLiteral(": requires ") + c.type + QStringLiteral(" of ")
        + QString::number(c.value) + QStringLiteral(", but has ") + QString::number(count);
    return message;
}

QList<Constraint> ConstraintsService::processConstraintModifiers(const QList<Constraint>& constraints,
                                                                 const Selection& selection,
                                                                 const ConstraintSource& source,
                                                                 const Selection& top)
{
    if (constraints.isEmpty() || source.modifiers.isEmpty()) {
        return constraints;
    }
    const bool isGroup = source.kind == ConstraintSource::Kind::Group;
    const Subject subject = Subject::of(selection);
    QList<Constraint> result;
    result.reserve(constraints.size());
    for (const auto& c : constraints) {
        Constraint current = c;
        // If several "set" modifiers hold, the last one in the list wins.
        for (const auto& m : source.modifiers) {
            if (m.type != u"set" || m.field != c.id) {
                continue;
            }
            EvalOptions options;
            options.countLastIdSectionOnly = true;
            options.isGroupConstraint = isGroup;
            if (m_evaluator.evaluateModifier(m, subject, top, options)) {
                current.value = sat::intOrZero(m.value);
            }
        }
        // A separate pass makes the result independent of how sets and increments are mixed in the
        // list: value 1, set to 3 and an increment of 1 repeated twice gives 5 in either order.
        for (const auto& m : source.modifiers) {
            if ((m.type != u"increment" && m.type != u"decrement") || m.field != c.id) {
                continue;
            }
            const qint64 amount = sat::intOrZero(m.value);
            EvalOptions options;
            options.isGroupConstraint = isGroup;
            const bool ok = m_evaluator.evaluateModifier(m, subject, top, options);
            qint64 change = 0;
            if (m.repeats) {
                const qint64 r = m_evaluator.evaluateRepeat(m, subject, Subject::of(top), &top, isGroup);
                // A repeat multiplies the amount only if the modifier's conditions hold as well; a
                // repeat count of 0 or less leaves the value unchanged.
                if (r > 0 && ok) {
                    change = sat::mul(amount, r);
                }
            } else if (ok) {
                change = amount;
            }
            current.value = m.type == u"increment" ? sat::add(current.value, change)
                                                   : sat::sub(current.value, change);
        }
        result.append(current);
    }
    return result;
}

} // namespace varnhold
