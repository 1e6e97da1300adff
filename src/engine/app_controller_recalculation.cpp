// The controller's recalculation entry points. They hand the work to the
// recalculation collaborators (modifiers with conditions and repeats, profile
// changes, hidden pruning, constraint validation).
//
// PENDING: until those collaborators are wired in, a recalculation rebuilds the
// pools, totals the points and saves; modifiers are not applied and nothing is
// validated, and the hidden tests answer by the records' own flags.

#include "engine/app_controller.h"

#include "core/logging_service.h"
#include "engine/cost_service.h"

namespace varnhold {

void AppController::updateArmyList(const ArmyListPtr& roster, UpdateOptions options)
{
    LoggingService::debug(QStringLiteral("updateArmyList: %1 (%2 forces)")
                              .arg(roster->name)
                              .arg(roster->forceCount()));
    populateSharedSelectionEntries();
    m_currentArmyList = roster;
    roster->points = CostService::instance().calculateTotalPoints(*roster);
    emit currentArmyListChanged();
    saveArmyList(roster, options.isReload);
}

void AppController::updateSelectedSelection(const SelectionPtr& selection, SelectedSelectionOptions options)
{
    if (!options.isRecalculating) {
        UpdateOptions update;
        update.isReload = options.isReload;
        update.reassessHidden = true;
        update.recalculate = selection && selection->name.contains(QStringLiteral("Detachment"));
        updateArmyList(m_currentArmyList, update);
    }
    emit selectedSelectionChanged();
}

bool AppController::isEntryHidden(const InfoLink& link)
{
    return link.hidden;
}

bool AppController::isEntryHidden(const InfoGroup& group)
{
    return group.hidden;
}

bool AppController::isEntryHidden(const Profile& profile)
{
    return profile.hidden;
}

} // namespace varnhold
