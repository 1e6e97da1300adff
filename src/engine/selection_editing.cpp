/*
 * Gives the option-editing screens a narrow way into the services of AppController. The functions
 * hand their work to the selection builder, the constraints service or the profile modifier
 * service, and keep no state of their own.
 */
#include "engine/selection_editing.h"

#include "engine/app_controller.h"
#include "engine/internal/constraints_service.h"
#include "engine/internal/profile_modifier_service.h"
#include "engine/internal/selection_building.h"

namespace varnhold {

void addOptionToSelection(AppController& controller, Selection& parent, const SelectionEntry& entry,
                          const OptionAddOptions& options)
{
    // numberToAdd and skipDefaults keep the builder's defaults, unlike in
    // RosterWorkbench::addChild, which sets both.
    SelectionBuilder::AddOptions add;
    add.entryLinkId = options.entryLinkId;
    add.selectionEntryGroupId = options.selectionEntryGroupId;
    add.warlordAllowed = options.warlordAllowed;
    add.topLevelSection = options.topLevelSelection;
    controller.selectionBuilder().addSelectionToSelection(parent, entry, add);
}

bool groupTakesSingleChoice(AppController& controller, const SelectionEntryGroup& group, const Selection& parent)
{
    if (parent.number > 1) {
        return false;
    }
    // The limit is read after the modifiers: a max of 2 lowered to 1 makes a single choice, and so
    // does a max of 0. A group without a max constraint does not.
    const QList<Constraint> constraints =
        controller.constraintsService().processConstraintModifiers(orEmpty(group.constraints), parent, group, parent);
    for (const Constraint& c : constraints) {
        if (c.type == QLatin1String("max") && c.value <= 1) {
            return true;
        }
    }
    return false;
}

void applyProfileModifiersForDisplay(AppController& controller, const SelectionEntry& entry,
                                     const Selection& selection, Profile& profile, const Selection& top)
{
    // The service takes its evaluators as callables; these two route them to the controller.
    const auto evaluate = [&controller](const Modifier& m, const Subject& s, const Selection& t) {
        return controller.evaluateModifier(m, s, t);
    };
    const auto repeat = [&controller](const Modifier& m, const Subject& s, const Subject& source,
                                      const Selection* t) {
        return controller.evaluateRepeat(m, s, source, t);
    };
    ProfileModifierService::applyProfileLocalModifiersForDisplay(entry, evaluate, repeat, selection, profile, top);
}

} // namespace varnhold
