#pragma once

// The option tree's rules over game data and selections, without the
// controller: group paths and membership, counts, the choice of control, and
// the edits of a stepper or checkbox. The selection editor's state supplies
// the engine's answers through the hooks.

#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"

#include <QStringList>

#include <functional>

namespace varnhold {

namespace optiontree {

// A path ("a::b::c") cut at "::", empty pieces dropped.
QStringList segments(const QString& path);
// The last "::" section of a path (the path itself without one).
QString lastSection(const QString& path);
// A group tile's own path below the path it was built in.
QString childGroupPath(const QString& parentGroupPath, const QString& groupId);

// Membership of a stored group path in a group tile: the shorter path is the tail of the longer.
bool storageInExactGroup(const std::optional<QString>& storage, const QString& groupPath);
// Counting: the group path runs unbroken inside the stored one, or the stored path is its tail.
bool qualifierInStoragePath(const std::optional<QString>& storage, const QString& groupPath);
// The number shown on a group tile: matching children of the whole subtree.
qint64 countSelectionsInGroup(const Selection& selection, const QString& groupPath, bool modelsOnly);

// Two children with equal keys are counted together.
QString pathKey(const Selection& selection);
qint64 stepSize(const SelectionEntry& entry);
qint64 aggregateCount(const Selection& parent, const Selection& option);
// The first child whose entry id ends in the id (and, with a group, was stored in it).
SelectionPtr existingSelection(const Selection& parent, const QString& entryId, const QString& entryGroupId = {});

// Warlord, enhancements and crusade groups go last on their level, in that order.
int levelRank(const QString& groupName);
// "Crusade", and "Enhancement" in crusade rosters.
QStringList collapsedGroupWords(bool crusade);
bool startsClosed(const QString& groupName, const QString& parentGroupPath, bool crusade);

// Whether the option gets a checkbox; `conditionsHold` judges a modifier for the option.
bool hasSingleSelectionConstraint(const SelectionEntry& entry, const Selection* option, const Selection& parent,
                                  const std::function<bool(const Modifier&)>& conditionsHold);

// The control goes under the name when the row leaves it less than its width.
bool controlBelowName(double rowWidth, bool checkbox);

// What the edits ask of the engine.
struct EditHooks {
    // Adds one new child to the parent (with its defaults), as the roster-building rules do.
    std::function<void(Selection& parent, const SelectionEntry& entry, const QString& entryLinkId,
                       const QString& groupPath, bool warlordAllowed)>
        add;
    // The recalculation (and the save) after every edit.
    std::function<void(Selection& parent)> recalculate;
};

// Every child (and grandchild) grows by one, except upgrades stored in a group.
void growChildren(Selection& selection);
// Plus of a stepper.
void handleAdd(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, SelectionPtr option,
               const QString& groupPath = {});
// Minus of a stepper.
void handleRemove(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, SelectionPtr option);
// The checkbox of an option.
void handleSingleSelection(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, bool ticked,
                           const QString& entryLinkId, SelectionPtr option);
// The checkbox of an entry of a group: one choice per group.
void handleGroupToggle(const EditHooks& hooks, const SelectionEntry& entry, Selection& parent, bool ticked,
                       const QString& groupPath, const QString& entryLinkId, SelectionPtr option);

} // namespace optiontree

} // namespace varnhold
