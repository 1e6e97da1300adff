#pragma once

// What the entry picker lists for one category and what it shows as each
// entry's price. The engine questions come in through EntryPickerEngine, so
// that the rules run over the hub controller and over small tables alike.

#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"

#include <QList>
#include <QString>

#include <functional>

namespace varnhold {

class AppController;

struct EntryPickerEngine {
    // Whether the entry is hidden for the selected unit.
    std::function<bool(const SelectionEntry&)> isHidden;
    // Whether the modifier's conditions hold for the entry.
    std::function<bool(const Modifier&, const SelectionEntry&)> modifierHolds;
    // The categories a new category link takes its name from.
    std::function<QList<CategoryEntry>()> categories;
    // Applies the selection's own entry modifiers (points among them).
    std::function<void(Selection&)> applyModifiers;

    // The questions put to the hub controller, for its current roster and unit.
    static EntryPickerEngine over(AppController& controller);
};

namespace entry_picker {

// The entry with its category links after its own set-primary category
// modifiers: the last one that holds makes its category the only primary one.
SelectionEntry effectiveEntry(const SelectionEntry& entry, const EntryPickerEngine& engine);

// The effective entries of the pool whose primary category is the given one,
// one per name (the later wins), without blank names, "Show Legends" and a second
// detachment; sorted by name in character-code order.
QList<SelectionEntry> entriesForCategory(const QList<SelectionEntry>& pool, const QString& categoryId,
                                         const EntryPickerEngine& engine);

// The entry's own first points cost that is not "0", with the modifiers that
// apply now; else the first such price among its children and then among its
// groups' entries; "0" when there is none.
Cost previewCost(const SelectionEntry& entry, const EntryPickerEngine& engine);

// "Cost: 20 pts", or empty when the preview is "0".
QString costLine(const Cost& cost);

} // namespace entry_picker
} // namespace varnhold
