/*
 * Decides what the roster editor shows and offers, through free functions that keep no state of
 * their own. A navigation argument is resolved to a roster, the category table is narrowed to the
 * rows a force needs, and each row takes the units whose primary category it is. A unit then
 * yields its title, content lines, menu and the units it may join. Only toggleDeployedWithJoined
 * writes to the roster; the display lists are copies, but the pointers in them still lead to the
 * roster's own selections.
 */
#include "ui/building/editor_rules.h"

#include "engine/cost_service.h"
#include "ui/ui_log_category.h"

#include <algorithm>

namespace varnhold::editor {

namespace {

const QString kArmyListKey = QStringLiteral("armyList");

// A category's entryId is compared with the id from the table. A unit that lists the category
// without the primary flag does not count.
bool isPrimaryIn(const Selection& unit, const QString& categoryId)
{
    for (const Category& c : orEmpty(unit.categories)) {
        if (c.primary && c.entryId == categoryId) {
            return true;
        }
    }
    return false;
}

// Matches primary and secondary categories alike, so attachTargets also turns away a unit that
// carries Character beside another primary category.
bool hasCategoryNamed(const Selection& unit, QLatin1StringView name)
{
    for (const Category& c : orEmpty(unit.categories)) {
        if (c.name == name) {
            return true;
        }
    }
    return false;
}

QString primaryCategoryName(const Selection& unit)
{
    for (const Category& c : orEmpty(unit.categories)) {
        if (c.primary) {
            return c.name;
        }
    }
    return QStringLiteral("Uncategorized");
}

// Walks the tree depth first and appends flat lines, a parent before its children. Children at
// depth 0 are listed whatever they cost; deeper ones need points above zero.
void addChildLines(const Selection& selection, int depth, const CostService& costs, QStringList& lines)
{
    // A copy, ordered stably: looking at a unit never reorders the roster.
    QList<SelectionPtr> children = orEmpty(selection.selections);
    // Ascending by number, so numbers 5, 1, 2 are listed as 1, 2, 5, and equal numbers keep their
    // roster order.
    std::stable_sort(children.begin(), children.end(),
                     [](const SelectionPtr& a, const SelectionPtr& b) { return a->number < b->number; });
    for (const SelectionPtr& child : children) {
        if (!child) {
            continue;
        }
        // Skipping here drops the child's whole subtree too, since the recursion below is not
        // reached.
        if (depth >= 1 && costs.calculateSelectionPoints(*child) <= 0) {
            continue;
        }
        QString line = QStringLiteral("\u2022 ");
        // Number 3 with the name Sword gives "3x Sword" after the bullet; number 1 gives just
        // "Sword".
        if (child->number >= 2) {
            line += QString::number(child->number) + QStringLiteral("x ");
        }
        lines << line + child->name;
        addChildLines(*child, depth + 1, costs, lines);
    }
}

} // namespace

// ---- The roster a navigation opens ------------------------------------------------------------

ArmyListPtr errorRoster()
{
    auto roster = ArmyList::create(QString(), QString(), QStringLiteral("Error"));
    roster->points = 0;
    return roster;
}

// Tries a roster passed directly, then the map's entry, then the controller's roster. Types are
// compared exactly, without conversion, so an argument of another type counts as none, and a null
// roster pointer also falls through to the controller. The roster returned is non-null on each
// path.
ResolvedRoster resolveRouteRoster(const QVariant& argument, const ArmyListPtr& controllerRoster)
{
    const QMetaType rosterType = QMetaType::fromType<ArmyListPtr>();
    ArmyListPtr roster;
    if (argument.metaType() == rosterType) {
        roster = argument.value<ArmyListPtr>();
        kUiLog.debug(QStringLiteral("EditRosterScreen: Using direct ArmyList from arguments"));
    } else if (argument.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = argument.toMap();
        const QVariant value = map.value(kArmyListKey);
        if (value.isValid() && !value.isNull()) {
            // An entry of the wrong type ends the search instead of falling back, so the editor
            // does not open a different roster from the one asked for. An absent or null entry
            // does fall back.
            if (value.metaType() != rosterType) {
                const QString failure = QStringLiteral("\"armyList\" holds no roster");
                kUiLog.error(QStringLiteral("EditRosterScreen: Error validating arguments: ") + failure);
                return {errorRoster(), failure};
            }
            roster = value.value<ArmyListPtr>();
            kUiLog.debug(QStringLiteral("EditRosterScreen: Using ArmyList from map arguments"));
        }
    }
    if (!roster && controllerRoster) {
        roster = controllerRoster;
        kUiLog.debug(QStringLiteral("EditRosterScreen: Using ArmyList from controller as fallback: ") + roster->name);
    }
    if (!roster) {
        const QString failure = QStringLiteral("EditRosterScreen: No army list available from controller or arguments");
        kUiLog.error(failure);
        kUiLog.error(QStringLiteral("EditRosterScreen: Error validating arguments: ") + failure);
        return {errorRoster(), failure};
    }
    return {roster, {}};
}

// ---- Category rows --------------------------------------------------------------------------------

SelectionEntry effectiveEntry(const SelectionEntry& entry, const ModifierTest& holds,
                              const QList<CategoryEntry>& sharedCategories)
{
    if (!entry.modifiers) {
        return entry;
    }
    // These point into the modifiers of the entry passed in, not of the copy made below, so they
    // stay valid while the copy changes.
    QList<const Modifier*> setPrimary;
    for (const Modifier& m : *entry.modifiers) {
        if (m.type == u"set-primary" && m.field == u"category") {
            setPrimary << &m;
        }
    }
    if (setPrimary.isEmpty()) {
        return entry;
    }
    SelectionEntry current = entry;
    // The loop dereferences this list, so it must exist even when the entry came without links.
    if (!current.categoryLinks) {
        current.categoryLinks = QList<CategoryLink>();
    }
    // Each modifier is tested against the copy as the earlier ones left it, so a later one can
    // undo an earlier one: with A and then B newly set, A becomes primary and is cleared again for
    // B.
    for (const Modifier* m : setPrimary) {
        if (!holds(*m, current)) {
            continue;
        }
        const auto& links = *current.categoryLinks;
        const bool already = std::any_of(links.begin(), links.end(), [m](const CategoryLink& l) {
            return l.targetId == m->value && l.primary;
        });
        if (already) {
            continue;
        }
        QList<CategoryLink> copies = links;
        // Clearing every flag first leaves exactly one primary link once the target's is set.
        for (CategoryLink& l : copies) {
            l.primary = false;
        }
        // Only a link with an id is reused. One with the right target but an empty id stays
        // unflagged, and a new link is appended beside it.
        auto existing = std::find_if(copies.begin(), copies.end(), [m](const CategoryLink& l) {
            return l.targetId == m->value && !l.id.isEmpty();
        });
        if (existing != copies.end()) {
            existing->primary = true;
            kUiLog.debug(QStringLiteral("Made existing category primary for %1: %2").arg(current.name, m->value));
        } else {
            // An id unknown to the shared categories still becomes the primary link, under this
            // placeholder name.
            QString name = QStringLiteral("Unknown Category");
            auto known = std::find_if(sharedCategories.begin(), sharedCategories.end(),
                                      [m](const CategoryEntry& c) { return c.id == m->value; });
            if (known != sharedCategories.end()) {
                name = known->name;
            } else {
                kUiLog.warning(QStringLiteral("Category entry not found for id: ") + m->value);
            }
            CategoryLink link;
            link.targetId = m->value;
            link.id = generateUniqueId();
            link.primary = true;
            link.name = name;
            copies.append(link);
        }
        current.categoryLinks = std::move(copies);
    }
    return current;
}

// Hidden is asked of the entry as it stands in the pool, before its category modifiers. For the
// others the modifiers count: an entry moved from A to B adds B and not A.
QSet<QString> poolPrimaryCategoryIds(const QList<SelectionEntry>& pool,
                                     const std::function<bool(const SelectionEntry&)>& hidden,
                                     const ModifierTest& holds, const QList<CategoryEntry>& sharedCategories)
{
    QSet<QString> ids;
    for (const SelectionEntry& entry : pool) {
        if (hidden(entry)) {
            continue;
        }
        const SelectionEntry effective = effectiveEntry(entry, holds, sharedCategories);
        for (const CategoryLink& link : orEmpty(effective.categoryLinks)) {
            if (link.primary) {
                ids.insert(link.targetId);
            }
        }
    }
    return ids;
}

QList<CategoryEntry> forceCategories(const QList<CategoryEntry>& table, const Force& force,
                                     const QSet<QString>& poolPrimaryIds)
{
    QList<CategoryEntry> shown;
    for (const CategoryEntry& c : table) {
        // This comes before the other tests, so neither the pool nor a unit in the force can bring
        // the row back.
        if (c.name == u"Order of Battle" && force.name != u"Crusade Force") {
            continue;
        }
        bool show = c.name == u"Battleline" || c.name == u"Allied Units" || poolPrimaryIds.contains(c.id);
        if (!show) {
            // A unit already in the force keeps its row on screen even when the pool no longer
            // offers an entry for that category.
            show = std::any_of(force.selections.begin(), force.selections.end(),
                               [&c](const SelectionPtr& s) { return s && isPrimaryIn(*s, c.id); });
        }
        if (show) {
            shown << c;
        }
    }
    return shown;
}

// ---- Unit rows ------------------------------------------------------------------------------------

QList<SelectionPtr> unitsOfCategory(const Force& force, const QString& categoryId)
{
    QList<SelectionPtr> units;
    for (const SelectionPtr& s : force.selections) {
        if (s && isPrimaryIn(*s, categoryId)) {
            units << s;
        }
    }
    // Names compare by code unit, so "Zeta" precedes "alpha". Units of the same name keep their
    // roster order and do not swap places between rebuilds.
    std::stable_sort(units.begin(), units.end(),
                     [](const SelectionPtr& a, const SelectionPtr& b) { return a->name < b->name; });
    return units;
}

// A selection without a type is treated as having an empty one and keeps its plain name.
QString unitTitle(const Selection& unit, bool crusade)
{
    const QString type = unit.type.value_or(QString());
    if (crusade && (type == u"unit" || type == u"model") && !unit.isDeployed()) {
        return unit.name + QStringLiteral(" (Undeployed)");
    }
    return unit.name;
}

// Looks only at selections directly under a force, so the id of a nested selection gives null.
SelectionPtr findTopLevel(const ArmyList& roster, const QString& id)
{
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& s : force->selections) {
            if (s && s->id == id) {
                return s;
            }
        }
    }
    return nullptr;
}

