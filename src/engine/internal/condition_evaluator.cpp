/*
 * Decides whether the conditions of modifiers hold for a roster, how many steps their repeats
 * give, and whether an item is hidden. A condition's scope is resolved to a selection or a list of
 * selections, matching selections or models are counted there, and the count is compared with the
 * condition's value. The subject is the item being asked about, and `top` is the selection whose
 * tree is searched for scopes and parents. Roster and catalogue are read from the context at each
 * call. Only counts over the first force are cached, and only while a CountingPass is open.
 */
#include "engine/internal/condition_evaluator.h"
#include "engine/internal/constants.h"

#include "engine/internal/id_path.h"
#include "engine/internal/saturating.h"

#include <QVarLengthArray>

#include <cmath>

namespace varnhold {

namespace {

// A fixed id of the main game's data that conditions count as models.
constexpr auto kModelCountId = gamekeys::kModelCountId;

bool isNumericComparisonType(const QString& type)
{
    return type == u"lessThan" || type == u"equalTo" || type == u"moreThan"
        || type == u"atLeast" || type == u"atMost" || type == u"greaterThan";
}

bool isInstanceCheckType(const QString& type)
{
    return type == u"instanceOf" || type == u"notInstanceOf";
}

// "moreThan" and "greaterThan" mean the same. An unknown type gives false, so a new comparison has
// to be added both here and in isNumericComparisonType.
bool compareValues(qint64 count, qint64 value, const QString& type)
{
    if (type == u"lessThan") {
        return count < value;
    }
    if (type == u"equalTo") {
        return count == value;
    }
    if (type == u"moreThan" || type == u"greaterThan") {
        return count > value;
    }
    if (type == u"atLeast") {
        return count >= value;
    }
    if (type == u"atMost") {
        return count <= value;
    }
    return false;
}

// Paths are ids joined by "::". In "a::b" the target "b" matches either way, but "a" matches only
// when `lastOnly` is false.
bool matchesId(QStringView path, QStringView target, bool lastOnly)
{
    return lastOnly ? idpath::lastSection(path) == target : idpath::anySectionEquals(path, target);
}

// The path of the entry group is a second chance: a selection also matches by the group it was
// chosen from.
bool selectionMatchesId(const Selection& s, QStringView target, bool lastOnly)
{
    if (matchesId(s.entryId, target, lastOnly)) {
        return true;
    }
    return s.entryGroupId && matchesId(*s.entryGroupId, target, lastOnly);
}

// Depth first, each selection before its children.
template <typename Pred>
Selection* findInChildren(const Selection& root, const Pred& pred)
{
    if (!root.selections) {
        return nullptr;
    }
    for (const auto& child : *root.selections) {
        if (!child) {
            continue;
        }
        if (pred(*child)) {
            return child.get();
        }
        if (auto* hit = findInChildren(*child, pred)) {
            return hit;
        }
    }
    return nullptr;
}

// Like findInChildren, but the root is tested first. The result points into the tree and is valid
// only while that tree is.
template <typename Pred>
Selection* findInSubtree(Selection& root, const Pred& pred)
{
    if (pred(root)) {
        return &root;
    }
    return findInChildren(root, pred);
}

const QList<SelectionPtr>& childrenOf(const Selection& s)
{
    return orEmpty(s.selections);
}

bool hasAny(const auto& optionalList)
{
    return optionalList && !optionalList->isEmpty();
}

// Calls `each` with every "::" section of the path, as anySectionEquals reads them.
template <typename Each>
void forEachSection(QStringView path, const Each& each)
{
    // "a::b" yields "a" and "b". The loop runs up to and including `n`, so an empty path or a
    // trailing separator yields an empty section, which the callback must cope with.
    const qsizetype n = path.size();
    const char16_t* p = path.utf16();
    qsizetype start = 0;
    while (start <= n) {
        qsizetype end = start;
        // A single colon stays part of its section. The check on `end + 1` keeps the look-ahead
        // inside the view.
        while (end < n && !(p[end] == u':' && end + 1 < n && p[end + 1] == u':')) {
            ++end;
        }
        each(path.mid(start, end - start));
        if (end >= n) {
            return;
        }
        start = end + 2;
    }
}

// What countMatchingSelections(items, id, {}) gives, for every id at once: a
// selection counts for an id it matches unless a selection above it matched it.
void countEveryIdBelow(const QList<SelectionPtr>& items, QHash<QStringView, qint64>& counts,
                       QHash<QStringView, int>& matchedAbove)
{
    for (const auto& item : items) {
        if (!item) {
            continue;
        }
        const Selection& s = *item;
        // The distinct ids by which this selection can be matched: each section of both paths, and
        // its categories. Without the duplicate check, a selection that carries an id both in its
        // path and as a category would be counted twice.
        QVarLengthArray<QStringView, 16> ids;
        const auto add = [&ids](QStringView id) {
            if (!id.isEmpty() && !ids.contains(id)) {
                ids.append(id);
            }
        };
        forEachSection(s.entryId, add);
        if (s.entryGroupId) {
            forEachSection(*s.entryGroupId, add);
        }
        if (s.categories) {
            for (const auto& category : *s.categories) {
                add(category.entryId);
            }
        }
        // An id matched further up is skipped, because the search for a single id stops at the
        // first match on the way down. A selection of number 2 matching x, with a child of number
        // 5 also matching x, adds 2 and not 7.
        for (const QStringView id : ids) {
            if (matchedAbove.value(id, 0) == 0) {
                qint64& count = counts[id];
                count = sat::add(count, s.number);
            }
        }
        if (s.selections && !s.selections->isEmpty()) {
            // The marks hold only while the children are walked and are taken back afterwards, so
            // that siblings of this selection are still counted for the same ids.
            for (const QStringView id : ids) {
                ++matchedAbove[id];
            }
            countEveryIdBelow(*s.selections, counts, matchedAbove);
            for (const QStringView id : ids) {
                --matchedAbove[id];
            }
        }
    }
}

} // namespace

// The keys are views into the strings of the selections. They have to be copied if the counts are
// to outlive those selections or a change to them.
void ConditionEvaluator::countEveryId(const QList<SelectionPtr>& items, QHash<QStringView, qint64>& counts)
{
    QHash<QStringView, int> matchedAbove;
    countEveryIdBelow(items, counts, matchedAbove);
}

ConditionEvaluator::ConditionEvaluator(RosterEngineContext& context)
    : m_context(context)
{
}

ConditionEvaluator::CountingPass::CountingPass(const ConditionEvaluator& evaluator)
    : m_evaluator(evaluator)
{
    // Only the outermost pass drops the counts, at its start and at its end. Nested passes go on
    // using what the outer one has built.
    if (m_evaluator.m_passes++ == 0) {
        m_evaluator.rosterChanged();
    }
}

ConditionEvaluator::CountingPass::~CountingPass()
{
    if (--m_evaluator.m_passes == 0) {
        m_evaluator.rosterChanged();
    }
}

// During a pass the force counts are a snapshot. Whoever changes the roster while one is open must
// call this, or later "force" and "roster" conditions are answered from the old selections. The
// next such count builds them again.
void ConditionEvaluator::rosterChanged() const
{
    if (m_forceCountsBuilt) {
        m_forceCounts.clear();
        m_forceCountsBuilt = false;
    }
}

const EntryIndex& ConditionEvaluator::entryIndex() const
{
    m_index.ensure(m_context.sharedSelectionEntries());
    return m_index;
}

void ConditionEvaluator::rebuildIndex()
{
    m_index.rebuild(m_context.sharedSelectionEntries());
}

// Stands in where there is no top selection. It is a single shared object, so a write through the
// returned reference would show up in each later use.
Selection& ConditionEvaluator::emptySelection()
{
    static Selection empty(QString(), QString(), QString(), 0);
    return empty;
}

// Returned when a parent lookup finds nothing. Callers recognise it by its empty id and then count
// 0 or take their own fallback, so the id must stay empty.
Selection& ConditionEvaluator::noParentSelection()
{
    static Selection none = [] {
        Selection s(QString(), QString(), QStringLiteral("Default Selection"), 0);
        s.type = QString();
        return s;
    }();
    return none;
}

// Only the first force is looked at; without a roster or a force the list is empty. A caller that
// keeps a reference to one of these selections should hold on to the list as well.
QList<SelectionPtr> ConditionEvaluator::firstForceSelections() const
{
    const auto roster = m_context.currentArmyList();
    if (!roster || roster->forceCount() == 0) {
        return {};
    }
    return roster->forces().constFirst()->selections;
}

// ---- flattening -------------------------------------------------------------

QList<Modifier> ConditionEvaluator::flattenModifiers(const OptList<Modifier>& modifiers,
                                                     const QList<ModifierGroup>& groups)
{
    QList<Modifier> result = orEmpty(modifiers);
    for (const auto& group : groups) {
        // Only groups without a type or of type "and" can be flattened, since the conditions of a
        // modifier are joined by "and" in evaluateModifier. Modifiers in other groups are left out
        // of the result.
        if (group.type && *group.type != u"and") {
            continue;
        }
        for (const auto& m : group.modifiers) {
            Modifier copy = m;
            // The group's conditions are added to each of its modifiers. A modifier with condition
            // A in a group with condition B comes out as one modifier that needs both A and B.
            QList<Condition> conditions = orEmpty(m.conditions);
            conditions.append(group.conditions);
            QList<ConditionGroup> conditionGroups = orEmpty(m.conditionGroups);
            conditionGroups.append(group.conditionGroups);
            copy.conditions = conditions.isEmpty() ? std::nullopt : OptList<Condition>(conditions);
            copy.conditionGroups = conditionGroups.isEmpty()
                ? std::nullopt
                : OptList<ConditionGroup>(conditionGroups);
            result.append(std::move(copy));
        }
    }
    return result;
}

QList<Modifier> ConditionEvaluator::flattenModifiers(const OptList<Modifier>& modifiers,
                                                     const OptList<ModifierGroup>& groups)
{
    return flattenModifiers(modifiers, orEmpty(groups));
}

// Collects conditions from all depths, which loses how they were joined by "and" or "or". The list
// can show what a group refers to, but not whether the group holds.
QList<Condition> ConditionEvaluator::getAllConditionsFromGroup(const ConditionGroup& group)
{
    QList<Condition> result = group.conditions;
    for (const auto& nested : group.conditionGroups) {
        result.append(getAllConditionsFromGroup(nested));
    }
    return result;
}

// ---- evaluation -------------------------------------------------------------

bool ConditionEvaluator::evaluateModifier(const Modifier& modifier, const Subject& subject,
                                          const Selection& top, EvalOptions options) const
{
    const bool hasConditions = hasAny(modifier.conditions);
    const bool hasGroups = hasAny(modifier.conditionGroups);
    if (!hasConditions && !hasGroups) {
        // Without conditions a modifier applies; its repeats, if any, decide how often.
        return true;
    }
    // Direct conditions and condition groups must all hold, and the first that fails ends the
    // test. The options are handed on unchanged to both.
    if (hasConditions) {
        for (const auto& condition : *modifier.conditions) {
            if (!evaluateCondition(condition, subject, top, options)) {
                return false;
            }
        }
    }
    if (hasGroups) {
        for (const auto& group : *modifier.conditionGroups) {
            if (!evaluateConditionGroup(group, subject, top, options)) {
                return false;
            }
        }
    }
    return true;
}

bool ConditionEvaluator::evaluateConditionGroup(const ConditionGroup& group, const Subject& subject,
                                                const Selection& top, EvalOptions options) const
{
    // A type other than "and" is treated as "or". With no direct conditions, an "and" group starts
    // as true and an "or" group as false, so the nested groups then decide; an "or" group with
    // neither is false.
    const bool isAnd = group.type == u"and";
    bool direct;
    if (isAnd) {
        direct = true;
        for (const auto& c : group.conditions) {
            if (!evaluateCondition(c, subject, top, options)) {
                direct = false;
                break;
            }
        }
    } else {
        direct = false;
        for (const auto& c : group.conditions) {
            if (evaluateCondition(c, subject, top, options)) {
                direct = true;
                break;
            }
        }
    }
    if (group.conditionGroups.isEmpty()) {
        return direct;
    }
    // Nested groups count selections unless their own conditions name models.
    EvalOptions nestedOptions = options;
    nestedOptions.modelsOnly = false;
    // Direct conditions and nested groups are joined by the same type. An "and" group whose direct
    // part failed, or an "or" group whose direct part held, is settled without looking at the
    // nested groups.
    if (isAnd) {
        if (!direct) {
            return false;
        }
        for (const auto& g : group.conditionGroups) {
            if (!evaluateConditionGroup(g, subject, top, nestedOptions)) {
                return false;
            }
        }
        return true;
    }
    if (direct) {
        return true;
    }
    for (const auto& g : group.conditionGroups) {
        if (evaluateConditionGroup(g, subject, top, nestedOptions)) {
            return true;
        }
    }
    return false;
}

bool ConditionEvaluator::evaluateCondition(const Condition& condition, const Subject& subject,
                                           const Selection& top, EvalOptions options) const
{
    if (condition.field == u"selections") {
        return evaluateSelectionsCondition(condition, subject, top, options);
    }
    if (condition.field == u"forces") {
        return evaluateForcesCondition(condition);
    }
    // A condition on another field does not hold, so a modifier that depends on it is not applied.
    return false;
}

bool ConditionEvaluator::evaluateSelectionsCondition(const Condition& condition,
                                                     const Subject& subject, const Selection& top,
                                                     EvalOptions options) const
{
    if (isNumericComparisonType(condition.type)) {
        qint64 count;
        // Models are counted instead of matching ids if the condition names them or the caller
        // asks for models only. In the latter case the condition's `childId` plays no part in the
        // count.
        if (condition.childId == u"model" || options.modelsOnly
            || condition.childId == kModelCountId) {
            count = countModelsWithScope(subject, condition.scope, top,
                                         condition.includeChildSelections);
        } else {
            count = countMatchingInScope(subject, condition.scope, condition.childId,
                                         condition.includeChildSelections, top,
                                         options.countLastIdSectionOnly, options.isGroupConstraint);
        }
        return compareValues(count, condition.value, condition.type);
    }
    // Instance tests receive no options, so a request for models only has no effect on them.
    if (isInstanceCheckType(condition.type)) {
        return evaluateInstanceCondition(condition, subject, top);
    }
    return false;
}

bool ConditionEvaluator::evaluateForcesCondition(const Condition& condition) const
{
    const auto roster = m_context.currentArmyList();
    // All forces of the roster are checked here, unlike the "force" scope of a selections
    // condition, which reads the first one. The condition's scope is not used. Without a roster
    // the count is 0, so "notInstanceOf" holds and "atLeast" 1 does not.
    qint64 count = 0;
    if (roster) {
        for (const auto& force : roster->forces()) {
            if (force && force->id == condition.childId) {
                ++count;
            }
        }
    }
    if (isNumericComparisonType(condition.type)) {
        return compareValues(count, condition.value, condition.type);
    }
    if (condition.type == u"instanceOf") {
        return count > 0;
    }
    if (condition.type == u"notInstanceOf") {
        return count == 0;
    }
    return false;
}

bool ConditionEvaluator::evaluateInstanceCondition(const Condition& condition,
                                                   const Subject& subject,
                                                   const Selection& top) const
{
    bool present;
    // This scope asks which catalogue is in use, so the ids are compared directly and no
    // selections are counted.
    if (condition.scope == u"primary-catalogue") {
        const Catalogue* catalogue = m_context.currentCatalogue();
        const QString catalogueId = catalogue ? catalogue->id : QString();
        present = condition.childId == catalogueId;
    } else {
        present = countMatchingInScope(subject, condition.scope, condition.childId,
                                       condition.includeChildSelections, top)
            > 0;
    }
    // The caller lets only the two instance types through, so whatever is not "instanceOf" here is
    // the negated test.
    return condition.type == u"instanceOf" ? present : !present;
}

// ---- hidden test ------------------------------------------------------------

template <typename Item>
bool ConditionEvaluator::hiddenByModifiers(const Item& item, bool hidden,
                                           const QList<Modifier>& modifiers,
                                           const Subject& subject, const Selection* top) const
{
    // Items with exactly these names are shown whatever their own flag or their modifiers say.
    if (item.name == gamekeys::kDetachment || item.name == gamekeys::kDetachments) {
        return false;
    }
    const Selection& topSelection = top ? *top : emptySelection();
    // The modifiers are read in order, and the last one that applies wins. If the first sets
    // "true" and a later one "false", and both apply, the item is shown. The item's own flag
    // counts only when none applies.
    for (const auto& m : modifiers) {
        if (m.type != u"set" || m.field != u"hidden") {
            continue;
        }
        if (evaluateModifier(m, subject, topSelection)) {
            hidden = m.value.compare(u"true", Qt::CaseInsensitive) == 0;
        }
    }
    return hidden;
}

bool ConditionEvaluator::isEntryHidden(const SelectionEntry& entry, const Selection* top) const
{
    // Pool entries come flattened already; skip the copy then.
    if (entry.modifierGroups.isEmpty()) {
        return hiddenByModifiers(entry, entry.hidden, orEmpty(entry.modifiers), Subject::of(entry),
                                 top);
    }
    return hiddenByModifiers(entry, entry.hidden,
                             flattenModifiers(entry.modifiers, entry.modifierGroups),
                             Subject::of(entry), top);
}

bool ConditionEvaluator::isEntryHidden(const SelectionEntryGroup& group, const Selection* top) const
{
    if (group.modifierGroups.isEmpty()) {
        return hiddenByModifiers(group, group.hidden, orEmpty(group.modifiers), Subject::of(group),
                                 top);
    }
    return hiddenByModifiers(group, group.hidden,
                             flattenModifiers(group.modifiers, group.modifierGroups),
                             Subject::of(group), top);
}

bool ConditionEvaluator::isEntryHidden(const Profile& profile, const Selection* top) const
{
    // A subject made by `other` is neither a selection nor an entry or group. For ids counted in
    // scope "self" it therefore gives 0, and its parent is the top selection itself. Rules, info
    // links and info groups below work the same way.
    return hiddenByModifiers(profile, profile.hidden, profile.modifiers, Subject::other(profile.id),
                             top);
}

bool ConditionEvaluator::isEntryHidden(const Rule& rule, const Selection* top) const
{
    return hiddenByModifiers(rule, rule.hidden, orEmpty(rule.modifiers), Subject::other(rule.id),
                             top);
}

bool ConditionEvaluator::isEntryHidden(const InfoLink& link, const Selection* top) const
{
    return hiddenByModifiers(link, link.hidden, link.modifiers, Subject::other(link.id), top);
}

bool ConditionEvaluator::isEntryHidden(const InfoGroup& group, const Selection* top) const
{
    return hiddenByModifiers(group, group.hidden, orEmpty(group.modifiers),
                             Subject::other(group.id), top);
}

// ---- counting ---------------------------------------------------------------

qint64 ConditionEvaluator::countMatchingCategories(const QList<Category>& categories,
                                                   QStringView target)
{
    // Category ids are compared whole, not section by section as the paths of a selection are.
    qint64 count = 0;
    for (const auto& c : categories) {
        if (c.entryId == target) {
            ++count;
        }
    }
    return count;
}

// A match returns the selection's own number and ends the search on that branch; only an unmatched
// selection passes the question to its children. Numbers are not multiplied along the way: an
// unmatched unit of number 2 with a matching child of number 3 gives 3.
qint64 ConditionEvaluator::countMatchingSelection(const Selection& s, QStringView target,
                                                  CountFlags flags)
{
    bool matched = selectionMatchesId(s, target, flags.countLastIdSectionOnly);
    if (!matched && s.categories) {
        matched = countMatchingCategories(*s.categories, target) > 0;
    }
    if (matched) {
        return s.number;
    }
    if (s.selections && !s.selections->isEmpty()
        && (flags.includeChildSelections || flags.includeOneChildLevel)) {
        CountFlags below = flags;
        // The one-level permission is used up by this step, while `includeChildSelections` stays
        // set and lets the search go on to any depth.
        below.includeOneChildLevel = false;
        return countMatchingSelections(*s.selections, target, below);
    }
    return 0;
}

qint64 ConditionEvaluator::countMatchingSelections(const QList<SelectionPtr>& items,
                                                   QStringView target, CountFlags flags)
{
    qint64 count = 0;
    for (const auto& item : items) {
        if (item) {
            count = sat::add(count, countMatchingSelection(*item, target, flags));
        }
    }
    return count;
}

qint64 ConditionEvaluator::countMatchingInScope(const Subject& subject, const QString& scope,
                                                const QString& childId, bool ics,
                                                const Selection& top, bool countLast,
                                                bool isGroupConstraint) const
{
    // Both helpers take their flags in the order children, one level, last section only. Several
    // scopes below pass a fixed false for the last one, so `countLast` matters only for "parent"
    // and for scopes that name an id.
    const auto one = [&](const Selection& s, bool includeChildren, bool oneLevel, bool last) {
        return countMatchingSelection(s, childId, {includeChildren, oneLevel, last});
    };
    const auto many = [&](const QList<SelectionPtr>& list, bool includeChildren, bool oneLevel,
                          bool last) {
        return countMatchingSelections(list, childId, {includeChildren, oneLevel, last});
    };

    // Both scopes mean the first force with all its depths, so the `ics` flag makes no difference
    // here.
    if (scope == u"force" || scope == u"roster") {
        const auto roster = m_context.currentArmyList();
        if (!roster || roster->forceCount() == 0) {
            return childId.isEmpty() ? 1 : 0;
        }
        const auto force = roster->forces().constFirst();
        qint64 count = 0;
        // In a pass, one walk over the force answers this question for each id at once. Empty ids
        // are not collected by that walk, so an empty `childId` takes the direct count instead.
        if (m_passes > 0 && !childId.isEmpty()) {
            if (!m_forceCountsBuilt) {
                QHash<QStringView, qint64> counts;
                countEveryId(force->selections, counts);
                m_forceCounts.reserve(counts.size());
                for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                    // The keys are copied because the temporary counts only hold views into the
                    // roster's strings.
                    m_forceCounts.insert(it.key().toString(), it.value());
                }
                m_forceCountsBuilt = true;
            }
            count = m_forceCounts.value(childId, 0);
        } else {
            count = many(force->selections, true, false, false);
        }
        // The force itself counts as one more match if its own id is the one asked for.
        if (force->id == childId) {
            count = sat::add(count, 1);
        }
        return count;
    }
    if (scope == u"parent") {
        // For the constraint of a group, the subject is already the selection that holds the
        // group, so the count is taken there and not one step higher.
        if (isGroupConstraint && subject.isSelection() && !subject.selection->id.isEmpty()) {
            return one(*subject.selection, ics, true, countLast);
        }
        const auto fallback = firstForceSelections();
        const Selection& parent = getParentSelection(subject, fallback, top);
        if (!parent.id.isEmpty()) {
            return one(parent, ics, true, countLast);
        }
        // Without a parent, a selection counts nothing, while an item of the game data is counted
        // among the first force's selections, below their top level only with `ics`.
        if (subject.isSelection()) {
            return 0;
        }
        return many(fallback, ics, false, false);
    }
    if (scope == u"root-entry") {
        return one(top, ics, false, false);
    }
    if (scope == u"self") {
        if (subject.isSelection()) {
            return one(*subject.selection, ics, false, false);
        }
        // An entry or group has no number, so the first selection under `top` that was made from
        // it stands for it. If it hasn't been chosen, the count is 0.
        if (subject.kind == Subject::Kind::Entry || subject.kind == Subject::Kind::Group) {
            const QStringView id = subject.id;
            const Selection* hit = findInSubtree(const_cast<Selection&>(top), [&](const Selection& s) {
                return idpath::lastSection(s.entryId) == id
                    || (s.entryGroupId && idpath::lastSection(*s.entryGroupId) == id);
            });
            return hit ? one(*hit, ics, false, false) : 0;
        }
        return 0;
    }
    // Differs from "parent" in two ways: the parent's children are searched only with `ics`, and a
    // selection without a parent falls back to its own children.
    if (scope == u"upgrade") {
        const auto fallback = firstForceSelections();
        const Selection& parent = getParentSelection(subject, fallback, top);
        if (!parent.id.isEmpty()) {
            return one(parent, ics, false, false);
        }
        return subject.isSelection() ? many(childrenOf(*subject.selection), ics, false, false) : 0;
    }
    if (scope == u"ancestor" || scope == u"unit" || scope == u"model-or-unit") {
        const Selection* unit = &top;
        // Declared outside the `if` so that the selected selection is still held when `unit` is
        // read below.
        SelectionPtr selected;
        if (top.id.isEmpty()) {
            selected = m_context.selectedSelection();
            unit = selected ? selected.get() : &emptySelection();
        }
        return one(*unit, ics, true, false);
    }
    // Any other scope names an entry or group id.
    if (idpath::lastSection(top.entryId) == scope) {
        if (ics) {
            return one(top, true, false, countLast);
        }
        // The top selection and its direct children are added up separately. If top matches with
        // number 1 and a child with number 2, the result is 3, whereas the one-level flag would
        // have stopped at the 1.
        return sat::add(one(top, false, false, countLast),
                        many(childrenOf(top), false, false, countLast));
    }
    // The scope may name an entry or a group anywhere under `top`, and the first hit in
    // depth-first order is used. If there is none, a selection is counted through its own
    // children.
    const Selection* scoped = findInSubtree(const_cast<Selection&>(top), [&](const Selection& s) {
        return idpath::lastSection(s.entryId) == scope
            || (s.entryGroupId && idpath::lastSection(*s.entryGroupId) == scope);
    });
    if (scoped) {
        return one(*scoped, ics, true, countLast);
    }
    return subject.isSelection() ? many(childrenOf(*subject.selection), ics, false, countLast) : 0;
}

