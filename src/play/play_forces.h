#pragma once

// How the play view arranges a force: attachment groups (a host and the
// leaders attached to it), the combined selection a standing group is shown
// as, the category tiles and the killed units. Everything is computed from
// the roster and the killed set; the roster itself is never changed.

#include "gamedata/army_list.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>

namespace varnhold {

using KilledSet = QSet<QString>;
using CostOf = std::function<qint64(const Selection&)>;

struct AttachmentGroup {
    QString hostId;
    // The host (or an "Unknown Unit" placeholder with an empty id) first.
    QList<SelectionPtr> members;
};

// A unit as the tiles show it: one selection, or a group merged into one.
struct PlayUnit {
    SelectionPtr selection;
    // The real selections behind it; kills and revivals go to their ids.
    QList<SelectionPtr> members;
};

struct CategoryTile {
    QString id;
    QString name;
    QList<PlayUnit> units;
    qint64 points = 0;
};

extern const QString kAttachedUnitsId;
extern const QString kUnknownUnitName;

QList<AttachmentGroup> attachmentGroups(const Force& force);
SelectionPtr combinedSelection(const QList<SelectionPtr>& members);
// One combined unit per group with at least two members alive.
QList<PlayUnit> attachedUnits(const Force& force, const KilledSet& killed);
// Fully killed groups first (combined), then single killed units in roster order.
QList<PlayUnit> killedUnits(const Force& force, const KilledSet& killed);
qint64 pointsOf(const QList<PlayUnit>& units, const CostOf& cost);
// The models of every member: a combined selection keeps only its leaders'
// children, not the leaders themselves.
qint64 modelCount(const PlayUnit& unit);

// "Attached Units" first when a group stands, then the well-known categories
// in the given order (configuration and order of battle left out).
QList<CategoryTile> categoryTiles(const Force& force, const KilledSet& killed,
                                  const QList<CategoryEntry>& systemCategories, bool crusade,
                                  const CostOf& cost);

// The ids a kill tap on the unit changes, and whether they become killed.
// A living standing group asks which member (`needsChoice`), a fully killed
// group revives all its real members, anything else is the unit alone. Empty
// ids never take part.
struct KillTap {
    bool needsChoice = false;
    bool kill = true;
    QList<SelectionPtr> members;
};
KillTap killTapFor(const PlayUnit& unit, const QList<ForcePtr>& forces, const KilledSet& killed);

} // namespace varnhold
