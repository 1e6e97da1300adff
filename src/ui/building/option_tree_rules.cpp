/*
 * Matches selections to options by path and applies edits to them. Paths are ids joined by "::";
 * the path helpers compare them segment by segment, pathKey() tells which selections count as one
 * option, and the counting and constraint functions only read the tree. The four handle functions
 * change the parent's selections in place, create new ones only through hooks.add and end with
 * hooks.recalculate on the same parent.
 */
#include "ui/building/option_tree_rules.h"

#include <algorithm>

namespace varnhold::optiontree {

namespace {
const QString kSep = QStringLiteral("::");

// Both ranges must lie inside their lists; the callers' size comparisons see to that.
bool sameSegments(const QStringList& a, qsizetype aFrom, const QStringList& b, qsizetype bFrom, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (a[aFrom + i] != b[bFrom + i]) {
            return false;
        }
    }
    return true;
}

QList<SelectionPtr>& childrenOf(Selection& s)
{
    if (!s.selections) {
        s.selections.emplace();
    }
    return *s.selections;
}

void removeByPathKey(Selection& parent, const QString& key)
{
    if (parent.selections) {
        parent.selections->removeIf([&](const SelectionPtr& c) { return pathKey(*c) == key; });
    }
}
} // namespace

QStringList segments(const QString& path) { return path.split(kSep, Qt::SkipEmptyParts); }

// "a::b::c" gives "c"; a path without a separator comes back whole.
QString lastSection(const QString& path)
{
    const qsizetype at = path.lastIndexOf(kSep);
    return at < 0 ? path : path.mid(at + kSep.size());
}

QString childGroupPath(const QString& parentGroupPath, const QString& groupId)
{
    return parentGroupPath.isEmpty() ? groupId : parentGroupPath + kSep + groupId;
}

// Compares the ends of both paths over the shorter length. "root::g1" and "g1" match either way
// round, while storage "g1::x" does not match "g1", because the last segments differ. A missing or
// empty path matches nothing.
bool storageInExactGroup(const std::optional<QString>& storage, const QString& groupPath)
{
    if (!storage || storage->isEmpty() || groupPath.isEmpty()) {
        return false;
    }
    const QStringList s = segments(*storage);
    const QStringList g = segments(groupPath);
    if (s.isEmpty() || g.isEmpty()) {
        return false;
    }
    if (s.size() < g.size()) {
        return sameSegments(s, 0, g, g.size() - s.size(), s.size());
    }
    return sameSegments(s, s.size() - g.size(), g, 0, g.size());
}

// Looser than storageInExactGroup(): the group's segments may stand anywhere in the storage path
// as an unbroken run. Storage "g1::x" therefore counts for "g1", and an outer group includes what
// its nested groups hold.
bool qualifierInStoragePath(const std::optional<QString>& storage, const QString& groupPath)
{
    if (!storage || storage->isEmpty() || groupPath.isEmpty()) {
        return false;
    }
    const QStringList s = segments(*storage);
    const QStringList g = segments(groupPath);
    if (s.isEmpty() || g.isEmpty()) {
        return false;
    }
    if (g.size() > s.size()) {
        return sameSegments(s, 0, g, g.size() - s.size(), s.size());
    }
    for (qsizetype from = 0; from + g.size() <= s.size(); ++from) {
        if (sameSegments(s, from, g, 0, g.size())) {
            return true;
        }
    }
    return false;
}

// Walks the whole subtree, also below children that did not count themselves, so one branch can
// add both a child and its descendants.
qint64 countSelectionsInGroup(const Selection& selection, const QString& groupPath, bool modelsOnly)
{
    qint64 total = 0;
    for (const SelectionPtr& child : orEmpty(selection.selections)) {
        if (qualifierInStoragePath(child->entryGroupId, groupPath)
            && (!modelsOnly || child->type.value_or(QString()) == QLatin1String("model"))) {
            total += child->number;
        }
        total += countSelectionsInGroup(*child, groupPath, modelsOnly);
    }
    return total;
}