// Makes the same walk as findTopLevel, so both agree on which unit an id means.
ForcePtr forceOf(const ArmyList& roster, const QString& unitId)
{
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& s : force->selections) {
            if (s && s->id == unitId) {
                return force;
            }
        }
    }
    return nullptr;
}

QStringList contentsLines(const Selection& unit, const ArmyList& roster, const CostService& costs)
{
    QStringList lines;
    if (orEmpty(unit.selections).isEmpty()) {
        return lines;
    }
    addChildLines(unit, 0, costs, lines);
    const QString attached = unit.attached.value_or(QString());
    if (!attached.isEmpty()) {
        // The whole roster is searched, so the led unit may stand in another force. An id that
        // matches no unit still gives a line.
        const SelectionPtr led = findTopLevel(roster, attached);
        lines << QStringLiteral("\u2022 Attached to: ") + (led ? led->name : QStringLiteral("Unknown Unit"));
    }
    return lines;
}

// ---- Unit menu ------------------------------------------------------------------------------------

QList<MenuItem> unitMenu(const Selection& unit, bool crusade)
{
    QList<MenuItem> items{{QStringLiteral("edit"), QStringLiteral("Edit")},
                          {QStringLiteral("duplicate"), QStringLiteral("Duplicate")},
                          {QStringLiteral("rename"), QStringLiteral("Rename")},
                          {QStringLiteral("notes"), QStringLiteral("Notes")},
                          {QStringLiteral("counters"), QStringLiteral("Counters")}};
    if (crusade) {
        // One of each pair is offered, chosen by the unit's present state, so a menu built before
        // a toggle or an attachment is out of date after it.
        items << (unit.isDeployed() ? MenuItem{QStringLiteral("undeploy"), QStringLiteral("Undeploy")}
                                    : MenuItem{QStringLiteral("deploy"), QStringLiteral("Deploy")});
    }
    if (canAttach(unit)) {
        items << (unit.attached.value_or(QString()).isEmpty()
                      ? MenuItem{QStringLiteral("attach"), QStringLiteral("Attach")}
                      : MenuItem{QStringLiteral("detach"), QStringLiteral("Detach")});
    }
    items << MenuItem{QStringLiteral("save_default"), QStringLiteral("Save as default config")}
          << MenuItem{QStringLiteral("reset_default"), QStringLiteral("Reset default config")}
          << MenuItem{QStringLiteral("remove"), QStringLiteral("Remove")};
    return items;
}

