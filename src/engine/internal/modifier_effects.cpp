/*
 * Carries out what a modifier does to one roster selection. applyModifierWithRepeats folds a
 * repeat count into a single application and passes it to applyModifierEffect, which picks the
 * points, category or hidden change from the modifier's field and type. The handlers write
 * straight into the selection's optional lists and create a list when it is absent. The shared
 * evaluator supplies the game system, the entry index and the category entries, and hears through
 * rosterChanged() when a category was added.
 */
#include "engine/internal/modifier_effects.h"
#include "engine/internal/constants.h"

#include "engine/internal/saturating.h"
#include "engine/internal/engine_log.h"

namespace varnhold {

namespace {

// Serves both as a cost's typeId and as the modifier field that marks a points change.
constexpr auto kPointsTypeId = gamekeys::kPointsCostTypeId;

} // namespace

ModifierEffects::ModifierEffects(ConditionEvaluator& evaluator)
    : m_evaluator(evaluator)
{
}

const Cost* ModifierEffects::pointsCost(const OptList<Cost>& costs)
{
    if (!costs) {
        return nullptr;
    }
    for (const auto& c : *costs) {
        if (c.typeId == kPointsTypeId) {
            return &c;
        }
    }
    return nullptr;
}

// The pointer leads into the caller's list, so it must not be kept across an append to that list.
Cost* ModifierEffects::pointsCost(OptList<Cost>& costs)
{
    if (!costs) {
        return nullptr;
    }
    for (auto& c : *costs) {
        if (c.typeId == kPointsTypeId) {
            return &c;
        }
    }
    return nullptr;
}

// The first matching branch ends the call; a combination that matches none leaves the selection as
// it is. top matters only for categories scoped to the unit.
void ModifierEffects::applyModifierEffect(Selection& selection, const Modifier& modifier,
                                          Selection& top)
{
    if (modifier.type == u"set-primary" && modifier.field == u"category") {
        if (const GameSystem* system = m_evaluator.context().currentGameSystem()) {
            if (handleSetPrimaryModifier(selection, modifier, *system)) {
                m_evaluator.rosterChanged();
            }
        } else {
            kEngineLog.warning(
                QStringLiteral("Cannot apply set-primary modifier: gameSystem is null"));
        }
        return;
    }
    // Tested on the field alone, so set, increment and decrement all come here and
    // handlePointsModifier tells them apart.
    if (modifier.field == kPointsTypeId) {
        const auto& entry = m_evaluator.entryIndex().forEntryIdPath(selection.entryId);
        if (!entry.id.isEmpty()) {
            handlePointsModifier(selection, modifier);
        } else {
            kEngineLog.warning(
                QStringLiteral("Cannot apply points modifier: invalid selection entry for %1")
                    .arg(selection.name));
        }
        return;
    }
    if (modifier.type == u"add" && modifier.field == u"category") {
        // Scope "root-entry" or "model-or-unit" puts the category on top; any other scope, or
        // none, puts it on the selection itself.
        const bool onUnit = modifier.scope
            && (*modifier.scope == u"root-entry" || *modifier.scope == u"model-or-unit");
        handleAddCategoryModifier(onUnit ? top : selection, modifier);
        return;
    }
    if (modifier.type == u"set" && modifier.field == u"hidden" && modifier.value == u"true") {
        selection.hiddenByModifier = true;
        return;
    }
}

void ModifierEffects::applyModifierWithRepeats(Selection& selection, const Modifier& modifier,
                                               qint64 count, Selection& top)
{
    // Points changes of a repeated modifier add up; apply them in one step so a
    // huge count neither loops for long nor overflows.
    if (modifier.field == kPointsTypeId
        && (modifier.type == u"increment" || modifier.type == u"decrement") && count > 1) {
        // A value of "5" with count 3 is applied once as "15". The change goes into a copy, so the
        // caller's modifier keeps its value per step.
        Modifier scaled = modifier;
        scaled.value = QString::number(sat::mul(sat::intOrZero(modifier.value), count));
        applyModifierEffect(selection, scaled, top);
        return;
    }
    // Every other effect is idempotent after its first application.
    const qint64 times = std::min<qint64>(count, 1);
    // A count of zero or less gives no application, any larger count exactly one.
    for (qint64 i = 0; i < times; ++i) {
        applyModifierEffect(selection, modifier, top);
    }
}

void ModifierEffects::handlePointsModifier(Selection& selection, const Modifier& modifier)
{
    if (!selection.costs) {
        selection.costs = QList<Cost>();
    }
    Cost* cost = nullptr;
    for (auto& c : *selection.costs) {
        if (c.typeId == modifier.field) {
            cost = &c;
            break;
        }
    }
    // A missing cost starts at "0", so an increment of 10 ends at "10". The pointer is taken after
    // the append, because growing the list can move its elements.
    if (!cost) {
        selection.costs->append(Cost{QStringLiteral("pts"), modifier.field, QStringLiteral("0")});
        cost = &selection.costs->last();
    }
    if (modifier.type == u"set") {
        // Set copies the text as it stands, without the integer conversion the other two types go
        // through.
        cost->value = modifier.value;
    } else if (modifier.type == u"increment") {
        cost->value = QString::number(
            sat::add(sat::intOrZero(cost->value), sat::intOrZero(modifier.value)));
    } else if (modifier.type == u"decrement") {
        cost->value = QString::number(
            sat::sub(sat::intOrZero(cost->value), sat::intOrZero(modifier.value)));
    }
}

void ModifierEffects::handleAddCategoryModifier(Selection& selection, const Modifier& modifier)
{
    if (!selection.categories) {
        selection.categories = QList<Category>();
    }
    const QString& id = modifier.value;
    // A category the selection already lists, primary or not, is not added twice.
    for (const auto& c : *selection.categories) {
        if (c.entryId == id) {
            return;
        }
    }
    const CategoryEntry* entry = nullptr;
    for (const auto& c : m_evaluator.context().sharedCategoryEntries()) {
        if (c.id == id) {
            entry = &c;
            break;
        }
    }
    // An unknown id adds nothing here, whereas handleSetPrimaryModifier adds the category under a
    // placeholder name.
    if (!entry) {
        kEngineLog.warning(QStringLiteral("Category entry not found for id: %1").arg(id));
        return;
    }
    Category category;
    category.primary = false;
    category.entryId = id;
    // entryId refers to the definition in the game data; id is new for this one instance in the
    // roster.
    category.id = generateUniqueId();
    category.name = entry->name;
    selection.categories->append(std::move(category));
    m_evaluator.rosterChanged();
}

bool ModifierEffects::handleSetPrimaryModifier(Selection& selection, const Modifier& modifier,
                                               const GameSystem& gameSystem)
{
    if (!selection.categories) {
        selection.categories = QList<Category>();
    }
    auto& categories = *selection.categories;
    const QString& id = modifier.value;
    for (const auto& c : categories) {
        if (c.entryId == id && c.primary) {
            return false;
        }
    }
    // All flags are cleared before one is raised, so exactly one category ends up primary, either
    // one already listed or the new one below.
    for (auto& c : categories) {
        c.primary = false;
    }
    for (auto& c : categories) {
        if (c.entryId == id) {
            c.primary = true;
            return false;
        }
    }
    QString name;
    const CategoryEntry* entry = nullptr;
    for (const auto& c : gameSystem.categoryEntries) {
        if (c.id == id) {
            entry = &c;
            break;
        }
    }
    // The category is added even for an unknown id: the old primary flag is already gone, and
    // stopping here would leave the selection without a primary category.
    if (entry) {
        name = entry->name;
    } else {
        kEngineLog.warning(QStringLiteral("Category entry not found for id: %1").arg(id));
        name = QStringLiteral("Unknown Category");
    }
    Category category;
    category.primary = true;
    category.entryId = id;
    category.id = generateUniqueId();
    category.name = name;
    categories.append(std::move(category));
    return true;
}

void ModifierEffects::resetToDefaultCost(const SelectionEntry* entry, Cost* cost)
{
    // An entry without a cost list leaves the value alone; only a list that lacks points resets it
    // to "0".
    if (!entry || !cost || !entry->costs) {
        return;
    }
    const Cost* own = pointsCost(entry->costs);
    cost->value = own ? own->value : QStringLiteral("0");
}

} // namespace varnhold