// Selections with equal keys are treated as copies of one option. A missing group and an empty one
// give the same key.
QString pathKey(const Selection& selection)
{
    return selection.entryId + QLatin1Char('|') + selection.entryGroupId.value_or(QString());
}

qint64 stepSize(const SelectionEntry& entry) { return entry.name == QLatin1String("Supply Limit") ? 50 : 1; }

qint64 aggregateCount(const Selection& parent, const Selection& option)
{
    if (option.entryId.isEmpty()) {
        return 0;
    }
    const QString key = pathKey(option);
    qint64 total = 0;
    for (const SelectionPtr& child : orEmpty(parent.selections)) {
        if (pathKey(*child) == key) {
            total += child->number;
        }
    }
    return total;
}

// An empty entryGroupId accepts a child from whatever group. Only last segments are compared, and
// the first match wins.
SelectionPtr existingSelection(const Selection& parent, const QString& entryId, const QString& entryGroupId)
{
    for (const SelectionPtr& child : orEmpty(parent.selections)) {
        if (lastSection(child->entryId) != entryId) {
            continue;
        }
        if (!entryGroupId.isEmpty()
            && lastSection(child->entryGroupId.value_or(QString())) != lastSection(entryGroupId)) {
            continue;
        }
        return child;
    }
    return nullptr;
}

// The order of the tests matters: a name with both "Enhancements" and "Crusade" ranks 2, not 3.
int levelRank(const QString& groupName)
{
    if (groupName.contains(QLatin1String("Warlord"))) {
        return 1;
    }
    if (groupName.contains(QLatin1String("Enhancements"))) {
        return 2;
    }
    if (groupName.contains(QLatin1String("Crusade"))) {
        return 3;
    }
    return 0;
}

QStringList collapsedGroupWords(bool crusade)
{
    QStringList words{QStringLiteral("Crusade")};
    if (crusade) {
        words << QStringLiteral("Enhancement");
    }
    return words;
}

bool startsClosed(const QString& groupName, const QString& parentGroupPath, bool crusade)
{
    for (const QString& word : collapsedGroupWords(crusade)) {
        if (groupName.contains(word) || parentGroupPath.contains(word)) {
            return true;
        }
    }
    return false;
}

bool hasSingleSelectionConstraint(const SelectionEntry& entry, const Selection* option, const Selection& parent,
                                  const std::function<bool(const Modifier&)>& conditionsHold)
{
    if (entry.name == QLatin1String("Warlord")) {
        return true;
    }
    if ((option && option->number > 1) || parent.number > 1) {
        return false;
    }
    const QList<Constraint>& constraints = orEmpty(entry.constraints);
    const auto single = std::find_if(constraints.begin(), constraints.end(), [](const Constraint& c) {
        return c.type == QLatin1String("max") && c.value <= 1;
    });
    if (orEmpty(entry.modifiers).isEmpty()) {
        return single != constraints.end();
    }
    // Modifiers name the constraint they change by its id, so without an id their effect cannot be
    // judged and the answer is no.
    if (single == constraints.end() || single->id.isEmpty()) {
        return false;
    }
    // A modifier that applies and sets the limit to something other than the text "1" ends the
    // single choice: a maximum of 1 set to "3" gives false.
    for (const Modifier& m : orEmpty(entry.modifiers)) {
        if (m.field == single->id && m.type == QLatin1String("set") && m.value != QLatin1String("1")
            && conditionsHold(m)) {
            return false;
        }
    }
    return true;
}

// In a row 200 wide the control may take 90: enough for a checkbox, which stays beside the name,
// but not for a stepper, which goes below.
bool controlBelowName(double rowWidth, bool checkbox)
{
    // A checkbox needs 24 units, a stepper 104 (two 32-unit buttons, the count
    // and their padding); the name keeps the rest.
    return rowWidth * 0.45 < (checkbox ? 24 : 104);
}

// Adds one to the descendants of a selection that has grown. A grouped child with "upgrade" in its
// name is passed over together with everything below it.
void growChildren(Selection& selection)
{
    for (const SelectionPtr& child : orEmpty(selection.selections)) {
        const bool grouped = !child->entryGroupId.value_or(QString()).isEmpty();
        if (grouped && child->name.toLower().contains(QLatin1String("upgrade"))) {
            continue;
        }
        child->number += 1;
        growChildren(*child);
    }
}

