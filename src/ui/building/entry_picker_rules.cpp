/*
 * Works out which entries the picker lists for a category and what price stands beside each. The
 * rules reach the app through EntryPickerEngine, a set of callables bound to the controller. Pool
 * entries that are not hidden get their effective categories, are filtered by category and name,
 * and are sorted. A price is found by running the modifiers on a throwaway selection and is then
 * turned into text, so the pool itself stays unchanged.
 */
#include "ui/building/entry_picker_rules.h"

#include "engine/app_controller.h"
#include "ui/ui_log_category.h"

#include <QHash>

#include <algorithm>

namespace varnhold {

namespace {

const QString kPoints = QStringLiteral("pts");

// Stands in when nothing is selected, because the modifier test is handed a reference rather than
// a pointer. The static object outlives each call that uses it.
const Selection& noSelection()
{
    static const Selection none(QString(), QString(), QString(), 0);
    return none;
}

} // namespace

// The callables hold a reference to the controller, so the engine must not outlive it. The
// selection is looked up on each call, so a new one takes effect without rebuilding the engine.
EntryPickerEngine EntryPickerEngine::over(AppController& controller)
{
    EntryPickerEngine engine;
    engine.isHidden = [&controller](const SelectionEntry& entry) {
        return controller.isEntryHidden(entry, controller.selectedSelection().get());
    };
    engine.modifierHolds = [&controller](const Modifier& modifier, const SelectionEntry& entry) {
        const SelectionPtr& top = controller.selectedSelection();
        return controller.evaluateModifier(modifier, Subject::of(entry), top ? *top : noSelection());
    };
    engine.categories = [&controller]() { return controller.sharedCategoryEntries(); };
    engine.applyModifiers = [&controller](Selection& selection) { controller.handleModifiers(selection, selection); };
    return engine;
}

namespace entry_picker {

// Takes the same steps as editor::effectiveEntry and has to change with it; otherwise an entry
// could give a category its row yet be missing from that category's picker.
SelectionEntry effectiveEntry(const SelectionEntry& entry, const EntryPickerEngine& engine)
{
    if (!entry.modifiers) {
        return entry;
    }
    QList<const Modifier*> setPrimary;
    for (const Modifier& m : *entry.modifiers) {
        if (m.type == u"set-primary" && m.field == u"category") {
            setPrimary.append(&m);
        }
    }
    if (setPrimary.isEmpty()) {
        return entry;
    }
    SelectionEntry e = entry;
    if (!e.categoryLinks) {
        e.categoryLinks = QList<CategoryLink>();
    }
    for (const Modifier* m : setPrimary) {
        if (!engine.modifierHolds(*m, e)) {
            continue;
        }
        const bool already = std::any_of(e.categoryLinks->cbegin(), e.categoryLinks->cend(), [m](const CategoryLink& l) {
            return l.targetId == m->value && l.primary;
        });
        if (already) {
            continue;
        }
        QList<CategoryLink> links = *e.categoryLinks;
        for (CategoryLink& link : links) {
            link.primary = false;
        }
        auto existing = std::find_if(links.begin(), links.end(),
                                     [m](const CategoryLink& l) { return l.targetId == m->value && !l.id.isEmpty(); });
        if (existing != links.end()) {
            existing->primary = true;
        } else {
            QString name = QStringLiteral("Unknown Category");
            bool found = false;
            for (const CategoryEntry& category : engine.categories()) {
                if (category.id == m->value) {
                    name = category.name;
                    found = true;
                    break;
                }
            }
            if (!found) {
                kUiLog.warning(QStringLiteral("Category entry not found for id: %1").arg(m->value));
            }
            links.append(CategoryLink{m->value, generateUniqueId(), true, name});
        }
        e.categoryLinks = std::move(links);
    }
    return e;
}

QList<SelectionEntry> entriesForCategory(const QList<SelectionEntry>& pool, const QString& categoryId,
                                         const EntryPickerEngine& engine)
{
    QList<SelectionEntry> stored;
    QHash<QString, qsizetype> byName;
    bool hasDetachment = false;
    for (const SelectionEntry& candidate : pool) {
        if (engine.isHidden(candidate)) {
            continue;
        }
        SelectionEntry e = effectiveEntry(candidate, engine);
        const auto& links = orEmpty(e.categoryLinks);
        const bool inCategory = std::any_of(links.cbegin(), links.cend(), [&categoryId](const CategoryLink& l) {
            return l.targetId == categoryId && l.primary;
        });
        if (!inCategory || e.name.isEmpty() || e.name == u"Show Legends") {
            continue;
        }
        // The first entry with "Detachment" in its name stays and later ones are dropped, whatever
        // their full names. The category test comes first, so one from another category does not
        // use up the place.
        const bool detachment = e.name.contains(u"Detachment");
        if (detachment && hasDetachment) {
            continue;
        }
        hasDetachment = hasDetachment || detachment;
        // A repeated name takes over the earlier slot: A, B, A leaves the second A at index 0 and
        // B at index 1.
        if (auto at = byName.constFind(e.name); at != byName.cend()) {
            stored[*at] = std::move(e);
        } else {
            // Recorded before the append, while the size is still the new entry's index and its
            // name has not been moved away.
            byName.insert(e.name, stored.size());
            stored.append(std::move(e));
        }
    }
    // Names are unique by now, so an unstable sort still gives one fixed order.
    std::sort(stored.begin(), stored.end(),
              [](const SelectionEntry& a, const SelectionEntry& b) { return a.name < b.name; });
    return stored;
}

namespace {

// Values are text, and only the exact string "0" counts as no price.
std::optional<Cost> ownPrice(const SelectionEntry& entry)
{
    for (const Cost& cost : orEmpty(entry.costs)) {
        if (cost.name == kPoints && cost.value != u"0") {
            return cost;
        }
    }
    return std::nullopt;
}

} // namespace

Cost previewCost(const SelectionEntry& entry, const EntryPickerEngine& engine)
{
    const std::optional<Cost> own = ownPrice(entry);
    // Without its own price an entry borrows the first non-zero one, depth first, child entries
    // before groups. Nothing is added up: children at 0, 80 and 100 give 80.
    if (!own) {
        for (const SelectionEntry& child : orEmpty(entry.selectionEntries)) {
            Cost c = previewCost(child, engine);
            if (c.value != u"0") {
                return c;
            }
        }
        for (const SelectionEntryGroup& group : orEmpty(entry.selectionEntryGroups)) {
            for (const SelectionEntry& child : group.selectionEntries) {
                Cost c = previewCost(child, engine);
                if (c.value != u"0") {
                    return c;
                }
            }
        }
        return Cost{QString(), QString(), QStringLiteral("0")};
    }
    // Modifiers change the selection they run on, so they get a temporary one with a count of 1
    // and only this price.
    Selection probe(entry.id, generateUniqueId(), entry.name, 1);
    probe.costs = QList<Cost>{*own};
    engine.applyModifiers(probe);
    for (const Cost& cost : orEmpty(probe.costs)) {
        if (cost.name == kPoints) {
            return cost;
        }
    }
    // Reached when the modifiers leave no points cost behind; the unmodified price is returned
    // then.
    return *own;
}

QString costLine(const Cost& cost)
{
    return cost.value == u"0" ? QString() : QStringLiteral("Cost: %1 pts").arg(cost.value);
}

} // namespace entry_picker
} // namespace varnhold