// Unlike the count by id, a match doesn't end the search: a model's own number and the models
// below it are added. A unit holding models of number 1 and 4 gives 5. Without `ics` only the
// direct children are included.
qint64 ConditionEvaluator::countModels(const Selection& selection, bool ics)
{
    const auto own = [](const Selection& s) -> qint64 {
        return s.type && *s.type == u"model" ? s.number : 0;
    };
    qint64 total = own(selection);
    for (const auto& child : childrenOf(selection)) {
        if (!child) {
            continue;
        }
        if (ics) {
            total = sat::add(total, countModels(*child, true));
        } else {
            total = sat::add(total, own(*child));
        }
    }
    return total;
}

// Compares entry ids only. A scope that names a group is handled separately by
// countModelsWithScope.
const Selection* ConditionEvaluator::findSelectionWithScope(const Selection& selection,
                                                            QStringView scope)
{
    if (idpath::lastSection(selection.entryId) == scope) {
        return &selection;
    }
    for (const auto& child : childrenOf(selection)) {
        if (child) {
            if (const auto* hit = findSelectionWithScope(*child, scope)) {
                return hit;
            }
        }
    }
    return nullptr;
}

qint64 ConditionEvaluator::countModelsWithScope(const Subject& subject, const QString& scope,
                                                const Selection& top, bool ics) const
{
    const auto subjectModels = [&]() -> qint64 {
        // Game-data items have no number of their own.
        return subject.isSelection() ? countModels(*subject.selection, ics) : 0;
    };
    if (scope == u"parent") {
        const Selection* parent = nullptr;
        if (subject.isSelection()) {
            // Often the parent can be read from the ids alone: for a subject "a::b" and a top
            // ending in "a", the top is the parent. The top also stands as its own parent when
            // both end in the same id. Otherwise the full lookup is used.
            const QStringView topLast = idpath::lastSection(top.entryId);
            const QString& path = subject.selection->entryId;
            const QStringView secondLast = idpath::secondToLastSection(path);
            if (idpath::lastSection(path) == topLast
                || (path.contains(idpath::kSeparator) && secondLast == topLast)) {
                parent = &top;
            }
        }
        QList<SelectionPtr> fallback; // outlives the parent found in it
        if (!parent) {
            fallback = firstForceSelections();
            parent = &getParentSelection(subject, fallback, top);
        }
        return parent->id.isEmpty() ? 0 : countModels(*parent, ics);
    }
    if (scope == u"ancestor" || scope == u"unit") {
        // Without a top selection, the one currently selected in the context takes its place, and
        // if there is none either the count is 0.
        if (top.id.isEmpty()) {
            const auto selected = m_context.selectedSelection();
            return selected ? countModels(*selected, ics) : 0;
        }
        return countModels(top, ics);
    }
    if (scope == u"root-entry") {
        return countModels(top, ics);
    }
    if (subject.isSelection()) {
        // For a scope that names an entry, models at all depths below it are counted, whatever
        // `ics` says.
        if (const auto* scoped = findSelectionWithScope(top, scope)) {
            return countModels(*scoped, true);
        }
    }
    // If the scope names the group of a direct child, the models of the whole top selection are
    // counted and not just those in the group.
    for (const auto& child : childrenOf(top)) {
        if (child && child->entryGroupId && idpath::lastSection(*child->entryGroupId) == scope) {
            return countModels(top, ics);
        }
    }
    // What is left, including "self" when no entry bears that id, is answered with the models of
    // the subject itself.
    return subjectModels();
}

