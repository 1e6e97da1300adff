#pragma once

// What a modifier that holds does to a selection: its points cost set, raised
// or lowered; a category added or made primary; the selection hidden.
// Profile-targeting modifiers never come here.

#include "engine/internal/condition_evaluator.h"

namespace varnhold {

class ModifierEffects {
public:
    explicit ModifierEffects(ConditionEvaluator& evaluator);

    void applyModifierEffect(Selection& selection, const Modifier& modifier, Selection& top);
    void applyModifierWithRepeats(Selection& selection, const Modifier& modifier, qint64 count,
                                  Selection& top);

    void handlePointsModifier(Selection& selection, const Modifier& modifier);
    void handleAddCategoryModifier(Selection& selection, const Modifier& modifier);
    // True when it added a category.
    static bool handleSetPrimaryModifier(Selection& selection, const Modifier& modifier,
                                         const GameSystem& gameSystem);
    // The cost's value becomes the entry's points value ("0" when it lists none).
    static void resetToDefaultCost(const SelectionEntry* entry, Cost* cost);

    // The first cost of the points type, or nullptr.
    static const Cost* pointsCost(const OptList<Cost>& costs);
    static Cost* pointsCost(OptList<Cost>& costs);

private:
    ConditionEvaluator& m_evaluator;
};

} // namespace varnhold
