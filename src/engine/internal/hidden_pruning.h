#pragma once

// Removes, below one top-level selection, the selections whose entry, option
// group or ancestor entry is hidden now that the modifiers were re-applied, and
// those a modifier marked hidden. The top-level selection itself stays.

#include "engine/internal/condition_evaluator.h"

namespace varnhold {

class HiddenPruner {
public:
    explicit HiddenPruner(ConditionEvaluator& evaluator);

    // Selection.assessHidden of the top-level selection.
    void assessHidden(Selection& top);
    bool isSelectionHidden(const Selection& selection, const Selection& top);

    // The first group with that id, depth first, each id searched once.
    static const SelectionEntryGroup* findGroupRecursively(const QList<SelectionEntryGroup>& groups,
                                                           QStringView id, QSet<QStringView>& visited);

private:
    void processSelections(QList<SelectionPtr>& list, const Selection& top);
    const SelectionEntryGroup* findSharedGroup(QStringView id);

    ConditionEvaluator& m_evaluator;
    // The shared-group search answered once per id for the pool indexed last. The
    // held copy shares that pool's data: a rebuilt or changed pool can never
    // stand at the same address unnoticed, so the index lasts until it changes.
    QList<SelectionEntryGroup> m_heldGroups;
    const SelectionEntryGroup* m_groupsData = nullptr;
    qsizetype m_groupsSize = -1;
    QHash<QStringView, const SelectionEntryGroup*> m_sharedGroupById;
};

} // namespace varnhold
