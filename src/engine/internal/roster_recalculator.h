#pragma once

// The recalculation of a roster after an edit: units reset to their catalogue
// state, every modifier re-applied with its conditions and repeats, profiles
// changed, hidden selections removed, points totalled, constraints validated,
// and the save started. AppController::updateArmyList, handleModifiers and
// updateSelectedSelection delegate here.

#include "engine/internal/constraints_service.h"
#include "engine/internal/hidden_pruning.h"
#include "engine/internal/modifier_effects.h"
#include "engine/internal/profile_modifier_service.h"

#include <QSet>

namespace varnhold {

class RosterRecalculator {
public:
    // Model code resolving profiles asks the context's modelQueries(); a context
    // without an engine of its own may hand in evaluator().
    explicit RosterRecalculator(RosterEngineContext& context);
    RosterRecalculator(const RosterRecalculator&) = delete;
    RosterRecalculator& operator=(const RosterRecalculator&) = delete;

    ConditionEvaluator& evaluator() { return m_evaluator; }
    ModifierEffects& effects() { return m_effects; }
    ProfileModifierService& profileModifiers() { return m_profiles; }
    HiddenPruner& pruner() { return m_pruner; }
    ConstraintsService& constraints() { return m_constraints; }

    void updateArmyList(const ArmyListPtr& roster, bool isReload = false,
                        bool reassessHidden = false, bool recalculate = false);
    void updateSelectedSelection(Selection& edited, Selection* topLevelSelection,
                                 bool rebuild = false, bool isReload = false,
                                 bool isRecalculating = false);

    // Keys of one top-level selection's pass; new empty sets when not given.
    struct PassState {
        QSet<QString> processedModifiers;
        QSet<QString> profileTargetingResets;
    };
    void handleModifiers(Selection& selection, Selection& top,
                         const OptList<SelectionEntryGroup>& parentSelectionEntryGroups,
                         bool rebuild, PassState& state);
    void handleModifiers(Selection& selection, Selection& top, bool rebuild = false);

    void resetSelectionToCatalogState(Selection& selection);

    // The selection's catalogue entry: the pool entry of its path, else the
    // entry found through the fallback lookup; nothing when neither exists.
    std::optional<SelectionEntry> catalogueEntryFor(const Selection& selection);

    // The profiles a selection of the entry shows, resolved through the pools.
    QList<Profile> resolvedProfiles(const SelectionEntry& entry);

private:
    QList<Modifier> collectModifiers(const Selection& selection, const SelectionEntry& entry,
                                     const OptList<SelectionEntryGroup>& parentGroups);
    const SelectionEntryGroup* parentGroupOf(const Selection& selection,
                                             const OptList<SelectionEntryGroup>& parentGroups);

    RosterEngineContext& m_context;
    ConditionEvaluator m_evaluator;
    ModifierEffects m_effects;
    ProfileModifierService m_profiles;
    HiddenPruner m_pruner;
    ConstraintsService m_constraints;
};

} // namespace varnhold
