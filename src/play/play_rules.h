#pragma once

// How the play view orders and colours the rules cards it shows, and the short
// bullet lines under a unit's name.

#include "gamedata/army_list.h"
#include "play/tracking.h"
#include "rules/reference_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace varnhold {

// Either player 0, your turn 1, opponent's turn 2, anything else 3; any case.
int stratagemTurnPriority(const QString& key);
// "either", "your", "opponent" or "" for a key of no known turn.
QString stratagemTurn(const QString& key);
// A sorted copy: by turn, then by lower-cased name.
QList<Stratagem> sortedStratagems(const QList<Stratagem>& stratagems);

struct SubSelectionInputs {
    const UseCounts* weapons = nullptr;
    const UseCounts* abilities = nullptr;
    std::function<qint64(const Selection&)> points;
    // The name of the top-level selection with this id in the roster, or empty.
    std::function<QString(const QString& id)> topLevelName;
};

// The bullet lines of a unit's contents; the unit itself is never reordered.
QStringList subSelectionLines(const Selection& unit, const Selection& top, const SubSelectionInputs& in);

} // namespace varnhold