QString defaultsKey(const Selection& unit)
{
    // Keeps what follows the last separator: "a::b::c" gives "c", and an id without a separator is
    // used whole. Splitting an empty id still yields one empty part, so there is a last element to
    // take.
    return unit.entryId.split(QStringLiteral("::")).last();
}

// The new state is copied to the joined units instead of toggling each, which brings one that was
// out of step into line: an undeployed unit with a deployed leader ends with both deployed. Links
// are followed one step each way, within the force given.
void toggleDeployedWithJoined(Force& force, Selection& unit)
{
    unit.toggleDeployed();
    const bool deployed = unit.isDeployed();
    for (const SelectionPtr& s : force.selections) {
        // Unattached selections read as an empty id here; without the last test, a unit with an
        // empty id would change all of them.
        if (s && s->attached.value_or(QString()) == unit.id && !unit.id.isEmpty()) {
            s->deployed = deployed;
        }
    }
    const QString led = unit.attached.value_or(QString());
    if (!led.isEmpty()) {
        for (const SelectionPtr& s : force.selections) {
            if (s && s->id == led) {
                s->deployed = deployed;
                break;
            }
        }
    }
}

// ---- Leaders --------------------------------------------------------------------------------------

bool hasLeaderProfile(const Selection& unit)
{
    const auto& profiles = orEmpty(unit.profiles);
    return std::any_of(profiles.begin(), profiles.end(), [](const Profile& p) { return p.name == u"Leader"; });
}