// ---- repeats ----------------------------------------------------------------

qint64 ConditionEvaluator::evaluateRepeat(const Modifier& modifier, const Subject& selection,
                                          const Subject& source,
                                          const Selection* topLevelSelection,
                                          bool isGroupConstraint) const
{
    if (!modifier.repeats) {
        return 0;
    }
    // Without a given top, the source's own selection takes that role.
    const Selection& top = topLevelSelection ? *topLevelSelection
        : source.isSelection()                ? *source.selection
                                              : emptySelection();
    qint64 total = 0;
    // Each repeat turns a count into steps, and the steps are summed. A count of 7 with a value of
    // 2 gives 3 steps, or 4 when rounding up.
    for (const auto& r : *modifier.repeats) {
        qint64 c;
        if (r.childId == u"model") {
            // For models the source's own selection is used as the top, even if the caller passed
            // another one.
            const Selection& sourceTop = source.isSelection() ? *source.selection : emptySelection();
            c = countModelsWithScope(source, r.scope, sourceTop, r.includeChildSelections);
        } else if (r.scope == u"model" && selection.isSelection()
                   && (!source.isSelection() || selection.selection != source.selection)) {
            // Scope "model" asks for the amount per model: the matches under the parent are
            // divided by the parent's number. 10 matches in a parent of number 5 give 2, and 9
            // give 1, as the remainder is dropped.
            const auto fallback = firstForceSelections();
            const Selection& parent = fallback.isEmpty()
                ? noParentSelection()
                : getParentSelection(selection, fallback, top);
            if (!parent.id.isEmpty()) {
                c = countMatchingSelection(parent, r.childId, {r.includeChildSelections});
                if (parent.number > 0) {
                    c = c / parent.number;
                }
            } else if (source.isSelection()) {
                // With no parent to divide by, the matches in the source are taken as they are.
                c = countMatchingSelection(*source.selection, r.childId, {r.includeChildSelections});
            } else {
                c = 0;
            }
        } else {
            c = countMatchingInScope(source, r.scope, r.childId, r.includeChildSelections, top,
                                     false, isGroupConstraint);
        }
        // A step of 0 has no quotient: such a repeat counts nothing.
        if (r.value == 0) {
            continue;
        }
        // The division is done in floating point because integer division cuts towards zero, which
        // would lose the part that rounding up needs and would round negative counts the wrong way
        // for `floor`.
        const long double quotient = static_cast<long double>(c) / static_cast<long double>(r.value);
        const long double rounded = r.roundUp ? std::ceil(quotient) : std::floor(quotient);
        qint64 steps;
        // Converting a floating-point value outside the range of qint64 is undefined, so the
        // limits are tested before the cast.
        if (rounded >= static_cast<long double>(std::numeric_limits<qint64>::max())) {
            steps = std::numeric_limits<qint64>::max();
        } else if (rounded <= static_cast<long double>(std::numeric_limits<qint64>::min())) {
            steps = std::numeric_limits<qint64>::min();
        } else {
            steps = static_cast<qint64>(rounded);
        }
        total = sat::add(total, steps);
    }
    return total;
}

