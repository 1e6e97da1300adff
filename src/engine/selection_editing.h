#pragma once

// What the screens that edit a unit's wargear and upgrades ask of the roster
// engine: adding one option under a selection, whether a group takes a single
// choice, and a profile as the unit shows it.

#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"

namespace varnhold {

class AppController;

struct OptionAddOptions {
    QString entryLinkId;
    // The group path the option was chosen in ("" when none).
    QString selectionEntryGroupId;
    bool warlordAllowed = false;
    // The unit whose subtree the limits of the new option's defaults count in.
    const Selection* topLevelSelection = nullptr;
};

// One new child of the parent, number 1, with its own default selections.
// Game data whose entries lead back to themselves throws LinkCycleError and
// leaves the parent as it was.
void addOptionToSelection(AppController& controller, Selection& parent, const SelectionEntry& entry,
                          const OptionAddOptions& options);

// The group's constraints, with their modifiers applied, allow at most one
// selection, and the parent is a single model or unit.
bool groupTakesSingleChoice(AppController& controller, const SelectionEntryGroup& group, const Selection& parent);

// The profile's characteristics changed by its own modifiers that hold for the
// selection, for display only.
void applyProfileModifiersForDisplay(AppController& controller, const SelectionEntry& entry,
                                     const Selection& selection, Profile& profile, const Selection& top);

} // namespace varnhold
