// The controller's recalculation entry points. The work is done by the rules
// collaborators (RosterRecalculator and what it holds: conditions and repeats,
// modifier effects, profile changes, hidden pruning, constraint validation);
// the controller hands them its pools and roster state through
// AppControllerEngineContext.

#include "engine/app_controller.h"

#include "engine/app_controller_engine_context.h"

namespace varnhold {

RosterRecalculator& AppController::rules()
{
    if (!m_rules) {
        m_rulesContext = std::make_unique<AppControllerEngineContext>(*this);
        m_rules = std::make_unique<RosterRecalculator>(*m_rulesContext);
    }
    return *m_rules;
}

void AppController::updateArmyList(const ArmyListPtr& roster, UpdateOptions options)
{
    rules().updateArmyList(roster, options.isReload, options.reassessHidden, options.recalculate);
}

void AppController::updateSelectedSelection(const SelectionPtr& selection, SelectedSelectionOptions options)
{
    if (!selection) {
        return;
    }
    rules().updateSelectedSelection(*selection, options.topLevelSelection.get(), options.rebuild,
                                    options.isReload, options.isRecalculating);
}

bool AppController::isEntryHidden(const InfoLink& link)
{
    return rules().evaluator().isEntryHidden(link, nullptr);
}

bool AppController::isEntryHidden(const InfoGroup& group)
{
    return rules().evaluator().isEntryHidden(group, nullptr);
}

bool AppController::isEntryHidden(const Profile& profile)
{
    return rules().evaluator().isEntryHidden(profile, nullptr);
}

bool AppController::isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection)
{
    return rules().evaluator().isEntryHidden(entry, topLevelSelection);
}

bool AppController::isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection)
{
    return rules().evaluator().isEntryHidden(group, topLevelSelection);
}

bool AppController::evaluateModifier(const Modifier& modifier, const Subject& subject,
                                     const Selection& top, EvalOptions options)
{
    return rules().evaluator().evaluateModifier(modifier, subject, top, options);
}

qint64 AppController::evaluateRepeat(const Modifier& modifier, const Subject& selection,
                                     const Subject& source, const Selection* topLevelSelection,
                                     bool isGroupConstraint)
{
    return rules().evaluator().evaluateRepeat(modifier, selection, source, topLevelSelection,
                                              isGroupConstraint);
}

Selection& AppController::getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                             const Selection& top)
{
    return rules().evaluator().getParentSelection(item, fallback, top);
}

void AppController::handleModifiers(Selection& selection, Selection& topLevelSelection, bool rebuild)
{
    rules().handleModifiers(selection, topLevelSelection, rebuild);
}

void AppController::resetSelectionToCatalogState(Selection& selection)
{
    rules().resetSelectionToCatalogState(selection);
}

qint64 AppController::calculateSelectionCost(const Selection& selection) const
{
    return m_costs.calculateSelectionPoints(selection);
}

} // namespace varnhold
