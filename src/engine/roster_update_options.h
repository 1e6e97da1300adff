#pragma once

#include "gamedata/army_list.h"

namespace varnhold {

// The switches of a roster recalculation (all off by default).
struct ArmyListUpdateOptions {
    bool isReload = false;
    bool reassessHidden = false;
    bool recalculate = false;
};

// The switches of the recalculation after a unit was edited.
struct SelectedSelectionUpdateOptions {
    SelectionPtr topLevelSelection; // the unit that holds the edited selection
    bool rebuild = false;
    bool isRecalculating = false;
    bool isReload = false;
};

} // namespace varnhold
