/*
 * Walks the tree below a top-level selection from the leaves up and takes out what is hidden. For
 * each selection it looks up the entry, the ancestors and the option group through the ids stored
 * in it, and asks the evaluator about each one found. Groups in the shared pool are found through
 * an index that is kept between calls and rebuilt when the pool changes.
 */
#include "engine/internal/hidden_pruning.h"

#include "engine/internal/id_path.h"

#include <QSet>

namespace varnhold {

namespace {

// Visits groups in the same order as findGroupRecursively, so the first group with an id is the
// one kept. Keys and values point into the given list, which has to outlive the map.
void indexGroups(const QList<SelectionEntryGroup>& groups, QSet<QStringView>& visited,
                 QHash<QStringView, const SelectionEntryGroup*>& byId)
{
    for (const auto& group : groups) {
        const QStringView id = group.id;
        if (visited.contains(id)) {
            continue;
        }
        visited.insert(id);
        byId.insert(id, &group);
        if (group.selectionEntryGroups) {
            indexGroups(*group.selectionEntryGroups, visited, byId);
        }
    }
}

} // namespace

HiddenPruner::HiddenPruner(ConditionEvaluator& evaluator)
    : m_evaluator(evaluator)
{
}

// The visited set also ends the search in groups already seen, so each new search needs an empty
// one.
const SelectionEntryGroup* HiddenPruner::findGroupRecursively(
    const QList<SelectionEntryGroup>& groups, QStringView id, QSet<QStringView>& visited)
{
    for (const auto& group : groups) {
        if (visited.contains(group.id)) {
            continue;
        }
        visited.insert(group.id);
        if (group.id == id) {
            return &group;
        }
        if (group.selectionEntryGroups) {
            if (const auto* hit = findGroupRecursively(*group.selectionEntryGroups, id, visited)) {
                return hit;
            }
        }
    }
    return nullptr;
}

const SelectionEntryGroup* HiddenPruner::findSharedGroup(QStringView id)
{
    // Walking the whole pool with one visited set meets every id at the place
    // where a search for that id alone would stop.
    const auto& pool = m_evaluator.context().sharedSelectionEntryGroups();
    if (pool.constData() != m_groupsData || pool.size() != m_groupsSize) {
        // Cleared before the held copy is replaced, because its keys and pointers refer to the old
        // data.
        m_sharedGroupById.clear();
        m_heldGroups = pool;
        QSet<QStringView> visited;
        indexGroups(m_heldGroups, visited, m_sharedGroupById);
        m_groupsData = m_heldGroups.constData();
        m_groupsSize = m_heldGroups.size();
    }
    return m_sharedGroupById.value(id, nullptr);
}

void HiddenPruner::assessHidden(Selection& top)
{
    if (top.selections) {
        processSelections(*top.selections, top);
    }
}

void HiddenPruner::processSelections(QList<SelectionPtr>& list, const Selection& top)
{
    // Runs backwards so that a removal does not shift the items still to be checked.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const SelectionPtr selection = list[i];
        if (!selection) {
            continue;
        }
        if (selection->selections && !selection->selections->isEmpty()) {
            // Children are judged before their parent, while it is still in the tree.
            processSelections(*selection->selections, top);
        }
        if (isSelectionHidden(*selection, top)) {
            list.removeAt(i);
            m_evaluator.rosterChanged();
        }
    }
}

bool HiddenPruner::isSelectionHidden(const Selection& selection, const Selection& top)
{
    if (selection.hiddenByModifier.value_or(false)) {
        return true;
    }
    const EntryIndex& index = m_evaluator.entryIndex();
    const QStringList path = idpath::split(selection.entryId);
    const QString& ownId = path.constLast();

    QStringView groupId;
    if (selection.entryGroupId && !selection.entryGroupId->isEmpty()) {
        groupId = idpath::lastSection(*selection.entryGroupId);
    }

    // An empty id means the index has no such entry; the group's own list is tried further down.
    const SelectionEntry* entry = &index.bySegments(path, path.size() - 1);
    bool entryFound = !entry->id.isEmpty();

    bool ancestorHidden = false;
    // Stops before the last section, which is the selection itself: for "a::b::c" only positions 0
    // and 1 are checked.
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const SelectionEntry& ancestor = index.bySegments(path, i);
        if (ancestor.id.isEmpty()) {
            continue;
        }
        if (m_evaluator.isEntryHidden(ancestor, &top)) {
            ancestorHidden = true;
            break;
        }
    }

    const SelectionEntryGroup* group = nullptr;
    // The shared pool goes first, then the groups of the ancestors, beginning with the outermost.
    if (!groupId.isEmpty()) {
        group = findSharedGroup(groupId);
        for (qsizetype i = 0; !group && i + 1 < path.size(); ++i) {
            const SelectionEntry& ancestor = index.bySegments(path, i);
            if (ancestor.id.isEmpty() || !ancestor.selectionEntryGroups) {
                continue;
            }
            QSet<QStringView> visited;
            group = findGroupRecursively(*ancestor.selectionEntryGroups, groupId, visited);
        }
    }

    if (!entryFound) {
        entry = nullptr;
        if (group && !group->id.isEmpty()) {
            for (const auto& candidate : group->selectionEntries) {
                if (candidate.id == ownId) {
                    entry = &candidate;
                    break;
                }
            }
        }
    }

    // What was not found has no say, so a selection with no known entry, group or ancestor stays.
    if (entry && m_evaluator.isEntryHidden(*entry, &top)) {
        return true;
    }
    if (group && m_evaluator.isEntryHidden(*group, &top)) {
        return true;
    }
    return ancestorHidden;
}

} // namespace varnhold
