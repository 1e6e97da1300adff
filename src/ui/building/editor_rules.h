#pragma once

// The roster editor's rules, free of any view: which roster a navigation
// opens, which category rows a force shows, how units are listed and
// described, which menu items a unit offers, and which units a leader may
// join. Every list handed out is a copy: ordering for display never reorders
// the roster itself.

#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"
#include "gamedata/common_models.h"

#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace varnhold {

class CostService;

namespace editor {

// ---- The roster a navigation opens ------------------------------------------------------------
struct ResolvedRoster {
    ArmyListPtr roster;
    // Empty when the roster was found; otherwise why not (the roster is then the "Error" roster).
    QString failure;
};
// The argument is a roster or a map whose "armyList" holds one; without either
// the controller's current roster is used.
ResolvedRoster resolveRouteRoster(const QVariant& argument, const ArmyListPtr& controllerRoster);
// The stand-in for "no roster": an empty id closes the editor at once.
ArmyListPtr errorRoster();

// ---- Category rows --------------------------------------------------------------------------------
// Decides whether a modifier of an entry holds now.
using ModifierTest = std::function<bool(const Modifier&, const SelectionEntry&)>;
// The entry with its set-primary category modifiers applied: the entry itself
// when none holds, otherwise a copy whose links make that category the primary one.
SelectionEntry effectiveEntry(const SelectionEntry& entry, const ModifierTest& holds,
                              const QList<CategoryEntry>& sharedCategories);
// The category ids that some shown entry of the pool makes primary.
QSet<QString> poolPrimaryCategoryIds(const QList<SelectionEntry>& pool,
                                     const std::function<bool(const SelectionEntry&)>& hidden,
                                     const ModifierTest& holds, const QList<CategoryEntry>& sharedCategories);
// The rows of a force, in the table's order.
QList<CategoryEntry> forceCategories(const QList<CategoryEntry>& table, const Force& force,
                                     const QSet<QString>& poolPrimaryIds);

// ---- Unit rows ------------------------------------------------------------------------------------
// The force's units whose primary category is the given one, by name (code units, stable).
QList<SelectionPtr> unitsOfCategory(const Force& force, const QString& categoryId);
QString unitTitle(const Selection& unit, bool crusade);
// The contents lines of a unit and, for an attached one, whom it leads.
QStringList contentsLines(const Selection& unit, const ArmyList& roster, const CostService& costs);
SelectionPtr findTopLevel(const ArmyList& roster, const QString& id);
ForcePtr forceOf(const ArmyList& roster, const QString& unitId);

// ---- Unit menu ------------------------------------------------------------------------------------
struct MenuItem {
    QString key;
    QString label;
};
QList<MenuItem> unitMenu(const Selection& unit, bool crusade);
// The key under which a unit's default configuration is kept.
QString defaultsKey(const Selection& unit);
// Toggles the unit's deployment and carries it to its leaders and the unit it leads.
void toggleDeployedWithJoined(Force& force, Selection& unit);

// ---- Leaders --------------------------------------------------------------------------------------
bool hasLeaderProfile(const Selection& unit);
bool hasBattleFormationAbility(const Selection& unit);
bool canAttach(const Selection& unit);
// The units a leader may join, by the rank of their primary category in the
// table, then by name.
QList<SelectionPtr> attachTargets(const ArmyList& roster, const Selection& leader, bool crusade,
                                  const QList<CategoryEntry>& table);
// The units with a "Leader" profile attached to the unit, in roster order.
QList<SelectionPtr> attachedLeaders(const ArmyList& roster, const QString& unitId);

// ---- Violations -----------------------------------------------------------------------------------
// The lines of the violations dialog: the missing-Warlord message is left out.
QStringList violationLines(const QStringList& messages);

} // namespace editor
} // namespace varnhold
