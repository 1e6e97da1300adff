// New units of a force with their starting content, and new forces with their
// configuration entries.

#include "engine/internal/entry_links.h"
#include "engine/internal/saturating.h"
#include "engine/internal/selection_building.h"
#include "engine/internal/engine_log.h"

#include <QSet>

namespace varnhold {

namespace {

// These two ids decide which configuration entries a new force gets; for other ids
// forceConfigurationEntries returns an empty list.
const QString kStandardForceId = QStringLiteral("bb9d-299a-ed60-2d8a");
const QString kCrusadeForceId = QStringLiteral("cac3-71d1-ea4b-795d");

// Only limits on the number of selections qualify; a limit on another field, such as a cost, is
// passed over even if its type fits.
const Constraint* firstOfType(const QList<Constraint>& constraints, QStringView type)
{
    for (const auto& c : constraints) {
        if (c.type == type && c.field == u"selections") {
            return &c;
        }
    }
    return nullptr;
}

// A minimum of 0 demands nothing and is passed over, as is a minimum with another scope than the
// parent.
const Constraint* firstParentMinimum(const QList<Constraint>& constraints)
{
    for (const auto& c : constraints) {
        if (c.type == u"min" && c.value > 0 && c.scope == u"parent") {
            return &c;
        }
    }
    return nullptr;
}

// The answers point into the list: a temporary one would be gone before they are read.
const Constraint* firstOfType(QList<Constraint>&&, QStringView) = delete;
const Constraint* firstParentMinimum(QList<Constraint>&&) = delete;

// Zero and negative points count as free, and so does an entry without a cost named "pts".
bool hasPositivePoints(const SelectionEntry& entry)
{
    for (const auto& cost : orEmpty(entry.costs)) {
        if (cost.name == u"pts" && sat::intOrZero(cost.value) > 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Prepares an entry for use as a unit, with group modifiers moved into the plain list. The groups
// stay on the result, so run this once per entry: a second run would append their modifiers again.
SelectionEntry SelectionBuilder::resolveUnitEntry(const SelectionEntry& entry)
{
    SelectionEntry resolved = resolveProfiles(entry);
    resolved.modifiers = flattenModifiers(resolved.modifiers, resolved.modifierGroups);
    return resolved;
}

// The id path joins link id and entry id: link "a1" and entry "b2" give "a1::b2". An entry not
// reached through a link has an empty first section, "::b2".
SelectionPtr SelectionBuilder::makeUnitSelection(const SelectionEntry& resolved)
{
    return selectionFromEntry(resolved, generateUniqueId(),
                              resolved.entryLinkid + QStringLiteral("::") + resolved.id, 1);
}

// Fills a fresh unit from three sources in turn: child entries, linked entries, option groups. The
// order matters because constraints and adjustments are worked out against the unit as filled so
// far.
void SelectionBuilder::addNormalDefaults(Selection& unit, const SelectionEntry& entry)
{
    // Has to be a named local to last until the method returns; a temporary would be gone after
    // this statement.
    const ChainStep step(*this, entry.id, entry.name);
    // Child entries, last first.
    const QList<SelectionEntry>& children = orEmpty(entry.selectionEntries);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        const SelectionEntry child = getProcessedSelectionEntry(*it);
        if (child.name == u"Blackstone Fragments") {
            continue;
        }
        // A minimum decides the number, else a maximum of at most 3, else it is 1. Minimum 2 with
        // maximum 5 gives 2, maximum 3 alone gives 3, maximum 6 alone gives 1.
        qint64 number = 1;
        if (child.constraints) {
            const QList<Constraint> cons = constraintsAfterModifiers(child, unit, unit);
            const Constraint* min = firstOfType(cons, u"min");
            const Constraint* max = firstOfType(cons, u"max");
            if (min) {
                number = min->value;
            } else if (max && max->value <= 3) {
                number = max->value;
            }
        }
        number = applyErrorModifierAdjustment(number, child.modifiers, orEmpty(unit.selections),
                                              u"child entry");
        // A minimum of 0 can leave the number below 1, and then the child is not added.
        if (number >= 1) {
            AddOptions options;
            options.numberToAdd = number;
            options.topLevelSection = &unit;
            addSelectionToSelection(unit, child, options);
        }
    }

    // Linked entries, in order; only free ones are added.
    for (const auto& link : orEmpty(entry.entryLinks)) {
        // Groups are allowed here, so a link may bring in a whole option group. It is handled like
        // the unit's own groups below, but before them.
        const ResolvedEntry resolved = m_context.getSelectionEntryFromEntryLink(link, true, false);
        if (const auto* group = std::get_if<SelectionEntryGroup>(&resolved)) {
            const SelectionEntryGroup target = resolveProfiles(*group);
            if (m_evaluator.isEntryHidden(target, nullptr)) {
                kEngineLog.warning(QStringLiteral("Entry %1 is hidden, skipping").arg(target.name));
            } else if (!target.id.isEmpty()) {
                addDefaultSelectionsInGroup(unit, target, unit, {}, 1, &entry);
            }
            continue;
        }
        const SelectionEntry target = resolveProfiles(std::get<SelectionEntry>(resolved));
        if (m_evaluator.isEntryHidden(target, nullptr)) {
            kEngineLog.warning(QStringLiteral("Entry %1 is hidden, skipping").arg(target.name));
            continue;
        }
        // The link found no target and this is the placeholder.
        if (target.id.isEmpty()) {
            continue;
        }
        // Matched as parts of the name, so longer names containing one of these words are skipped
        // as well.
        if (target.name.contains(u"Character") || target.name.contains(u"Unaligned Forces")
            || target.name.contains(u"Unaligned Fortifications") || target.name.contains(u"Legends")) {
            kEngineLog.debug(QStringLiteral("Skipping %1").arg(target.name));
            continue;
        }
        // Warlord entries are added only when a positive parent minimum requires them. Constraints
        // are taken after modifiers, so a modifier can create or lift that requirement.
        const bool warlord = target.name.contains(u"Warlord");
        const QList<Constraint> cons = target.constraints
            ? constraintsAfterModifiers(target, unit, unit)
            : QList<Constraint>();
        if (warlord && !firstParentMinimum(cons)) {
            kEngineLog.debug(QStringLiteral("Skipping %1").arg(target.name));
            continue;
        }
        // Checked after the link's costs were merged in, so a link can make its target free or
        // give it a price.
        if (hasPositivePoints(target)) {
            continue;
        }
        qint64 number = 1;
        if (const Constraint* min = firstParentMinimum(cons)) {
            // The minimum applies per model of the unit's number: minimum 1 in a unit of 5 adds 5.
            // Without a minimum the number stays 1, whatever the unit's number.
            number = sat::mul(min->value, unit.number);
        }
        number = applyErrorModifierAdjustment(number, target.modifiers, orEmpty(unit.selections),
                                              u"entry link");
        AddOptions options;
        options.numberToAdd = number;
        options.topLevelSection = &unit;
        options.warlordAllowed = warlord;
        addSelectionToSelection(unit, target, options);
    }

    // Option groups, last first.
    const QList<SelectionEntryGroup>& groups = orEmpty(entry.selectionEntryGroups);
    // These groups are used as they stand in the entry, without the profile resolving and hidden
    // check that linked groups go through above.
    for (auto it = groups.crbegin(); it != groups.crend(); ++it) {
        addDefaultSelectionsInGroup(unit, *it, unit, {}, 1, &entry);
    }

    // Repeated costs are kept once.
    if (unit.costs && unit.costs->size() > 1) {
        QSet<QString> seen;
        QList<Cost> unique;
        for (const auto& cost : *unit.costs) {
            // Name, type and value must all agree: two "pts" costs with different values both
            // stay. The first of equal costs is kept, in its old place.
            const QString key = cost.name + QStringLiteral("::") + cost.typeId + QStringLiteral("::") + cost.value;
            if (!seen.contains(key)) {
                seen.insert(key);
                unique.append(cost);
            }
        }
        unit.costs = unique;
    }
}

// The unit joins the force only after its defaults are filled in, so while they are being built
// the force does not list it yet. With skipNormalDefaults it keeps just what makeUnitSelection
// gave it.
SelectionPtr SelectionBuilder::addSelectionFromEntry(Force& force, const SelectionEntry& entry,
                                                     bool skipNormalDefaults)
{
    const SelectionEntry resolved = resolveUnitEntry(entry);
    SelectionPtr unit = makeUnitSelection(resolved);
    if (!skipNormalDefaults) {
        addNormalDefaults(*unit, resolved);
    }
    force.selections.append(unit);
    kEngineLog.debug(QStringLiteral("Added selection: %1 to force: %2").arg(unit->name, force.name));
    return unit;
}

// Builds the force as a value with categories but adds no selections and touches no roster. Its id
// is the entry's own, not a generated one as units get.
Force SelectionBuilder::forceFromEntry(const ForceEntry& entry, const QString& catalogueName)
{
    Force force;
    force.id = entry.id;
    force.name = entry.name;
    force.catalogueName = catalogueName;
    kEngineLog.debug(QStringLiteral("Force Entry: %1").arg(entry.name));
    QStringList links;
    for (const auto& link : entry.categoryLinks) {
        force.categories.append(Category::fromCategoryLink(link));
        links.append(link.name);
    }
    kEngineLog.debug(QStringLiteral("Force Entry Category Links: %1").arg(links.join(QStringLiteral(", "))));
    return force;
}

// Gives the entries in the order in which addForceFromEntry adds them. Each lookup takes the first
// pool entry whose name fits.
QList<SelectionEntry> SelectionBuilder::forceConfigurationEntries(const ForceEntry& entry,
                                                                  const QString& catalogueName) const
{
    const QList<SelectionEntry>& pool = m_context.sharedSelectionEntries();
    auto find = [&](auto pred) -> SelectionEntry {
        for (const auto& e : pool) {
            if (pred(e.name)) {
                return e;
            }
        }
        // Lets the lists below be written without checking each lookup; placeholders are removed
        // at the end.
        return placeholderEntry();
    };
    auto exactly = [&](const QString& name) {
        return find([&](const QString& n) { return n == name; });
    };
    auto detachment = [&] {
        // Here the name must match in full. For other catalogues the first pool entry that merely
        // contains the word is taken, so pool order decides between several.
        if (catalogueName.contains(u"Imperial Fists")) {
            return exactly(QStringLiteral("Detachment"));
        }
        return find([](const QString& n) { return n.contains(u"Detachment"); });
    };
    QList<SelectionEntry> result;
    if (entry.id == kStandardForceId) {
        result = {exactly(QStringLiteral("Show/Hide Options")), detachment(),
                  find([](const QString& n) { return n.contains(u"Battle Size"); })};
    } else if (entry.id == kCrusadeForceId) {
        kEngineLog.debug(QStringLiteral("Crusade Force Entry: %1").arg(entry.name));
        result = {exactly(QStringLiteral("Show/Hide Options")), exactly(QStringLiteral("Order of Battle")),
                  detachment()};
    } else {
        return {};
    }
    // Reached only for the two known force ids, as others have returned by now. Adds up to four
    // entries, from "Show Khorne Daemons" to "Show Tzeentch Daemons".
    if (catalogueName.contains(u"Chaos Daemons")) {
        for (const char* god : {"Khorne", "Nurgle", "Slaanesh", "Tzeentch"}) {
            result.append(exactly(QStringLiteral("Show %1 Daemons").arg(QLatin1String(god))));
        }
    }
    // Drops lookups that found nothing; otherwise addForceFromEntry would create units from
    // placeholders.
    result.removeIf([](const SelectionEntry& e) { return e.id.isEmpty(); });
    return result;
}

// The force is handed to the roster before it has any configuration. The entries are then added to
// that same object one by one, each with its normal defaults.
ForcePtr SelectionBuilder::addForceFromEntry(ArmyList& roster, const ForceEntry& entry,
                                             const QString& catalogueName)
{
    auto force = std::make_shared<Force>(forceFromEntry(entry, catalogueName));
    roster.addForce(force);
    for (const auto& config : forceConfigurationEntries(entry, catalogueName)) {
        kEngineLog.debug(QStringLiteral("Default Selection Entry: %1").arg(config.name));
        addSelectionFromEntry(*force, config);
    }
    return force;
}

} // namespace varnhold