void handleAdd(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, SelectionPtr option,
               const QString& groupPath)
{
    if (!option) {
        option = existingSelection(parent, entry.id, groupPath);
    }
    // A selection whose number is 0 is handled like a missing one and goes through hooks.add.
    if (option && option->number != 0) {
        option->number += stepSize(entry);
        growChildren(*option);
    } else {
        hooks.add(parent, entry, QString(), groupPath, false);
    }
    hooks.recalculate(parent);
}

void handleRemove(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, SelectionPtr option)
{
    if (!option) {
        option = existingSelection(parent, entry.id);
    }
    const qint64 step = stepSize(entry);
    // The step must leave something of the total over all copies. A single selection at 3 with
    // step 1 drops to 2; at 1 it fails the test and is removed by its path key.
    if (option && step < aggregateCount(parent, *option)) {
        option->number -= step;
        const bool followsModels = entry.type == QLatin1String("model") || entry.name.contains(QLatin1String("Drone"))
                                   || entry.name.contains(QLatin1String("and")) || entry.name.contains(QLatin1Char('&'));
        if (followsModels && option->selections) {
            // The loop runs over a copy because removeIf() below changes the live list; removed
            // names the children that are gone, so they are not handled again.
            const QList<SelectionPtr> children = *option->selections;
            QList<Selection*> removed;
            for (const SelectionPtr& child : children) {
                if (removed.contains(child.get())) {
                    continue;
                }
                const bool grouped = !child->entryGroupId.value_or(QString()).isEmpty();
                if (grouped && child->name.toLower().contains(QLatin1String("upgrade"))) {
                    // A grouped upgrade does not shrink by the step but is capped at the option's
                    // new number: with the option at 2, an upgrade at 1 stays and one at 3 becomes
                    // 2.
                    child->number = std::min(child->number, option->number);
                } else if (child->number > step) {
                    child->number -= step;
                } else {
                    // The child goes, with every sibling made from the same entry.
                    const QString section = lastSection(child->entryId);
                    for (const SelectionPtr& sibling : childrenOf(*option)) {
                        if (lastSection(sibling->entryId) == section) {
                            removed << sibling.get();
                        }
                    }
                    option->selections->removeIf(
                        [&](const SelectionPtr& s) { return lastSection(s->entryId) == section; });
                }
            }
        }
    } else if (option && !option->id.isEmpty()) {
        removeByPathKey(parent, pathKey(*option));
    }
    hooks.recalculate(parent);
}

// Clearing needs an option with an id. Without one nothing is removed, but the parent is still
// recalculated.
void handleSingleSelection(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, bool ticked,
                           const QString& entryLinkId, SelectionPtr option)
{
    if (ticked) {
        const QString storage = parent.entryGroupId.value_or(QString());
        if (!orEmpty(parent.selections).isEmpty() && !storage.isEmpty()) {
            parent.clearSelections(storage);
        }
        hooks.add(parent, entry, entryLinkId, QString(), true);
    } else if (option && !option->id.isEmpty()) {
        removeByPathKey(parent, pathKey(*option));
    }
    hooks.recalculate(parent);
}

void handleGroupToggle(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, bool ticked,
                       const QString& groupPath, const QString& entryLinkId, SelectionPtr option)
{
    if (ticked) {
        // The group's former choice goes before the new one is added, so that the two do not stand
        // side by side. The exact match spares selections stored in a nested group, such as
        // "g1::x" when "g1" is toggled.
        if (parent.selections) {
            parent.selections->removeIf(
                [&](const SelectionPtr& c) { return storageInExactGroup(c->entryGroupId, groupPath); });
        }
        hooks.add(parent, entry, entryLinkId, groupPath, false);
    } else if (option && !option->id.isEmpty()) {
        removeByPathKey(parent, pathKey(*option));
    } else {
        // Without an option that has an id, the entry's own id says what to remove.
        parent.removeSelectionFromSelection(entry.id);
    }
    hooks.recalculate(parent);
}

} // namespace varnhold::optiontree