// Goes by the rules text, ignoring case. Both phrases must stand in the same description; two
// abilities holding one phrase each do not qualify.
bool hasBattleFormationAbility(const Selection& unit)
{
    for (const Profile& p : orEmpty(unit.profiles)) {
        if (!p.typeName.toLower().contains(u"abilities")) {
            continue;
        }
        for (const Characteristic& c : p.characteristics) {
            if (c.name.toLower() != u"description") {
                continue;
            }
            const QString value = c.value.toLower();
            if (value.contains(u"declare battle formations") && value.contains(u"join")) {
                return true;
            }
        }
    }
    return false;
}

// Wider than the test in attachedLeaders: a unit that qualifies by its rules text alone can attach
// but is not listed there.
bool canAttach(const Selection& unit) { return hasLeaderProfile(unit) || hasBattleFormationAbility(unit); }

QList<SelectionPtr> attachTargets(const ArmyList& roster, const Selection& leader, bool crusade,
                                  const QList<CategoryEntry>& table)
{
    struct Ranked {
        qsizetype rank;
        SelectionPtr unit;
    };
    QList<Ranked> eligible;
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& s : force->selections) {
            if (!s || hasCategoryNamed(*s, QLatin1StringView("Character"))
                || hasCategoryNamed(*s, QLatin1StringView("Epic Hero")) || s->type.value_or(QString()) != u"unit") {
                continue;
            }
            // A leader and its unit share one deployment state, which toggleDeployedWithJoined
            // keeps in step, so in a crusade only units already in the leader's state are offered.
            if (crusade && s->isDeployed() != leader.isDeployed()) {
                continue;
            }
            const QString primary = primaryCategoryName(*s);
            // A category missing from the table leaves -1, which sorts ahead of index 0, so such
            // units head the list.
            qsizetype rank = -1;
            for (qsizetype i = 0; i < table.size(); ++i) {
                if (table[i].name == primary) {
                    rank = i;
                    break;
                }
            }
            eligible << Ranked{rank, s};
        }
    }
    // With a table of Battleline then Infantry, the Battleline unit "Zeta" (rank 0) comes before
    // the Infantry unit "Alpha" (rank 1); names decide only within one rank.
    std::stable_sort(eligible.begin(), eligible.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        return a.unit->name < b.unit->name;
    });
    QList<SelectionPtr> units;
    for (const Ranked& r : eligible) {
        units << r.unit;
    }
    return units;
}

QList<SelectionPtr> attachedLeaders(const ArmyList& roster, const QString& unitId)
{
    QList<SelectionPtr> leaders;
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& s : force->selections) {
            // Without the empty-id test, an empty unitId would match the unattached units with a
            // Leader profile.
            if (s && !unitId.isEmpty() && s->attached.value_or(QString()) == unitId && hasLeaderProfile(*s)) {
                leaders << s;
            }
        }
    }
    return leaders;
}

// ---- Violations -----------------------------------------------------------------------------------

QStringList violationLines(const QStringList& messages)
{
    QStringList lines;
    for (const QString& m : messages) {
        // Only the end of the trimmed message is compared, so what precedes it may vary. Messages
        // that are kept appear untrimmed.
        if (m.trimmed().endsWith(u"Warlord > Warlord: requires min of 1, but has 0")) {
            continue;
        }
        lines << QStringLiteral("\u2022 ") + m;
    }
    return lines;
}

} // namespace varnhold::editor
