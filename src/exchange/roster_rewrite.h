#pragma once

// The roster as the YellowScribe tool wants it: markers removed, undeployed
// crusade units dropped, plain model containers flattened, top-level selections
// in category order, and model selections whose wargear does not divide evenly
// split into single models.

#include "gamedata/army_list.h"

namespace varnhold {

struct FoundModelSelection {
    SelectionPtr selection;
    bool needsSplitting = false;
    QList<QPair<QString, QList<SelectionPtr>>> groups; // entry-group id → members
};

void flattenContainers(QList<SelectionPtr>& selections, bool isTopLevel = true);
void sortByCategory(QList<SelectionPtr>& selections);
QList<FoundModelSelection> findModelSelections(const QList<SelectionPtr>& selections);
// The N single-model copies of a found selection.
QList<SelectionPtr> splitModelSelection(const FoundModelSelection& found);
bool replaceSelectionInHierarchy(QList<SelectionPtr>& selections, const SelectionPtr& target,
                                 const QList<SelectionPtr>& replacements);

// The stored roster XML rewritten; throws std::runtime_error when it cannot be read.
QString rewriteRosterXml(const QString& storedXml);

} // namespace varnhold
