#pragma once

// The play view as the overlay shows it: both rosters, what is open on
// screen and the in-game tracking, projected into the overlay's state. The
// projection reads the rosters and never changes them.

#include "play/overlay_records.h"
#include "play/play_forces.h"
#include "play/tracking.h"

#include <QSet>

#include <functional>

namespace varnhold {

// Everything the projection reads, owned together so that a state provider
// holding it stays valid after the play view has closed.
struct OverlayViewData {
    ArmyListPtr player;
    ArmyListPtr opponent;
    // The opponent's detachment when its roster has no forces.
    QString opponentDetachment;
    bool viewingOpponent = false;
    UseCounts weapons;
    UseCounts abilities;
    KilledSet killed;
    // Top-level selection ids of the open unit tiles (a group by its host).
    QSet<QString> expandedUnits;
    // The rules data of the side on screen: the detachment's stratagems, then
    // the generic ones, and the army and detachment rules, with the open cards.
    QList<OverlayStratagem> stratagems;
    QList<OverlayRule> armyRules;
    QList<OverlayRule> detachmentRules;
    QSet<QString> openStratagems;
    QSet<QString> openArmyRules;
    QSet<QString> openDetachmentRules;
};

struct OverlayContext {
    // Points of a selection, for the wargear lines.
    CostOf cost;
    QList<CategoryEntry> systemCategories;
};

OverlayState buildOverlayState(const OverlayViewData& view, const OverlayContext& context);
OverlayListData buildOverlayListData(const OverlayViewData& view, const OverlayContext& context,
                                     const ArmyList& roster, const std::optional<QString>& detachment,
                                     bool playerSide);

// `extractBaseAbilityName` and the keyword form used to compare chips.
QString overlayBaseName(const QString& text);
QString overlayNormalizedKeyword(const QString& text);

} // namespace varnhold