// ---- parent lookup ----------------------------------------------------------

Selection& ConditionEvaluator::getParentSelection(const Subject& item,
                                                  const QList<SelectionPtr>& fallback,
                                                  const Selection& top) const
{
    Selection& topRef = const_cast<Selection&>(top);
    const auto detachmentSelection = [&]() -> Selection& {
        for (const auto& s : fallback) {
            if (s && s->name.contains(gamekeys::kDetachment)) {
                return *s;
            }
        }
        return topRef;
    };

    const Selection* subjectSelection = item.selection;
    if (item.kind == Subject::Kind::Entry || item.kind == Subject::Kind::Group) {
        const QStringView id = item.id;
        // An item of the game data is first traced to a selection made from it, whose parent is
        // then looked up like that of any selection.
        Selection* hit = findInChildren(top, [&](const Selection& s) {
            return s.entryId.endsWith(id) || (s.entryGroupId && s.entryGroupId->endsWith(id));
        });
        if (!hit) {
            // Nothing below `top` was made from this item. If the item is the top's own entry, its
            // parent lies outside this tree; otherwise the top is where it would be chosen,
            // provided there is one.
            if (id == idpath::lastSection(top.entryId)) {
                return detachmentSelection();
            }
            if (!top.id.isEmpty()) {
                return topRef;
            }
            return detachmentSelection();
        }
        subjectSelection = hit;
    }

    if (subjectSelection && subjectSelection->entryId.contains(idpath::kSeparator)) {
        const QString& path = subjectSelection->entryId;
        // The parent's path is the subject's path without its last section: "a::b::c" has the
        // parent "a::b".
        const QStringView parentPath = QStringView(path).left(path.lastIndexOf(idpath::kSeparator));
        const auto equalsParent = [&](const Selection& s) { return s.entryId == parentPath; };
        // The tree of `top` is searched before the fallback list, since another unit in the force
        // can hold a selection with the same path, and the one in the subject's own unit must win.
        if (Selection* hit = findInChildren(top, equalsParent)) {
            return *hit;
        }
        if (top.entryId == parentPath) {
            return topRef;
        }
        for (const auto& s : fallback) {
            if (s) {
                if (Selection* hit = findInSubtree(*s, equalsParent)) {
                    return *hit;
                }
            }
        }
        if (idpath::lastSection(path) == idpath::lastSection(top.entryId)) {
            return detachmentSelection();
        }
        return noParentSelection();
    }
    // A subject without a selection, or whose path has a single section, has no parent path to
    // look for, so the top selection is its parent.
    return topRef;
}

} // namespace varnhold
